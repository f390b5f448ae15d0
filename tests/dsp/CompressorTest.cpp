#include "dsp/Compressor.h"

#include "dsp/DynamicsChannel.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using selvaneamp::core::Compressor;
using selvaneamp::core::RampSegment;
namespace test = selvaneamp::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
const RampSegment kOn{1.0f, 1.0f, false, 0};
const RampSegment kOff{0.0f, 0.0f, false, 0};

struct Settings
{
    int character = Compressor::smooth;
    int attack = 1;
    int release = Compressor::releaseAuto;
    float threshold = -30.0f;
    float ratio = 4.0f;
    float mix = 1.0f;
};

// Runs a signal through in blocks; returns the output.
std::vector<float> run(Compressor& c, std::vector<float> x, const Settings& s, int block = kBlock,
                       const RampSegment& ramp = kOn)
{
    for (std::size_t pos = 0; pos < x.size(); pos += static_cast<std::size_t>(block))
    {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - pos));
        c.process(x.data() + pos, n, s.mix, ramp, s.attack, s.release, s.character, s.threshold, s.ratio);
    }
    return x;
}

// A square wave of four-sample period: its magnitude and its RMS are both `amplitude`, for a peak
// and a mean-square detector alike, and the side-chain high-pass leaves it whole.
std::vector<float> square(int length, float amplitude)
{
    std::vector<float> x(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        x[static_cast<std::size_t>(i)] = (i & 2) ? -amplitude : amplitude;
    return x;
}

double db(double x)
{
    return 20.0 * std::log10(x);
}
} // namespace

TEST(Compressor, EveryCharacterSpeedAndReleaseStaysFinite)
{
    // Bursts of a loud tone between near silence, with a jump of level in the middle of a block.
    std::vector<float> x = test::sine(220.0, kRate, 48000, 0.9f);
    for (std::size_t i = 0; i < x.size(); ++i)
        if ((i / 6000) % 2 == 1)
            x[i] *= 0.001f;
    for (int character = 0; character < 6; ++character) // 5 stands for the last row
        for (int attack = -1; attack < 3; ++attack)     // -1 stands for the Fast column
            for (int release = 0; release < 3; ++release)
            {
                Compressor c;
                ASSERT_TRUE(c.prepare(kRate, kBlock));
                const auto y = run(c, x, {character, attack, release, -36.0f, 8.0f, 1.0f});
                for (std::size_t i = 0; i < y.size(); ++i)
                    ASSERT_TRUE(std::isfinite(y[i]) && std::fabs(y[i]) < 4.0f)
                        << "character " << character << " attack " << attack << " release " << release << " at " << i;
                EXPECT_LT(c.reductionDb(), 0.0f);
            }
}

TEST(Compressor, SteadyReductionFollowsTheStaticCurve)
{
    // -6 dBFS against -30 dB at 4:1 lies far beyond both knees: every character settles at
    // (level - threshold)(1 - 1/ratio) = 18 dB, the feedback curves included.
    const double expected = -(-6.0206 + 30.0) * 0.75;
    for (int character = 0; character < 5; ++character)
    {
        Compressor c;
        ASSERT_TRUE(c.prepare(kRate, kBlock));
        run(c, square(96000, 0.5f), {character, 1, Compressor::releaseFast, -30.0f, 4.0f});
        EXPECT_NEAR(c.reductionDb(), expected, 0.1) << "character " << character;
    }
    // Inside the knee the dynamics engine follows the soft-knee formula (knee 8 dB).
    for (double level : {-34.0, -30.0, -27.0})
    {
        Compressor c;
        ASSERT_TRUE(c.prepare(kRate, kBlock));
        run(c, square(96000, static_cast<float>(std::pow(10.0, level / 20.0))),
            {Compressor::punchy, 1, Compressor::releaseFast, -30.0f, 4.0f});
        const selvaneamp::core::GainCurve curve{-30.0, 4.0, 8.0, 60.0, 0};
        EXPECT_NEAR(c.reductionDb(), selvaneamp::core::computeGainDb(curve, level), 0.05) << level;
    }
}

