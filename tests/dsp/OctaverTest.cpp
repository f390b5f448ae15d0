#include "dsp/Octaver.h"

#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

using selvaneamp::core::Octaver;
using selvaneamp::core::OctaverSettings;

namespace
{
constexpr double kRate = 48000.0;

// The settings the bass chain builds: level 1.25 for the octave, high-pass 10 Hz.
OctaverSettings pedal(float amount, float subLevel = 0.0f, float toneHz = 120.0f, float gateDb = -50.0f)
{
    OctaverSettings s;
    s.octaveLevel = 1.25f;
    s.subOctaveLevel = subLevel;
    s.highPassHz = 10.0f;
    s.toneHz = toneHz;
    s.gateDb = gateDb;
    Octaver::makeSettings(amount, s);
    return s;
}

void setUp(Octaver& o, const OctaverSettings& s, int channels = 1)
{
    ASSERT_TRUE(o.prepare(kRate, 512, channels));
    o.configure(s);
}

void run(Octaver& o, std::vector<float>& x, int block)
{
    for (std::size_t at = 0; at < x.size(); at += static_cast<std::size_t>(block))
    {
        float* ch[1] = {x.data() + at};
        ASSERT_TRUE(o.process(ch, 1, static_cast<int>(std::min<std::size_t>(block, x.size() - at))));
    }
}

// Amplitude of the component at hz over [from, to) with a Hann window.
double amplitudeAt(const std::vector<float>& x, std::size_t from, std::size_t to, double hz)
{
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    const auto n = static_cast<double>(to - from);
    for (std::size_t i = from; i < to; ++i)
    {
        const double t = static_cast<double>(i - from);
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / n);
        weights += w;
        sum += w * static_cast<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * t / kRate);
    }
    return 2.0 * std::abs(sum) / weights;
}
} // namespace

TEST(Octaver, MakeSettings)
{
    struct Case
    {
        float amount, octaveLevel, subLevel;
        float octaveGain, subGain;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 1.25f, 0.0f, 0.0f, 0.0f},    {1.0f, 1.25f, 0.0f, 1.25f, 0.0f},
        {0.5f, 1.0f, 1.0f, 0.375f, 0.375f}, {2.0f, 3.0f, -1.0f, 2.0f, 0.0f}, // amount and levels clamp
        {0.5f, nan, 1.0f, 0.0f, 0.375f},
    };
    for (const Case& c : cases)
    {
        OctaverSettings s;
        s.octaveLevel = c.octaveLevel;
        s.subOctaveLevel = c.subLevel;
        const OctaverSettings r = Octaver::makeSettings(c.amount, s);
        EXPECT_EQ(r.octaveGain, c.octaveGain) << c.amount;
        EXPECT_EQ(r.subOctaveGain, c.subGain) << c.amount;
        EXPECT_EQ(s.octaveGain, c.octaveGain);
    }
    OctaverSettings s;
    s.octaveGain = 0.7f;
    EXPECT_EQ(Octaver::makeSettings(nan, s).octaveGain, 0.7f);
}

TEST(Octaver, ConfigureClamps)
{
    Octaver o;
    OctaverSettings s = pedal(1.0f, 0.0f, 5000.0f, 0.0f);
    s.highPassHz = 5.0f;
    o.configure(s);
    EXPECT_FLOAT_EQ(o.toneTargetLog2(), static_cast<float>(std::log2(2000.0)));
    EXPECT_FLOAT_EQ(o.highPassTargetLog2(), static_cast<float>(std::log2(10.0)));
    EXPECT_FLOAT_EQ(o.gateLevel(), 0.1f); // -20 dB
    s.toneHz = std::numeric_limits<float>::infinity();
    o.configure(s);
    EXPECT_FLOAT_EQ(o.toneTargetLog2(), static_cast<float>(std::log2(2000.0)));
}

TEST(Octaver, SteadyNoteGivesTheOctavesBelow)
{
    // 110 Hz at 0.5. Once locked each voice is a square of the note's envelope (its tracked peak,
    // 0.4983 after the tracking filters), fundamental 4/pi of it, times the gain and the tone
    // low-pass (120 Hz) and high-pass (10 Hz): 0.7757 at 55 Hz and 0.7852 at 27.5 Hz (python).
    struct Case
    {
        float subLevel;
        double octave, sub;
    };
    for (const Case c : {Case{0.0f, 0.775714617111164, 0.0}, Case{1.25f, 0.775714617111164, 0.7851517475168808}})
    {
        const auto note = selvaneamp::test::sine(110.0, kRate, 3 * 48000, 0.5f);
        Octaver o;
        setUp(o, pedal(1.0f, c.subLevel));
        std::vector<float> y = note;
        run(o, y, 256);
        EXPECT_EQ(o.locked, 1);
        std::vector<float> voices(y.size());
        for (std::size_t i = 0; i < y.size(); ++i)
            voices[i] = y[i] - note[i];
        const std::size_t from = 24000, to = from + 2 * 48000; // 2 s: 27.5 Hz is a whole bin
        EXPECT_NEAR(amplitudeAt(voices, from, to, 55.0), c.octave, 0.05 * c.octave) << c.subLevel;
        EXPECT_NEAR(amplitudeAt(voices, from, to, 27.5), c.sub, 0.05 * 0.7852) << c.subLevel;
        // A square has no even harmonics: nothing of the note itself.
        EXPECT_LT(amplitudeAt(voices, from, to, 110.0), 0.02) << c.subLevel;
    }
}

