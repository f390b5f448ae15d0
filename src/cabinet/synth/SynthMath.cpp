/*
 * Builds the remaining real and complex functions on the header's sinCos and exp and on log2 and
 * exp10 from foundation/Math.h. acos goes through atan, and pow, sinh and cosh through exp, so
 * limits carry over: tan and the complex functions give NaN once the angle reaches 2^24.
 */
#include "cabinet/synth/SynthMath.h"

#include "foundation/Math.h"

#include <array>
#include <cstddef>

namespace cabir::synth::math
{
namespace
{
constexpr double kLn2 = 0.6931471805599453;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kSixthPi = 0.5235987755982989;
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kTanTwelfthPi = 0.2679491924311227; // tan(pi/12)

// (-1)^n / (2n + 1) for n = 1..15: the Taylor series of atan.
constexpr auto kAtanTerms = []
{
    std::array<double, 15> t{};
    for (int n = 1; n <= 15; ++n)
        t[static_cast<std::size_t>(n - 1)] = ((n & 1) != 0 ? -1.0 : 1.0) / (2.0 * n + 1.0);
    return t;
}();

// atan(y) for |y| <= tan(pi/12); the last term is below 1e-17 * y.
double atanKernel(double y)
{
    const double a = y * y;
    double sum = 0.0;
    // Horner's scheme from the highest power down, so the smallest terms are added first.
    for (std::size_t n = kAtanTerms.size(); n-- > 0;)
        sum = a * (kAtanTerms[n] + sum);
    return y + y * sum;
}
} // namespace

double tan(double x)
{
    double s, c;
    sinCos(x, s, c);
    return s / c;
}

double atan(double x)
{
    if (x != x)
        return x;
    const bool negative = x < 0.0;
    double a = negative ? -x : x;
    double base = 0.0;
    // Two reductions bring a into the kernel's range. For x = 2 the reciprocal gives 0.5, the pi/6
    // step gives -0.134 / 2.232 = -0.06, and undoing both gives pi/2 - (pi/6 - 0.06) = 1.107.
    const bool reciprocal = a > 1.0;
    if (reciprocal)
        a = 1.0 / a;
    if (a > kTanTwelfthPi)
    {
        // atan(a) = pi/6 + atan((a sqrt3 - 1) / (sqrt3 + a))
        a = (a * kSqrt3 - 1.0) / (kSqrt3 + a);
        base = kSixthPi;
    }
    double r = base + atanKernel(a);
    if (reciprocal)
        r = kHalfPi - r;
    return negative ? -r : r;
}

double acos(double x)
{
    if (x != x)
        return x;
    const double c = x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x);
    // Half-angle form. At c = -1 the quotient is 2 / 0 = infinity, which atan turns into pi/2, so
    // the result is pi.
    return 2.0 * atan(sqrt((1.0 - c) / (1.0 + c)));
}

double exp10(double x)
{
    return selvaneamp::math::exp10(x);
}

double log(double x)
{
    return selvaneamp::math::log2(x) * kLn2;
}

double pow(double base, double exponent)
{
    return exp(exponent * log(base));
}

double sinh(double x)
{
    const double e = exp(x);
    // For a very negative x, e is 0 and 1 / e infinite, which still gives -infinity.
    return 0.5 * (e - 1.0 / e);
}

double cosh(double x)
{
    const double e = exp(x);
    return 0.5 * (e + 1.0 / e);
}

Complex exp(const Complex& z)
{
    const double m = exp(z.real());
    double s, c;
    sinCos(z.imag(), s, c);
    return {m * c, m * s};
}

Complex cosh(const Complex& z)
{
    double s, c;
    sinCos(z.imag(), s, c);
    // cosh(a + jb) = cosh a cos b + j sinh a sin b.
    return {cosh(z.real()) * c, sinh(z.real()) * s};
}
} // namespace cabir::synth::math
