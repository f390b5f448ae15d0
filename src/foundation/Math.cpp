/*
 * Builds sine, logarithms and exponentials from plain double arithmetic and bit patterns. These
 * functions first settle NaN, infinities and out-of-range input, because the casts and bit
 * operations that follow need a bounded value. sin then reduces its argument to a small r and
 * picks a polynomial by quadrant; both logarithms split off the binary exponent and share one
 * series; exp10 and darkPercentToHz go through exp2 and multiply in what their exponent lost to
 * rounding. The grouping of the sums is part of the result: regrouping them, or letting the
 * compiler reorder floating-point terms, changes the last bits.
 */
#include "foundation/Math.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace selvaneamp::math
{
namespace
{
constexpr double kTwoOverPi = 0.6366197723675814;
// pi/2 in three parts; the first has 33 significant bits so k * part stays exact.
constexpr double kPio2Part1 = 1.5707963267341256;
constexpr double kPio2Part2 = 6.077100506303966e-11;
constexpr double kPio2Part3 = 2.0222662487959506e-21;
constexpr double kSinLimit = 16777216.0; // 2^24
// Beyond this k no longer fits a 64-bit integer; the result is meaningless anyway.
constexpr double kReduceLimit = 9007199254740992.0; // 2^53

constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kInvLn10 = 0.4342944819032518;
// The high part has 21 significant bits, so its product with a binary exponent is exact; the low
// part carries the rest of log10(2).
constexpr double kLog10Of2High = 0.30102992057800293;
constexpr double kLog10Of2Low = 7.508597826552624e-8;
constexpr double kSqrtHalf = 0.7071067811865476;
// Lifts subnormals into the normal range: the smallest, 2^-1074, becomes 2^-1020, so the
// logarithms call themselves at most once.
constexpr double kTwoTo54 = 18014398509481984.0;
constexpr double kLog10OfTwoTo54 = 16.255619765854984;      // 54 * log10(2), nearest double
constexpr double kSmallestNormal = 2.2250738585072014e-308; // 2^-1022

constexpr double kLn2 = 0.6931471805599453;
constexpr double kHalfLn2 = 0.34657359027997264;
constexpr double kVeltkampSplit = 134217729.0; // 2^27 + 1
constexpr double kLog2Of10High = 3.321928083896637;
constexpr double kLog2Of10Low = 1.0990725384979695e-8;
constexpr double kExp10Overflow = 308.26;
constexpr double kExp10Underflow = -324.0;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bitsOf(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double fromBits(std::uint64_t b)
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// NaN is the one value unequal to itself; a build that assumes there are no NaNs may fold this to
// false.
bool isNaN(double x)
{
    return x != x;
}

double magnitude(double x)
{
    return fromBits(bitsOf(x) & 0x7fffffffffffffffULL);
}

// The cast drops the fraction, so 2.5 becomes 3 and -2.5 becomes -3. Callers bound x first, since
// converting a double outside the 64-bit range is undefined.
std::int64_t roundHalfAwayFromZero(double x)
{
    return static_cast<std::int64_t>(x + (x < 0.0 ? -0.5 : 0.5));
}

// Shared tail of log2 and log10: x = c * 2^e with c in [sqrt(1/2), sqrt(2)).
double splitMantissa(double x, int& exponent)
{
    const auto bits = bitsOf(x);
    // Subtracting 1022 rather than 1023 puts m in [0.5, 1). For x = 10 the field holds 1026,
    // giving e = 4 and m = 0.625; that is below sqrt(1/2), so it becomes m = 1.25, e = 3. x must
    // be positive, finite and normal, as a subnormal has no implicit leading bit.
    exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1022;
    double m = fromBits((bits & 0x800fffffffffffffULL) | 0x3fe0000000000000ULL);
    if (m < kSqrtHalf)
    {
        m = 2.0 * m;
        exponent -= 1;
    }
    return (m - 1.0) / (m + 1.0);
}

// Guards of both logarithms; true when the result is decided by them.
bool logGuard(double x, double& result)
{
    if (isNaN(x))
        result = x;
    else if (x < 0.0)
        result = kNaN;
    else if (x == 0.0)
        result = -kInf;
    else if (x == kInf)
        result = kInf;
    else
        return false;
    return true;
}

// 2^n for an integer n, built from bits.
double powerOfTwo(std::int64_t n)
{
    if (n >= 1024)
        return kInf;
    if (n >= -1022)
        return fromBits(static_cast<std::uint64_t>(n + 1023) << 52);
    if (n >= -1074)
        return fromBits(1ULL << (n + 1074));
    return 0.0;
}

// e^(d ln 2) to second order, for the residual of a split product.
double residualCorrection(double d)
{
    return 1.0 + (d * kLn2) * (1.0 + d * kHalfLn2);
}

// Splits x into halves of at most 26 bits with x = high + low, so that the product of two halves
// is exact. x * (2^27 + 1) must not overflow.
void veltkamp(double x, double& high, double& low)
{
    const double scaled = x * kVeltkampSplit;
    high = scaled - (scaled - x);
    low = x - high;
}
} // namespace

double reduceQuarterTurns(double x, int& quadrant)
{
    // Written as a negated comparison so that NaN also lands here.
    if (! (magnitude(x) < kReduceLimit))
    {
        quadrant = 0;
        return kNaN;
    }
    const auto k = roundHalfAwayFromZero(x * kTwoOverPi);
    // The mask also suits negative k: -1 & 3 is 3, the quarter turn before 0.
    quadrant = static_cast<int>(k & 3);
    const auto kd = static_cast<double>(k);
    // The largest part goes first and cancels most of x; adding the parts up beforehand would
    // round them to a single double. For x = 2, k is 1 and r is 0.4292, and sin returns
    // cosKernel(r) = 0.9093.
    return x - kd * kPio2Part1 - kd * kPio2Part2 - kd * kPio2Part3;
}

double sinKernel(double r)
{
    const double a = r * r;
    return r + r * a *
                   (-0.16666666666666666 +
                    a * (0.008333333333333333 +
                         a * (-0.0001984126984126984 +
                              a * (2.7557319223985893e-06 +
                                   a * (-2.505210838544172e-08 +
                                        a * (1.6059043836821613e-10 + a * (-7.647163731819816e-13)))))));
}

double cosKernel(double r)
{
    const double a = r * r;
    // The a^5 coefficient sits one unit in the last place above 1/10!.
    return 1.0 + a * (-0.5 + a * (0.041666666666666664 +
                                  a * (-0.001388888888888889 +
                                       a * (2.48015873015873e-05 +
                                            a * (-2.7557319223985894e-07 +
                                                 a * (2.08767569878681e-09 +
                                                      a * (-1.1470745597729725e-11 + a * 4.779477332387385e-14)))))));
}

double sin(double x)
{
    if (! (magnitude(x) < kSinLimit))
        return kNaN;
    int quadrant = 0;
    const double r = reduceQuarterTurns(x, quadrant);
    switch (quadrant)
    {
    case 0:
        return sinKernel(r);
    case 1:
        return cosKernel(r);
    case 2:
        return -sinKernel(r);
    default:
        return -cosKernel(r);
    }
}

double logKernel(double s)
{
    const double a = s * s;
    // Odd series up to s^21. It equals ln(c) for s = (c - 1) / (c + 1); splitMantissa keeps |s|
    // below 0.172, where the first term left out is below double precision.
    return 2.0 * s *
           (1.0 +
            a * (0.3333333333333333 +
                 a * (0.2 + a * (0.14285714285714285 +
                                 a * (0.1111111111111111 +
                                      a * (0.09090909090909091 +
                                           a * (0.07692307692307693 +
                                                a * (0.06666666666666667 +
                                                     a * (0.058823529411764705 +
                                                          a * (0.05263157894736842 + a * 0.047619047619047616))))))))));
}

double log2(double x)
{
    double guarded;
    if (logGuard(x, guarded))
        return guarded;
    if (x < kSmallestNormal)
        return log2(x * kTwoTo54) - 54.0;
    int e = 0;
    const double s = splitMantissa(x, e);
    return logKernel(s) * kInvLn2 + static_cast<double>(e);
}

double log10(double x)
{
    double guarded;
    if (logGuard(x, guarded))
        return guarded;
    if (x < kSmallestNormal)
        return log10(x * kTwoTo54) - kLog10OfTwoTo54;
    int e = 0;
    const double s = splitMantissa(x, e);
    const double ed = static_cast<double>(e);
    return logKernel(s) * kInvLn10 + ed * kLog10Of2Low + ed * kLog10Of2High;
}

double exp2(double x)
{
    if (isNaN(x))
        return x;
    if (x >= 1024.0)
        return kInf;
    if (x <= -1075.0)
        return 0.0;
    // The remainder is at most one half, which keeps |t| within 0.347, where the series to t^13
    // suffices. exp2(3.3) takes n = 3 and t = 0.2079 and returns 8 * 1.2311 = 9.849.
    const auto n = roundHalfAwayFromZero(x);
    const double t = (x - static_cast<double>(n)) * kLn2;
    const double series =
        1.0 +
        t * (1.0 + t * (0.5 + t * (0.16666666666666666 +
                                   t * (0.041666666666666664 +
                                        t * (0.008333333333333333 +
                                             t * (0.001388888888888889 +
                                                  t * (0.0001984126984126984 +
                                                       t * (2.48015873015873e-05 +
                                                            t * (2.7557319223985893e-06 +
                                                                 t * (2.755731922398589e-07 +
                                                                      t * (2.505210838544172e-08 +
                                                                           t * (2.08767569878681e-09 +
                                                                                t * 1.6059043836821613e-10))))))))))));
    return powerOfTwo(n) * series;
}

double exp10(double x)
{
    if (isNaN(x))
        return x;
    if (x >= kExp10Overflow)
        return kInf;
    if (x <= kExp10Underflow)
        return 0.0;
    double h, l;
    veltkamp(x, h, l);
    const double lo = l * kLog2Of10Low + l * kLog2Of10High + h * kLog2Of10Low;
    const double hi = h * kLog2Of10High;
    const double sum = lo + hi;
    // What rounding dropped from lo + hi; this order of subtraction needs |hi| >= |lo|. Near an
    // exponent of 1000, an error of 5e-14 would otherwise cost over a hundred units in the last
    // place.
    const double d = (hi - sum) + lo;
    return exp2(sum) * residualCorrection(d);
}

float darkPercentToHz(float percent)
{
    constexpr float kTopHz = 16000.0f;
    // The product is formed in float and then widened; multiplying in double could give other
    // bits. 50 percent gives a = 0.5 and 16000 * 0.2236, about 3578 Hz; 100 percent gives 800 Hz.
    const double a = static_cast<double>(percent * 0.01f);
    if (isNaN(a))
        return std::numeric_limits<float>::quiet_NaN();
    if (a == 0.0)
        return kTopHz;
    // a * log2(0.05f), formed exactly from split halves of both factors.
    const double log2Of005 = log2(static_cast<double>(0.05f));
    double ah, al, bh, bl;
    veltkamp(a, ah, al);
    veltkamp(log2Of005, bh, bl);
    const double lo = al * bl + al * bh + ah * bl;
    const double hi = ah * bh;
    const double sum = lo + hi;
    const double d = (hi - sum) + lo;
    const double g = exp2(sum) * residualCorrection(d);
    return static_cast<float>(g) * kTopHz;
}
} // namespace selvaneamp::math
