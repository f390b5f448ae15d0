#include "dsp/Phaser.h"

#include "support/Signals.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using selvaneamp::core::Phaser;
using selvaneamp::core::PhaserSettings;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kCentreHz = 707.1067811865476;

// Gain in dB of a steady sine through the phaser, measured after it settled.
double gainDb(const PhaserSettings& settings, double hz)
{
    Phaser phaser;
    phaser.prepare(kRate);
    phaser.reset(settings);
    auto x = selvaneamp::test::sine(hz, kRate, 48000, 0.25f);
    const auto dry = x;
    float* channel[1] = {x.data()};
    phaser.process(channel, 1, static_cast<int>(x.size()), settings);
    return 20.0 * std::log10(selvaneamp::test::rms(x, 24000) / selvaneamp::test::rms(dry, 24000));
}

// Where one digital first-order all-pass tuned to fc has the given phase lag (radians).
double frequencyOfLag(double lag, double fc)
{
    const double g = std::tan(std::numbers::pi * fc / kRate);
    return kRate / std::numbers::pi * std::atan(g * std::tan(lag / 2.0));
}
} // namespace

// At depth 0 the sections sit at 707 Hz; half mixed, the cascade cancels the input where its
// lag is an odd multiple of 180 degrees.
TEST(Phaser, NotchesWhereTheCascadeLagsHalfACycle)
{
    const double pi = std::numbers::pi;
    const struct
    {
        int stages;
        float mix;
        double hz;
        double lowDb, highDb;
        float feedback = 0.0f;
    } cases[] = {
        {4, 1.0f, 300.0, -0.01, 0.01}, // all-pass: flat
        {4, 1.0f, 5000.0, -0.01, 0.01},
        {6, 1.0f, 1500.0, -0.01, 0.01},
        {4, 0.5f, kCentreHz, -0.01, 0.01}, // four sections lag a whole cycle at the centre
        {4, 0.5f, frequencyOfLag(pi / 4.0, kCentreHz), -200.0, -40.0},
        {4, 0.5f, frequencyOfLag(3.0 * pi / 4.0, kCentreHz), -200.0, -40.0},
        {6, 0.5f, kCentreHz, -200.0, -40.0}, // six lag one and a half
        {6, 0.5f, frequencyOfLag(pi / 6.0, kCentreHz), -200.0, -40.0},
        {6, 0.0f, kCentreHz, -0.001, 0.001}, // dry
        // With feedback fb the wet path is (1 + fb) A / (1 - fb A): 5/3 where A = 1, -1 where A = -1.
        {4, 1.0f, kCentreHz, 4.43, 4.44, 0.25f},
        {4, 1.0f, frequencyOfLag(pi / 4.0, kCentreHz), -0.01, 0.01, 0.25f},
        // Full mix holds the feedback at 1 / 3: a gain of 2.
        {4, 1.0f, kCentreHz, 6.01, 6.03, 0.5f},
    };
    for (const auto& c : cases)
    {
        PhaserSettings s;
        s.mix = c.mix;
        s.depth = 0.0f;
        s.stages = c.stages;
        s.feedback = c.feedback;
        const double db = gainDb(s, c.hz);
        EXPECT_GE(db, c.lowDb) << c.stages << " stages at " << c.hz;
        EXPECT_LE(db, c.highDb) << c.stages << " stages at " << c.hz;
    }
}

TEST(Phaser, TargetsAndSweep)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        PhaserSettings in;
        Phaser::Targets out;
    } cases[] = {
        {{0.5f, 1.0f, 0.25f, 0.2f, 4}, {0.5, 0.25, 0.2, 0.0, 1.0}},
        {{2.0f, 20.0f, -1.0f, 0.9f, 6}, {1.0, 0.0, 0.5, 1.0, 8.0}},
        {{nan, nan, nan, nan, 5}, {0.0, 0.0, 0.0, 0.0, 0.05}},
    };
    for (const auto& c : cases)
    {
        const auto t = Phaser::targetsFrom(c.in);
        EXPECT_FLOAT_EQ(static_cast<float>(t.mix), static_cast<float>(c.out.mix));
        EXPECT_FLOAT_EQ(static_cast<float>(t.depth), static_cast<float>(c.out.depth));
        EXPECT_FLOAT_EQ(static_cast<float>(t.feedback), static_cast<float>(c.out.feedback));
        EXPECT_FLOAT_EQ(static_cast<float>(t.blend), static_cast<float>(c.out.blend));
        EXPECT_FLOAT_EQ(static_cast<float>(t.rate), static_cast<float>(c.out.rate));
    }

    Phaser phaser;
    phaser.prepare(kRate);
    EXPECT_NEAR(phaser.centreHz(1.0, 1.0), 2500.0, 1e-9);
    EXPECT_NEAR(phaser.centreHz(-1.0, 1.0), 200.0, 1e-9);
    EXPECT_NEAR(phaser.centreHz(1.0, 0.5), kCentreHz * std::sqrt(std::sqrt(12.5)), 1e-9);
    phaser.prepare(4000.0);
    EXPECT_EQ(phaser.centreHz(1.0, 1.0), 1800.0); // held below the Nyquist limit

    // The LFO runs at the rate: one cycle per second at 1 Hz.
    phaser.prepare(kRate);
    PhaserSettings s{1.0f, 1.0f, 1.0f, 0.0f, 4};
    phaser.reset(s);
    std::vector<float> x(12000, 0.0f);
    float* channel[1] = {x.data()};
    phaser.process(channel, 1, 12000, s);
    EXPECT_NEAR(phaser.lfoPhase(), 0.25, 1e-9);
}

TEST(Phaser, FullFeedbackStaysBoundedAndRefusesMoreThanTwoChannels)
{
    Phaser phaser;
    phaser.prepare(kRate);
    PhaserSettings s{1.0f, 3.0f, 1.0f, 0.5f, 6};
    phaser.reset(s);
    auto left = selvaneamp::test::noise(480000, 7, 1.0f), right = left;
    float* channels[3] = {left.data(), right.data(), right.data()};
    EXPECT_FALSE(phaser.process(channels, 3, 64, s));
    ASSERT_TRUE(phaser.process(channels, 2, static_cast<int>(left.size()), s));
    float peak = 0.0f;
    for (const float v : left)
        peak = std::max(peak, std::abs(v));
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_LT(peak, 8.0f);
    EXPECT_NE(left, right) << "the second channel sweeps a quarter cycle ahead";
}
