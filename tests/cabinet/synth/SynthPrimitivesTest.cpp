/*
 * Checks the synthesiser's numeric building blocks against results reached another way: the
 * standard library, a directly summed transform, a polynomial with known zeros, or decibel values
 * worked out by hand. The tests share no state and may run in any order; the helpers only convert
 * to decibels and draw repeatable input. The function sweeps keep their worst error and compare it
 * once at the end, while exact comparisons mark results that must carry no rounding at all.
 */
#include "cabinet/synth/Biquad.h"
#include "cabinet/synth/SynthFft.h"
#include "cabinet/synth/SynthMath.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace
{
using cabir::synth::Complex;
namespace sm = cabir::synth::math;

// Takes an amplitude ratio, not a power, hence the factor 20; a ratio of zero gives minus
// infinity.
double db(double x)
{
    return 20.0 * std::log10(x);
}

// The fixed seed makes runs repeatable with one toolchain. The distribution's algorithm and the
// order of the two draws in the constructor call are left to the implementation, so callers may
// test error bounds but not particular values.
std::vector<Complex> randomSignal(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<Complex> x(n);
    for (auto& v : x)
        v = Complex(dist(gen), dist(gen));
    return x;
}
} // namespace

// Our own functions agree with the platform's within a few units in the last place.
TEST(SynthMath, FunctionsAgreeWithTheStandardLibrary)
{
    struct Case
    {
        const char* name;
        std::function<double(double)> ours;
        std::function<double(double)> reference;
        double from, to;
    };
    const Case cases[] = {
        {"sin", sm::sin, [](double x) { return std::sin(x); }, -2000.0, 2000.0},
        {"cos", sm::cos, [](double x) { return std::cos(x); }, -2000.0, 2000.0},
        {"tan", sm::tan, [](double x) { return std::tan(x); }, -1.5, 1.5},
        {"exp", [](double x) { return sm::exp(x); }, [](double x) { return std::exp(x); }, -700.0, 700.0},
        {"exp small", [](double x) { return sm::exp(x); }, [](double x) { return std::exp(x); }, -2.0, 2.0},
        {"exp10", sm::exp10, [](double x) { return std::pow(10.0, x); }, -30.0, 30.0},
        {"log", sm::log, [](double x) { return std::log(x); }, 1e-6, 1e6},
        {"atan", sm::atan, [](double x) { return std::atan(x); }, -50.0, 50.0},
        {"acos", sm::acos, [](double x) { return std::acos(x); }, -1.0, 1.0},
        {"sinh", sm::sinh, [](double x) { return std::sinh(x); }, 0.5, 20.0},
        {"cosh", [](double x) { return sm::cosh(x); }, [](double x) { return std::cosh(x); }, -20.0, 20.0},
    };
    constexpr int kSteps = 20001;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        double worst = 0.0;
        // Both ends are included: i = 0 gives from and i = 20000 gives to. The wide exp row
        // therefore moves in steps of 0.07, and the row from -2 to 2 adds steps of 0.0002 where
        // results lie near 1.
        for (int i = 0; i < kSteps; ++i)
        {
            const double x = c.from + (c.to - c.from) * i / (kSteps - 1);
            const double r = c.reference(x);
            // relative error, against 1 for values near zero (sines at their zeros)
            worst = std::max(worst, std::fabs(c.ours(x) - r) / std::max(std::fabs(r), 1.0));
        }
        // Where the reference is below 1 in magnitude this bound is absolute; above 1 it is
        // relative, about 36 times the double epsilon.
        EXPECT_LT(worst, 8e-15) << "worst relative error " << worst;
    }
    EXPECT_EQ(sm::exp(0.0), 1.0);
    // The largest double is near exp(709.8), so 800 must overflow to infinity.
    EXPECT_EQ(sm::exp(800.0), HUGE_VAL);
    EXPECT_EQ(sm::exp(-800.0), 0.0);
    // exp(-740) is about 4e-322, a subnormal number, so it must not be flushed to zero as
    // exp(-800) is.
    EXPECT_GT(sm::exp(-740.0), 0.0);
    // An argument too large to reduce accurately gives NaN, where std::sin would return a number;
    // callers must keep angles moderate.
    EXPECT_TRUE(std::isnan(sm::sin(1e30)));
    // Arguments beyond 1 are clamped, where std::acos gives NaN, so a cosine rounded slightly
    // above 1 yields angle 0.
    EXPECT_EQ(sm::acos(2.0), 0.0);
    EXPECT_NEAR(sm::acos(-1.0), M_PI, 1e-15);
    EXPECT_EQ(sm::pow(4.0, 0.5), 2.0);
}

