/*
 * Checks the windowed-sinc resampler against several independent answers. These are fixed
 * reference samples, a direct double-precision sum in directSample, and signals whose result is
 * known in closed form. directSample builds each kernel afresh, so it exposes errors from kernel
 * reuse or from splitting work among threads. It uses besselI0 from the code under test, which is
 * why that function is first checked on its own. The last tests cover the stop flag, refused
 * arguments and defaults put in place of bad options.
 */
#include "capture/rigplayer/ImpulseResampler.h"

#include "support/Signals.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

using vantrel::rigplayer::besselI0;
using vantrel::rigplayer::resampleBuffer;
using vantrel::rigplayer::ResampleOptions;

namespace
{
// Input used by the python reference: sin(0.3 k) / 2 plus 0.25 at k = 7, 24 samples.
std::vector<float> referenceInput()
{
    // The bump at k = 7 breaks the smoothness of the sine, so an error in kernel shape or
    // alignment shows up in the samples around it.
    std::vector<float> in(24);
    for (int k = 0; k < 24; ++k)
        in[static_cast<std::size_t>(k)] = static_cast<float>(std::sin(0.3 * k) * 0.5 + (k == 7 ? 0.25 : 0.0));
    return in;
}

// Output i by the windowed-sinc sum with the default options, its kernel evaluated afresh, in double.
double directSample(const std::vector<float>& in, double from, double to, long long i)
{
    // These must equal the defaults of ResampleOptions, since the callers compare against
    // resampleBuffer without options.
    constexpr int halfTaps = 32;
    constexpr double beta = 8.0;
    const double ratio = to / from;
    // The cutoff is in cycles per input sample. Going up it stays at 0.475; going down it shrinks
    // with the ratio so that nothing above the output's Nyquist frequency folds back. For 96001 to
    // 44100 it is 0.475 * 0.459, about 0.218.
    const double fc = 0.5 * 0.95 * std::min(1.0, ratio);
    // Aligns sample centres rather than first samples. From 44100 to 48000, output 0 sits at input
    // position 0.5 * 0.91875 - 0.5 = -0.040625, slightly before the first sample.
    const double t = (static_cast<double>(i) + 0.5) / ratio - 0.5;
    const auto m = static_cast<long long>(std::floor(t));
    double acc = 0.0, weights = 0.0;
    // Covers the 64 input positions around t. For t = -0.040625, m is -1 and n runs from -32 to
    // 31.
    for (long long n = m - halfTaps + 1; n <= m + halfTaps; ++n)
    {
        const double u = t - static_cast<double>(n);
        // At u = 0 the quotient would be 0/0; its limit there is 2 * fc.
        const double h =
            std::abs(u) < 1e-12 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * u) / (std::numbers::pi * u);
        const double r = u / halfTaps;
        // When t is a whole number, the last n gives u = -32, where the window is set to 0. The
        // test also keeps the square root's argument positive.
        const double w = std::abs(u) < halfTaps ? besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta) : 0.0;
        // Weights are summed for positions outside the input too, while acc skips them. The input
        // therefore counts as zero beyond its ends, and the output fades there instead of being
        // scaled up.
        weights += h * w;
        if (n >= 0 && n < static_cast<long long>(in.size()))
            acc += static_cast<double>(in[static_cast<std::size_t>(n)]) * h * w;
    }
    return weights == 0.0 ? 0.0 : acc / weights;
}
} // namespace

TEST(ImpulseResampler, BesselI0MatchesHighPrecisionSeries)
{
    // python3: power series in decimal.Decimal at 40 digits, 200 terms.
    const struct
    {
        double x, expected;
    } cases[] = {
        {0.0, 1.0},
        {0.5, 1.0634833707413236},
        {1.0, 1.2660658777520084},
        {3.7, 8.7386175241693973},
        {8.0, 427.5641157218048},
        {8.6, 750.46115956316612},
        {20.0, 43558282.559553534},
        {53.0, 5.7202341983522327e+21},
    };
    // The expected values run from 1 to 5.7e21, so the quotient is checked, which makes the bound
    // a relative error.
    for (const auto& c : cases)
        EXPECT_NEAR(besselI0(c.x) / c.expected, 1.0, 1e-14) << c.x;
}

