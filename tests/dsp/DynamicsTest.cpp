/*
 * Checks the dynamics engine in three layers: the pure functions for gain curve and time
 * coefficient, a single detector channel, and the whole engine with make-up gain and lookahead.
 * Settings reach a channel through setPending and then applySettings, and the engine through
 * configure. For a sample, the channel first turns the input into a gain change in dB, the make-up
 * ramp then advances, and applySample delays the audio and applies both gains. The first configure
 * after prepare or reset jumps to its make-up value; later ones ramp.
 */
#include "dsp/Dynamics.h"

#include "DynamicsReference.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using selvaneamp::core::computeGainDb;
using selvaneamp::core::Dynamics;
using selvaneamp::core::DynamicsChannel;
using selvaneamp::core::DynamicsSettings;
using selvaneamp::core::GainCurve;
using selvaneamp::core::timeCoefficient;

namespace
{
using selvaneamp::test::reference::kCurveCases;

// At this rate a millisecond is 48 samples, and the sample counts written out in the tests rest on
// that.
constexpr double kRate = 48000.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Settings for mode 0, which lowers the gain above the threshold. The range of 60 dB lies well
// beyond the 15 dB that the timing and make-up tests ask for, so it does not cut their curve
// short. Fields not set here, such as lookahead and make-up, keep their defaults.
DynamicsSettings downward(double thresholdDb, double ratio, double kneeDb, double attackMs, double releaseMs)
{
    DynamicsSettings s;
    s.detectorMode = 0;
    s.gainMode = 0;
    s.thresholdDb = thresholdDb;
    s.ratio = ratio;
    s.kneeDb = kneeDb;
    s.rangeDb = 60.0;
    s.attackMs = attackMs;
    s.releaseMs = releaseMs;
    return s;
}

// One sample through the engine as its owner applies it.
float runSample(Dynamics& d, float x)
{
    // The change is computed from the sample as it arrives, while applySample may return an older
    // one from the lookahead delay. That is how the gain can move ahead of the audio.
    const float* channels[1] = {&x};
    const float change = d.channel().processSample(channels, 0, 0);
    d.advanceMakeup();
    return d.applySample(0, x, change);
}
} // namespace

TEST(Dynamics, StaticCurveMatchesTheSoftKneeFormula)
{
    for (const auto& c : kCurveCases)
    {
        const GainCurve curve{c.threshold, c.ratio, c.knee, c.range, c.gainMode};
        EXPECT_NEAR(computeGainDb(curve, c.levelDb), c.expectedDb, 1e-12)
            << "mode " << c.gainMode << " T " << c.threshold << " R " << c.ratio << " K " << c.knee << " G " << c.range
            << " at " << c.levelDb << " dB";
    }
    // The knee joins both straight parts without a step: approach each edge from either side.
    for (int mode : {0, 1, 2})
        for (double edge : {-4.0, 4.0})
        {
            // A knee of 8 dB centred on the threshold has its edges at -24 and -16 dB. Modes 1 and
            // 2 visit the same two points in the opposite order.
            const GainCurve curve{-20.0, 3.0, 8.0, 60.0, mode};
            const double at = mode == 0 ? -20.0 + edge : -20.0 - edge;
            // The two levels are 2e-9 dB apart, so the curve's slope alone stays under the limit
            // and a real step would exceed it.
            EXPECT_NEAR(computeGainDb(curve, at - 1e-9), computeGainDb(curve, at + 1e-9), 1e-8)
                << "mode " << mode << " edge " << edge;
        }
    // A NaN level must leave the gain alone rather than spread into the audio.
    EXPECT_EQ(computeGainDb(GainCurve{-20.0, 4.0, 8.0, 60.0, 0}, kNaN), 0.0);
}

