#include "dsp/OutputLimiter.h"

#include "support/AllocationCounter.h"
#include "support/LimiterRow.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using selvaneamp::core::LimiterParams;
using selvaneamp::core::OutputLimiter;
using selvaneamp::core::OversamplerSettings;

namespace
{
constexpr double kRate = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo(std::vector<float> l) : left(l), right(std::move(l)) {}
    Stereo(std::vector<float> l, std::vector<float> r) : left(std::move(l)), right(std::move(r)) {}
};

// Runs the signal through in blocks; after each block calls inspect(block start, block length).
template <typename Run, typename Inspect> void inBlocks(Stereo& s, int block, Run run, Inspect inspect)
{
    for (std::size_t i = 0; i < s.left.size(); i += static_cast<std::size_t>(block))
    {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), s.left.size() - i));
        float* ch[2] = {s.left.data() + i, s.right.data() + i};
        run(ch, n);
        inspect(i, n);
    }
}

using selvaneamp::test::impulse;
using selvaneamp::test::peakIndex;

double peakOf(const std::vector<float>& x)
{
    return std::fabs(x[peakIndex(x)]);
}

} // namespace

TEST(OutputLimiter, LatencyIsTheImpulseDelayWithTheLimiterOnOffAndSwitching)
{
    // Look-ahead round(1 ms) plus tapsPerPhase - 1 = 15 of the round trip.
    const struct
    {
        double rate;
        int latency;
    } cases[] = {{48000.0, 63}, {44100.0, 59}, {96000.0, 111}, {22050.0, 37}};
    for (const auto& c : cases)
    {
        for (const bool on : {true, false})
        {
            selvaneamp::test::LimiterRow row;
            ASSERT_TRUE(row.prepare(c.rate, 2, 128, on));
            EXPECT_EQ(row.limiter.latencySamples(), c.latency) << c.rate;
            // Below the threshold: the limiter only delays (and filters) the click.
            Stereo s(impulse(4096, 300, 0.25f));
            inBlocks(
                s, 128, [&](float** ch, int n) { row.process(ch, 2, n, on); }, [](std::size_t, int) {});
            EXPECT_EQ(peakIndex(s.left), 300u + static_cast<std::size_t>(c.latency)) << c.rate << " on " << on;
            if (! on)
                EXPECT_EQ(s.left[300u + static_cast<std::size_t>(c.latency)], 0.25f);
        }
    }

    // A sine below the threshold goes on through a switch off and back on without a seam: the
    // output is the input delayed by 63 samples throughout.
    selvaneamp::test::LimiterRow row;
    row.prepare(kRate, 2, 256, true);
    const auto tone = selvaneamp::test::sine(997.0, kRate, 48000, 0.3f);
    Stereo s(tone);
    int block = 0;
    inBlocks(
        s, 256, [&](float** ch, int n) { row.process(ch, 2, n, (block++ / 40) % 2 == 0); }, [](std::size_t, int) {});
    for (std::size_t i = 1000; i < tone.size(); ++i)
        ASSERT_NEAR(s.left[i], tone[i - 63], 2e-4f) << i;
}

TEST(OutputLimiter, PreparationRefusalsLeaveItUnprepared)
{
    const struct
    {
        double rate;
        int channels, factor, taps;
        double lookaheadMs;
        bool accepted;
    } cases[] = {
        {48000, 2, 4, 16, 1.0, true},           {48000, 1, 4, 16, 1.0, true},
        {48000, 16, 16, 16, 1.0, true},         {48000, 2, 1, 16, 1.0, true}, // factor 1 runs at 2
        {3000000, 2, 4, 16, 1.0, true},         {0, 2, 4, 16, 1.0, false},
        {-48000, 2, 4, 16, 1.0, false},         {std::nan(""), 2, 4, 16, 1.0, false},
        {3000001, 2, 4, 16, 1.0, false},        {48000, 17, 4, 16, 1.0, false},
        {48000, 2, 17, 16, 1.0, false},         {48000, 2, 4, 3, 1.0, false},
        {48000, 2, 4, 1025, 1.0, false},        {48000, 2, 4, 16, -0.5, false},
        {48000, 2, 4, 16, std::nan(""), false}, {50, 2, 4, 16, 1.0, false}, // 20 ms is one sample
    };
    for (const auto& c : cases)
    {
        OutputLimiter limiter;
        // A refusal also unprepares a limiter that was running.
        ASSERT_TRUE(limiter.prepare(kRate, 2, 64, {}));
        const bool ok = limiter.prepare(c.rate, c.channels, 64, {c.lookaheadMs, c.factor, c.taps, false});
        EXPECT_EQ(ok, c.accepted) << c.rate << " " << c.channels << " " << c.factor << " " << c.taps;
        EXPECT_EQ(limiter.isPrepared(), c.accepted);
        std::vector<float> x(64, 0.5f);
        float* ch[1] = {x.data()};
        EXPECT_EQ(limiter.process(ch, 1, 64), c.accepted);
        if (! c.accepted)
        {
            EXPECT_EQ(limiter.latencySamples(), 0);
            EXPECT_EQ(x[0], 0.5f);
        }
    }

    // Bad calls: negative counts and more channels than prepared (mono counts as two).
    OutputLimiter limiter;
    ASSERT_TRUE(limiter.prepare(kRate, 1, 64, {}));
    std::vector<float> a(64), b(64), c(64);
    float* three[3] = {a.data(), b.data(), c.data()};
    EXPECT_TRUE(limiter.process(three, 2, 64));
    EXPECT_FALSE(limiter.process(three, 3, 64));
    EXPECT_FALSE(limiter.process(three, -1, 64));
    EXPECT_FALSE(limiter.process(three, 2, -1));
    EXPECT_TRUE(limiter.process(three, 2, 0));

    // A block size below one still processes (in one-sample chunks).
    OutputLimiter tiny;
    ASSERT_TRUE(tiny.prepare(kRate, 2, 0, {}));
    Stereo s(impulse(256, 10, 0.25f));
    float* ch[2] = {s.left.data(), s.right.data()};
    EXPECT_TRUE(tiny.process(ch, 2, 256));
    EXPECT_EQ(peakIndex(s.left), 73u);
}

