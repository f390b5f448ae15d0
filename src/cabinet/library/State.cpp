/*
 * Gives State its move operations, finds which catalogue its box belongs to, and converts Back to
 * and from text. Both moves run through the assignment operator, which handles each field by name,
 * so a new field must be added there or a move silently drops it.
 */
#include "cabinet/library/State.h"

#include "cabinet/library/Catalogue.h"

#include <utility>

namespace cabir
{
namespace
{
// A moved-from std::string is only "valid but unspecified"; callers rely on it being empty.
void take(std::string& to, std::string& from)
{
    to = std::move(from);
    from.clear();
}

void takeSpot(MicSpot& to, MicSpot& from)
{
    to.on = from.on;
    take(to.model, from.model);
    to.x = from.x;
    to.y = from.y;
    to.distance = from.distance;
    to.angle = from.angle;
}

// Indexed by the Back value plus one, so the order must follow the enum: own is -1 and sits at 0.
constexpr const char* kBackTexts[] = {"own", "closed", "ported", "open", "half"};
} // namespace

State::State(State&& other) noexcept
{
    *this = std::move(other);
}

State& State::operator=(State&& other) noexcept
{
    // Without this check a self-move would empty the strings, because take clears its source last.
    if (this == &other)
        return *this;
    take(box, other.box);
    back = other.back;
    take(speaker, other.speaker);
    wall = other.wall;
    take(cone, other.cone);
    take(room, other.room);
    horn = other.horn;
    hornDb = other.hornDb;
    takeSpot(micA, other.micA);
    takeSpot(micB, other.micB);
    blend = other.blend;
    align = other.align;
    invert = other.invert;
    shift = other.shift;
    eq = other.eq;
    return *this;
}

int State::catalogueOf() const
{
    if (bassCatalogue().findBox(box) != nullptr)
        return 1;
    if (guitarCatalogue().findBox(box) != nullptr)
        return 2;
    return 0;
}

const char* backText(Back back)
{
    const auto value = static_cast<std::int32_t>(back);
    if (value < -1)
        return kBackTexts[0];
    if (value > 3)
        return kBackTexts[4];
    return kBackTexts[value + 1];
}

Back backFromText(std::string_view text)
{
    for (std::int32_t value = -1; value <= 3; ++value)
        if (text == kBackTexts[value + 1])
            return static_cast<Back>(value);
    // Unknown text, including other letter case such as "Open", falls back to own.
    return Back::own;
}
} // namespace cabir
