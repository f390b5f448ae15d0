/*
 * Checks the cabinet convolution stage, CabIr, against a direct convolution computed separately. A
 * typical test prepares the stage, loads an impulse, settles it so that no crossfade disturbs the
 * comparison, plays a signal and compares the result with the reference for the impulse actually
 * running. The others cover what happens around that: bad samples and overflow, draining after
 * switch-off, stages that cannot run, and the absence of allocations while audio is processed.
 */
#include "cabinet/impulse/CabIr.h"
#include "support/AllocationCounter.h"
#include "support/CabIrFixture.h"
#include "support/Signals.h"

#include <gtest/gtest.h>
#include <limits>

using selvaneamp::core::CabIr;
using selvaneamp::test::AllocationScope;
using selvaneamp::test::decayingNoise;
using selvaneamp::test::directConvolution;
using selvaneamp::test::loadImpulse;
using selvaneamp::test::noise;
using selvaneamp::test::playCab;
using selvaneamp::test::settleCab;

namespace
{
// Root of error energy over reference energy, so the limit does not depend on loudness. The
// reference must be at least as long as y and not all zero. A NaN in y makes the result NaN, which
// fails the less-than checks.
double relativeError(const std::vector<float>& y, const std::vector<double>& reference)
{
    double error = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        error += (y[i] - reference[i]) * (y[i] - reference[i]);
        energy += reference[i] * reference[i];
    }
    return std::sqrt(error / energy);
}

// Flushes before it asks, so the result is at least 1 even for a stage that is already idle. The
// cap ends the loop if the stage never becomes idle, and the returned count then fails the
// comparison.
int blocksUntilIdle(CabIr& cab, int block)
{
    int blocks = 0;
    do
    {
        cab.flush(block);
        ++blocks;
    } while (! cab.isIdle() && blocks < 10000000);
    return blocks;
}
} // namespace

TEST(CabConvolver, EqualsDirectConvolutionOfTheRunningImpulseWithoutLatency)
{
    struct Case
    {
        double rate;
        std::uint32_t fileRate;
        int block;
        int channels;
        int taps;
    };
    const Case cases[] = {
        {48000.0, 48000, 64, 2, 4800},  {48000.0, 48000, 512, 1, 16320}, {44100.0, 48000, 100, 2, 16320},
        {96000.0, 44100, 256, 2, 2000}, {48000.0, 48000, 1, 1, 300},     {48000.0, 48000, 2048, 2, 48000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block << ", " << c.channels << " channels, "
                                        << c.taps << " taps");
        CabIr cab;
        ASSERT_TRUE(cab.prepare(c.rate, c.block, c.channels));
        ASSERT_TRUE(loadImpulse(cab, decayingNoise(c.taps, 5, 0.5f), c.fileRate));
        settleCab(cab, c.channels, c.block);
        // The reference uses the impulse as the stage runs it, because a file rate such as 48000
        // in a 44100 run means the loaded taps are not the ones played.
        const auto h = cab.runningImpulse();

        auto x = noise(24000, 6, 0.5f);
        x[0] = 1.0f; // an impulse first: its answer must start at once
        const auto y = playCab(cab, x, c.channels, c.block);
        const auto reference = directConvolution(x, h);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            EXPECT_LT(relativeError(y[static_cast<std::size_t>(ch)], reference), 1e-6) << "channel " << ch;
            // The first output can only be x[0] * h[0], and x[0] is 1. Even one sample of latency
            // would put something else here.
            EXPECT_NEAR(y[static_cast<std::size_t>(ch)][0], h[0], 1e-6);
        }
    }
}