TEST(OutputLimiter, CeilingBecomesTheThreshold)
{
    const struct
    {
        double ceiling, thresholdDb;
    } cases[] = {{0.0, -1.0},
                 {-3.0, -4.0},
                 {70.0, 60.0},
                 {std::nan(""), -1.0},
                 {std::numeric_limits<double>::infinity(), -1.0},
                 {-500.0, -200.0}};
    for (const auto& c : cases)
    {
        const LimiterParams p = OutputLimiter::paramsForCeiling(c.ceiling);
        EXPECT_EQ(p.releaseMs, 60.0);
        EXPECT_FALSE(p.holdOn);
        EXPECT_FALSE(p.clipOn);
        OutputLimiter limiter;
        limiter.setParameters(p);
        ASSERT_TRUE(limiter.prepare(kRate, 2, 64, {}));
        EXPECT_EQ(limiter.thresholdInUseDb(), c.thresholdDb) << c.ceiling;
    }
}

TEST(OutputLimiter, RaisedRatePeaksNeverExceedTheThreshold)
{
    // Full-scale clicks, a full-scale square wave, noise at +12 dB and a +12 dB sine near Nyquist.
    std::vector<float> clicks(48000, 0.0f);
    for (std::size_t i = 500; i < clicks.size(); i += 997)
        clicks[i] = (i / 997) % 2 == 0 ? 1.0f : -1.0f;
    std::vector<float> square(48000);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 40) % 2 == 0 ? 1.0f : -1.0f;
    const auto noise = selvaneamp::test::noise(48000, 21, 3.98f);
    const auto hot = selvaneamp::test::sine(19000.0, kRate, 48000, 3.98f);
    const struct
    {
        const char* name;
        const std::vector<float>* left;
        const std::vector<float>* right;
        double ceiling;
    } cases[] = {{"clicks", &clicks, &clicks, 0.0},
                 {"square", &square, &noise, 0.0},
                 {"noise", &noise, &hot, 0.0},
                 {"hot sine", &hot, &hot, -6.0},
                 {"noise at -20", &noise, &noise, -20.0}};
    for (const auto& c : cases)
    {
        OutputLimiter limiter;
        ASSERT_TRUE(limiter.prepare(kRate, 2, 256, {}));
        limiter.setParameters(OutputLimiter::paramsForCeiling(c.ceiling));
        const double threshold = std::pow(10.0, (c.ceiling - 1.0) / 20.0);
        Stereo s(*c.left, *c.right);
        double raisedPeak = 0.0;
        inBlocks(
            s, 256, [&](float** ch, int n) { ASSERT_TRUE(limiter.process(ch, 2, n)); },
            [&](std::size_t, int n)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int j = 0; j < 4 * n; ++j)
                        raisedPeak = std::max(raisedPeak, static_cast<double>(std::fabs(limiter.raisedChunk(ch)[j])));
            });
        EXPECT_LE(raisedPeak, threshold * (1.0 + 1e-5)) << c.name;
        EXPECT_GT(raisedPeak, threshold * 0.9) << c.name;
        // Brought down, the samples keep within the 1 dB of room above the threshold.
        EXPECT_LE(std::max(peakOf(s.left), peakOf(s.right)), std::pow(10.0, c.ceiling / 20.0)) << c.name;
    }
}