TEST(Compressor, SettingsGlideAtTheirSlews)
{
    // Samples until a value lands on its new target, walked in control steps of 48 samples.
    struct Case
    {
        const char* what;
        Settings from, to;
        double (Compressor::*value)() const;
        double target;
        int samples;
    } cases[] = {
        {"threshold 0 to -48 dB", {0, 1, 0, 0.0f}, {0, 1, 0, -48.0f}, &Compressor::currentThresholdDb, -48.0, 913},
        {"ratio 1.5 to 10", {0, 1, 0, -30.0f, 1.5f}, {0, 1, 0, -30.0f, 10.0f}, &Compressor::currentRatio, 10.0, 913},
        {"mix 0.2 to 1",
         {0, 1, 0, -30.0f, 4.0f, 0.2f},
         {0, 1, 0, -30.0f, 4.0f, 1.0f},
         &Compressor::currentMix,
         1.0,
         768},
        {"Punchy to Opto", {Compressor::punchy}, {Compressor::opto}, &Compressor::currentBlend, 1.0, 720},
        {"FET to Smooth", {Compressor::fet}, {Compressor::smooth}, &Compressor::currentBlend, 0.0, 720},
    };
    for (const auto& c : cases)
    {
        Compressor comp;
        ASSERT_TRUE(comp.prepare(kRate, kBlock));
        comp.setMix(c.from.mix);
        run(comp, test::sine(500.0, kRate, 4800, 0.5f), c.from, 48);
        ASSERT_NE((comp.*c.value)(), c.target) << c.what;
        int samples = 0;
        std::vector<float> block = test::sine(500.0, kRate, 1, 0.5f);
        while ((comp.*c.value)() != c.target && samples < 10000)
        {
            comp.process(block.data(), 1, c.to.mix, kOn, c.to.attack, c.to.release, c.to.character, c.to.threshold,
                         c.to.ratio);
            ++samples;
        }
        // Mix and blend move per sample. Threshold and ratio move once per 48-sample control step,
        // on the step's first sample: the 20th step is sample 19 * 48 + 1.
        EXPECT_EQ(samples, c.samples) << c.what;
    }
}

TEST(Compressor, SettingGuards)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float threshold, ratio;
        double expectedThreshold, expectedRatio;
    } cases[] = {
        {6.0f, 20.0f, 0.0, 10.0}, {-60.0f, 1.0f, -48.0, 1.5}, {-12.0f, 3.0f, -12.0, 3.0}, {nan, nan, -12.0, 3.0}};
    Compressor c;
    ASSERT_TRUE(c.prepare(kRate, kBlock));
    for (const auto& k : cases)
    {
        run(c, test::sine(500.0, kRate, 9600, 0.5f), {0, 1, 0, k.threshold, k.ratio});
        EXPECT_EQ(c.currentThresholdDb(), k.expectedThreshold) << k.threshold;
        EXPECT_EQ(c.currentRatio(), k.expectedRatio) << k.ratio;
    }
}

TEST(Compressor, MixZeroAndASilentStageLeaveTheInputAlone)
{
    const auto x = test::noise(4096, 3, 0.8f);
    Compressor c;
    ASSERT_TRUE(c.prepare(kRate, kBlock));
    auto y = run(c, x, {Compressor::fet, 2, 0, -40.0f, 10.0f, 0.0f});
    EXPECT_EQ(y, x);
    EXPECT_EQ(c.reductionDb(), 0.0f);

    // A stage crossfade that ended at 0 still runs the engines but leaves the samples untouched.
    y = run(c, x, {Compressor::squash, 2, 0, -40.0f, 10.0f, 1.0f}, kBlock, kOff);
    EXPECT_EQ(y, x);
    EXPECT_EQ(c.reductionDb(), 0.0f);
    EXPECT_EQ(c.meterBlock().numSamples, 0);

    // Going idle again after working: the mix glides down, then the samples pass untouched.
    run(c, x, {Compressor::squash, 2, 0, -40.0f, 10.0f, 1.0f});
    run(c, test::noise(1200, 4, 0.8f), {Compressor::squash, 2, 0, -40.0f, 10.0f, 0.0f});
    EXPECT_EQ(c.currentMix(), 0.0);
    y = run(c, x, {Compressor::squash, 2, 0, -40.0f, 10.0f, 0.0f});
    EXPECT_EQ(y, x);
}