TEST(Dynamics, SettingsGuards)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        double threshold, ratio, knee, range;
        GainCurve expected;
    } cases[] = {
        {"kept as given", -20.0, 4.0, 8.0, 60.0, {-20.0, 4.0, 8.0, 60.0, 0}},
        {"NaN threshold is 0", kNaN, 4.0, 8.0, 60.0, {0.0, 4.0, 8.0, 60.0, 0}},
        {"NaN ratio is 1", -20.0, kNaN, 8.0, 60.0, {-20.0, 1.0, 8.0, 60.0, 0}},
        {"ratio below 1 is 1", -20.0, 0.5, 8.0, 60.0, {-20.0, 1.0, 8.0, 60.0, 0}},
        {"NaN knee is 0", -20.0, 4.0, kNaN, 60.0, {-20.0, 4.0, 0.0, 60.0, 0}},
        {"negative knee is 0", -20.0, 4.0, -3.0, 60.0, {-20.0, 4.0, 0.0, 60.0, 0}},
        {"NaN range is 0", -20.0, 4.0, 8.0, kNaN, {-20.0, 4.0, 8.0, 0.0, 0}},
        {"negative range is 0", -20.0, 4.0, 8.0, -6.0, {-20.0, 4.0, 8.0, 0.0, 0}},
        {"range above 400 is 400", -20.0, 4.0, 8.0, inf, {-20.0, 4.0, 8.0, 400.0, 0}},
    };
    for (const auto& c : cases)
    {
        // The guards are seen from outside: raw settings go in, and the curve the channel really
        // uses is read back after applySettings.
        DynamicsChannel channel;
        channel.prepare(kRate);
        auto s = downward(c.threshold, c.ratio, c.knee, 10.0, 100.0);
        // downward fixes the range at 60 dB, so the case's own range has to be written over it
        // afterwards.
        s.rangeDb = c.range;
        channel.setPending(s);
        channel.applySettings();
        const GainCurve& w = channel.curve();
        EXPECT_EQ(w.thresholdDb, c.expected.thresholdDb) << c.what;
        EXPECT_EQ(w.ratio, c.expected.ratio) << c.what;
        EXPECT_EQ(w.kneeDb, c.expected.kneeDb) << c.what;
        EXPECT_EQ(w.rangeDb, c.expected.rangeDb) << c.what;
    }

    // The coefficient is exp(-1/n) for a time of n samples: 10 ms is 480 samples, which gives
    // about 0.9979. Times of 0 or below, NaN, and a zero or infinite rate give 0, so the smoother
    // follows at once. 1e-4 ms is 0.0048 samples, whose exponential is too small for a float and
    // also becomes 0. For 1e12 ms the result would round to 1 and freeze the smoother, so the
    // largest float below 1 is expected instead.
    struct Time
    {
        double rate, ms;
        float expected;
    } times[] = {
        {kRate, 0.0, 0.0f},         {kRate, -1.0, 0.0f},
        {kRate, kNaN, 0.0f},         {0.0, 10.0, 0.0f},
        {inf, 10.0, 0.0f},          {kRate, 1e-4, 0.0f},
        {kRate, 1e12, 0.99999994f}, {kRate, 10.0, static_cast<float>(std::exp(-1.0 / 480.0))},
    };
    for (const auto& t : times)
        EXPECT_EQ(timeCoefficient(t.rate, t.ms), t.expected) << t.rate << " Hz " << t.ms << " ms";
}

