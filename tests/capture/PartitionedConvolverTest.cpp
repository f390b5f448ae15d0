/*
 * Compares a partitioned convolver with plain direct convolution and pins down its plan, its
 * impulse swaps and its refusals. An impulse arrives through stageImpulse, or through setImpulse
 * with rate conversion and gain, and the next process call starts the swap. The swap is a 50 ms
 * smoothstep from the old set to the new one, preceded for long impulses by 2048 samples of
 * priming in which the old set plays alone. The swap tests therefore process audio past the
 * crossfade before they expect the new impulse by itself.
 */
#include "capture/rigplayer/PartitionedConvolver.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using selvaneamp::test::directConvolution;
using selvaneamp::test::noise;
using vantrel::rigplayer::PartitionedConvolver;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kCrossfade = 2400; // 50 ms at 48 kHz

// Runs `input` through the convolver (every channel gets the same signal) in blocks taken in turn from `blocks`.
std::vector<std::vector<float>> run(PartitionedConvolver& conv, int channels, const std::vector<float>& input,
                                    const std::vector<int>& blocks)
{
    // The convolver works in place, so each channel starts as a copy of the input and ends as its
    // output.
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), input);
    std::size_t pos = 0, b = 0;
    while (pos < input.size())
    {
        // Block sizes are taken in rotation, and the last one is cut to the samples that remain.
        const int n = std::min(blocks[b++ % blocks.size()], static_cast<int>(input.size() - pos));
        // For one channel both pointers refer to channel 0, which keeps the array valid without a
        // second buffer.
        float* ptrs[2] = {out[0].data() + pos, out[static_cast<std::size_t>(channels - 1)].data() + pos};
        EXPECT_TRUE(conv.process(ptrs, channels, n));
        pos += static_cast<std::size_t>(n);
    }
    return out;
}

// Hands over the impulse for the next process call to pick up; this step does no rate conversion.
// A failed ASSERT leaves only this helper, so the calling test carries on.
void stage(PartitionedConvolver& conv, const std::vector<float>& h)
{
    const float* ptrs[2] = {h.data(), h.data()};
    ASSERT_TRUE(conv.stageImpulse(ptrs, 2, static_cast<int>(h.size())));
}
} // namespace

TEST(PartitionedConvolver, PlanDoublesPartitionsUpToTheLongestStage)
{
    struct Case
    {
        double seconds;
        int stages;
        int lastSize;
        int lastCount;
    };
    // The first 128 taps belong to the head, and each stage starts where the previous one ends.
    // 256 taps need one partition of 128; 2048 taps are 128 + 128 + 256 + 512 + 1024. Beyond that
    // the size stays at 2048 and the count grows: 4800 taps leave 2752, so 2 partitions, and 48000
    // leave 45952, so 23.
    const Case cases[] = {
        {100.0 / kRate, 0, 0, 0}, // head only
        {256.0 / kRate, 1, 128, 1},   {257.0 / kRate, 2, 256, 1}, {2048.0 / kRate, 4, 1024, 1},
        {2049.0 / kRate, 5, 2048, 1}, {0.1, 5, 2048, 2}, // the rig player's 0.1 s: 4800 taps
        {1.0, 5, 2048, 23},
    };
    for (const auto& c : cases)
    {
        PartitionedConvolver conv;
        ASSERT_TRUE(conv.prepare(kRate, 512, 1, c.seconds));
        ASSERT_EQ(conv.stageCount(), c.stages) << c.seconds;
        // A head-only plan has no last stage, and the index below would be -1.
        if (c.stages > 0)
        {
            EXPECT_EQ(conv.partitionSize(c.stages - 1), c.lastSize);
            EXPECT_EQ(conv.partitionCount(c.stages - 1), c.lastCount);
        }
    }
}