TEST(CabConvolver, TheLongestImpulseAtTheHighestFileRatePlaysWhole)
{
    const auto h = decayingNoise(3840000, 20, 0.5f); // five seconds at 768 kHz
    for (const double rate : {44100.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        CabIr cab;
        ASSERT_TRUE(cab.prepare(rate, 512, 2));
        ASSERT_TRUE(loadImpulse(cab, h, 768000));
        settleCab(cab, 2, 512);
        const auto running = cab.runningImpulse();
        // Five seconds are at most 220500 taps at 44100 Hz and 960000 at 192000 Hz. The lower
        // bound of 4.9 seconds shows that the impulse was not cut short on the way.
        EXPECT_LE(running.size(), static_cast<std::size_t>(5.0 * rate));
        EXPECT_GT(running.size(), static_cast<std::size_t>(4.9 * rate));

        // Its answer to a pulse is the impulse itself, to the last tap.
        std::vector<float> pulse(running.size() + 1024, 0.0f);
        pulse[0] = 1.0f;
        const auto y = playCab(cab, pulse, 2, 512)[1];
        double worst = 0.0;
        for (std::size_t i = 0; i < running.size(); ++i)
            worst = std::max(worst, static_cast<double>(std::abs(y[i] - running[i])));
        EXPECT_LT(worst, 1e-5);
        // The pulse buffer is 1024 samples longer than the impulse, so the first sample after the
        // last tap can be checked for silence too.
        EXPECT_LT(std::abs(y[running.size()]), 1e-5f);
    }
}

TEST(CabConvolver, AMonoBlockInAStereoRunConvolvesTheOneChannel)
{
    CabIr cab;
    ASSERT_TRUE(cab.prepare(48000.0, 256, 2));
    ASSERT_TRUE(loadImpulse(cab, decayingNoise(3000, 7, 0.5f), 48000));
    settleCab(cab, 2, 256);
    const auto x = noise(4000, 8, 0.5f);
    const auto y = playCab(cab, x, 1, 256);
    EXPECT_LT(relativeError(y[0], directConvolution(x, cab.runningImpulse())), 1e-6);

    // A block longer than the scratch cannot run mono: silence, never a partial result.
    std::vector<float> longBlock(300, 0.5f);
    // The stage was prepared for blocks of 256, so 300 samples exceed what a mono block may use in
    // a stereo run.
    float* p[1] = {longBlock.data()};
    cab.process(p, 1, 300, true);
    EXPECT_EQ(longBlock, std::vector<float>(300, 0.0f));
}

TEST(CabConvolver, NonFiniteSamplesNeverReachTheOutput)
{
    constexpr int kBlock = 128;
    CabIr cab;
    ASSERT_TRUE(cab.prepare(48000.0, kBlock, 2));
    ASSERT_TRUE(loadImpulse(cab, decayingNoise(2400, 9, 0.5f), 48000));
    settleCab(cab, 2, kBlock);
    const auto h = cab.runningImpulse();

    // Non-finite input counts as silence.
    auto x = noise(4000, 10, 0.5f);
    auto cleaned = x;
    x[300] = std::numeric_limits<float>::quiet_NaN();
    x[301] = std::numeric_limits<float>::infinity();
    cleaned[300] = cleaned[301] = 0.0f;
    EXPECT_LT(relativeError(playCab(cab, x, 2, kBlock)[1], directConvolution(cleaned, h)), 1e-6);
    // Lets the tail of the first signal die out, so that it can't mix with the overflow check that
    // follows.
    settleCab(cab, 2, kBlock);

    // Input so loud that the convolution overflows: the stage is silent for a block, the impulse
    // and one sample, then plays the new input as if nothing had happened.
    const auto muteSamples = kBlock + static_cast<int>(std::lround(2400.0)) + 1;
    const int muteBlocks = (muteSamples + kBlock - 1) / kBlock;
    // 3e38 is still a finite float, so the input check lets it through and the overflow arises
    // only in the convolution sums.
    std::vector<float> loud(kBlock, 3e38f);
    const auto y = playCab(cab, loud, 2, kBlock);
    EXPECT_EQ(y[0], std::vector<float>(kBlock, 0.0f));
    const auto quiet = noise(kBlock * muteBlocks, 11, 0.5f);
    const auto muted = playCab(cab, quiet, 2, kBlock);
    EXPECT_EQ(muted[0], std::vector<float>(quiet.size(), 0.0f));
    EXPECT_EQ(muted[1], std::vector<float>(quiet.size(), 0.0f));

    const auto after = noise(6000, 12, 0.5f);
    // The reference knows only the new input, so neither the loud block nor the quiet noise fed
    // during the mute may leave a tail behind.
    EXPECT_LT(relativeError(playCab(cab, after, 2, kBlock)[0], directConvolution(after, h)), 1e-6);
}

TEST(CabConvolver, SwitchedOffItDrainsForFiveSecondsAndANewImpulseOnlyForItsSwitch)
{
    struct Case
    {
        double rate;
        int block;
        int channels;
    };
    const Case cases[] = {{48000.0, 512, 2}, {44100.0, 64, 1}, {96000.0, 333, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block);
        CabIr cab;
        ASSERT_TRUE(cab.prepare(c.rate, c.block, c.channels));
        EXPECT_TRUE(cab.isIdle());
        ASSERT_TRUE(loadImpulse(cab, decayingNoise(4800, 13, 0.5f), 48000));
        const auto x = noise(c.block * 20, 14, 0.5f);
        playCab(cab, x, c.channels, c.block);
        EXPECT_FALSE(cab.isIdle());

        // The drain depends on the rate and not on the loaded impulse, which lasts only 0.1
        // seconds here. At 48000 Hz it is 244097 samples, which takes 477 blocks of 512.
        const int fullDrain = static_cast<int>(std::ceil(c.rate * 5.0)) + 4097;
        EXPECT_EQ(blocksUntilIdle(cab, c.block), (fullDrain + c.block - 1) / c.block);
        cab.flush(c.block);
        EXPECT_TRUE(cab.isIdle());

        // A new impulse while idle drains only for its switch, then plays without any old tail
        // or crossfade left.
        ASSERT_TRUE(loadImpulse(cab, decayingNoise(9000, 15, 0.5f), 48000));
        // Loading makes the idle stage busy again, but only for tailLength() samples, rounded up
        // to whole blocks, and not for the full five seconds.
        EXPECT_EQ(blocksUntilIdle(cab, c.block), (cab.tailLength() + c.block - 1) / c.block);
        const auto y = playCab(cab, x, c.channels, c.block);
        EXPECT_LT(relativeError(y[0], directConvolution(x, cab.runningImpulse())), 1e-6);
    }
}

TEST(CabConvolver, AnUnpreparedOrRefusedStageWritesSilence)
{
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    float* p[2] = {left.data(), right.data()};
    CabIr never;
    never.process(p, 2, 64, true);
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));

    CabIr refused;
    // A refused prepare still leaves a defined state: the rate reads 48000 and an enabled
    // process() clears the buffer instead of leaving the input in it.
    EXPECT_FALSE(refused.prepare(0.0, 64, 2));
    EXPECT_EQ(refused.runRate(), 48000.0);
    std::fill(left.begin(), left.end(), 0.5f);
    refused.process(p, 2, 64, true);
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));

    CabIr clamped;
    // Too many channels are no reason to refuse: six are cut to two and the stage is ready to run.
    ASSERT_TRUE(clamped.prepare(48000.0, 64, 6));
    EXPECT_EQ(clamped.channelCount(), 2);
    std::fill(left.begin(), left.end(), 0.5f);
    clamped.process(p, 2, 64, false); // disabled: untouched
    EXPECT_EQ(left, std::vector<float>(64, 0.5f));
}