TEST(ImpulseResampler, MatchesDirectKernelEvaluation)
{
    // python3: the windowed-sinc sum evaluated per output sample in double, input as referenceInput().
    const float up[] = {-0.000694352165f, 0.124482995f,  0.261069751f,  0.362512f,     0.437780536f,  0.508413542f,
                        0.454009143f,     0.594157974f,  0.610342028f,  0.282042764f,  0.197040351f,  0.0648010086f,
                        -0.08120792f,     -0.205101039f, -0.32531034f,  -0.414992196f, -0.475496613f, -0.499611988f,
                        -0.485993978f,    -0.436292485f, -0.350903753f, -0.247070704f, -0.107252935f, 0.0117634144f,
                        0.165770837f,     0.288222302f};
    // Expected output for 48000 to 32000 with 6 taps per side, beta 5 and cutoff 0.9, so none of
    // the options is at its default.
    const float down[] = {0.0404278749f, 0.247555439f,   0.420628713f,  0.470496887f,  0.577195298f,  0.464411811f,
                          0.156458544f,  -0.0362398254f, -0.254145297f, -0.415538621f, -0.494195056f, -0.474647633f,
                          -0.359773388f, -0.181225266f,  0.0582843768f, 0.23079255f};
    const struct
    {
        double from, to;
        ResampleOptions options;
        const float* expected;
        std::size_t length;
    } cases[] = {
        {44100.0, 48000.0, {8, 8.0, 0.95}, up, std::size(up)},
        {48000.0, 32000.0, {6, 5.0, 0.9}, down, std::size(down)},
    };
    const auto in = referenceInput();
    for (const auto& c : cases)
    {
        const auto out = resampleBuffer(in.data(), static_cast<int>(in.size()), c.from, c.to, c.options);
        // The length is the scaled count, rounded: 24 * 48000 / 44100 = 26.12 gives 26, and 24 *
        // 32000 / 48000 gives 16.
        ASSERT_EQ(out.size(), c.length);
        for (std::size_t i = 0; i < c.length; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 2e-7) << c.from << "->" << c.to << " sample " << i;
    }
}

TEST(ImpulseResampler, RatesWithoutACommonFactorMatchTheDirectSumThroughout)
{
    // Kernel positions that never repeat, so every output needs a kernel of its own; long enough
    // that most outputs come after the first few thousand positions.
    const struct
    {
        double from, to;
        int count;
        const char* what;
    } cases[] = {
        {8009.0, 192000.0, 400, "up by 24, cut off at the input's Nyquist frequency"},
        {8009.0, 192000.0, 2400, "long enough that the outputs are shared among threads"},
        {767999.0, 192000.0, 40000, "down by 4"},
        {96001.0, 44100.0, 30000, "down by 2.2"},
        {44100.5, 48000.0, 12000, "a fractional rate"},
        {8000.0, 8009.0, 12000, "nearly equal rates"},
    };
    for (const auto& c : cases)
    {
        auto in = selvaneamp::test::noise(c.count, 3, 0.5f);
        for (int k = 0; k < c.count; ++k)
            in[static_cast<std::size_t>(k)] += static_cast<float>(0.4 * std::sin(0.05 * k));
        const auto out = resampleBuffer(in.data(), c.count, c.from, c.to);
        // The threaded case makes 2400 * 192000 / 8009 = 57535 outputs, the case before it only
        // 9589.
        ASSERT_EQ(out.size(), static_cast<std::size_t>(std::llround(c.count * c.to / c.from))) << c.what;
        // Only the largest error is kept, so a broken case reports once instead of thousands of
        // times.
        double worst = 0.0;
        for (std::size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::abs(out[i] - directSample(in, c.from, c.to, static_cast<long long>(i))));
        EXPECT_LT(worst, 1e-7) << c.what; // a float's rounding of values below 1
    }
}

TEST(ImpulseResampler, AStopGivesUpWithNothing)
{
    const auto in = selvaneamp::test::noise(8000, 4, 0.5f);
    std::atomic<bool> stop{false};
    // A stop flag that stays false must not alter a single sample.
    EXPECT_EQ(resampleBuffer(in.data(), 8000, 8009.0, 192000.0, {}, &stop),
              resampleBuffer(in.data(), 8000, 8009.0, 192000.0));
    stop = true;
    // The flag is already set on entry, and the result is empty rather than partly filled.
    EXPECT_TRUE(resampleBuffer(in.data(), 8000, 8009.0, 192000.0, {}, &stop).empty());
}