TEST(PartitionedConvolver, MatchesDirectConvolutionAroundEveryPartitionBoundary)
{
    // Each boundary is tested one tap below, at and above it, since an off-by-one in the plan
    // loses or repeats a tap there. 6144 fills two partitions of 2048 exactly and 6145 needs a
    // third; 9000 is the full prepared length.
    const int lengths[] = {1,    127,  128,  129,  255,  256,  257,  511,  512,  513,  1023,
                           1024, 1025, 2047, 2048, 2049, 4095, 4096, 4097, 6144, 6145, 9000};
    // Blocks may be longer than the 512 given to prepare: 700 and 2048 must work too. The uneven
    // sizes make calls end in the middle of partitions.
    const std::vector<std::vector<int>> splits = {{512}, {1}, {37, 200, 1, 129, 700}, {2048, 3}};
    const auto warmup = noise(kCrossfade, 7);
    for (const int channels : {1, 2})
        for (const int length : lengths)
        {
            // Scaling by one over the square root of the length keeps the output level similar for
            // short and long impulses, so one absolute tolerance fits them.
            const auto h = noise(length, static_cast<unsigned>(length), 1.0f / std::sqrt(static_cast<float>(length)));
            for (const auto& blocks : splits)
            {
                PartitionedConvolver conv;
                ASSERT_TRUE(conv.prepare(kRate, 512, channels, 9000.0 / kRate));
                stage(conv, h);
                // The first call picks up the swap; after the crossfade the new set plays alone.
                auto input = noise(kCrossfade + 3 * length + 4200, 99);
                std::copy(warmup.begin(), warmup.end(), input.begin());
                const auto out = run(conv, channels, input, blocks);
                // The expected signal is convolved over the whole input, warm-up included. Samples
                // just after the crossfade still depend on it, so the new set must have followed
                // the input during the fade.
                const auto expected = directConvolution(input, h);
                for (int c = 0; c < channels; ++c)
                    for (std::size_t i = kCrossfade; i < input.size(); ++i)
                        ASSERT_NEAR(out[static_cast<std::size_t>(c)][i], expected[i], 2e-5)
                            << "length " << length << " channels " << channels << " channel " << c << " at " << i
                            << " first block " << blocks[0];
            }
        }
}

TEST(PartitionedConvolver, SilentBeforeAnyImpulseAndRefusesBadCalls)
{
    PartitionedConvolver conv;
    std::vector<float> buf(64, 1.0f);
    float* one[1] = {buf.data()};
    EXPECT_FALSE(conv.process(one, 1, 64)) << "unprepared";

    struct Case
    {
        double rate;
        int channels;
        double seconds;
    };
    // In turn: too many channels, none, a zero rate, a rate above the limit, a negative length and
    // a length that is not a number.
    const Case refused[] = {{kRate, 3, 1.0},  {kRate, 0, 1.0},
                            {0.0, 1, 1.0},    {3000001.0, 1, 1.0},
                            {kRate, 1, -0.1}, {kRate, 1, std::numeric_limits<double>::quiet_NaN()}};
    for (const auto& c : refused)
        EXPECT_FALSE(conv.prepare(c.rate, 512, c.channels, c.seconds))
            << c.rate << " " << c.channels << " " << c.seconds;
    EXPECT_FALSE(conv.process(one, 1, 64)) << "after a refused prepare";

    ASSERT_TRUE(conv.prepare(kRate, 512, 1, 0.1));
    EXPECT_FALSE(conv.process(one, 2, 64)) << "channel count differs";
    EXPECT_FALSE(conv.process(one, 1, -1));
    // Zero samples is a valid call that does nothing. The next call has samples but no impulse,
    // and must overwrite the ones with silence.
    EXPECT_TRUE(conv.process(one, 1, 0));
    EXPECT_EQ(buf[0], 1.0f) << "zero samples leave the audio untouched";
    EXPECT_TRUE(conv.process(one, 1, 64));
    for (float v : buf)
        EXPECT_EQ(v, 0.0f);

    const float* missing[2] = {nullptr, nullptr};
    EXPECT_FALSE(conv.stageImpulse(missing, 2, 10));
    EXPECT_FALSE(conv.stageImpulse(nullptr, 1, 10));
}

TEST(PartitionedConvolver, StereoImpulseUsesItsFirstChannelOnBoth)
{
    PartitionedConvolver conv;
    // The plan is prepared before the impulse is set, which turns normalising off. At the run rate
    // there is also no conversion, so the output can be compared with the raw impulse.
    ASSERT_TRUE(conv.prepare(kRate, 256, 2, 0.1));
    const auto first = noise(3000, 1, 0.05f);
    const auto second = noise(3000, 2, 0.05f);
    float* imp[2] = {const_cast<float*>(first.data()), const_cast<float*>(second.data())};
    conv.setImpulse(imp, 2, 3000, kRate);
    // No swap was under way, so the impulse is handed over at once instead of waiting.
    EXPECT_FALSE(conv.hasPending());
    const auto input = noise(kCrossfade + 6000, 3);
    // The channels carry different signals, so a mix-up between them would show even though both
    // use the same impulse.
    std::vector<float> left = input, right = noise(kCrossfade + 6000, 4);
    const auto rightIn = right;
    for (std::size_t pos = 0; pos < input.size(); pos += 256)
    {
        float* ptrs[2] = {left.data() + pos, right.data() + pos};
        ASSERT_TRUE(conv.process(ptrs, 2, static_cast<int>(std::min<std::size_t>(256, input.size() - pos))));
    }
    const auto expectedLeft = directConvolution(input, first);
    const auto expectedRight = directConvolution(rightIn, first);
    for (std::size_t i = kCrossfade; i < input.size(); ++i)
    {
        ASSERT_NEAR(left[i], expectedLeft[i], 2e-5) << i;
        ASSERT_NEAR(right[i], expectedRight[i], 2e-5) << i;
    }
}