TEST(CabConvolver, TheAudioThreadNeverAllocatesLocksOrFrees)
{
    constexpr int kBlock = 256;
    CabIr cab;
    ASSERT_TRUE(cab.prepare(48000.0, kBlock, 2));
    ASSERT_TRUE(loadImpulse(cab, decayingNoise(48000, 16, 0.5f), 48000));
    std::vector<float> left = noise(kBlock, 17, 0.5f), right = noise(kBlock, 18, 0.5f);
    float* p[2] = {left.data(), right.data()};
    std::vector<float> loud(kBlock, 3e38f);
    float* loudP[2] = {loud.data(), loud.data()};

    // Counts allocations around process() alone, so loading an impulse between the calls stays
    // outside the scope. The buffers are processed in place and never refilled, so a block works
    // on the output of the one before; only the counts matter here, not the sound.
    auto audio = [&](int blocks, float** channels, int count)
    {
        AllocationScope scope;
        for (int i = 0; i < blocks; ++i)
            cab.process(channels, count, kBlock, true);
        return scope.counts();
    };
    EXPECT_TRUE(audio(40, p, 2).none()) << "crossfade into the first impulse";
    ASSERT_TRUE(loadImpulse(cab, decayingNoise(24000, 19, 0.5f), 44100));
    EXPECT_TRUE(audio(40, p, 2).none()) << "crossfade to a new impulse";
    EXPECT_TRUE(audio(10, p, 1).none()) << "mono block";
    // The loud block triggers the mute, and the next ten blocks, 2560 samples, are shorter than
    // the running impulse, so they fall inside it.
    EXPECT_TRUE(audio(1, loudP, 2).none() && audio(10, p, 2).none()) << "mute";
    {
        AllocationScope scope;
        for (int i = 0; i < 100; ++i)
            cab.flush(kBlock);
        EXPECT_TRUE(scope.counts().none()) << "drain";
    }
}
