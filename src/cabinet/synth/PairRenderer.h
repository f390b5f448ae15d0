#pragma once

#include "cabinet/library/State.h"
#include "cabinet/synth/Biquad.h"
#include "cabinet/synth/Cab.h"
#include "cabinet/synth/DefinitionText.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cabir::synth
{
// One microphone's request.
struct MicSpec
{
    double x = 0.0;         // across the reference driver, fraction of the cone radius
    double y = 0.0;         // up the reference driver, fraction of the cone radius
    double distance = 0.05; // from the cap plane, m
    bool horn = true;
    std::string model;      // selects "mic-" + model
    double angle = 0.0;     // axis tilt, degrees
    double hornDb = 0.0;    // added to the definition's horn level
    std::int32_t back = -1; // 0 closed, 1 ported, 2 open, 3 half-open, other: the definition's
    std::string speaker;    // selects "speaker-" + voice
    bool wall = false;
    std::string cone; // selects "speaker-" + voice + "-" + cone
    std::string room; // selects "room-" + room
};

// A rendering request: two microphones, how they mix, and the cabinet equaliser.
struct Pair
{
    MicSpec a;
    MicSpec b;
    double blend = 0.0; // 0 mic a only, 1 mic b only
    bool align = false;
    bool invert = false; // mic b's polarity
    double shift = 0.0;  // s; negative delays mic a, positive mic b
    cabir::Eq eq;

    static Pair fromState(const cabir::State& state);
};

// The blend and each microphone's part of it (empty parts for a single microphone), with the
// equaliser's level change of each (1 when no equaliser ran).
struct PairParts
{
    std::vector<float> mix;
    std::vector<float> a;
    std::vector<float> b;
    float mixGain = 1.0f;
    float aGain = 1.0f;
    float bGain = 1.0f;
};

// Renders microphone pairs and keeps the last impulse of each microphone, so that changing
// only the blend, shift, polarity or equaliser renders nothing. One thread at a time.
class PairRenderer
{
public:
    PairParts renderPair(const Sections& sections, const std::string& name, const Pair& pair, std::size_t length,
                         double sampleRate);

    // Mic a's cached impulse, rendered first when the key differs; without a key nothing is kept.
    const std::vector<double>& renderCached(const std::optional<std::string>& key, const Cab& cab, std::size_t length);

    // Parallel tasks of each render; 0 chooses them from the machine.
    void setRenderTasks(std::size_t tasks) { renderTasks = tasks; }
    // Impulses rendered so far.
    std::size_t renderCount() const { return renders; }

private:
    struct Slot
    {
        std::string key;
        std::vector<double> impulse;
    };

    PairParts mixed(const Sections& sections, const std::string& name, const Pair& pair, std::size_t length,
                    double sampleRate);
    std::vector<double> renderNow(const Cab& cab, std::size_t length) const;
    static bool isCached(const Slot& slot, const std::optional<std::string>& key);

    Slot slotA;
    Slot slotB;
    const Sections* cachedFrom = nullptr;
    std::vector<double> uncached;
    std::size_t renderTasks = 0;
    std::size_t renders = 0;
};

// The Cab of one microphone: the box's " cap" section with the speaker, cone, room and
// microphone sections laid over it, then the request's position and switches.
Cab assembleCab(const Sections& sections, const std::string& name, const MicSpec& spec, double sampleRate);

// The earliest arrival of the cones' sound at the Cab's microphone, s; 0 without drivers.
double firstArrival(const Cab& cab);

// The cache key of one microphone's impulse; empty when its numbers would not fit the key's
// bounded number field, so such an impulse is rendered without caching, never under a cut key.
std::optional<std::string> cacheKey(const std::string& name, const MicSpec& spec, double referenceDelay,
                                    std::size_t length, double sampleRate);

// The cabinet equaliser's sections; empty when it is off or flat.
std::vector<Biquad> pairEq(const cabir::Eq& eq, double sampleRate);
void addSlope(std::vector<Biquad>& sections, bool highPass, double hz, int slopeDb, double sampleRate);

// Power seen through a first-order 2 kHz low-pass weighting.
double weightedPower(const std::vector<float>& part, double sampleRate);
// Energy of the 500 Hz to 2 kHz bins of the first transformSize samples, as an amplitude.
double bandLevel(const std::vector<double>& impulse, std::size_t transformSize, double sampleRate);
// A fractional-sample delay by a phase ramp; the length stays.
std::vector<double> delayBy(const std::vector<double>& impulse, double seconds, double sampleRate);
} // namespace cabir::synth