TEST(PartitionedConvolver, CrossfadeIsASmoothstepOverFiftyMillisecondsAcrossCalls)
{
    // Blocks of 100 spread the fade over 24 calls; with 4096 the 3000 samples run as one call, and
    // the fade ends inside it.
    for (const int block : {100, 4096})
    {
        PartitionedConvolver conv;
        ASSERT_TRUE(conv.prepare(kRate, 4096, 1, 0.1));
        stage(conv, {1.0f});
        std::vector<float> x(5000, 1.0f);
        // 5000 samples carry the first swap past its 2400-sample fade, so the next one starts from
        // a steady output of 1.
        run(conv, 1, x, {block});
        stage(conv, {0.5f});
        const float second[1] = {0.25f};
        const float* ptrs[1] = {second};
        EXPECT_FALSE(conv.stageImpulse(ptrs, 1, 1)) << "staged, not yet picked up";

        const std::vector<float> ones(3000, 1.0f);
        std::vector<float> out = ones;
        for (std::size_t pos = 0; pos < out.size(); pos += static_cast<std::size_t>(block))
        {
            float* p[1] = {out.data() + pos};
            ASSERT_TRUE(conv.process(p, 1, std::min(block, static_cast<int>(out.size() - pos))));
            // Checked only while the fade is still running after this call. With blocks of 4096
            // that never holds, so no impulse is set there.
            if (pos + static_cast<std::size_t>(block) < kCrossfade)
            {
                float imp[1] = {0.25f};
                float* impPtr[1] = {imp};
                conv.setImpulse(impPtr, 1, 1, kRate);
                EXPECT_TRUE(conv.hasPending()) << "a swap is under way";
                EXPECT_FALSE(conv.preparePending());
            }
        }
        for (int i = 0; i < kCrossfade; ++i)
        {
            // Dividing by the length minus one makes the first sample purely old and the last
            // purely new. Near sample 600, t is about 0.25, w about 0.156 and the output about
            // 0.92.
            const double t = i / double(kCrossfade - 1);
            const double w = t * t * (3 - 2 * t);
            ASSERT_NEAR(out[std::size_t(i)], 1.0 * (1 - w) + 0.5 * w, 1e-6) << "block " << block << " at " << i;
        }
        for (std::size_t i = kCrossfade; i < out.size(); ++i)
            ASSERT_FLOAT_EQ(out[i], 0.5f) << i;
        // With blocks of 100 this hands over the impulse that had to wait for the fade. With 4096
        // nothing was waiting, and the call returns true all the same.
        EXPECT_TRUE(conv.preparePending());
        EXPECT_FALSE(conv.hasPending());
    }
}

TEST(PartitionedConvolver, CrossfadeOfOneSampleSwitchesOnTheNextSample)
{
    PartitionedConvolver conv;
    ASSERT_TRUE(conv.prepare(20.0, 64, 1, 1.0)); // 50 ms at 20 Hz rounds to one sample
    stage(conv, {1.0f});
    std::vector<float> x(8, 1.0f);
    x = run(conv, 1, x, {8})[0];
    // With one fade sample the ramp i / (count - 1) has no span to divide by; the rule is that
    // this sample still belongs to the old set.
    EXPECT_EQ(x[0], 0.0f) << "the empty set is heard for one sample";
    EXPECT_EQ(x[1], 1.0f);
}

