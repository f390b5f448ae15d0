/*
 * Checks the path from a tone control's text to filter coefficients. A setting becomes a sweep
 * position, the position moves a band's gain, frequency and Q, and the band becomes one biquad
 * whose response is measured in dB. Further tests cover measured curves on a logarithmic frequency
 * grid: limiting them to a usable index window, holding the lowest bass and interpolating between
 * positions. The last ones look up corner frequencies by curve name and tell level curves from
 * corner curves.
 */
#include "capture/rigplayer/ToneCurves.h"

#include "support/BiquadResponse.h"

#include <gtest/gtest.h>

using namespace vantrel::rigplayer;
using selvaneamp::device::SweepBand;
using selvaneamp::device::ToneCurve;
using selvaneamp::device::TonePosition;

namespace
{
// Wraps one biquad as a cascade of a single section, in the order b0, b1, b2, a1, a2 that the
// response helper takes.
double responseDb(const BiquadCoeffs& c, double hz, double rate)
{
    const std::vector<std::array<double, 5>> s{{c.b0, c.b1, c.b2, c.a1, c.a2}};
    return selvaneamp::test::cascadeResponseDb(s, hz, rate);
}
} // namespace

TEST(ToneCurves, FlatBandsAreIdentity)
{
    // Type 7 has no shape of its own in these tests; with 0 dB it must still give a filter that
    // changes nothing.
    for (int type : {0, 1, 2, 3, 7})
    {
        const BiquadCoeffs c = designBiquad(type, 1000.0, 0.0, 0.7, 48000.0, 0.5);
        EXPECT_NEAR(c.b0, 1.0, 1e-12) << type;
        for (double hz : {30.0, 1000.0, 15000.0})
            EXPECT_NEAR(responseDb(c, hz, 48000.0), 0.0, 1e-9) << type;
    }
}

