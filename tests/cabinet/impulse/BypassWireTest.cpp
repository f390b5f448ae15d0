/*
 * Pins down the delay line of BypassWire on one thread: which delay a block really gets, what its
 * history holds, how it grows and how it treats missing or extra channels. The tests feed numbered
 * samples, so an output value tells which channel and time it came from. Growth takes two steps:
 * requestLength() prepares it and the next process() call puts it in force, without allocating.
 */
#include "cabinet/impulse/BypassWire.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <numeric>
#include <vector>

using selvaneamp::core::BypassWire;

namespace
{
// A stream of distinct values per channel: channel c, sample t -> 1000 c + t + 1.
float sampleOf(int channel, int t)
{
    // The longest case feeds 64 samples, so channel 0 stays within 1 to 64 and channel 1 within
    // 1001 to 1064: swapped channels can't go unnoticed.
    return static_cast<float>(1000 * channel + t + 1);
}
} // namespace

TEST(BypassWire, DelaysByTheAskedDelayWithinTheCarriedLength)
{
    // Each block's output is its input delayed by the block's effective delay: the history always
    // holds the stream's last samples, whatever delay the earlier blocks used.
    struct Case
    {
        const char* what;
        int length;
        // The effective delay is the asked one limited to the range from 0 to the length. With
        // length 8, a delay of 12 is served as 8 and sets the overflow flag; -2 is served as 0 and
        // does not.
        std::vector<int> blocks, delays, effective;
        bool inPlace, overflow;
    } cases[] = {
        {"fixed delay", 8, {5, 20, 3, 8, 1, 13}, {3, 3, 3, 3, 3, 3}, {3, 3, 3, 3, 3, 3}, false, false},
        {"delay 0 passes the input and still records history", 8, {5, 5, 4}, {0, 0, 8}, {0, 0, 8}, false, false},
        {"delay changes between blocks", 16, {7, 9, 16, 2, 30}, {16, 2, 9, 0, 5}, {16, 2, 9, 0, 5}, true, false},
        {"a delay above the length is served at the length", 8, {5, 6, 7}, {2, 12, 8}, {2, 8, 8}, false, true},
        {"a negative delay is 0", 4, {3, 3}, {-2, 4}, {0, 4}, true, false},
        {"length 0 only passes", 0, {4, 4}, {0, 3}, {0, 0}, false, true},
    };
    for (const auto& c : cases)
    {
        BypassWire wire;
        wire.setLength(c.length);
        int t = 0;
        for (std::size_t b = 0; b < c.blocks.size(); ++b)
        {
            const int n = c.blocks[b];
            // No sample has the value -1, so an output the wire failed to write shows up in the
            // comparison.
            std::vector<float> in0(n), in1(n), out0(n, -1.0f), out1(n, -1.0f);
            for (int i = 0; i < n; ++i)
            {
                in0[i] = sampleOf(0, t + i);
                in1[i] = sampleOf(1, t + i);
            }
            const float* in[2]{in0.data(), in1.data()};
            // In place, the wire overwrites its own input. The check below therefore computes the
            // expected values afresh instead of reading the input buffers.
            float* out[2]{c.inPlace ? in0.data() : out0.data(), c.inPlace ? in1.data() : out1.data()};
            {
                // The scope covers only process(), since the vectors of the test allocate for
                // themselves.
                selvaneamp::test::AllocationScope scope;
                wire.process(in, out, 2, n, c.delays[b]);
                EXPECT_TRUE(scope.counts().none());
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    // In the delay 0 case the last block starts at t = 10 with delay 8, so it
                    // reads samples 2 to 5. These come from the first block, which was passed
                    // through undelayed and yet recorded.
                    const int from = t + i - c.effective[b];
                    EXPECT_EQ(out[ch][i], from < 0 ? 0.0f : sampleOf(ch, from))
                        << c.what << ", block " << b << ", channel " << ch << ", sample " << i;
                }
            t += n;
        }
        EXPECT_EQ(wire.overflowed(), c.overflow) << c.what;
    }
}

TEST(BypassWire, GrowthKeepsTheCarriedSamplesInPlaceWithoutAllocating)
{
    BypassWire wire;
    wire.setLength(100);
    std::vector<float> a(100), b(100);
    std::iota(a.begin(), a.end(), 1.0f);
    std::iota(b.begin(), b.end(), 1001.0f);
    const float* in[2]{a.data(), b.data()};
    wire.process(in, nullptr, 2, 100, 100); // only records
    EXPECT_FALSE(wire.requestLength(100)) << "no growth needed";
    ASSERT_TRUE(wire.requestLength(300));
    EXPECT_FALSE(wire.requestLength(400)) << "one growth at a time";
    // The growth is accepted but not yet in force: the old length stays until a block is
    // processed.
    EXPECT_EQ(wire.carriedLength(), 100);

    std::vector<float> x0(300, 5.0f), x1(300, 6.0f), y0(300, -1.0f), y1(300, -1.0f);
    const float* next[2]{x0.data(), x1.data()};
    float* out[2]{y0.data(), y1.data()};
    {
        selvaneamp::test::AllocationScope scope;
        wire.process(next, out, 2, 300, 300);
        EXPECT_TRUE(scope.counts().none());
    }
    EXPECT_EQ(wire.carriedLength(), 300);
    EXPECT_FALSE(wire.overflowed());
    for (int i = 0; i < 300; ++i)
    {
        // A delay equal to the block length plays out the whole history. The 100 carried samples
        // must sit at its recent end, behind 200 zeros: output 250 is a[50], value 51.
        EXPECT_EQ(y0[i], i < 200 ? 0.0f : a[i - 200]) << i;
        EXPECT_EQ(y1[i], i < 200 ? 0.0f : b[i - 200]) << i;
    }
    wire.process(next, out, 2, 300, 300);
    EXPECT_EQ(y0, x0);
    // The earlier growth has been installed, so a new request is accepted again. Its size is cut
    // to kMaxLength, and the single sample processed next brings it into force.
    EXPECT_TRUE(wire.requestLength(BypassWire::kMaxLength + 5));
    wire.process(next, nullptr, 2, 1, 0);
    EXPECT_EQ(wire.carriedLength(), BypassWire::kMaxLength);
}

TEST(BypassWire, MissingChannelsRecordSilenceAndExtraChannelsPass)
{
    BypassWire wire;
    wire.setLength(4);
    std::vector<float> l{1, 2, 3, 4}, r{5, 6, 7, 8}, third{9, 10, 11, 12};
    std::vector<float> ol(4), orr(4), o3(4);
    const float* stereo[2]{l.data(), r.data()};
    wire.process(stereo, nullptr, 2, 4, 0);
    const float* mono[1]{l.data()};
    wire.process(mono, nullptr, 1, 2, 0); // the right history advances by two zeros
    const float* three[3]{l.data(), r.data(), third.data()};
    float* out[3]{ol.data(), orr.data(), o3.data()};
    wire.process(three, out, 3, 4, 4);
    // The left history took 1 to 4 and then 1 and 2, so its last four are 3, 4, 1, 2. If the mono
    // block had not advanced the right history as well, the two channels would drift apart in
    // time.
    EXPECT_EQ(ol, (std::vector<float>{3, 4, 1, 2}));
    EXPECT_EQ(orr, (std::vector<float>{7, 8, 0, 0}));
    EXPECT_EQ(o3, third) << "channels past the second are copied undelayed";
}
