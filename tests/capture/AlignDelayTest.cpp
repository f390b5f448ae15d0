/*
 * Drives a delay line with ramps and constants whose output can be worked out by hand, to check
 * its limits, the history kept between blocks and the fade between two delays. process moves the
 * samples, and advance then moves the running fade on by the same count.
 */
#include "capture/rigplayer/AlignDelay.h"

#include <gtest/gtest.h>
#include <numeric>
#include <vector>

using vantrel::rigplayer::AlignDelay;

TEST(AlignDelay, SetDelayClampsAndFades)
{
    // The delay is held to 0..128: 200 becomes 128 and -5 becomes 0. Asking for 0 with a fade of
    // 16 changes nothing, so no fade starts.
    struct Case
    {
        int samples, fade, current, requested;
        bool fading;
    } cases[] = {{200, 0, 128, 128, false}, {-5, 0, 0, 0, false}, {40, 16, 40, 40, true}, {0, 16, 0, 0, false}};
    for (const auto& c : cases)
    {
        AlignDelay d;
        d.setDelay(c.samples, c.fade);
        EXPECT_EQ(d.current, c.current) << c.samples;
        EXPECT_EQ(d.requested, c.requested) << c.samples;
        EXPECT_EQ(d.fading(), c.fading) << c.samples;
    }
}

TEST(AlignDelay, DelaysAcrossBlocksAndWaitsForARunningFade)
{
    AlignDelay d;
    d.setDelay(3, 0);
    std::vector<float> ramp(8), scratch(8);
    std::iota(ramp.begin(), ramp.end(), 1.0f);
    std::vector<float> block = ramp;
    d.process(0, block.data(), 8, scratch.data());
    EXPECT_EQ(block, (std::vector<float>{0, 0, 0, 1, 2, 3, 4, 5}));
    block = ramp;
    d.process(0, block.data(), 8, scratch.data());
    EXPECT_EQ(block[0], 6.0f); // history carries over
    EXPECT_EQ(block[3], 1.0f);

    d.setDelay(5, 4);
    d.setDelay(9, 4); // waits for the running fade
    EXPECT_EQ(d.current, 5);
    EXPECT_EQ(d.requested, 9);
    block.assign(8, 1.0f);
    d.process(0, block.data(), 4, scratch.data());
    d.advance(4);
    EXPECT_EQ(d.current, 9); // the waiting delay starts its own fade
    EXPECT_EQ(d.previous, 5);
    d.advance(4);
    EXPECT_FALSE(d.fading());
}

TEST(AlignDelay, FadeRampsFromOldToNew)
{
    AlignDelay d;
    std::vector<float> scratch(4), block{1, 1, 1, 1};
    d.process(0, block.data(), 4, scratch.data()); // history: ones
    d.setDelay(128, 4);                            // new delay reads zeros
    block = {1, 1, 1, 1};
    d.process(0, block.data(), 4, scratch.data());
    // The old delay's share of ones falls by 1/4 a sample: 0.75, 0.5, 0.25, 0.
    EXPECT_FLOAT_EQ(block[0], 0.75f);
    EXPECT_FLOAT_EQ(block[3], 0.0f);
}
