/*
 * Holds the fixed tables of bass and guitar boxes and answers lookups on them by id or by row
 * index. Small builder functions turn the table rows into Box values; each catalogue is filled
 * once, on the first call of its accessor, and stays constant afterwards. The non-static lookups
 * work on the catalogue they are called on, while the static ones that take a box id or index
 * follow the pointer held in activeCatalogueSlot. Their answers change when that pointer does, so
 * an index has meaning only for the catalogue it was taken from.
 */
#include "cabinet/library/Catalogue.h"

#include <algorithm>
#include <initializer_list>

namespace cabir
{
namespace
{
using Box = Catalogue::Box;
using Drivers = std::initializer_list<std::pair<float, float>>;

// A horn or port: absent, or present at x/y.
struct Spot
{
    bool present;
    float x;
    float y;
};
// The builder copies x and y whether or not the spot is present, so these zeros end up in hornX or
// portX. Position alone cannot tell a missing horn from a real one: "4x10-classic" has its horn at
// exactly 0/0, so hasHorn must be asked first.
constexpr Spot none{false, 0.0f, 0.0f};
constexpr Spot at(float x, float y)
{
    return {true, x, y};
}

constexpr bool yes = true;
constexpr bool no = false;
constexpr float kDistanceScaleCm = 30.0f;

Box box(const char* id, std::int32_t style, float width, float height, Drivers drivers, float radius, Spot horn,
        Spot port, const char* mic, bool hornOn, const char* voice)
{
    Box b;
    b.id = id;
    b.style = style;
    b.width = width;
    b.height = height;
    // The pairs are copied because the array behind an initializer_list lives only until the
    // calling expression ends; keeping the list itself would leave the box pointing at dead
    // memory.
    b.drivers.assign(drivers.begin(), drivers.end());
    b.effectiveRadius = radius;
    b.hasHorn = horn.present;
    b.hornX = horn.x;
    b.hornY = horn.y;
    b.hasPort = port.present;
    b.portX = port.x;
    b.portY = port.y;
    b.mic = mic;
    b.hornOn = hornOn;
    b.voice = voice;
    return b;
}

// Bass boxes get an empty voice, and the bass catalogue leaves voiceIds empty as well, so
// defaultSpeaker gives -1 for each of them.
Box bassBox(const char* id, std::int32_t style, float width, float height, Drivers drivers, float radius, Spot horn,
            Spot port, const char* mic, bool hornOn)
{
    return box(id, style, width, height, drivers, radius, horn, port, mic, hornOn, "");
}

// Every guitar box is a classic one without horn or port, miked with an SM57 by default.
Box guitarBox(const char* id, float width, float height, Drivers drivers, float radius, const char* voice)
{
    return box(id, 0, width, height, drivers, radius, none, none, "sm57", no, voice);
}

Catalogue makeBassCatalogue()
{
    Catalogue c;
    // Row order is the index that indexOfBox returns and boxLabel takes: "1x15-classic" is 0,
    // "2x10-classic-tall" is 1. A row inserted in the middle shifts the index of every row after
    // it, while a State is unaffected because it names its box by id.
    c.boxes = {
        // clang-format off
        bassBox("1x15-classic", 0, 0.61f, 0.56f, {{0.0f, 0.02f}}, 0.165f, at(0.22f, 0.2f), at(0.0f, -0.22f), "re20", no),
        bassBox("2x10-classic-tall", 0, 0.33f, 0.61f, {{0.0f, 0.14f}, {0.0f, -0.14f}}, 0.105f, none, none, "md421", yes),
        bassBox("2x10-classic", 0, 0.61f, 0.46f, {{-0.14f, 0.0f}, {0.14f, 0.0f}}, 0.105f, at(0.0f, 0.16f), none, "md421", yes),
        bassBox("4x10-classic", 0, 0.61f, 0.66f,
                {{-0.145f, 0.145f}, {0.145f, 0.145f}, {-0.145f, -0.145f}, {0.145f, -0.145f}}, 0.105f,
                at(0.0f, 0.0f), none, "md421", yes),
        bassBox("4x10-classic-tall", 0, 0.61f, 0.76f,
                {{-0.145f, 0.19f}, {0.145f, 0.19f}, {-0.145f, -0.1f}, {0.145f, -0.1f}}, 0.105f,
                at(0.0f, 0.045f), at(0.0f, -0.31f), "md421", yes),
        bassBox("6x10-classic", 0, 0.61f, 1.02f,
                {{-0.145f, 0.32f}, {0.145f, 0.32f}, {-0.145f, 0.03f}, {0.145f, 0.03f}, {-0.145f, -0.26f},
                 {0.145f, -0.26f}}, 0.105f, at(0.0f, 0.175f), at(0.0f, -0.45f), "md421", yes),
        bassBox("8x10-classic", 0, 0.66f, 1.22f,
                {{-0.15f, 0.42f}, {0.15f, 0.42f}, {-0.15f, 0.14f}, {0.15f, 0.14f}, {-0.15f, -0.14f}, {0.15f, -0.14f},
                 {-0.15f, -0.42f}, {0.15f, -0.42f}}, 0.105f, at(0.0f, 0.565f), none, "re20", no),
        bassBox("1x12-round", 1, 0.52f, 0.4f, {{-0.09f, 0.0f}}, 0.13f, at(0.17f, 0.08f), at(0.17f, -0.12f), "md421", yes),
        bassBox("1x15-round", 1, 0.56f, 0.58f, {{0.0f, -0.04f}}, 0.165f, at(0.18f, 0.19f), at(0.0f, -0.25f), "d112", yes),
        bassBox("2x10-round", 1, 0.56f, 0.42f, {{-0.135f, -0.02f}, {0.135f, -0.02f}}, 0.105f,
                at(0.0f, 0.13f), at(0.0f, -0.17f), "md421", yes),
        bassBox("2x12-round", 1, 0.63f, 0.48f, {{-0.155f, -0.02f}, {0.155f, -0.02f}}, 0.13f,
                at(0.0f, 0.16f), at(0.0f, -0.19f), "md421", yes),
        bassBox("4x10-round", 1, 0.58f, 0.66f,
                {{-0.14f, 0.145f}, {0.14f, 0.145f}, {-0.14f, -0.145f}, {0.14f, -0.145f}}, 0.105f,
                at(0.0f, 0.0f), at(0.0f, -0.3f), "md421", yes),
        bassBox("8x8-round", 1, 0.56f, 0.98f,
                {{-0.13f, 0.33f}, {0.13f, 0.33f}, {-0.13f, 0.11f}, {0.13f, 0.11f}, {-0.13f, -0.11f}, {0.13f, -0.11f},
                 {-0.13f, -0.33f}, {0.13f, -0.33f}}, 0.085f, at(0.0f, 0.0f), at(0.0f, -0.45f), "md421", yes),
        bassBox("1x15-plain", 2, 0.6f, 0.66f, {{0.0f, 0.03f}}, 0.165f, none, none, "d112", yes),
        bassBox("2x10-plain", 2, 0.6f, 0.4f, {{-0.14f, 0.0f}, {0.14f, 0.0f}}, 0.105f, none, none, "md421", yes),
        bassBox("4x10-plain", 2, 0.64f, 0.64f,
                {{-0.15f, 0.15f}, {0.15f, 0.15f}, {-0.15f, -0.15f}, {0.15f, -0.15f}}, 0.105f, none, none, "md421", yes),
        bassBox("8x10-plain", 2, 0.64f, 1.24f,
                {{-0.15f, 0.43f}, {0.15f, 0.43f}, {-0.15f, 0.145f}, {0.15f, 0.145f}, {-0.15f, -0.145f},
                 {0.15f, -0.145f}, {-0.15f, -0.43f}, {0.15f, -0.43f}}, 0.105f, none, none, "re20", yes),
        bassBox("4x10-neo", 3, 0.59f, 0.6f,
                {{-0.14f, 0.16f}, {0.14f, 0.16f}, {-0.14f, -0.1f}, {0.14f, -0.1f}}, 0.105f,
                at(0.0f, 0.03f), at(0.0f, -0.265f), "md421", yes),
        bassBox("2x10-neo", 3, 0.59f, 0.475f, {{-0.14f, -0.03f}, {0.14f, -0.03f}}, 0.105f,
                at(0.0f, 0.16f), at(0.0f, -0.2f), "md421", yes),
        bassBox("1x15-neo", 3, 0.59f, 0.65f, {{0.0f, -0.04f}}, 0.165f, at(0.0f, 0.23f), none, "d112", yes),
        bassBox("4x6-neo", 3, 0.4f, 0.4f,
                {{-0.09f, 0.07f}, {0.09f, 0.07f}, {-0.09f, -0.11f}, {0.09f, -0.11f}}, 0.06f,
                at(0.0f, 0.165f), none, "md421", yes),
        bassBox("2x12-neo", 3, 0.72f, 0.39f, {{-0.17f, -0.01f}, {0.17f, -0.01f}}, 0.13f, at(0.0f, 0.14f), none, "md421", yes),
        bassBox("1x12-light", 4, 0.49f, 0.39f, {{-0.06f, -0.01f}}, 0.13f, at(0.17f, 0.1f), at(0.17f, -0.13f), "md421", yes),
        bassBox("1x15-light", 4, 0.49f, 0.49f, {{0.0f, -0.03f}}, 0.165f, at(0.17f, 0.19f), at(-0.17f, -0.21f), "d112", yes),
        bassBox("2x10-light", 4, 0.49f, 0.53f, {{-0.11f, 0.12f}, {0.11f, -0.11f}}, 0.105f,
                at(0.13f, 0.17f), at(-0.13f, -0.2f), "md421", yes),
        bassBox("2x12-light", 4, 0.5f, 0.72f, {{0.0f, 0.13f}, {0.0f, -0.19f}}, 0.13f,
                at(0.0f, 0.31f), at(0.17f, -0.3f), "md421", yes),
        bassBox("4x10-light", 4, 0.56f, 0.58f,
                {{-0.13f, 0.15f}, {0.13f, 0.15f}, {-0.13f, -0.11f}, {0.13f, -0.11f}}, 0.105f,
                at(0.0f, 0.02f), at(0.0f, -0.26f), "md421", yes),
        bassBox("2x15-light", 4, 0.49f, 0.87f, {{0.0f, 0.2f}, {0.0f, -0.16f}}, 0.165f,
                at(0.0f, 0.4f), at(0.0f, -0.38f), "d112", yes),
        // clang-format on
    };
    c.micIds = {"md421", "sm57", "re20", "d112", "u87", "u47", "ribbon"};
    // These ids must match the rows letter for letter. The list decides the back, not hasPort:
    // "1x15-neo" has no port position but still counts as ported because it is not named here.
    c.closedBoxes = {"2x10-classic-tall", "4x10-classic", "8x10-classic", "1x15-plain",
                     "2x10-plain",        "4x10-plain",   "8x10-plain"};
    c.distanceScaleCm = kDistanceScaleCm;
    return c;
}

Catalogue makeGuitarCatalogue()
{
    Catalogue c;
    c.boxes = {
        // clang-format off
        guitarBox("4x12-closed", 0.76f, 0.76f,
                  {{-0.185f, 0.185f}, {0.185f, 0.185f}, {-0.185f, -0.185f}, {0.185f, -0.185f}}, 0.125f, "mid"),
        guitarBox("2x12-vertical", 0.545f, 0.7f, {{0.0f, 0.165f}, {0.0f, -0.165f}}, 0.125f, "dark"),
        guitarBox("2x12-open", 0.7f, 0.5f, {{-0.17f, 0.0f}, {0.17f, 0.0f}}, 0.125f, "bright"),
        guitarBox("1x12-open", 0.6f, 0.48f, {{0.0f, -0.02f}}, 0.125f, "dark"),
        guitarBox("4x10-open", 0.62f, 0.62f,
                  {{-0.145f, 0.145f}, {0.145f, 0.145f}, {-0.145f, -0.145f}, {0.145f, -0.145f}}, 0.105f, "snap"),
        guitarBox("2x10-open", 0.6f, 0.46f, {{-0.14f, 0.0f}, {0.14f, 0.0f}}, 0.105f, "snap"),
        guitarBox("1x10-open", 0.46f, 0.4f, {{0.0f, 0.0f}}, 0.105f, "snap"),
        // clang-format on
    };
    c.micIds = {"sm57", "e906", "md421", "re20", "u87", "ribbon"};
    // Between them the three lists name all seven guitar boxes, so none falls through to ported. A
    // new row that is missing from them would be reported as ported.
    c.closedBoxes = {"4x12-closed"};
    c.openBoxes = {"2x12-open", "1x12-open", "4x10-open", "2x10-open", "1x10-open"};
    c.halfBoxes = {"2x12-vertical"};
    // Ids and labels are paired by position, so both lists must change together. The position is
    // also what defaultSpeaker returns: "mid" is 0, "dark" is 2, "snap" is 5.
    c.voiceIds = {"mid", "bright", "dark", "scoop", "flat", "snap"};
    c.voiceLabels = {"MID", "BRIGHT", "DARK", "SCOOP", "FLAT", "SNAP"};
    c.distanceScaleCm = kDistanceScaleCm;
    return c;
}

bool listed(const std::vector<std::string>& list, std::string_view id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}
} // namespace

// The pointer leads into the boxes vector and holds only while that vector is unchanged; for the
// two shared catalogues that is the rest of the process. An empty id matches no row of theirs and
// gives null.
const Catalogue::Box* Catalogue::findBox(std::string_view id) const
{
    for (const auto& b : boxes)
        if (b.id == id)
            return &b;
    return nullptr;
}

// An id the catalogue does not know also comes back as ported, so callers that care must ask
// findBox first. For example, "2x12-vertical" is half in the guitar catalogue but ported when the
// bass one is asked.
Back Catalogue::ownBackOf(std::string_view boxId) const
{
    if (listed(closedBoxes, boxId))
        return Back::closed;
    if (listed(openBoxes, boxId))
        return Back::open;
    if (listed(halfBoxes, boxId))
        return Back::half;
    return Back::ported;
}

bool Catalogue::knowsMic(std::string_view model) const
{
    return listed(micIds, model);
}

int Catalogue::indexOf(const std::vector<std::string>& list, std::string_view id)
{
    const auto at = std::find(list.begin(), list.end(), id);
    return at == list.end() ? -1 : static_cast<int>(at - list.begin());
}

// Searches the active catalogue alone, unlike State::catalogueOf, which tries both. While the bass
// catalogue is active, "4x12-closed" gives -1.
int Catalogue::indexOfBox(std::string_view boxId)
{
    const auto& boxes = activeCatalogue()->boxes;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].id == boxId)
            return static_cast<int>(i);
    return -1;
}

