#pragma once

// Equal requests give bit-identical impulses on every machine only with IEEE arithmetic as
// written: no fast-math, no contraction into fused multiply-adds (the build also passes
// -ffp-contract=off).
#if defined(__FAST_MATH__) || defined(_M_FP_FAST)
#error "the cabinet synthesiser must be built without fast-math"
#endif
// With fused multiply-add instructions enabled, g++ 12 fuses vectorised complex products even
// under -ffp-contract=off; the baseline instruction set keeps every machine on the same bits.
#if defined(__FMA__) || defined(__FMA4__)
#error "the cabinet synthesiser must be built for the baseline instruction set (no FMA)"
#endif
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

namespace cabir::synth::math
{
// The synthesiser's transcendental functions, of our own so that an impulse has the same
// bits whatever maths library the platform brings. Complex helpers avoid the library's
// complex division and magnitude for the same reason. The ones a render calls per source
// point and bin are inline.
using Complex = std::complex<double>;

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;

namespace detail
{
inline constexpr double kTwoOverPi = 0.6366197723675814;
// pi/2 in three parts, the first two short enough that k times them stays exact for |k| < 2^20.
inline constexpr double kPio2High = 1.5707963267341256;
inline constexpr double kPio2Mid = 6.077100506303966e-11;
inline constexpr double kPio2Low = 2.0222662487959506e-21;
inline constexpr double kSinCosLimit = 16777216.0; // 2^24
inline constexpr double kLog2E = 1.4426950408889634;
// ln 2 in two parts; the first has trailing zero bits so n times it is exact.
inline constexpr double kLn2High = 6.93147180369123816490e-01;
inline constexpr double kLn2Low = 1.90821492927058770002e-10;
inline constexpr double kExpOverflow = 709.782712893384;
inline constexpr double kExpUnderflow = -745.1332191019412;
// Adding and removing 1.5 * 2^52 rounds to the nearest integer and leaves it in the low bits,
// which keeps the reductions free of branches and conversions, so loops of them vectorise.
inline constexpr double kRoundingShift = 6755399441055744.0;
inline constexpr std::uint64_t kRoundingShiftBits = 0x4338000000000000ULL;

inline double twoToThe(std::int64_t n) // -1022 <= n <= 1023
{
    return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
}

// Taylor series on |r| <= pi/4; the first omitted terms are below 1e-16 of the result.
inline double sinKernel(double r)
{
    const double a = r * r;
    return r + r * a *
                   (-1.0 / 6.0 +
                    a * (1.0 / 120.0 +
                         a * (-1.0 / 5040.0 +
                              a * (1.0 / 362880.0 + a * (-1.0 / 39916800.0 +
                                                         a * (1.0 / 6227020800.0 + a * (-1.0 / 1307674368000.0)))))));
}

inline double cosKernel(double r)
{
    const double a = r * r;
    return 1.0 +
           a * (-0.5 + a * (1.0 / 24.0 +
                            a * (-1.0 / 720.0 + a * (1.0 / 40320.0 + a * (-1.0 / 3628800.0 +
                                                                          a * (1.0 / 479001600.0 +
                                                                               a * (-1.0 / 87178291200.0 +
                                                                                    a * (1.0 / 20922789888000.0))))))));
}

// Taylor series of e^r on |r| <= ln2 / 2 to the 13th power.
inline double expKernel(double r)
{
    return 1.0 + r * (1.0 + r * (1.0 / 2.0 +
                                 r * (1.0 / 6.0 +
                                      r * (1.0 / 24.0 +
                                           r * (1.0 / 120.0 +
                                                r * (1.0 / 720.0 +
                                                     r * (1.0 / 5040.0 +
                                                          r * (1.0 / 40320.0 +
                                                               r * (1.0 / 362880.0 +
                                                                    r * (1.0 / 3628800.0 +
                                                                         r * (1.0 / 39916800.0 +
                                                                              r * (1.0 / 479001600.0 +
                                                                                   r * (1.0 / 6227020800.0)))))))))))));
}
} // namespace detail

// sin and cos for finite |x| < 2^24, without control flow.
inline void sinCosInRange(double x, double& s, double& c)
{
    const double shifted = x * detail::kTwoOverPi + detail::kRoundingShift;
    const double kd = shifted - detail::kRoundingShift;
    const std::uint64_t q = std::bit_cast<std::uint64_t>(shifted);
    const double r = x - kd * detail::kPio2High - kd * detail::kPio2Mid - kd * detail::kPio2Low;
    const std::uint64_t sr = std::bit_cast<std::uint64_t>(detail::sinKernel(r));
    const std::uint64_t cr = std::bit_cast<std::uint64_t>(detail::cosKernel(r));
    // quadrant 0: (sr, cr), 1: (cr, -sr), 2: (-sr, -cr), 3: (-cr, sr)
    const std::uint64_t swap = std::uint64_t(0) - (q & 1);
    const std::uint64_t a = sr ^ ((sr ^ cr) & swap);
    const std::uint64_t b = cr ^ ((sr ^ cr) & swap);
    s = std::bit_cast<double>(a ^ ((q & 2) << 62));
    c = std::bit_cast<double>(b ^ (((q + 1) & 2) << 62));
}

// sin and cos of x; NaN for |x| >= 2^24 and for non-finite x.
inline void sinCos(double x, double& s, double& c)
{
    if (! (x < detail::kSinCosLimit && x > -detail::kSinCosLimit))
    {
        s = c = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    sinCosInRange(x, s, c);
}

inline double sin(double x)
{
    double s, c;
    sinCos(x, s, c);
    return s;
}

inline double cos(double x)
{
    double s, c;
    sinCos(x, s, c);
    return c;
}

// e^x for -708 < x < 709, without control flow.
inline double expInRange(double x)
{
    const double shifted = x * detail::kLog2E + detail::kRoundingShift;
    const double nd = shifted - detail::kRoundingShift;
    const double r = (x - nd * detail::kLn2High) - nd * detail::kLn2Low;
    // 2^n from the integer in the low bits of the shifted sum
    const std::uint64_t scale = (std::bit_cast<std::uint64_t>(shifted) - detail::kRoundingShiftBits + 1023) << 52;
    return detail::expKernel(r) * std::bit_cast<double>(scale);
}

// e^x; +infinity above the double range, 0 below it, NaN stays NaN.
inline double exp(double x)
{
    if (! (x < detail::kExpOverflow))
        return x != x ? x : std::numeric_limits<double>::infinity();
    if (x < detail::kExpUnderflow)
        return 0.0;
    if (x > -708.0 && x < 709.0)
        return expInRange(x);
    // the edges of the range, in two factors that each stay in it
    return x > 0.0 ? expInRange(x - 100.0) * expInRange(100.0) : expInRange(x + 100.0) * expInRange(-100.0);
}

// 10^x, with the product x ln 10 carried exactly (dB conversions of any size).
double exp10(double x);

// 10^x for |x| <= 300 without control flow; the rounding of x ln 10 costs |x| units in the
// last place, which is nothing for the small arguments it serves.
inline double exp10InRange(double x)
{
    constexpr double kLn10 = 2.302585092994046;
    return expInRange(x * kLn10);
}

double tan(double x);
double atan(double x);
double acos(double x); // x clamped to [-1, 1]
double log(double x);
double pow(double base, double exponent); // base > 0
double sinh(double x);
double cosh(double x);

// e^(j*phase)
inline Complex cis(double phase)
{
    double s, c;
    sinCos(phase, s, c);
    return {c, s};
}

// The correctly rounded IEEE square root: the builtin where there is one (no errno call to the
// library), the standard function elsewhere.
inline double sqrt(double x)
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_sqrt(x);
#else
    return std::sqrt(x);
#endif
}

inline double norm(const Complex& z)
{
    return z.real() * z.real() + z.imag() * z.imag();
}

inline double abs(const Complex& z)
{
    return sqrt(norm(z));
}

inline Complex div(const Complex& a, const Complex& b)
{
    const double d = norm(b);
    return {(a.real() * b.real() + a.imag() * b.imag()) / d, (a.imag() * b.real() - a.real() * b.imag()) / d};
}

inline Complex inv(const Complex& b)
{
    const double d = norm(b);
    return {b.real() / d, -b.imag() / d};
}

Complex exp(const Complex& z);
Complex cosh(const Complex& z);
} // namespace cabir::synth::math
