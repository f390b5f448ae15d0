/*
 * Checks how much history a `DelayLine` asks for at a sample rate, and that its output is the
 * input shifted by the requested delay, without a break between blocks.
 */
#include "capture/rigplayer/DelayLine.h"

#include <gtest/gtest.h>
#include <numeric>

using vantrel::rigplayer::DelayLine;

TEST(DelayLine, CapacityForRates)
{
    // One second of samples plus one; a zero or absurdly high rate gets the capacity for 48000.
    EXPECT_EQ(DelayLine::delayCapacityFor(44100.0), 44101);
    EXPECT_EQ(DelayLine::delayCapacityFor(0.0), 48001);
    EXPECT_EQ(DelayLine::delayCapacityFor(4000000.0), 48001);
}

TEST(DelayLine, DelaysAndClamps)
{
    struct Case
    {
        int delay, expectedShift;
    } cases[] = {{0, 0}, {3, 3}, {9, 9}, {50, 9}, {-4, 0}};
    for (const auto& c : cases)
    {
        DelayLine line;
        // A capacity of 10 allows delays of 0 to 9, so 50 is held at 9 and -4 at 0.
        line.prepare(2, 4, 10);
        std::vector<float> in(4), seen;
        float* ch[1]{in.data()};
        for (int block = 0; block < 5; ++block)
        {
            std::iota(in.begin(), in.end(), static_cast<float>(1 + 4 * block));
            line.process(ch, 1, 4, c.delay);
            seen.insert(seen.end(), line.output(0), line.output(0) + 4);
        }
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(seen[i], i < c.expectedShift ? 0.0f : static_cast<float>(i + 1 - c.expectedShift)) << c.delay;
    }
}