TEST(OutputLimiter, GainRecoversWithTheReleaseTimeConstant)
{
    OutputLimiter limiter;
    ASSERT_TRUE(limiter.prepare(kRate, 2, 48, {}));
    limiter.setParameters(OutputLimiter::paramsForCeiling(0.0));
    // A +12 dB click, then a quiet tone; the gain state is read every millisecond.
    auto x = selvaneamp::test::sine(500.0, kRate, 48000, 0.01f);
    x[100] = 3.98f;
    Stereo s(x);
    std::vector<float> gain;
    inBlocks(
        s, 48, [&](float** ch, int n) { limiter.process(ch, 2, n); },
        [&](std::size_t, int) { gain.push_back(limiter.gainStateDb()); });
    // The click (+12 dB, a little less once band-limited at the raised rate) is held to -1 dB.
    const float deepest = *std::min_element(gain.begin(), gain.end());
    EXPECT_LT(deepest, -10.0f);
    // Once the click has left the window the state decays by e every 60 ms.
    const std::size_t t1 = 10, t2 = 70, t3 = 310;
    EXPECT_NEAR(gain[t2] / gain[t1], std::exp(-1.0), 1e-3);
    EXPECT_NEAR(gain[t3] / gain[t1], std::exp(-5.0), 1e-4);
    // The tone comes back to its own level as the gain does.
    const std::size_t late = 400 * 48 + 24; // a crest of the tone
    EXPECT_NEAR(s.left[late + 63] / x[late], std::pow(10.0, gain[400] / 20.0), 2e-3);
}

TEST(OutputLimiter, FallingThresholdGlidesRisingAppliesAtOnce)
{
    OutputLimiter limiter;
    ASSERT_TRUE(limiter.prepare(kRate, 2, 96, {}));
    limiter.setParameters(OutputLimiter::paramsForCeiling(0.0));
    std::vector<float> a(96, 0.0f), b(96, 0.0f);
    float* ch[2] = {a.data(), b.data()};
    limiter.process(ch, 2, 96);

    // Down by 9 dB: 2 ms (96 samples, 384 raised steps) leaves 9/e of the distance.
    limiter.setParameters(OutputLimiter::paramsForCeiling(-9.0));
    EXPECT_EQ(limiter.thresholdInUseDb(), -1.0);
    limiter.process(ch, 2, 96);
    EXPECT_NEAR(limiter.thresholdInUseDb(), -10.0 + 9.0 * std::exp(-1.0), 1e-9);
    // A call without channels glides too.
    limiter.process(nullptr, 0, 96);
    EXPECT_NEAR(limiter.thresholdInUseDb(), -10.0 + 9.0 * std::exp(-2.0), 1e-9);
    limiter.process(nullptr, 0, 4800);
    EXPECT_EQ(limiter.thresholdInUseDb(), -10.0);

    limiter.setParameters(OutputLimiter::paramsForCeiling(6.0));
    EXPECT_EQ(limiter.thresholdInUseDb(), 5.0);
    // After a reset the next value applies at once either way.
    limiter.reset();
    limiter.setParameters(OutputLimiter::paramsForCeiling(-20.0));
    EXPECT_EQ(limiter.thresholdInUseDb(), -21.0);
}

TEST(OutputLimiter, BadInputSilenceAndChannelChanges)
{
    OutputLimiter limiter;
    ASSERT_TRUE(limiter.prepare(kRate, 2, 512, {}));
    limiter.setParameters(OutputLimiter::paramsForCeiling(0.0));
    auto loud = selvaneamp::test::noise(48000, 22, 4.0f);
    loud[1000] = std::nanf("");
    loud[2000] = std::numeric_limits<float>::infinity();
    loud[3000] = 1e30f;
    Stereo s(loud);
    inBlocks(
        s, 512, [&](float** ch, int n) { limiter.process(ch, 2, n); }, [](std::size_t, int) {});
    for (float v : s.left)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LE(peakOf(s.left), 1.0);

    // Silence afterwards: silent output and the gain state back at exactly 0 dB.
    Stereo quiet(std::vector<float>(48000 * 3, 0.0f));
    inBlocks(
        quiet, 512, [&](float** ch, int n) { limiter.process(ch, 2, n); }, [](std::size_t, int) {});
    EXPECT_EQ(limiter.gainStateDb(), 0.0f);
    EXPECT_EQ(peakOf(std::vector<float>(quiet.left.end() - 4800, quiet.left.end())), 0.0);

    // A change of channel count starts from clean signal state: mono now plays as if new.
    OutputLimiter fresh;
    ASSERT_TRUE(fresh.prepare(kRate, 2, 512, {}));
    fresh.setParameters(OutputLimiter::paramsForCeiling(0.0));
    auto tone = selvaneamp::test::sine(440.0, kRate, 512, 0.5f);
    auto mono = tone;
    float* one[1] = {mono.data()};
    limiter.process(one, 1, 512);
    auto expected = tone;
    float* ref[1] = {expected.data()};
    fresh.process(ref, 1, 512);
    EXPECT_EQ(mono, expected);
}

TEST(OutputLimiter, ProcessDoesNotAllocate)
{
    selvaneamp::test::LimiterRow row;
    ASSERT_TRUE(row.prepare(kRate, 2, 512, true));
    Stereo s(selvaneamp::test::noise(512, 23, 2.0f));
    float* ch[2] = {s.left.data(), s.right.data()};
    selvaneamp::test::AllocationScope scope;
    row.process(ch, 2, 512, true);
    row.process(ch, 1, 512, true);
    row.process(ch, 2, 512, false);
    row.process(ch, 2, 300, false);
    row.process(ch, 2, 512, true);
    row.limiter.process(nullptr, 0, 512);
    EXPECT_TRUE(scope.counts().none());
}
