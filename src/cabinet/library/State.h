#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cabir
{
// How the back of a box is built; own keeps what the catalogue gives the box.
enum class Back : std::int32_t
{
    own = -1,
    closed = 0,
    ported = 1,
    open = 2,
    half = 3,
};

struct MicSpot
{
    bool on = true;
    std::string model; // empty keeps the box's default microphone
    double x = -0.3;   // fractions of the cone radius across and up the reference driver
    double y = 0.0;
    double distance = 0.05; // metres from the cap plane
    double angle = 0.0;     // degrees

    bool operator==(const MicSpot&) const = default;
};

struct Bell
{
    double hz = 1000.0;
    double db = 0.0;
    double q = 1.0;

    bool operator==(const Bell&) const = default;
};

struct Eq
{
    bool on = false;
    double highPass = 0.0; // Hz; 0 is none
    double lowPass = 0.0;  // Hz; 0 is none
    std::int32_t highPassSlope = 12;
    std::int32_t lowPassSlope = 12;
    std::array<Bell, 3> bells{Bell{250.0, 0.0, 1.0}, Bell{800.0, 0.0, 1.0}, Bell{3500.0, 0.0, 1.0}};

    bool operator==(const Eq&) const = default;
};

// One cabinet as the user builds it; a plain value copied whole into jobs, records and views.
struct State
{
    std::string box;
    Back back = Back::own;
    std::string speaker; // empty keeps the box's own voice
    bool wall = false;
    std::string cone; // empty is the standard cone
    std::string room; // empty is no room
    bool horn = true;
    double hornDb = 0.0;
    MicSpot micA;
    MicSpot micB{false, "u87", 0.4, 0.0, 0.25, 0.0};
    double blend = 0.5; // 0 mic a only, 1 mic b only
    bool align = true;
    bool invert = false;
    double shift = 0.0; // ms, mic b against mic a
    Eq eq;

    State() = default;
    State(const State&) = default;
    State& operator=(const State&) = default;
    // Moving leaves the source's strings empty and its other fields as they were.
    State(State&& other) noexcept;
    State& operator=(State&& other) noexcept;
    ~State() = default;

    // Field by field in declaration order; doubles compare exactly, so a NaN matches nothing.
    bool operator==(const State&) const = default;

    // 1 for a box of the bass catalogue, 2 for one of the guitar catalogue, 0 otherwise (exact case).
    int catalogueOf() const;

    // The cabinet document; empty when a value cannot be written.
    std::string toToml() const;
    // Nothing unless the text is a valid cabinet of one of the two catalogues.
    static std::optional<State> fromToml(std::string_view text);
};

// Text forms used by the document: "own", "closed", "ported", "open", "half".
const char* backText(Back back);
Back backFromText(std::string_view text);
} // namespace cabir