TEST(Compressor, WetFadesInAfterAReset)
{
    // FET at Fast: the wet signal starts (3 * 0.3 + 30) ms = 1483 samples after the reset and is
    // fully in 15 ms (720 samples) later. The meter's traces give the wet amount per sample.
    Compressor c;
    ASSERT_TRUE(c.prepare(kRate, kBlock));
    c.setMeterEnabled(true);
    const auto x = test::sine(300.0, kRate, 3000, 0.9f);
    for (int pos = 0; pos < 3000; pos += kBlock)
    {
        const int n = std::min(kBlock, 3000 - pos);
        std::vector<float> block(x.begin() + pos, x.begin() + pos + n);
        c.process(block.data(), n, 1.0f, kOn, 2, 1, Compressor::fet, -40.0f, 10.0f);
        const auto& m = c.meterBlock();
        ASSERT_EQ(m.numSamples, n);
        EXPECT_EQ(m.firstBlock, pos == 0);
        EXPECT_FALSE(m.rmsDetector);
        for (int i = 0; i < n; ++i)
        {
            const int t = pos + i;
            const double wet = m.compressed[i] - m.dry[i];
            if (std::fabs(wet) < 1e-3)
                continue;
            const double g = (m.wetMix[i] - m.dry[i]) / wet;
            ASSERT_NEAR(g, std::clamp((t - 1483) / 720.0, 0.0, 1.0), 2e-3) << "sample " << t;
        }
    }
}

TEST(Compressor, AutoMakeupRestoresASteadyTone)
{
    const auto x = test::sine(1000.0, kRate, 5 * 48000, 0.5f);
    for (int character = 0; character < 5; ++character)
    {
        Compressor c;
        ASSERT_TRUE(c.prepare(kRate, kBlock));
        const auto y = run(c, x, {character, 1, Compressor::releaseAuto, -30.0f, 4.0f});
        const std::size_t from = 4 * 48000;
        EXPECT_LT(c.reductionDb(), -10.0f) << character;
        EXPECT_NEAR(db(test::rms(y, from) / test::rms(x, from)), 0.0, 1.0) << "character " << character;
    }
}

TEST(Compressor, PublishesItsReductionAndMeterTraces)
{
    Compressor c;
    ASSERT_TRUE(c.prepare(kRate, kBlock));
    std::vector<float> block;
    for (int n = 0; n < 400; ++n)
    {
        block = square(kBlock, 0.5f);
        c.process(block.data(), kBlock, 1.0f, kOn, 1, 1, Compressor::opto, -30.0f, 4.0f);
    }
    EXPECT_TRUE(c.meterBlock().numSamples == 0); // the meter flag is off
    c.setMeterEnabled(true);
    block = square(kBlock, 0.5f);
    c.process(block.data(), kBlock, 1.0f, kOn, 1, 1, Compressor::opto, -30.0f, 4.0f);
    const auto& m = c.meterBlock();
    ASSERT_EQ(m.numSamples, kBlock);
    EXPECT_TRUE(m.rmsDetector);
    EXPECT_TRUE(m.firstBlock);
    EXPECT_EQ(c.reductionDb(), m.reductionDb[kBlock - 1]);
    EXPECT_NEAR(c.reductionDb(), -18.0f, 0.3f);
    for (int i = 0; i < kBlock; ++i)
        EXPECT_FLOAT_EQ(m.wetMix[i], m.compressed[i]); // mix, fade and stage all at 1

    // The stage switched off: nothing is published and the reduction reads 0.
    c.process(block.data(), kBlock, 1.0f, kOff, 1, 1, Compressor::opto, -30.0f, 4.0f);
    EXPECT_EQ(c.reductionDb(), 0.0f);
    EXPECT_EQ(c.meterBlock().numSamples, 0);
}