TEST(SynthFft, MatchesTheDefinitionAndRoundTrips)
{
    constexpr std::size_t n = 64;
    const auto x = randomSignal(n, 3);
    auto y = x;
    cabir::synth::fft(y, false);
    double worst = 0.0;
    for (std::size_t k = 0; k < n; ++k)
    {
        Complex sum(0.0, 0.0);
        // Sums the forward transform directly, with a negative exponent. Taking k * t modulo n
        // keeps the angle within one turn and so accurate: for k = t = 63 the product 3969 becomes
        // 1.
        for (std::size_t t = 0; t < n; ++t)
            sum += x[t] * std::polar(1.0, -2.0 * M_PI * double(k * t % n) / double(n));
        worst = std::max(worst, std::abs(sum - y[k]));
    }
    EXPECT_LT(worst, 1e-13);

    // the twiddles advance by repeated multiplication, so rounding grows with the length
    auto big = randomSignal(16384, 4);
    auto round = big;
    cabir::synth::fft(round, false);
    // Nothing is divided here, so the inverse itself must scale by 1/n.
    cabir::synth::fft(round, true);
    for (std::size_t i = 0; i < big.size(); ++i)
        ASSERT_LT(std::abs(round[i] - big[i]), 1e-12) << i;

    std::vector<Complex> impulse(256, Complex(0.0, 0.0));
    // A unit impulse at index 0 has the value 1 in every bin, and reaching it involves no
    // rounding, so equality is exact.
    impulse[0] = 1.0;
    cabir::synth::fft(impulse, false);
    for (const auto& v : impulse)
        ASSERT_EQ(v, Complex(1.0, 0.0));
}

TEST(SynthFft, MinimumPhaseRebuildsAMinimumPhaseResponse)
{
    constexpr std::size_t n = 1024;
    // 1 - 0.5 z^-1 + 0.06 z^-2 has its zeros at 0.2 and 0.3: minimum phase
    std::vector<double> magnitudes(n / 2 + 1);
    std::vector<Complex> expected(n);
    for (std::size_t k = 0; k < n; ++k)
    {
        const Complex z1 = std::polar(1.0, -2.0 * M_PI * double(k) / double(n));
        expected[k] = 1.0 - 0.5 * z1 + 0.06 * z1 * z1;
        // Only the magnitudes of bins 0 to 512 are handed over. The function must recover the
        // phase from them and fill the upper bins as conjugate mirrors, since the comparison below
        // runs over all 1024.
        if (k <= n / 2)
            magnitudes[k] = std::abs(expected[k]);
    }
    const auto h = cabir::synth::minimumPhase(magnitudes, n);
    for (std::size_t k = 0; k < n; ++k)
        ASSERT_LT(std::abs(h[k] - expected[k]), 1e-12) << k;

    // The logarithm of a flat magnitude of 1 is zero, so no phase may appear.
    const auto flat = cabir::synth::minimumPhase(std::vector<double>(n / 2 + 1, 1.0), n);
    for (const auto& v : flat)
        ASSERT_LT(std::abs(v - 1.0), 1e-15);

    // Without a floor the logarithm of one zero bin would be minus infinity, and the transforms
    // would spread it to the other bins; that is why every bin is checked for finiteness.
    std::vector<double> withZero(n / 2 + 1, 1.0);
    withZero[100] = 0.0;
    const auto floored = cabir::synth::minimumPhase(withZero, n);
    EXPECT_GT(std::abs(floored[100]), 0.0); // -180 dB, never minus infinity
    EXPECT_LT(std::abs(floored[100]), 1e-3);
    for (const auto& v : floored)
        ASSERT_TRUE(std::isfinite(v.real()) && std::isfinite(v.imag()));
}

TEST(SynthBessel, J1MatchesTheStandardLibrary)
{
    double worst = 0.0;
    for (int i = 0; i <= 6000; ++i)
    {
        const double x = i * 0.005; // 0 .. 30, both forms
        worst = std::max(worst, std::fabs(cabir::synth::besselJ1(x) - std::cyl_bessel_j(1.0, x)));
        // std::cyl_bessel_j takes no negative argument, so that side is covered by requiring exact
        // odd symmetry.
        ASSERT_EQ(cabir::synth::besselJ1(-x), -cabir::synth::besselJ1(x));
    }
    EXPECT_LT(worst, 2e-8); // the accuracy of the rational and asymptotic forms
    EXPECT_EQ(cabir::synth::besselJ1(0.0), 0.0);
}

