#include "dsp/PitchDetector.h"

#include "dsp/TunerTap.h"
#include "support/AllocationCounter.h"
#include "support/BiquadResponse.h"
#include "support/Signals.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using selvaneamp::core::PitchDetector;
using selvaneamp::core::TunerTap;
namespace test = selvaneamp::test;

namespace
{
constexpr int kWindow = TunerTap::kSize;
constexpr double kRates[] = {44100.0, 48000.0, 192000.0};
constexpr double kTones[] = {41.2,   55.0,  82.41,  110.0, 146.83, 196.0, 246.94,
                             329.63, 440.0, 659.26, 880.0, 1046.5, 1300.0};

double centsOff(double measured, double truth)
{
    return 1200.0 * std::log2(measured / truth);
}

PitchDetector prepared(double rate)
{
    PitchDetector d;
    d.prepare(rate);
    d.minHz = 40.0;
    d.levelFloor = 0.001;
    return d;
}

// A plucked string that started half a second before the window, decaying over it.
std::vector<float> pluck(double hz, double inharmonicity, double rate)
{
    std::vector<float> x(kWindow, 0.0f);
    test::PluckedString s;
    s.fundamentalHz = hz;
    s.inharmonicity = inharmonicity;
    s.amplitude = 0.3;
    s.decaySeconds = 1.5;
    s.partials = 16;
    s.startSeconds = -0.5;
    test::addPluckedString(x, rate, s);
    return x;
}
} // namespace

TEST(PitchDetectorTest, DesignFollowsTheRate)
{
    // rate, design rate, decimation
    const struct
    {
        double rate, design;
        int decimation;
    } cases[] = {{8000.0, 8000.0, 1},   {4000.0, 8000.0, 1},   {44100.0, 44100.0, 4},
                 {48000.0, 48000.0, 4}, {96000.0, 96000.0, 8}, {192000.0, 192000.0, 16}};
    for (const auto& c : cases)
    {
        PitchDetector d;
        d.prepare(c.rate);
        EXPECT_EQ(d.designRate(), c.design) << c.rate;
        EXPECT_EQ(d.decimationFactor(), c.decimation) << c.rate;
    }

    // The two sections are a fourth-order Butterworth low-pass at 1500 Hz: scipy.signal.butter(4,
    // 1500, fs=rate) gives these dB at 100, 1000, 1500 and 3000 Hz.
    const struct
    {
        double rate;
        std::array<double, 4> db;
    } responses[] = {{8000.0, {0.0, -0.093701, -3.010300, -44.630797}},
                     {44100.0, {0.0, -0.163486, -3.010300, -24.499910}},
                     {48000.0, {0.0, -0.163912, -3.010300, -24.436741}},
                     {192000.0, {0.0, -0.166087, -3.010300, -24.120194}}};
    const std::array<double, 4> probes{100.0, 1000.0, 1500.0, 3000.0};
    for (const auto& r : responses)
    {
        PitchDetector d;
        d.prepare(r.rate);
        const auto section = [](const PitchDetector::Biquad& q) {
            return std::array<double, 5>{q.b0, q.b1, q.b2, q.a1, q.a2};
        };
        const std::vector<std::array<double, 5>> cascade{section(d.lowpass1()), section(d.lowpass2())};
        for (std::size_t i = 0; i < probes.size(); ++i)
            EXPECT_NEAR(test::cascadeResponseDb(cascade, probes[i], r.rate), r.db[i], 1e-5)
                << r.rate << " " << probes[i];
    }
}

TEST(PitchDetectorTest, CleanTonesAreReadWithinHalfACent)
{
    // Sines and harmonic plucked strings (decaying partials) at three rates, 41 Hz to 1.3 kHz.
    // Worst figures measured: sines 0.17 cents, harmonic plucks 0.18 cents, clarity >= 0.993.
    double worst = 0.0, lowestClarity = 1.0;
    for (const double rate : kRates)
        for (const double hz : kTones)
        {
            const auto sine = test::sine(hz, rate, kWindow, 0.3f);
            const auto plucked = pluck(hz, 0.0, rate);
            for (const auto* x : {&sine, &plucked})
            {
                auto d = prepared(rate);
                const auto e = d.detect(x->data(), kWindow);
                const double err = centsOff(e.hz, hz);
                EXPECT_LE(std::abs(err), 0.5) << rate << " Hz rate, " << hz << " Hz tone";
                EXPECT_GE(e.clarity, 0.85f) << rate << " Hz rate, " << hz << " Hz tone";
                worst = std::max(worst, std::abs(err));
                lowestClarity = std::min(lowestClarity, static_cast<double>(e.clarity));
            }
        }
    RecordProperty("worstCents", std::to_string(worst));
    RecordProperty("lowestClarity", std::to_string(lowestClarity));
}