TEST(Dynamics, AttackAndReleaseReachSixtyThreePercentAtTheirTimes)
{
    // A peak detector and a hard knee make the target a clean step: 0 dBFS against a -20 dB
    // threshold at 4:1 asks for -15 dB; dropping to -40 dBFS asks for 0 dB again.
    struct Case
    {
        double attackMs, releaseMs;
    } cases[] = {{10.0, 100.0}, {2.0, 400.0}, {30.0, 50.0}};
    // Tolerance in samples, 1 ms at 48 kHz.
    constexpr int kControlStep = 48;
    for (const auto& c : cases)
    {
        Dynamics d;
        // The last two arguments are the longest lookahead and the make-up ramp time, both in
        // milliseconds. With no lookahead, output and input line up sample by sample, which the
        // level ratio below depends on.
        ASSERT_TRUE(d.prepare(kRate, 512, 1, 0.0, 30.0));
        d.configure(downward(-20.0, 4.0, 0.0, c.attackMs, c.releaseMs));
        // Output level in dB against the input's, sample by sample.
        const auto crossing = [&](float x, double fromDb, double toDb)
        {
            // Going down from 0 to -15 dB the mark is about -9.48 dB; coming back up from -15 to 0
            // it is about -5.52 dB.
            const double mark = fromDb + 0.63212055882855767 * (toDb - fromDb); // 1 - 1/e of the step
            for (int n = 0; n < 48000; ++n)
            {
                const double db = 20.0 * std::log10(std::fabs(runSample(d, x)) / x);
                // The direction of the step picks the comparison. The result counts samples
                // including the current one, and -1 for a mark never reached fails the check that
                // follows.
                if ((toDb < fromDb && db <= mark) || (toDb > fromDb && db >= mark))
                    return n + 1;
            }
            return -1;
        };
        const int attack = crossing(1.0f, 0.0, -15.0);
        EXPECT_NEAR(attack, c.attackMs * 48.0, kControlStep) << "attack " << c.attackMs;
        // The attack measurement stops at its mark, near -9.5 dB. Without this second of settling
        // the release would start from there and cross its own mark too early.
        for (int n = 0; n < 48000; ++n) // settle fully at -15 dB
            runSample(d, 1.0f);
        // 0.01 is -40 dBFS, 20 dB under the threshold, so the target returns to 0 dB.
        const int release = crossing(0.01f, -15.0, 0.0);
        EXPECT_NEAR(release, c.releaseMs * 48.0, kControlStep) << "release " << c.releaseMs;
    }
}

TEST(Dynamics, MakeupJumpsOnTheFirstBlockThenRamps)
{
    Dynamics d;
    ASSERT_TRUE(d.prepare(kRate, 256, 1, 0.0, 30.0));
    auto s = downward(-20.0, 4.0, 8.0, 10.0, 100.0);
    s.autoMakeup = 1;
    d.configure(s);
    EXPECT_DOUBLE_EQ(d.currentMakeupDb(), 7.5); // half of the 15 dB the curve takes at 0 dBFS

    s.autoMakeup = 0;
    s.makeupDb = 1.5;
    d.configure(s);
    // Halfway, after 720 samples, the ramp stands at 4.5 dB.
    const int ramp = 1440; // 30 ms
    for (int n = 1; n <= ramp; ++n)
    {
        d.advanceMakeup();
        ASSERT_NEAR(d.currentMakeupDb(), 7.5 + (1.5 - 7.5) * n / ramp, 1e-9) << n;
    }
    // The end of the ramp must hit the target exactly, without rounding left over from the steps,
    // and a further advance must not move past it.
    EXPECT_EQ(d.currentMakeupDb(), 1.5);
    d.advanceMakeup();
    EXPECT_EQ(d.currentMakeupDb(), 1.5);

    // The make-up applies on top of the gain change, both limited to +-400 dB together.
    EXPECT_FLOAT_EQ(d.applySample(0, 0.5f, -1.5f), 0.5f);
    // -1000 plus the make-up of 1.5 dB is held at -400 dB, a factor of 1e-20, which a float can
    // still represent.
    EXPECT_EQ(d.applySample(0, 1.0f, -1000.0f), static_cast<float>(std::pow(10.0, -400.0 / 20.0)));

    // reset makes the next configure count as the first again, so -4 dB applies at once instead of
    // after 30 ms.
    d.reset();
    s.makeupDb = -4.0;
    d.configure(s); // first block after reset: no ramp
    EXPECT_EQ(d.currentMakeupDb(), -4.0);
}

TEST(Dynamics, LookaheadDelaysTheAudioPath)
{
    Dynamics d;
    // Prepared for at most 10 ms of lookahead, so the 50 ms case below is held to 480 samples. NaN
    // and negative times mean no delay.
    ASSERT_TRUE(d.prepare(kRate, 256, 2, 10.0, 0.0));
    auto s = downward(0.0, 1.0, 0.0, 1.0, 1.0);
    struct Case
    {
        double ms;
        int samples;
    } cases[] = {{5.0, 240}, {0.0, 0}, {50.0, 480}, {kNaN, 0}, {-3.0, 0}, {2.5, 120}};
    for (const auto& c : cases)
    {
        s.lookaheadMs = c.ms;
        d.configure(s);
        ASSERT_EQ(d.lookaheadSamples(), c.samples) << c.ms;
        std::vector<float> out;
        // A single impulse at sample 10 on the second channel shows the delay. With a gain change
        // of 0 dB it must come out as exactly 1, at 10 plus the delay and nowhere else.
        for (int n = 0; n < 600; ++n)
            out.push_back(d.applySample(1, n == 10 ? 1.0f : 0.0f, 0.0f));
        for (int n = 0; n < 600; ++n)
            ASSERT_EQ(out[static_cast<std::size_t>(n)], n == 10 + c.samples ? 1.0f : 0.0f) << c.ms << " ms at " << n;
        // Starting the next case from a reset engine keeps an impulse still held from this one out
        // of its output.
        d.reset();
    }
}

