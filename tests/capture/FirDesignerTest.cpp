/*
 * Checks the FFT and the minimum-phase FIR design built from level curves. The transform tests
 * compare Radix2Fft with the separate RealFft and with its own inverse. The filter tests pass a
 * curve in dB over a frequency grid to designMinimumPhaseFir, then measure the returned taps with
 * responseDb, which shares no code with the designer. An empty result stands for "no filter needed
 * or possible", and a real filter has 1024 taps here.
 */
#include "capture/rigplayer/FirDesigner.h"

#include "capture/rigplayer/CurveLevels.h"
#include "capture/rigplayer/Radix2Fft.h"
#include "foundation/RealFft.h"
#include "support/Signals.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <vector>

using namespace vantrel::rigplayer;
using selvaneamp::test::noise;

namespace
{
// Evaluates the taps' frequency response at one frequency by a direct Fourier sum, so hz need not
// fall on an FFT bin. Taps that are all zero give minus infinity.
double responseDb(const std::vector<float>& taps, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < taps.size(); ++i)
        sum += static_cast<double>(taps[i]) * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(i) / rate);
    return 20.0 * std::log10(std::abs(sum));
}
} // namespace

TEST(Radix2Fft, AgreesWithRealFftAndRoundTrips)
{
    for (const int n : {8, 32, 256, 8192})
    {
        const auto x = noise(n, static_cast<unsigned>(n));
        Radix2Fft fft(n);
        ASSERT_EQ(fft.length(), n);
        std::vector<float> packed(static_cast<std::size_t>(n)), back(static_cast<std::size_t>(n));
        fft.forwardReal(x.data(), packed.data());
        fft.inverseReal(packed.data(), back.data());
        // The round trip must return the input at its own scale, so the inverse has to undo any
        // gain of the forward transform. The bound grows with log2(n): for 8192 it is 2e-6 * 13 =
        // 2.6e-5.
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(back[std::size_t(i)], x[std::size_t(i)], 2e-6 * std::log2(n)) << n << " at " << i;
        if (n < vantrel::dsp::RealFft::kMinSize)
            continue;
        vantrel::dsp::RealFft reference;
        ASSERT_TRUE(reference.prepare(n));
        std::vector<float> expected(static_cast<std::size_t>(n));
        reference.forward(x.data(), expected.data());
        // Comparing element by element also fixes the packing order and scale to those of RealFft.
        // Unscaled bins of noise grow with sqrt(n), hence the extra factor.
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(packed[std::size_t(i)], expected[std::size_t(i)], 2e-6 * std::sqrt(n) * std::log2(n))
                << n << " at " << i;
    }
}

TEST(Radix2Fft, UnusableLengthsLeaveOutputUntouched)
{
    // 2 is a power of two but still too short; 3 and 12 are not powers of two.
    for (const int n : {0, 2, 3, 12})
    {
        Radix2Fft fft(n);
        EXPECT_EQ(fft.length(), 0) << n;
        std::vector<float> in(16, 1.0f), out(16, 7.0f);
        fft.forwardReal(in.data(), out.data());
        fft.inverseReal(in.data(), out.data());
        EXPECT_EQ(out, std::vector<float>(16, 7.0f)) << n;
    }
}

TEST(MinimumPhaseFir, FlatOrUnusableCurvesGiveNoFilter)
{
    const std::vector<double> grid{20.0, 1000.0, 20000.0};
    EXPECT_TRUE(designMinimumPhaseFir({0.0, 0.0, 0.0}, grid, 48000.0).empty());
    EXPECT_TRUE(designMinimumPhaseFir({0.04, -0.049, 0.0}, grid, 48000.0).empty());
    EXPECT_TRUE(designMinimumPhaseFir({3.0}, {100.0}, 48000.0).empty()) << "one point";
    EXPECT_TRUE(designMinimumPhaseFir({3.0, 3.0}, grid, 48000.0).empty()) << "grid length differs";
    EXPECT_TRUE(designMinimumPhaseFir({3.0, 3.0, 3.0}, grid, 0.0).empty());
    EXPECT_TRUE(designMinimumPhaseFir({3.0, 3.0, 3.0}, grid, 48000.0, 5000.0, 1000.0).empty())
        << "crossed band limits flatten the curve";
}

TEST(MinimumPhaseFir, FlatGainIsASingleLeadingTap)
{
    // 6 dB is a factor of 10^(6/20), about 1.995, which lands in tap 0 with no delay.
    const auto taps = designMinimumPhaseFir({6.0, 6.0}, {100.0, 10000.0}, 48000.0);
    ASSERT_EQ(taps.size(), 1024u);
    EXPECT_NEAR(taps[0], std::pow(10.0, 6.0 / 20.0), 1e-4);
    for (std::size_t i = 1; i < taps.size(); ++i)
        ASSERT_NEAR(taps[i], 0.0f, 1e-5f) << i;
}

TEST(MinimumPhaseFir, MagnitudeFollowsTheCurveAndEnergyComesFirst)
{
    // A presence lift and a top cut on a log grid.
    const std::vector<double> grid{50.0, 200.0, 800.0, 2000.0, 5000.0, 12000.0};
    const std::vector<double> levels{0.0, -2.0, 1.0, 6.0, 3.0, -8.0};
    constexpr double kRate = 48000.0;
    const auto taps = designMinimumPhaseFir(levels, grid, kRate);
    ASSERT_EQ(taps.size(), 1024u);
    // 16000 Hz lies above the last grid point, so this also checks that filter and levelAt agree
    // beyond the grid.
    for (const double hz : {150.0, 300.0, 800.0, 1500.0, 2000.0, 3500.0, 5000.0, 9000.0, 12000.0, 16000.0})
        EXPECT_NEAR(responseDb(taps, hz, kRate), levelAt(levels, grid, hz), 0.3) << hz << " Hz";

    double total = 0.0, front = 0.0;
    for (std::size_t i = 0; i < taps.size(); ++i)
    {
        total += double(taps[i]) * taps[i];
        if (i < 64)
            front += double(taps[i]) * taps[i];
    }
    EXPECT_GT(front / total, 0.99) << "a minimum-phase filter keeps its energy at the start";

    // Band limits hold the curve flat outside them: below 800 Hz it reads as +1 dB.
    const auto limited = designMinimumPhaseFir(levels, grid, kRate, 700.0, 30000.0);
    ASSERT_EQ(limited.size(), 1024u);
    // Without the limits, 150 Hz falls between 0 dB at 50 Hz and -2 dB at 200 Hz, so a reading
    // near +1 dB can only come from the lower limit. The upper one, 30000 Hz, is above both the
    // grid and half the sample rate.
    EXPECT_NEAR(responseDb(limited, 150.0, kRate), 1.0, 0.3);
}
