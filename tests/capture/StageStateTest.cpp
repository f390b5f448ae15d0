/*
 * Checks a filter stage and its small helpers against numbers worked out independently. A design
 * call turns type, cutoff, order and rate into a cascade of second-order sections, whose magnitude
 * is then computed from the coefficients without running audio. A separate test pushes samples
 * through such a cascade. The remaining tests cover the length of a coefficient glide, label
 * lookup and dry gain.
 */
#include "capture/rigplayer/StageState.h"

#include "support/BiquadResponse.h"

#include <gtest/gtest.h>

using namespace vantrel::rigplayer;

TEST(StageState, ButterworthResponses)
{
    // Expected: the bilinear Butterworth magnitude 1 / (1 + (tan(pi f / rate) / tan(pi fc / rate))^(+-2 order)),
    // evaluated in dB with python3.
    struct Case
    {
        bool highPass;
        double cutoff;
        int order;
        double rate;
        std::vector<std::pair<double, double>> hzDb;
    } cases[] = {
        {false, 1000, 4, 48000, {{500, -0.016787}, {1000, -3.0103}, {2000, -24.248337}, {4000, -48.921901}}},
        {true, 100, 3, 48000, {{50, -18.129408}, {100, -3.0103}, {200, -0.067317}}},
        {true, 80, 1, 44100, {{40, -6.989756}, {80, -3.0103}, {160, -0.969044}}},
        {false, 5000, 8, 96000, {{2500, -5.9e-05}, {10000, -50.085232}}},
    };
    for (const auto& c : cases)
    {
        StageState s;
        s.design(c.highPass, c.cutoff, c.order, c.rate);
        // An odd order still takes a whole section for its last pole: order 3 gives 2 sections,
        // order 8 gives 4.
        EXPECT_EQ(s.sectionCount, (c.order + 1) / 2);
        // Sections past sectionCount are not part of the cascade, so they are left out of the
        // response.
        const std::vector<std::array<double, 5>> sections(s.sections.begin(), s.sections.begin() + s.sectionCount);
        for (const auto& [hz, db] : c.hzDb)
            EXPECT_NEAR(selvaneamp::test::cascadeResponseDb(sections, hz, c.rate), db, 1e-4) << c.order << " " << hz;
    }
}

TEST(StageState, RefusedDesigns)
{
    struct Case
    {
        bool highPass;
        double cutoff;
        int order;
        double rate;
    } cases[] = {
        {true, 100, 9, 48000}, {true, 0, 2, 48000}, {false, 21600, 2, 48000}, {true, 100, 0, 48000}, {true, 100, 2, 0}};
    for (const auto& c : cases)
    {
        StageState s;
        // A stale count is planted so that a refusal has to write 0 itself; a default of 0 would
        // hide a missing write.
        s.sectionCount = 3;
        s.design(c.highPass, c.cutoff, c.order, c.rate);
        EXPECT_EQ(s.sectionCount, 0) << c.cutoff << " " << c.order;
    }
    StageState high;
    high.design(true, 30000, 2, 48000); // a high-pass above the limit designs at 0.45 x rate
    EXPECT_EQ(high.sectionCount, 1);
}

TEST(StageState, ProcessRunsTheDesignedCascade)
{
    StageState s;
    s.design(false, 200.0, 3, 48000.0);
    // 4800 samples are 20 periods of the 200 Hz cutoff, enough for the step response to settle.
    // The silent right channel must stay at exactly 0, which fails if the channels share filter
    // state.
    std::vector<float> left(4800, 1.0f), right(4800, 0.0f);
    float* ch[2]{left.data(), right.data()};
    s.process(ch, 2, 4800);
    EXPECT_NEAR(left.back(), 1.0f, 1e-5f); // low-pass keeps DC
    EXPECT_EQ(right.back(), 0.0f);
    s.clear();
    EXPECT_EQ(s.s1[0][0], 0.0);
}

TEST(StageState, GlideLengthsAtAnyRate)
{
    const BiquadCoeffs flat;
    BiquadCoeffs pole09;
    pole09.a1 = -1.8;
    pole09.a2 = 0.81; // double pole at 0.9: 65.6 samples to -60 dB
    BiquadCoeffs unstable;
    // The poles have radius sqrt(1.5), about 1.22, so the ring never decays and the cap applies.
    unstable.a2 = 1.5;
    struct Case
    {
        BiquadCoeffs from, to;
        double rate;
        // Lengths scale with rate / 48000 and are truncated: 64 gives 58 at 44100, 2048 gives
        // 1881. The slower decay of the two filters counts, whichever side it is on, and rate 0
        // falls back to the 48000 result.
        int expected;
    } cases[] = {{flat, flat, 48000, 64},   {flat, pole09, 48000, 65},     {unstable, flat, 48000, 2048},
                 {flat, flat, 44100, 58},   {unstable, flat, 44100, 1881}, {flat, flat, 0, 64},
                 {flat, flat, 192000, 256}, {unstable, flat, 192000, 8192}};
    for (const auto& c : cases)
        EXPECT_EQ(bandGlideSamples(c.from, c.to, c.rate), c.expected) << c.rate;
}

TEST(StageState, LabelAndBlendHelpers)
{
    EXPECT_EQ(nearestNumberedLabel({"low", "3", "7", " 10"}, 8.0), "7");
    EXPECT_EQ(nearestNumberedLabel({"low", "3", "7", " 10"}, 9.0), " 10");
    // At equal distance the earlier label wins. In the next case "-2" does not count as a number,
    // so nothing is found.
    EXPECT_EQ(nearestNumberedLabel({"3", "5"}, 4.0), "3");
    EXPECT_EQ(nearestNumberedLabel({"low", "-2"}, 4.0), "");

    selvaneamp::device::BlendPosition p;
    p.dry_db = -120.0;
    EXPECT_EQ(blendDryGainAt(p, 0.0), 0.0);
    p.dry_db = -6.0;
    // The two levels add in dB: -6 and -6 give -12, a gain of about 0.251. The next case sums to
    // -136 dB and must be exactly 0.
    EXPECT_NEAR(blendDryGainAt(p, -6.0), std::pow(10.0, -12.0 / 20.0), 1e-12);
    EXPECT_EQ(blendDryGainAt(p, -130.0), 0.0);
}