TEST(Dynamics, RefusesWhatItCannotRunAndNeverAllocatesInProcess)
{
    Dynamics d;
    // Refused in turn: a zero rate, a NaN rate, a rate above 3 MHz, an empty block and a third
    // channel. The same object must still accept a valid prepare afterwards.
    EXPECT_FALSE(d.prepare(0.0, 256, 1, 0.0, 30.0));
    EXPECT_FALSE(d.prepare(kNaN, 256, 1, 0.0, 30.0));
    EXPECT_FALSE(d.prepare(3000001.0, 256, 1, 0.0, 30.0));
    EXPECT_FALSE(d.prepare(kRate, 0, 1, 0.0, 30.0));
    EXPECT_FALSE(d.prepare(kRate, 256, 3, 0.0, 30.0));
    ASSERT_TRUE(d.prepare(kRate, 256, 1, 20.0, 30.0));

    auto s = downward(-30.0, 3.0, 6.0, 5.0, 50.0);
    s.detectorMode = 1;
    // Counting begins after prepare, which may allocate its delay line.
    const selvaneamp::test::AllocationScope scope;
    for (int block = 0; block < 20; ++block)
    {
        // Lookahead cycles through 0, 48 and 96 samples and the make-up target moves 1 dB per
        // block, so delay and ramp both change while audio runs.
        s.lookaheadMs = block % 3;
        s.makeupDb = block;
        d.configure(s);
        for (int n = 0; n < 256; ++n)
            runSample(d, 0.5f * std::sin(0.01f * n));
        d.channel().flush();
    }
    EXPECT_TRUE(scope.counts().none());
}

TEST(Dynamics, NonFiniteSamplesAreSilenceAndTinyStatesFlush)
{
    DynamicsChannel channel;
    channel.prepare(kRate);
    auto s = downward(-20.0, 4.0, 8.0, 1.0, 1.0);
    channel.setPending(s);
    channel.applySettings();
    const float nanSample = std::numeric_limits<float>::quiet_NaN();
    const float samples[4] = {nanSample, std::numeric_limits<float>::infinity(), 2e6f, -2e6f};
    const float* channels[1] = {samples};
    // NaN and infinity read as 0 and finite values are held to plus or minus 1e6, so nothing
    // non-finite enters the detector, whose memory would keep it.
    EXPECT_EQ(DynamicsChannel::readSample(channels, 0, 0), 0.0f);
    EXPECT_EQ(DynamicsChannel::readSample(channels, 0, 1), 0.0f);
    EXPECT_EQ(DynamicsChannel::readSample(channels, 0, 2), 1e6f);
    EXPECT_EQ(DynamicsChannel::readSample(channels, 0, 3), -1e6f);
    // A NaN sample must act like silence: no gain change and no level left behind.
    EXPECT_EQ(channel.processSample(channels, 0, 0), 0.0f);
    EXPECT_EQ(channel.detectorLevel(), 0.0f);

    // A level that decays into the denormal range is zeroed by the flush.
    const float loud[1] = {1.0f};
    const float* loudChannel[1] = {loud};
    // The loud sample raises the level first, so the quiet one that follows has something to fall
    // from.
    channel.processSample(loudChannel, 0, 0);
    const float quiet[1] = {1e-17f};
    const float* quietChannel[1] = {quiet};
    channel.processSample(quietChannel, 0, 0);
    channel.flush();
    // The level must read 0 although 1e-17 is itself a normal float, far above the denormal range
    // that begins under about 1.2e-38.
    EXPECT_EQ(channel.detectorLevel(), 0.0f);
}