TEST(SynthBiquad, CookbookDesignsHaveTheirResponses)
{
    constexpr double fs = 48000.0;
    struct Case
    {
        const char* type;
        double f0, q, gainDb;
        double at;         // frequency where the response is checked
        double expectedDb; // magnitude there
    };
    const Case cases[] = {
        {"hp", 1000.0, M_SQRT1_2, 9.0, 1000.0, -3.0103}, // the gain is ignored
        {"hp", 1000.0, M_SQRT1_2, 0.0, 23999.0, 0.0},
        {"hp", 1000.0, M_SQRT1_2, 0.0, 10.0, -80.0}, // 12 dB per octave far below
        {"lp", 2000.0, M_SQRT1_2, -5.0, 2000.0, -3.0103},
        {"lp", 2000.0, 2.0, 0.0, 2000.0, 6.0206}, // Q 2 peaks at 20 log10 2
        {"lp", 2000.0, M_SQRT1_2, 0.0, 0.001, 0.0},
        {"peak", 3000.0, 1.4, 6.0, 3000.0, 6.0},
        {"peak", 3000.0, 1.4, -9.0, 3000.0, -9.0},
        {"peak", 3000.0, 1.4, 6.0, 20.0, 0.0},
        {"lowshelf", 200.0, M_SQRT1_2, 6.0, 0.001, 6.0},
        {"lowshelf", 200.0, M_SQRT1_2, 6.0, 20000.0, 0.0},
        {"highshelf", 5000.0, M_SQRT1_2, -4.0, 24000.0, -4.0},
        {"highshelf", 5000.0, M_SQRT1_2, -4.0, 10.0, 0.0},
        {"notch", 1000.0, 1.0, 6.0, 1000.0, 0.0}, // unknown: passes through
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(c.at));
        const auto b = cabir::synth::designBiquad(c.type, c.f0, c.q, c.gainDb, fs);
        // The -80 dB row needs a wider tolerance because the bilinear transform warps frequency:
        // the digital filter gives about -80.02 dB at 10 Hz, outside 2e-3.
        EXPECT_NEAR(db(std::abs(b.response(c.at, fs))), c.expectedDb, c.expectedDb == -80.0 ? 0.1 : 2e-3);
    }
    // At 0 dB numerator and denominator must be identical, so they cancel exactly and an idle band
    // leaves the signal unchanged.
    const auto flat = cabir::synth::designBiquad("peak", 1234.0, 3.0, 0.0, fs);
    EXPECT_EQ(flat.b1, flat.a1);
    EXPECT_EQ(flat.b2, flat.a2);
    EXPECT_EQ(flat.b0, 1.0);
    const auto through = cabir::synth::designBiquad("other", 1234.0, 3.0, 5.0, fs);
    EXPECT_EQ(through.b0, 1.0);
    EXPECT_EQ(through.b1 + through.b2 + through.a1 + through.a2, 0.0);
}

TEST(SynthBiquad, AnalogPrototypesHaveTheirShapes)
{
    EXPECT_EQ(cabir::synth::resonanceResponse(440.0, 440.0, 7.0), Complex(1.0, 0.0));
    EXPECT_NEAR(std::abs(cabir::synth::lowPass1Response(300.0, 300.0)), M_SQRT1_2, 1e-15);
    EXPECT_NEAR(std::abs(cabir::synth::lowPass2Response(300.0, 300.0, 3.0)), 3.0, 1e-14);
    EXPECT_NEAR(std::abs(cabir::synth::highPass2Response(300.0, 300.0, 3.0)), 3.0, 1e-14);
    // twelve dB per octave outside the corner, a resonance falls away on both sides
    EXPECT_NEAR(db(std::abs(cabir::synth::lowPass2Response(3000.0, 100.0, M_SQRT1_2))), -40.0 * std::log10(30.0), 0.01);
    EXPECT_NEAR(db(std::abs(cabir::synth::highPass2Response(10.0, 100.0, M_SQRT1_2))), -40.0, 0.01);
    // Far below its centre the resonance falls as f / (f0 Q): 10 / 1000 / 5 = 0.002.
    EXPECT_NEAR(std::abs(cabir::synth::resonanceResponse(10.0, 1000.0, 5.0)), 10.0 / 1000.0 / 5.0, 1e-6);
    EXPECT_NEAR(std::arg(cabir::synth::lowPass1Response(300.0, 300.0)), -M_PI / 4.0, 1e-15);
}