TEST(Octaver, BelowTheGateNothingIsAdded)
{
    // -60 dB against a -50 dB gate.
    const auto quiet = selvaneamp::test::sine(110.0, kRate, 48000, 0.001f);
    Octaver o;
    setUp(o, pedal(1.0f, 1.25f));
    std::vector<float> y = quiet;
    run(o, y, 256);
    EXPECT_EQ(y, quiet);
    EXPECT_EQ(o.locked, 0);
    EXPECT_FALSE(o.gateIsOpen());
}

TEST(Octaver, NoteEndClosesTheGateAndTheVoicesFade)
{
    const int noteLength = 48000;
    std::vector<float> x = selvaneamp::test::sine(110.0, kRate, noteLength, 0.5f);
    x.resize(static_cast<std::size_t>(noteLength + 2 * 48000), 0.0f);
    Octaver o;
    setUp(o, pedal(1.0f, 1.25f));
    ASSERT_EQ(o.holdSamples(), 2400);
    std::vector<float> y = x;
    int belowHalf = -1, closed = -1, unlocked = -1;
    for (int i = 0; i < static_cast<int>(y.size()); ++i)
    {
        float* ch[1] = {y.data() + i};
        ASSERT_TRUE(o.process(ch, 1, 1));
        if (i < noteLength)
            continue;
        if (belowHalf < 0 && o.detectorLevel() < 0.5f * o.gateLevel())
            belowHalf = i;
        if (closed < 0 && ! o.gateIsOpen())
            closed = i;
        if (unlocked < 0 && o.locked == 0)
            unlocked = i;
    }
    ASSERT_GT(belowHalf, noteLength);
    // The hold: 2400 samples (50 ms) below half the gate, then it closes.
    EXPECT_EQ(closed, belowHalf + 2400);
    // The lock goes within two periods of the last cycle; the voices fade over 4 ms (192 samples)
    // and rest: from then on the output is the input.
    ASSERT_GT(unlocked, noteLength);
    EXPECT_LT(unlocked, noteLength + 2 * 437);
    EXPECT_NE(y[static_cast<std::size_t>(noteLength + 10)], 0.0f);
    for (std::size_t i = static_cast<std::size_t>(unlocked + 192 + 1); i < y.size(); ++i)
        ASSERT_EQ(y[i], 0.0f) << i;
}

TEST(Octaver, CyclesShorterThanTheShortestPeriodStartNone)
{
    // The shortest period followed is 100 samples at 48 kHz (480 Hz). Below it every period starts
    // a cycle; at 490 Hz (98 samples) each crossing that comes too soon starts nothing, so only
    // every second one does.
    struct Case
    {
        double hz;
        double cycles; // in one second
    };
    for (const Case c : {Case{400.0, 400.0}, Case{470.0, 470.0}, Case{490.0, 245.0}})
    {
        Octaver o;
        setUp(o, pedal(1.0f));
        ASSERT_EQ(o.shortestPeriod(), 100);
        auto tone = selvaneamp::test::sine(c.hz, kRate, 48000, 0.5f);
        run(o, tone, 256);
        EXPECT_NEAR(static_cast<double>(o.cycleCount()), c.cycles, 3.0) << c.hz;
    }
    Octaver o;
    ASSERT_TRUE(o.prepare(kRate, 64, 1));
    EXPECT_EQ(o.longestPeriod(), 2182); // ceil(48000 / 22)
}

TEST(Octaver, StereoAddsTheSameVoiceToBothSides)
{
    const auto note = selvaneamp::test::sine(82.4, kRate, 24000, 0.4f);
    Octaver o;
    setUp(o, pedal(0.8f, 0.5f), 2);
    std::vector<float> left = note, right(note.size());
    for (std::size_t i = 0; i < note.size(); ++i)
        right[i] = 0.5f * note[i];
    const std::vector<float> dryRight = right;
    for (std::size_t at = 0; at < note.size(); at += 480)
    {
        float* ch[2] = {left.data() + at, right.data() + at};
        ASSERT_TRUE(o.process(ch, 2, 480));
    }
    // The tracker hears the mean of both sides; the one voice is added to each.
    for (std::size_t i = 0; i < note.size(); ++i)
        ASSERT_NEAR(left[i] - note[i], right[i] - dryRight[i], 1e-6f) << i;
    EXPECT_GT(selvaneamp::test::rms(left, 12000) - selvaneamp::test::rms(note, 12000), 0.01);
}

TEST(Octaver, Refusals)
{
    struct Case
    {
        double rate;
        int block, channels;
        bool ok;
    };
    const Case cases[] = {{7999.0, 64, 1, false},  {768001.0, 64, 1, false}, {48000.0, 0, 1, false},
                          {48000.0, 64, 3, false}, {48000.0, 64, 0, false},  {8000.0, 1, 2, true}};
    for (const Case& c : cases)
    {
        Octaver o;
        EXPECT_EQ(o.prepare(c.rate, c.block, c.channels), c.ok) << c.rate << " " << c.block << " " << c.channels;
        std::vector<float> x(16, 0.5f);
        float* ch[1] = {x.data()};
        EXPECT_EQ(o.process(ch, 1, 16), c.ok);
    }
    Octaver o;
    setUp(o, pedal(1.0f));
    std::vector<float> x(16, 0.5f);
    float* ch[3] = {x.data(), x.data(), x.data()};
    EXPECT_FALSE(o.process(ch, 2, 16));
    EXPECT_FALSE(o.process(ch, 3, 16));
    EXPECT_FALSE(o.process(nullptr, 1, 16));
    EXPECT_TRUE(o.process(ch, 1, 0));
}
