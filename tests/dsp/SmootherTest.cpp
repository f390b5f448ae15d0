/*
 * Checks a one-pole envelope follower whose level chases the input, with one time constant for
 * rising and another for falling. In mode 1 the level holds squares and step returns its root; in
 * the other modes tested it holds magnitudes. Because the stored unit depends on the mode, setMode
 * converts the level and flush cuts it off at a different size. The tests set and read mode and
 * level directly to reach states that stepping alone would seldom produce.
 */
#include "dsp/Smoother.h"

#include "support/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using selvaneamp::core::Smoother;

// A coefficient is the share of the old level kept per sample, e^(-1 / (t fs)), so 0 jumps to the
// input and 1 would never move. 1e-4 ms at 48 kHz is 0.0048 samples, and e^-208 is 0 in float;
// 1e12 ms would round to 1, so the largest float below 1 is expected.
TEST(Smoother, CoefficientGuards)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        double ms, rate;
        float expected;
    } cases[] = {
        {"0 ms jumps", 0.0, 48000.0, 0.0f},
        {"negative time", -5.0, 48000.0, 0.0f},
        {"rate 0", 10.0, 0.0, 0.0f},
        {"negative rate", 10.0, -48000.0, 0.0f},
        {"NaN time", nan, 48000.0, 0.0f},
        {"infinite time", inf, 48000.0, 0.0f},
        {"infinite rate", 10.0, inf, 0.0f},
        {"vanishing coefficient", 1e-4, 48000.0, 0.0f},
        {"a coefficient rounding to 1 stays below it", 1e12, 48000.0, 0.99999994f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Smoother::coefficientFor(c.ms, c.rate), c.expected) << c.what;
}

TEST(Smoother, AttackAndReleaseFollowTheirTimeConstants)
{
    // After n samples of a step the level is 1 - e^(-n / (t fs)); after the step ends it decays as e^(-n / (t fs)).
    struct Case
    {
        int mode;
        double attackMs, releaseMs;
        float input;
    } cases[] = {{0, 1.0, 100.0, 1.0f}, {0, 5.0, 20.0, 0.5f}, {1, 2.0, 50.0, 0.5f}};
    constexpr double rate = 48000.0;
    for (const auto& c : cases)
    {
        Smoother s;
        s.setMode(c.mode);
        s.setTimes(c.attackMs, c.releaseMs);
        s.prepare(rate);
        // Mode 1 settles on the squared input: 0.5 is held as 0.25.
        const double held = c.mode == 1 ? static_cast<double>(c.input) * c.input : c.input;
        // Three time constants at 48 samples per ms: 1 ms gives 144 samples, ending near 95% of
        // the held level.
        const int attackSamples = static_cast<int>(3.0 * c.attackMs * 48.0);
        float out = 0.0f;
        for (int n = 1; n <= attackSamples; ++n)
        {
            out = s.step(c.input);
            const double expectedLevel = held * (1.0 - std::exp(-n / (c.attackMs * 0.001 * rate)));
            ASSERT_NEAR(s.level, expectedLevel, 2e-5 * held) << "mode " << c.mode << " attack sample " << n;
        }
        EXPECT_FLOAT_EQ(out, c.mode == 1 ? std::sqrt(s.level) : s.level);
        // The release starts from the level actually reached, since the attack stops short of
        // held.
        const double start = s.level;
        for (int n = 1; n <= static_cast<int>(c.releaseMs * 48.0); ++n)
        {
            out = s.step(0.0f);
            const double expectedLevel = start * std::exp(-n / (c.releaseMs * 0.001 * rate));
            ASSERT_NEAR(s.level, expectedLevel, 2e-5 * held) << "mode " << c.mode << " release sample " << n;
        }
        // The release ran for one time constant, so the level is start / e; mode 1 returns the
        // root of that.
        EXPECT_NEAR(out, c.mode == 1 ? std::sqrt(start / std::exp(1.0)) : start / std::exp(1.0), 1e-4);
    }

    Smoother instant;
    instant.setTimes(0.0, 0.0);
    instant.prepare(48000.0);
    EXPECT_EQ(instant.step(0.7f), 0.7f);
    EXPECT_EQ(instant.step(0.1f), 0.1f);
}

TEST(Smoother, ModeSwitchAndFlush)
{
    Smoother s;
    s.setMode(1);
    s.level = 0.25f;
    s.setMode(0);
    EXPECT_EQ(s.level, 0.5f);
    s.setMode(2); // any mode other than 1 follows magnitudes: nothing changes
    EXPECT_EQ(s.level, 0.5f);
    EXPECT_EQ(s.mode, 2) << "mode 2 is kept as given";
    EXPECT_EQ(s.step(0.5f), 0.5f) << "and steps on magnitudes";
    s.setMode(0);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.level, 0.5f) << "between two magnitude modes the level stays";
    s.setMode(1);
    s.setMode(2);
    EXPECT_EQ(s.level, 0.5f) << "leaving squares for mode 2 takes the root";
    s.setMode(1);
    EXPECT_EQ(s.level, 0.25f);
    s.setMode(1);
    EXPECT_EQ(s.level, 0.25f) << "an unchanged mode leaves the level";
    s.level = std::numeric_limits<float>::max();
    s.setMode(0);
    s.level = std::numeric_limits<float>::max();
    s.setMode(1);
    EXPECT_EQ(s.level, 0.0f) << "a square that overflows becomes 0";
    // Still in mode 1; a negative level has no real root, so the switch must give 0, not NaN.
    s.level = -1.0f;
    s.setMode(0);
    EXPECT_EQ(s.level, 0.0f);

    struct Case
    {
        int mode;
        float level, expected;
    } cases[] = {
        {1, 1e-31f, 0.0f},
        {1, 1e-29f, 1e-29f},
        {0, 1e-16f, 0.0f},
        {0, -1e-16f, 0.0f},
        {0, 1e-14f, 1e-14f},
        {2, 1e-16f, 0.0f},
        {2, 1e-14f, 1e-14f},
        {0, std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {1, std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const auto& c : cases)
    {
        Smoother f;
        // Written directly, as setMode could convert the level.
        f.mode = c.mode;
        f.level = c.level;
        f.flush();
        EXPECT_EQ(f.level, c.expected) << "mode " << c.mode << " level " << c.level;
    }
}

TEST(Smoother, StepDoesNotAllocate)
{
    Smoother s;
    s.setTimes(1.0, 50.0);
    s.prepare(44100.0);
    // Opened after setup, so only step and flush are counted.
    selvaneamp::test::AllocationScope scope;
    float sum = 0.0f;
    for (int i = 0; i < 1000; ++i)
        sum += s.step(static_cast<float>(i % 7) * 0.1f);
    s.flush();
    EXPECT_TRUE(scope.counts().none());
    EXPECT_GT(sum, 0.0f);
}