TEST(Compressor, StageCrossfadeScalesTheWetSignal)
{
    Compressor a, b;
    ASSERT_TRUE(a.prepare(kRate, kBlock));
    ASSERT_TRUE(b.prepare(kRate, kBlock));
    a.setMix(1.0f);
    b.setMix(1.0f);
    const auto x = test::sine(400.0, kRate, kBlock * 40, 0.7f);
    auto wet = run(a, x, {Compressor::punchy, 1, 1, -30.0f, 4.0f});
    // The same signal with a crossfade from 0 to 1 over 100 samples of the last block.
    std::vector<float> faded = x;
    const std::size_t last = faded.size() - kBlock;
    for (std::size_t pos = 0; pos < last; pos += kBlock)
        b.process(faded.data() + pos, kBlock, 1.0f, kOn, 1, 1, Compressor::punchy, -30.0f, 4.0f);
    b.process(faded.data() + last, kBlock, 1.0f, RampSegment{0.0f, 1.0f, true, 100}, 1, 1, Compressor::punchy, -30.0f,
              4.0f);
    for (int i = 0; i < kBlock; ++i)
    {
        const double g = std::min(i / 100.0, 1.0);
        const double d = x[last + static_cast<std::size_t>(i)];
        EXPECT_NEAR(faded[last + static_cast<std::size_t>(i)], d + (wet[last + static_cast<std::size_t>(i)] - d) * g,
                    1e-6)
            << i;
    }
}

TEST(Compressor, RefusalsLeaveTheAudioAndNonFiniteInputRecovers)
{
    const auto x = test::noise(512, 5, 0.5f);
    Compressor unprepared;
    auto y = x;
    EXPECT_FALSE(unprepared.process(y.data(), 512, 1.0f, kOn, 1, 1, 0, -30.0f, 4.0f));
    EXPECT_EQ(y, x);

    Compressor c;
    EXPECT_FALSE(c.prepare(4e6, kBlock)); // a rate the dynamics engine refuses
    EXPECT_FALSE(c.process(y.data(), 256, 1.0f, kOn, 1, 1, 0, -30.0f, 4.0f));
    ASSERT_TRUE(c.prepare(kRate, 256));
    EXPECT_FALSE(c.process(y.data(), 512, 1.0f, kOn, 1, 1, 0, -30.0f, 4.0f));
    EXPECT_FALSE(c.process(nullptr, 256, 1.0f, kOn, 1, 1, 0, -30.0f, 4.0f));
    EXPECT_EQ(y, x);

    // A NaN and an infinity in the input: later blocks come out finite for every character.
    for (int character = 0; character < 5; ++character)
    {
        ASSERT_TRUE(c.prepare(kRate, 256));
        auto bad = test::sine(700.0, kRate, 256, 0.8f);
        bad[10] = std::numeric_limits<float>::quiet_NaN();
        bad[20] = std::numeric_limits<float>::infinity();
        c.process(bad.data(), 256, 1.0f, kOn, 2, 1, character, -30.0f, 4.0f);
        const auto after = run(c, test::sine(700.0, kRate, 2048, 0.8f), {character, 2, 1, -30.0f, 4.0f});
        for (float s : after)
            ASSERT_TRUE(std::isfinite(s)) << "character " << character;
    }
}

TEST(Compressor, ProcessNeverAllocates)
{
    Compressor c;
    ASSERT_TRUE(c.prepare(kRate, kBlock));
    c.setMeterEnabled(true);
    auto x = test::noise(kBlock, 6, 0.9f);
    const test::AllocationScope scope;
    for (int n = 0; n < 400; ++n)
    {
        // Characters, speeds, releases and the mix change while it runs, and it goes idle twice.
        const int character = (n / 20) % 5;
        const float mix = (n / 90) % 2 == 0 ? 1.0f : 0.0f;
        c.process(x.data(), kBlock, mix, kOn, n % 3, (n / 7) % 3, character, -20.0f - n % 20, 2.0f + n % 5);
    }
    EXPECT_TRUE(scope.counts().none());
}
