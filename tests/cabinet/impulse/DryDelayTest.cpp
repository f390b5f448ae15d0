/*
 * Checks that DryDelay returns its input exactly the prepared number of samples late, for several
 * block sizes, in place or into a separate buffer. Its state carries over between process calls,
 * so the signal is fed in pieces and judged as a whole.
 */
#include "cabinet/impulse/DryDelay.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>
#include <vector>

using selvaneamp::core::DryDelay;

TEST(DryDelay, DelaysByExactlyItsLength)
{
    struct Case
    {
        int length, block;
        bool inPlace;
    } cases[] = {{63, 32, false}, {63, 512, true}, {59, 7, false}, {1, 3, true}, {0, 16, false}};
    const auto input = selvaneamp::test::noise(1500, 11u);
    for (const auto& c : cases)
    {
        DryDelay delay;
        delay.prepare(2, c.length);
        std::vector<float> out0(input.size()), out1(input.size());
        std::vector<float> buf0(input), buf1(input);
        for (std::size_t start = 0; start < input.size(); start += c.block)
        {
            // The last block may be shorter: 1500 samples in blocks of 32 leave 28.
            const int n = static_cast<int>(std::min<std::size_t>(c.block, input.size() - start));
            const float* in[2]{buf0.data() + start, buf1.data() + start};
            // In place, each block overwrites its own input, which is why the work happens on
            // copies and input stays intact for the comparison.
            float* out[2]{c.inPlace ? buf0.data() + start : out0.data() + start,
                          c.inPlace ? buf1.data() + start : out1.data() + start};
            // Opened after the buffers exist, so only allocations made by process are counted.
            selvaneamp::test::AllocationScope scope;
            delay.process(in, out, 2, n);
            EXPECT_TRUE(scope.counts().none());
        }
        const auto& y0 = c.inPlace ? buf0 : out0;
        const auto& y1 = c.inPlace ? buf1 : out1;
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            const float expected = i < static_cast<std::size_t>(c.length) ? 0.0f : input[i - c.length];
            ASSERT_EQ(y0[i], expected) << "length " << c.length << " block " << c.block << " sample " << i;
            ASSERT_EQ(y1[i], expected) << "length " << c.length << " block " << c.block << " sample " << i;
        }
    }
}

TEST(DryDelay, RecordingWithoutOutputKeepsTheLineInTime)
{
    DryDelay delay;
    delay.prepare(1, 5);
    std::vector<float> a{1, 2, 3, 4, 5, 6, 7}, b{8, 9, 10}, out(3);
    const float* in[1]{a.data()};
    // A null output still records. After seven samples a delay of 5 holds 3 to 7, so the next
    // three outputs are 3, 4 and 5.
    delay.process(in, nullptr, 1, 7);
    const float* next[1]{b.data()};
    float* o[1]{out.data()};
    delay.process(next, o, 1, 3);
    EXPECT_EQ(out, (std::vector<float>{3, 4, 5}));

    // A channel without a ring is copied undelayed; a reset silences the rings.
    std::vector<float> left{1, 2}, right{3, 4}, outL(2), outR(2);
    const float* two[2]{left.data(), right.data()};
    float* outs[2]{outL.data(), outR.data()};
    delay.reset();
    // The delay was prepared for one channel, so the second has no ring.
    delay.process(two, outs, 2, 2);
    EXPECT_EQ(outL, (std::vector<float>{0, 0}));
    EXPECT_EQ(outR, right);
}