namespace
{
// Accepts any int, so the -1 of a failed indexOfBox can be passed straight on. The sign is tested
// before the cast, since -1 as a size_t would be a huge index.
const Catalogue::Box* activeBox(int boxIndex)
{
    const auto& boxes = activeCatalogue()->boxes;
    return boxIndex >= 0 && boxIndex < static_cast<int>(boxes.size()) ? &boxes[static_cast<std::size_t>(boxIndex)]
                                                                      : nullptr;
}

// Speaker size in inches from the cone radius in metres.
int sizeClass(float radius)
{
    // The limits lie between the radii used in the tables: 0.165 gives 15, 0.13 and 0.125 give 12,
    // 0.105 gives 10, 0.085 gives 8 and 0.06 gives 6. A row with a new radius has to fall on the
    // right side of them to be labelled correctly.
    if (radius > 0.15f)
        return 15;
    if (radius > 0.12f)
        return 12;
    if (radius > 0.095f)
        return 10;
    if (radius > 0.07f)
        return 8;
    return 6;
}
} // namespace

// The label is worked out from the drivers and the radius, not cut from the id: "8x8-round" has
// eight drivers of 0.085 m and gives "8x8". It is not unique, as "4x10-classic" and "4x10-neo"
// both give "4x10", so it cannot serve as a key.
std::string Catalogue::boxLabel(int boxIndex)
{
    const auto* box = activeBox(boxIndex);
    if (box == nullptr)
        return {};
    return std::to_string(box->drivers.size()) + "x" + std::to_string(sizeClass(box->effectiveRadius));
}

