#include "dsp/RollingSpectrumTap.h"

#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

using vantrel::analysis::RollingSpectrumTap;

namespace
{
void load(RollingSpectrumTap& tap, const std::vector<float>& samples)
{
    std::copy(samples.begin(), samples.end(), tap.frame());
}

// The tap's dB of one bin, from a direct DFT in double of the Hann-windowed frame.
double directDb(const std::vector<float>& x, int bin)
{
    const int n = static_cast<int>(x.size());
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        sum += w * x[static_cast<std::size_t>(i)] * std::polar(1.0, -2.0 * std::numbers::pi * bin * i / n);
    }
    const double magnitude = std::abs(sum) / (n * 0.25);
    return magnitude > 0.0 ? std::max(20.0 * std::log10(magnitude), -200.0) : -200.0;
}
} // namespace

TEST(RollingSpectrumTap, FullScaleSineReadsZeroDbAndEveryBinMatchesADirectTransform)
{
    auto tap = std::make_unique<RollingSpectrumTap>();
    // Bin 100 of 2048 at 48 kHz. A new tap already runs order 11, so its first frame is smoothed
    // from the -200 dB floor; a rebuild takes the next one as it comes.
    const auto sine = selvaneamp::test::sine(100.0 * 48000.0 / 2048.0, 48000.0, 2048);
    load(*tap, sine);
    tap->analyseFrame(11);
    EXPECT_NEAR(tap->smoothed()[100], -150.0, 0.01);
    load(*tap, sine);
    tap->rebuild = true;
    tap->analyseFrame(11);
    EXPECT_NEAR(tap->smoothed()[100], 0.0, 0.01);
    EXPECT_EQ(tap->peaks()[100], tap->smoothed()[100]);

    // A mixed frame at order 10: every bin above the float noise floor agrees with the direct sum.
    auto frame = selvaneamp::test::noise(1024, 9, 0.1f);
    const auto tone = selvaneamp::test::sine(1234.5, 48000.0, 1024, 0.5f);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] += tone[i] + 0.25f;
    load(*tap, frame);
    tap->analyseFrame(10);
    ASSERT_EQ(tap->binCount(), 513);
    for (int k = 0; k < 513; ++k)
    {
        const double expected = directDb(frame, k);
        if (expected > -90.0)
            ASSERT_NEAR(tap->smoothed()[k], expected, 0.01) << "bin " << k;
    }
}

TEST(RollingSpectrumTap, SilenceReadsTheFloorAndOrdersAreClamped)
{
    const struct
    {
        int requested, order, bins;
    } cases[] = {{9, 10, 513}, {10, 10, 513}, {12, 12, 2049}, {14, 14, 8193}, {15, 14, 8193}};
    for (const auto& c : cases)
    {
        auto tap = std::make_unique<RollingSpectrumTap>();
        std::fill(tap->frame(), tap->frame() + 32768, 0.0f);
        tap->analyseFrame(c.requested);
        EXPECT_EQ(tap->currentOrder(), c.order);
        EXPECT_EQ(tap->binCount(), c.bins);
        for (int k = 0; k < c.bins; ++k)
        {
            ASSERT_EQ(tap->smoothed()[k], -200.0f);
            ASSERT_EQ(tap->peaks()[k], -200.0f);
        }
    }
}

TEST(RollingSpectrumTap, FirstFrameSetsBothCurvesThenFramesSmoothAndPeaksFall)
{
    auto tap = std::make_unique<RollingSpectrumTap>();
    const int bin = 40;
    const auto loud = selvaneamp::test::sine(bin * 48000.0 / 4096.0, 48000.0, 4096);
    const auto quiet = selvaneamp::test::sine(bin * 48000.0 / 4096.0, 48000.0, 4096, 0.1f);

    tap->newData = true;
    load(*tap, loud);
    tap->analyseFrame(12);
    EXPECT_FALSE(tap->newData);
    const float loudDb = tap->smoothed()[bin];
    EXPECT_NEAR(loudDb, 0.0f, 0.01f);

    // Same order: the quiet frame (-20 dB) moves the smoothed curve a quarter of the way and the
    // peak line falls 0.8 dB.
    load(*tap, quiet);
    tap->analyseFrame(12);
    const float smoothed = tap->smoothed()[bin];
    EXPECT_NEAR(smoothed, loudDb + (-20.0f - loudDb) * 0.25f, 0.02f);
    EXPECT_NEAR(tap->peaks()[bin], loudDb - 0.8f, 1e-4f);

    // A change of order is a first frame again; so is a rebuild request.
    load(*tap, quiet);
    tap->analyseFrame(11);
    EXPECT_NEAR(tap->smoothed()[bin / 2], -20.0f, 0.01f);
    EXPECT_EQ(tap->peaks()[bin / 2], tap->smoothed()[bin / 2]);
    load(*tap, std::vector<float>(2048, 0.0f));
    tap->rebuild = true;
    tap->analyseFrame(11);
    EXPECT_FALSE(tap->rebuild);
    EXPECT_EQ(tap->smoothed()[bin / 2], -200.0f);
}

TEST(RollingSpectrumTap, IdleTicksLetPeaksFallAtOnceAndTheCurveAfterSixteen)
{
    auto tap = std::make_unique<RollingSpectrumTap>();
    const int bin = 100;
    load(*tap, selvaneamp::test::sine(bin * 48000.0 / 2048.0, 48000.0, 2048, 0.5f));
    tap->analyseFrame(11);
    const float start = tap->smoothed()[bin];
    const float floorBin = tap->smoothed()[1000];

    for (int call = 1; call <= 15; ++call)
    {
        tap->decayPeaks();
        ASSERT_EQ(tap->smoothed()[bin], start) << call;
        ASSERT_NEAR(tap->peaks()[bin], start - 0.8f * call, 1e-3f) << call;
    }
    tap->decayPeaks();
    EXPECT_NEAR(tap->smoothed()[bin], start + (-200.0f - start) * 0.05f, 1e-3f);
    tap->decayPeaks();
    EXPECT_LT(tap->smoothed()[bin], start + (-200.0f - start) * 0.05f);

    // The peak line never falls below the floor.
    for (int call = 0; call < 400; ++call)
        tap->decayPeaks();
    EXPECT_EQ(tap->peaks()[bin], -200.0f);
    EXPECT_GE(tap->peaks()[1000], -200.0f);
    EXPECT_LE(tap->smoothed()[1000], floorBin);

    // A frame restarts the idle count: fifteen calls later the curve has not moved.
    tap->analyseFrame(11);
    const float restarted = tap->smoothed()[bin];
    for (int call = 0; call < 15; ++call)
        tap->decayPeaks();
    EXPECT_EQ(tap->smoothed()[bin], restarted);
}
