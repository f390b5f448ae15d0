/*
 * Pins down State as a value: which catalogue a box id selects, what a move leaves in its source,
 * what a fresh state holds and how strict equality is. A helper builds a state with many fields
 * changed, and the move test sends copies of it through both move operations and compares source
 * and target afterwards. The other tests start from default states.
 */
#include "cabinet/library/Catalogue.h"
#include "cabinet/library/State.h"
#include "support/StatePrinter.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
using cabir::State;

// Departs from many defaults, for instance micA off and blend 0.25 instead of 0.5, and fills all
// six strings. A move that lost one of these would leave a default behind and so be seen.
State everyFieldSet()
{
    State s;
    s.box = "4x12-closed";
    s.back = cabir::Back::half;
    s.speaker = "scoop";
    s.wall = true;
    s.cone = "paper";
    s.room = "studio";
    s.horn = false;
    s.hornDb = -6.0;
    s.micA = {false, "e906", 0.1, -0.2, 0.03, 15.0};
    s.micB = {true, "ribbon", -0.4, 0.5, 0.6, 30.0};
    s.blend = 0.25;
    s.align = false;
    s.invert = true;
    s.shift = 0.75;
    s.eq.on = true;
    s.eq.highPass = 80.0;
    s.eq.bells[1].db = -3.0;
    return s;
}
} // namespace

// A result of 0 means no catalogue, 1 bass and 2 guitar. A change of case, a trailing space or a
// missing suffix, as in 4x12, is enough to give 0.
TEST(CabState, CatalogueOfComparesIdsExactly)
{
    const struct
    {
        const char* box;
        int catalogue;
    } cases[] = {
        {"", 0},           {"4x10-classic", 1}, {"4x10-open", 2}, {"4X10-OPEN", 0},
        {"4x10-open ", 0}, {"4x12", 0},         {"8x8-round", 1}, {"1x10-open", 2},
    };
    for (const auto& c : cases)
    {
        State s;
        s.box = c.box;
        EXPECT_EQ(s.catalogueOf(), c.catalogue) << '"' << c.box << '"';
    }

    // The two catalogues share no id, so every box names its own one.
    for (const auto* catalogue : {&cabir::bassCatalogue(), &cabir::guitarCatalogue()})
        for (const auto& b : catalogue->boxes)
        {
            State s;
            s.box = b.id;
            EXPECT_EQ(s.catalogueOf(), catalogue == &cabir::bassCatalogue() ? 1 : 2) << b.id;
        }
}

TEST(CabState, MovingEmptiesTheStringsAndKeepsEverythingElse)
{
    const State original = everyFieldSet();
    // The standard leaves the content of a moved-from string open. The rule kept here is stricter:
    // the six strings end up empty and the other fields keep their values.
    State expectedSource = original;
    for (auto* text : {&expectedSource.box, &expectedSource.speaker, &expectedSource.cone, &expectedSource.room,
                       &expectedSource.micA.model, &expectedSource.micB.model})
        text->clear();

    const struct
    {
        const char* name;
        // Takes the source by reference so that the test can still inspect it after the move.
        State (*move)(State&);
    } cases[] = {
        {"assignment",
         [](State& source)
         {
             State target;
             target = std::move(source);
             return target;
         }},
        {"construction", [](State& source) { return State(std::move(source)); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        State source = original;
        const State target = c.move(source);
        EXPECT_EQ(target, original);
        EXPECT_EQ(source, expectedSource);
    }
}

TEST(CabState, DefaultsAndEquality)
{
    const State s;
    EXPECT_EQ(s.box, "");
    EXPECT_EQ(s.back, cabir::Back::own);
    EXPECT_TRUE(s.horn);
    EXPECT_TRUE(s.micA.on);
    EXPECT_EQ(s.micA.x, -0.3);
    EXPECT_EQ(s.micA.distance, 0.05);
    EXPECT_FALSE(s.micB.on);
    EXPECT_EQ(s.micB.model, "u87");
    EXPECT_EQ(s.micB.x, 0.4);
    EXPECT_EQ(s.micB.distance, 0.25);
    EXPECT_EQ(s.blend, 0.5);
    EXPECT_TRUE(s.align);
    EXPECT_EQ(s.eq, cabir::Eq{});
    EXPECT_EQ(s.eq.bells[0], (cabir::Bell{250.0, 0.0, 1.0}));
    EXPECT_EQ(s.eq.bells[1], (cabir::Bell{800.0, 0.0, 1.0}));
    EXPECT_EQ(s.eq.bells[2], (cabir::Bell{3500.0, 0.0, 1.0}));
    EXPECT_EQ(s.eq.highPassSlope, 12);
    EXPECT_EQ(s.eq.lowPassSlope, 12);

    // Any single field tells two states apart; NaN never matches, not even itself.
    State nudged = s;
    // The smallest step above zero that a double can hold, so equality may have no tolerance.
    nudged.micB.angle = std::nextafter(0.0, 1.0);
    EXPECT_NE(nudged, s);
    State bell = s;
    bell.eq.bells[2].q = 1.5;
    EXPECT_NE(bell.eq, s.eq);
    State nan = s;
    nan.shift = std::nan("");
    // Both sides are the same object, so an equality that compared addresses first would fail
    // here.
    EXPECT_NE(nan, nan);
}