// Makes the same choice as ownBackOf, but by index and over the active catalogue. The numbers
// equal the values of Back, so the two must stay in step; an index outside the table gives 1.
int Catalogue::defaultBack(int boxIndex)
{
    const auto* box = activeBox(boxIndex);
    const auto* c = activeCatalogue();
    if (box != nullptr && listed(c->closedBoxes, box->id))
        return 0;
    if (box != nullptr && listed(c->openBoxes, box->id))
        return 2;
    if (box != nullptr && listed(c->halfBoxes, box->id))
        return 3;
    return 1;
}

// For the guitar box "1x12-open" the voice is "dark", which stands third in voiceIds, so the
// result is 2. An invalid index and a voice that is not listed both give -1.
int Catalogue::defaultSpeaker(int boxIndex)
{
    const auto* box = activeBox(boxIndex);
    return box == nullptr ? -1 : indexOf(activeCatalogue()->voiceIds, box->voice);
}

std::string Catalogue::micLabel(int boxIndex, const MicSpot& spot)
{
    const auto* box = activeBox(boxIndex);
    if (box == nullptr)
        return {};
    return upper(spot.model.empty() ? box->mic : spot.model);
}

// The letter range is tested by hand so that the result does not depend on the locale and the
// bytes of multi-byte UTF-8 characters pass through unchanged.
std::string Catalogue::upper(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A function-local static is initialised exactly once even when several threads make the first
// call together, so this accessor needs no lock of its own.
const Catalogue& bassCatalogue()
{
    static const Catalogue catalogue = makeBassCatalogue();
    return catalogue;
}

const Catalogue& guitarCatalogue()
{
    static const Catalogue catalogue = makeGuitarCatalogue();
    return catalogue;
}

// Returns the pointer by reference, so assigning to the call switches the catalogue for all the
// index lookups at once. They dereference it without a check: it must never be set to null, and
// what it points at must outlive its use.
const Catalogue*& activeCatalogueSlot()
{
    static const Catalogue* slot = &bassCatalogue();
    return slot;
}

const Catalogue* activeCatalogue()
{
    return activeCatalogueSlot();
}
} // namespace cabir