TEST(PitchDetectorTest, InharmonicStringsReadBetweenTheFundamentalAndTheStretchedPartials)
{
    // With stiffness the waveform's period follows the stretched partials under the 1.5 kHz
    // low-pass: the reading lies between partial 1 and partial 8 divided by 8.
    for (const double B : {1e-5, 1e-4})
        for (const double rate : kRates)
            for (const double hz : kTones)
            {
                auto d = prepared(rate);
                const auto x = pluck(hz, B, rate);
                const auto e = d.detect(x.data(), kWindow);
                test::PluckedString s;
                s.fundamentalHz = hz;
                s.inharmonicity = B;
                const double err = centsOff(e.hz, s.partialHz(1));
                const double stretch = centsOff(s.partialHz(8) / 8.0, s.partialHz(1));
                EXPECT_GE(err, -0.5) << B << " " << rate << " " << hz;
                EXPECT_LE(err, stretch + 0.5) << B << " " << rate << " " << hz;
                EXPECT_GE(e.clarity, 0.85f);
            }
}

TEST(PitchDetectorTest, NoiseSilenceAndShortWindowsGiveNoPitch)
{
    for (const double rate : kRates)
    {
        auto d = prepared(rate);
        const auto noise = test::noise(kWindow, 5, 0.3f);
        const auto e = d.detect(noise.data(), kWindow);
        EXPECT_EQ(e.hz, 0.0f) << rate;
        EXPECT_LT(e.clarity, 0.85f) << rate;
        EXPECT_GT(e.clarity, 0.0f) << rate; // reported although no pitch
        RecordProperty("noiseClarity" + std::to_string(static_cast<int>(rate)), std::to_string(e.clarity));

        const std::vector<float> silence(kWindow, 0.0f);
        const auto s = d.detect(silence.data(), kWindow);
        EXPECT_EQ(s.hz, 0.0f);
        EXPECT_EQ(s.clarity, 0.0f);

        // A tone under the level floor.
        const auto quiet = test::sine(220.0, rate, kWindow, 0.001f);
        EXPECT_EQ(d.detect(quiet.data(), kWindow).hz, 0.0f);
    }
    auto d = prepared(48000.0);
    const auto tone = test::sine(220.0, 48000.0, kWindow, 0.3f);
    EXPECT_EQ(d.detect(nullptr, kWindow).hz, 0.0f);
    EXPECT_EQ(d.detect(tone.data(), 256 * 4 - 1).hz, 0.0f); // shorter than 256 decimated samples
    EXPECT_GT(d.detect(tone.data(), 256 * 4 * 3).hz, 0.0f);

    // A broken sample early in the window is read as silence, not spread through the filters.
    auto broken = tone;
    broken[100] = std::numeric_limits<float>::quiet_NaN();
    broken[200] = std::numeric_limits<float>::infinity();
    EXPECT_NEAR(d.detect(broken.data(), kWindow).hz, 220.0f, 0.05f);
}

TEST(PitchDetectorTest, LowestPitchBoundsTheLagRange)
{
    // At 48 kHz the lag range ends at 12000 / minHz decimated samples: 41.2 Hz is found with
    // minHz 40, but not with minHz 42, and a 38 Hz tone is never found with minHz 40.
    const auto low = test::sine(41.2, 48000.0, kWindow, 0.3f);
    auto d = prepared(48000.0);
    EXPECT_NEAR(d.detect(low.data(), kWindow).hz, 41.2f, 0.05f);
    d.minHz = 42.0;
    EXPECT_EQ(d.detect(low.data(), kWindow).hz, 0.0f);
    d.minHz = 40.0;
    const auto lower = test::sine(38.0, 48000.0, kWindow, 0.3f);
    EXPECT_EQ(d.detect(lower.data(), kWindow).hz, 0.0f);
}

TEST(PitchDetectorTest, DetectionDoesNotAllocate)
{
    auto d = prepared(48000.0);
    const auto x = pluck(82.41, 1e-4, 48000.0);
    test::AllocationScope scope;
    for (int i = 0; i < 3; ++i)
        d.detect(x.data(), kWindow);
    EXPECT_TRUE(scope.counts().none());
}