TEST(ImpulseResampler, EqualRatesLowPassWithUnityDcGain)
{
    std::vector<float> in(400, 0.5f);
    for (std::size_t i = 0; i < in.size(); i += 2)
        in[i] += 0.25f; // a Nyquist component on top of DC
    const auto out = resampleBuffer(in.data(), static_cast<int>(in.size()), 48000.0, 48000.0);
    ASSERT_EQ(out.size(), in.size());
    // Far from the ends DC passes at unity and the Nyquist part (0.25) is cut by more than 25 dB.
    for (std::size_t i = 100; i < 300; i += 2)
    {
        // Neighbours average to the DC level, (0.75 + 0.5) / 2 = 0.625, because the alternating
        // part cancels. Half their difference is the size of what is left of that part, at most
        // 0.014.
        EXPECT_NEAR(0.5f * (out[i] + out[i + 1]), 0.625f, 1e-5f) << i;
        EXPECT_LT(std::abs(out[i] - out[i + 1]) * 0.5f, 0.25f * 0.056f) << i;
    }
    // Equal rates are still filtered and not simply copied through.
    EXPECT_NE(out, in);
}

TEST(ImpulseResampler, SineKeepsItsShapeAcrossCachedKernels)
{
    // 44100 -> 48000 repeats 160 fractional positions, so most kernels come from the cache.
    constexpr double kFrom = 44100.0, kTo = 48000.0, kHz = 1000.0;
    const auto in = selvaneamp::test::sine(kHz, kFrom, 4410);
    const auto out = resampleBuffer(in.data(), static_cast<int>(in.size()), kFrom, kTo);
    ASSERT_EQ(out.size(), 4800u);
    // Skips the ends, where the kernel takes in zeros beyond the input: 32 input samples are about
    // 35 output samples.
    for (std::size_t i = 100; i < 4700; ++i)
    {
        // Uses the same centre alignment as the resampler: output 100 lies at 100.5 * 0.91875 -
        // 0.5 = 91.834. Comparing at i * kFrom / kTo would show a phase error.
        const double t = (static_cast<double>(i) + 0.5) * kFrom / kTo - 0.5; // input position of output i
        EXPECT_NEAR(out[i], std::sin(2.0 * M_PI * kHz * t / kFrom), 2e-3) << i;
    }
}

TEST(ImpulseResampler, RefusalsAndSubstitutedDefaults)
{
    const float one[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        const float* in;
        int count;
        double from, to;
        ResampleOptions options;
        bool refused;
    };
    // Values too large to work with are refused, such as 4097 taps per side or a beta of 54, while
    // values that make no sense are replaced and the call goes on. The 4096 entry shows that the
    // tap limit is inclusive.
    const Case cases[] = {
        {"null input", nullptr, 4, 48000, 44100, {}, true},
        {"zero count", one, 0, 48000, 44100, {}, true},
        {"zero rate", one, 4, 0, 44100, {}, true},
        {"infinite rate", one, 4, 48000, inf, {}, true},
        {"nan rate", one, 4, nan, 44100, {}, true},
        {"halfTaps 4097", one, 4, 48000, 44100, {4097, 8.0, 0.95}, true},
        {"beta 54", one, 4, 48000, 44100, {32, 54.0, 0.95}, true},
        {"halfTaps 4096", one, 4, 48000, 44100, {4096, 8.0, 0.95}, false},
        {"beta -1 becomes 8", one, 4, 48000, 44100, {32, -1.0, 0.95}, false},
        {"cutoff 1.5 becomes 0.95", one, 4, 48000, 44100, {32, 8.0, 1.5}, false},
        {"halfTaps 0 becomes 1", one, 4, 48000, 44100, {0, 8.0, 0.95}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resampleBuffer(c.in, c.count, c.from, c.to, c.options).empty(), c.refused) << c.name;

    // Substituted defaults give exactly the default result.
    const auto defaults = resampleBuffer(one, 4, 48000, 44100, {32, 8.0, 0.95});
    EXPECT_EQ(resampleBuffer(one, 4, 48000, 44100, {32, -1.0, 0.95}), defaults);
    // NaN compares false with every number, so a plain "below zero" test would let it through into
    // the kernel.
    EXPECT_EQ(resampleBuffer(one, 4, 48000, 44100, {32, nan, 0.95}), defaults);
    EXPECT_EQ(resampleBuffer(one, 4, 48000, 44100, {32, 8.0, 1.5}), defaults);
    EXPECT_EQ(resampleBuffer(one, 4, 48000, 44100, {32, 8.0, 0.0}), defaults);

    // An output above 16,777,216 samples is refused; a one-sample minimum otherwise.
    std::vector<float> big(1000000, 0.0f);
    // 1,000,000 * 16.79 = 16,790,000 samples, just over the limit of 2^24.
    EXPECT_TRUE(resampleBuffer(big.data(), 1000000, 1000.0, 16790.0).empty());
    // 1 * 1000 / 48000 = 0.02 would round to no samples at all.
    EXPECT_EQ(resampleBuffer(one, 1, 48000.0, 1000.0).size(), 1u);
}