TEST(PartitionedConvolver, SpreadStageAddsPartitionsDuringTheBlockAndPrimesBeforeTheCrossfade)
{
    // Stereo with 17 or more partitions of 2048 has a spread stage; a staged impulse spreads from 33 used partitions.
    constexpr int kLength = 2048 + 40 * 2048;
    PartitionedConvolver conv;
    ASSERT_TRUE(conv.prepare(kRate, 512, 2, kLength / kRate));
    // The last stage, the one with the 40 partitions of 2048, is the one that gets spread.
    ASSERT_EQ(conv.spreadStageIndex(), conv.stageCount() - 1);

    std::vector<float> first(kLength, 0.0f), second(kLength, 0.0f);
    // The taps fall in the head, in the first partition of the last stage and on the very last
    // tap, so a lost or shifted partition shows.
    first[0] = 1.0f;
    first[3000] = 0.5f;
    first[kLength - 1] = 0.25f;
    for (int j : {0, 1, 130, 2100, 20000, 50001, kLength - 2})
        second[std::size_t(j)] = 0.125f + 0.001f * float(j % 7);

    stage(conv, first); // spread stage still idle: the crossfade starts at once
    // Runs the full impulse length past the fade, so that even the last tap contributes before the
    // swap. The total, 91368, is not a multiple of 2048, so priming is also tested from an uneven
    // position.
    const int firstRun = kCrossfade + kLength + 5000;
    auto input = noise(firstRun + 2048 + kCrossfade + kLength + 3000, 5);
    std::vector<float> left(input), right(input);
    // Processes [from, to) in place and shortens the last block so that it ends exactly at `to`.
    // The next impulse is therefore staged at a known sample.
    auto processRange = [&](std::size_t from, std::size_t to, int block)
    {
        for (std::size_t pos = from; pos < to; pos += static_cast<std::size_t>(block))
        {
            float* p[2] = {left.data() + pos, right.data() + pos};
            ASSERT_TRUE(conv.process(p, 2, static_cast<int>(std::min<std::size_t>(block, to - pos))));
        }
    };
    processRange(0, std::size_t(firstRun), 333);
    // Computed over the whole input, beyond the swap as well, because the old set keeps playing
    // through priming and the second crossfade.
    const auto oldOut = directConvolution(input, first);
    for (int i = 0; i < kCrossfade; ++i)
    {
        const double t = i / double(kCrossfade - 1);
        // The set before this one was empty, so the fade-in is just the new output times the
        // smoothstep weight.
        ASSERT_NEAR(left[std::size_t(i)], oldOut[std::size_t(i)] * t * t * (3 - 2 * t), 2e-5) << "fade-in " << i;
    }
    for (std::size_t i = kCrossfade; i < std::size_t(firstRun); ++i)
        ASSERT_NEAR(left[i], oldOut[i], 2e-5) << i;

    stage(conv, second);
    processRange(std::size_t(firstRun), input.size(), 512);
    const auto newOut = directConvolution(input, second);
    // While the new set is primed the output must not change at all; the crossfade begins exactly
    // 2048 samples after staging.
    for (std::size_t i = 0; i < 2048; ++i)
        ASSERT_NEAR(right[std::size_t(firstRun) + i], oldOut[std::size_t(firstRun) + i], 2e-5) << "priming " << i;
    for (int i = 0; i < kCrossfade; ++i)
    {
        const std::size_t at = std::size_t(firstRun + 2048 + i);
        const double t = i / double(kCrossfade - 1);
        const double w = t * t * (3 - 2 * t);
        ASSERT_NEAR(left[at], oldOut[at] * (1 - w) + newOut[at] * w, 2e-5) << "crossfade " << i;
    }
    // The late taps of the second impulse reach more than 80000 samples back, to input from before
    // the swap. A match here shows that this history was kept for the new set.
    for (std::size_t i = std::size_t(firstRun + 2048 + kCrossfade); i < input.size(); ++i)
    {
        ASSERT_NEAR(left[i], newOut[i], 2e-5) << i;
        ASSERT_NEAR(right[i], newOut[i], 2e-5) << i;
    }
}