TEST(ToneCurves, BiquadLimitsAndGains)
{
    // Each limit is shown by equality with the design at the limit itself: 10 Hz at the bottom,
    // 0.49 x rate = 23520 Hz at the top, Q 0.05, and 48000 in place of a rate of 0.
    EXPECT_EQ(designBiquad(1, 5.0, 6.0, 1.0, 48000.0, 0.5), designBiquad(1, 10.0, 6.0, 1.0, 48000.0, 0.5));
    EXPECT_EQ(designBiquad(1, 30000.0, 6.0, 1.0, 48000.0, 0.5), designBiquad(1, 23520.0, 6.0, 1.0, 48000.0, 0.5));
    EXPECT_EQ(designBiquad(1, 1000.0, 6.0, 0.0, 48000.0, 0.5), designBiquad(1, 1000.0, 6.0, 0.05, 48000.0, 0.5));
    EXPECT_EQ(designBiquad(1, 1000.0, 6.0, 1.0, 0.0, 0.5), designBiquad(1, 1000.0, 6.0, 1.0, 48000.0, 0.5));

    struct Case
    {
        int type;
        // The pivot splits a tilt's gain between the two ends: 12 dB at pivot 0.25 gives -12 x
        // 0.25 = -3 dB in the lows, and at 0.5 it gives -6 and +6. The tolerance of 0.15 dB allows
        // for shelves that are not quite flat at 20 Hz and 20 kHz.
        double gainDb, pivot, hz, expectedDb;
    } cases[] = {
        {1, 6.0, 0.5, 1000.0, 6.0},                                // bell at its centre
        {0, -9.0, 0.5, 20.0, -9.0},                                // low shelf well below its corner
        {0, -9.0, 0.5, 20000.0, 0.0}, {2, 4.0, 0.5, 20000.0, 4.0}, // high shelf
        {3, 12.0, 0.5, 20.0, -6.0},                                // tilt around its pivot
        {3, 12.0, 0.5, 20000.0, 6.0}, {3, 12.0, 0.25, 20.0, -3.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(responseDb(designBiquad(c.type, 1000.0, c.gainDb, 0.707, 48000.0, c.pivot), c.hz, 48000.0),
                    c.expectedDb, 0.15)
            << c.type << " " << c.hz;
}

TEST(ToneCurves, SweepPositionAroundTheReference)
{
    ToneCurve curve;
    curve.sweep = 10;
    curve.reference = "5";
    struct Case
    {
        const char* text;
        // Distance from the reference over the width of that side, here 5: "2" gives (2 - 5) / 5 =
        // -0.6. "12" is clamped to 1, while "1234567" gives 0 like unreadable text, not the
        // clamped 1.
        double expected;
    } cases[] = {{"5", 0.0},  {"0", -1.0},  {"10", 1.0}, {"2", -0.6},     {" 8 ", 0.6},
                 {"12", 1.0}, {"abc", 0.0}, {"", 0.0},   {"1234567", 0.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(sweepPosition(curve, c.text), c.expected, 1e-12) << c.text;
    // With a reference that is not a number there is no centre to measure from, so "0", which gave
    // -1 above, now gives 0.
    curve.reference = "off";
    EXPECT_EQ(sweepPosition(curve, "0"), 0.0);
}

TEST(ToneCurves, SweepBandMovesGainFrequencyAndQ)
{
    SweepBand band;
    band.type = selvaneamp::device::ToneBand::bell;
    band.hz = 1000.0;
    band.q = 1.0;
    band.range_db = {-6.0, 9.0};
    // A 0 here or in q_at means that side keeps the band's own value, so position -1 changes the
    // gain alone.
    band.hz_at = {0.0, 4000.0};
    band.q_at = {0.0, 3.0};
    EXPECT_EQ(designSweepBand(band, -1.0, 48000.0, 0.0, 0.0), designBiquad(1, 1000.0, -6.0, 1.0, 48000.0, 0.5));
    // Halfway up, frequency moves geometrically, sqrt(1000 x 4000) = 2000, while gain and Q move
    // linearly: 9 / 2 = 4.5 dB and (1 + 3) / 2 = 2.
    EXPECT_EQ(designSweepBand(band, 0.5, 48000.0, 0.0, 0.0), designBiquad(1, 2000.0, 4.5, 2.0, 48000.0, 0.5));
    // Positions past 1 are clamped, so 3.0 gives the end values.
    EXPECT_EQ(designSweepBand(band, 3.0, 48000.0, 0.0, 0.0), designBiquad(1, 4000.0, 9.0, 3.0, 48000.0, 0.5));
    // Nonzero last arguments replace the frequency and Q of the sweep; the gain still follows the
    // position.
    EXPECT_EQ(designSweepBand(band, 0.5, 48000.0, 300.0, 0.5), designBiquad(1, 300.0, 4.5, 0.5, 48000.0, 0.5));
}

TEST(ToneCurves, GridClampHoldAndInterpolation)
{
    const auto grid = logGrid(20.0, 20000.0, 121);
    ASSERT_EQ(grid.size(), 121u);
    EXPECT_DOUBLE_EQ(grid.front(), 20.0);
    EXPECT_NEAR(grid[60], 632.45553203, 1e-6); // sqrt(20 x 20000)
    EXPECT_NEAR(grid.back(), 20000.0, 1e-9);
    // A grid has at least its two end points, so a count of 1 is raised to 2.
    EXPECT_EQ(logGrid(20.0, 200.0, 1).size(), 2u);

    TrustRange range{0.0, 0.0, 2, 4, 2};
    // Points outside indices 2 to 4 take the value at the nearer edge of the window; the curve
    // keeps its length.
    EXPECT_EQ(trustClamp({0, 1, 2, 3, 4, 5, 6}, range), (std::vector<double>{2, 2, 2, 3, 4, 4, 4}));
    range.levels = 1;
    EXPECT_EQ(trustClamp({0, 1, 2}, range), (std::vector<double>{0, 1, 2}));
    range = {500.0, 400.0, 1, 1, 2}; // inverted window: not applied
    EXPECT_EQ(trustClamp({0, 1, 2}, range), (std::vector<double>{0, 1, 2}));

    // 60 Hz is the first grid point above 50 Hz, so its value 3 also fills the points below. With
    // no such point the curve becomes 0, and with mismatched sizes it comes back unchanged.
    EXPECT_EQ(holdBelow50Hz({1, 2, 3, 4}, {20, 40, 60, 80}), (std::vector<double>{3, 3, 3, 4}));
    EXPECT_EQ(holdBelow50Hz({1, 2}, {20, 40}), (std::vector<double>{0, 0}));
    EXPECT_EQ(holdBelow50Hz({1, 2}, {20, 40, 60}), (std::vector<double>{1, 2}));

    ToneCurve curve;
    const std::vector<double> g{100, 1000};
    // The middle position holds one value for a grid of two. Position 0.25 is therefore
    // interpolated between 0.0 and 1.0, giving 0.25 x 4 = 1 and 0.25 x -8 = -2.
    curve.positions = {TonePosition{"0", "", 0.0, 0.0, {0.0, 0.0}}, TonePosition{"1", "", 0.5, 0.0, {9.0}},
                       TonePosition{"2", "", 1.0, 0.0, {4.0, -8.0}}};
    EXPECT_EQ(curveAt(curve, g, -1.0), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(curveAt(curve, g, 0.25), (std::vector<double>{1.0, -2.0})); // the unfitting array is skipped
    EXPECT_EQ(curveAt(curve, g, 2.0), (std::vector<double>{4.0, -8.0}));
    EXPECT_TRUE(curveAt(curve, {}, 0.5).empty());
}

TEST(ToneCurves, CornerResolution)
{
    ToneCurve corner;
    corner.name = "freq";
    corner.sweep = 4;
    corner.defaultValue = "mid";
    corner.positions = {TonePosition{"lo", "", 0.0, 0.0, {}, {}, 100.0, 1.0},
                        TonePosition{"mid", "", 0.5, 0.0, {}, {}, 300.0, 1.2},
                        TonePosition{"hi", "", 1.0, 0.0, {}, {}, 1200.0, 3.0}};
    ToneCurve level;
    level.name = "freq";
    level.positions = {TonePosition{"0", "", 0.0, 0.0, {1.0}}};
    // Both curves are called "freq" and the level curve comes first, so the lookup has to pass
    // over a name match that holds no corner.
    const std::vector<ToneCurve> curves{level, corner};
    struct Case
    {
        std::optional<std::string> text;
        bool ok;
        // "3" on a sweep of 4 is position 0.75, midway between "mid" and "hi": sqrt(300 x 1200) =
        // 600 Hz and Q (1.2 + 3.0) / 2 = 2.1. A missing setting uses the default value, and "9" is
        // clamped to the top.
        double hz, q;
    } cases[] = {{"hi", true, 1200.0, 3.0}, {std::nullopt, true, 300.0, 1.2}, {"3", true, 600.0, 2.1},
                 {"0", true, 100.0, 1.0},   {"9", true, 1200.0, 3.0},         {"x", false, 0.0, 0.0}};
    for (const auto& c : cases)
    {
        // A null pointer from the lookup means the control has no setting, which differs from
        // unreadable text such as "x": the first resolves, the second fails.
        const auto r = resolveCorner(curves, "freq", [&](const std::string&) { return c.text ? &*c.text : nullptr; });
        EXPECT_EQ(r.ok, c.ok) << c.text.value_or("-");
        if (c.ok)
        {
            EXPECT_NEAR(r.hz, c.hz, 1e-9);
            EXPECT_NEAR(r.q, c.q, 1e-9);
        }
    }
    EXPECT_FALSE(resolveCorner(curves, "other", nullptr).ok);
}

TEST(ToneCurves, GroupsAndKinds)
{
    EXPECT_EQ(placementGroup("pre"), 0);
    EXPECT_EQ(placementGroup("post"), 1);
    EXPECT_EQ(placementGroup("Post"), -1);
    ToneCurve c;
    EXPECT_FALSE(isLevelCurve(c));
    c.positions = {TonePosition{"0", "", 0.0, 0.0, {1.0}}};
    EXPECT_TRUE(isLevelCurve(c));
    c.positions[0].hz = 100.0;
    EXPECT_FALSE(isLevelCurve(c));
    EXPECT_TRUE(isCornerCurve(c));
    // A sweep makes this a level curve again although its position still has a frequency, so the
    // two kinds stay exclusive.
    c.sweeps.emplace_back();
    EXPECT_TRUE(isLevelCurve(c));
    EXPECT_FALSE(isCornerCurve(c));
}