TEST(PartitionedConvolver, SpreadAndPrimingThresholds)
{
    // partitions: of the last stage in the plan; used: of the staged impulse.
    struct Case
    {
        int channels, partitions, used;
        bool spreadStage, primes;
    };
    // A mono plan gets a spread stage from 65 partitions and a stereo plan from 17. Priming
    // depends on the staged impulse instead: it starts at 65 used partitions in mono and 33 in
    // stereo, so {2, 40, 32} spreads without priming.
    const Case cases[] = {
        {1, 65, 65, true, true},   {1, 64, 64, false, false}, {1, 70, 64, true, false}, {2, 17, 17, true, false},
        {2, 16, 16, false, false}, {2, 40, 33, true, true},   {2, 40, 32, true, false},
    };
    for (const auto& c : cases)
    {
        PartitionedConvolver conv;
        ASSERT_TRUE(conv.prepare(kRate, 512, c.channels, (2048.0 + c.partitions * 2048.0) / kRate));
        ASSERT_EQ(conv.partitionCount(conv.stageCount() - 1), c.partitions);
        EXPECT_EQ(conv.spreadStageIndex() >= 0, c.spreadStage) << c.channels << "/" << c.partitions;

        // The length reaches one tap into the last used partition, enough to count it. The taps
        // there are zero, so the count follows the length and not the values.
        std::vector<float> first(1, 1.0f), second(std::size_t(2048 + (c.used - 1) * 2048 + 1), 0.0f);
        second[0] = 0.5f;
        stage(conv, first);
        // The first swap must be over before the second impulse is staged; otherwise the fade
        // measured below would not start from a steady 1.
        run(conv, c.channels, std::vector<float>(kCrossfade + 4096, 1.0f), {512});
        stage(conv, second);
        const auto out = run(conv, c.channels, std::vector<float>(1001, 1.0f), {512})[0];
        // 1000 samples into the swap a crossfade is well under way; priming still plays the old set alone.
        const double t = 1000.0 / (kCrossfade - 1), w = t * t * (3 - 2 * t);
        EXPECT_NEAR(out[1000], c.primes ? 1.0 : 1.0 - 0.5 * w, 1e-5)
            << c.channels << "/" << c.partitions << "/" << c.used;
    }
}

TEST(PartitionedConvolver, ImpulseRateConversionAndGain)
{
    struct Case
    {
        double impulseRate;
        float gain;
    };
    const Case cases[] = {
        {44100.0, 44100.0f / 48000.0f},   // converted, gain keeps the level per second
        {4000.0, 1.0f},                   // below 8 kHz: used as it is
        {48000.0 * (1.0 + 0.9e-6), 1.0f}, // within 1e-6 of the run rate
    };
    for (const auto& c : cases)
    {
        PartitionedConvolver conv;
        ASSERT_TRUE(conv.prepare(kRate, 512, 1, 0.1));
        std::vector<float> h(441, 0.0f);
        h[0] = 1.0f;
        float* p[1] = {h.data()};
        conv.setImpulse(p, 1, 441, c.impulseRate);
        EXPECT_FLOAT_EQ(conv.impulseGain(), c.gain) << c.impulseRate;
    }

    // Normalising (on until the first prepare) levels by the weighted mean power within +-30 dB.
    struct Norm
    {
        float amplitude;
        float db;
    };
    // For a single tap the mean power is its square, so 0.1 needs 20 dB. 0.002 would need about 54
    // dB and is held at 30, and 1000 would need -60 and is held at -30. 0.0005 is too quiet to
    // level and keeps 0 dB instead of the upper limit.
    const Norm norms[] = {{1.0f, 0.0f}, {0.0005f, 0.0f}, {1000.0f, -30.0f}, {0.002f, 30.0f}, {0.1f, 20.0f}};
    for (const auto& n : norms)
    {
        PartitionedConvolver conv;
        float v = n.amplitude;
        float* p[1] = {&v};
        conv.setImpulse(p, 1, 1, kRate);
        EXPECT_NEAR(conv.impulseGainDb(), n.db, 1e-4) << n.amplitude;
        EXPECT_TRUE(conv.hasPending()) << "not prepared";
        // Without a plan there is nothing to build the impulse into, so it stays pending.
        EXPECT_FALSE(conv.preparePending());
    }
}

TEST(PartitionedConvolver, ProcessNeverAllocatesOrLocksEvenDuringASwap)
{
    PartitionedConvolver conv;
    ASSERT_TRUE(conv.prepare(kRate, 512, 2, 2.0));
    // 70000 taps use 34 partitions of 2048, past the stereo limit of 32, so the second round goes
    // through priming as well as the crossfade. The first round starts with the spread stage idle.
    const auto h = noise(70000, 11, 0.01f);
    std::vector<float> l(512), r(512);
    float* p[2] = {l.data(), r.data()};
    for (int round = 0; round < 2; ++round)
    {
        // Staging comes before the counting scope, so its own allocations are not measured.
        stage(conv, h);
        selvaneamp::test::AllocationScope scope;
        // The 40 calls cover 16580 samples, well past the 2048 of priming and 2400 of crossfade,
        // so the swap is finished before the next round stages again.
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(conv.process(p, 2, 512 - (i % 3) * 100));
        EXPECT_TRUE(scope.counts().none());
    }
}
