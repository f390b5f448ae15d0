/*
 * Checks the math functions in three ways: exact results at special values, distance in ulps from
 * high-precision references, and pinned bit patterns. The tables name a function by text, and one
 * dispatcher turns that name into a call, so a table can mix functions. Comparisons work on the
 * bits of a double wherever the sign of zero or the last digit matters. The quarter-turn test also
 * ties sin to the reduction and the two kernels.
 */
#include "foundation/Math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace math = selvaneamp::math;

namespace
{
struct ReferencePoint
{
    double x;
    double expected;
};

struct GoldenPoint
{
    // One of the names that call() knows.
    const char* function;
    double x;
    std::uint64_t bits;
};

#include "MathReference.inc"

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// This is 2^-1074, the double whose bits are the integer 1.
constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();

std::uint64_t bitsOf(double x)
{
    // Copying the bytes is the defined way to see a double's bits; reading it through a cast
    // pointer is not.
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Distance in representable doubles (works across zero and in the subnormal range).
std::int64_t ulpDistance(double a, double b)
{
    // Doubles store a sign and a magnitude, so negating the magnitude of negative values gives
    // integers in numeric order. Both zeros map to 0, and the smallest subnormal and its negative
    // are 1 - (-1) = 2 apart.
    const auto ordered = [](double v)
    {
        const auto b = bitsOf(v);
        return (b >> 63) != 0 ? -static_cast<std::int64_t>(b & 0x7fffffffffffffffULL) : static_cast<std::int64_t>(b);
    };
    const auto d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

double call(const std::string& name, double x)
{
    if (name == "sinKernel")
        return math::sinKernel(x);
    if (name == "cosKernel")
        return math::cosKernel(x);
    if (name == "sin")
        return math::sin(x);
    if (name == "log2")
        return math::log2(x);
    if (name == "log10")
        return math::log10(x);
    if (name == "exp2")
        return math::exp2(x);
    if (name == "exp10")
        return math::exp10(x);
    // An unknown name fails the test but does not stop it; the 0.0 only gives the caller a value
    // to go on with.
    ADD_FAILURE() << name;
    return 0.0;
}

// The bound is in ulps and holds for each point. The worst distance is also recorded, which shows
// how much room is left.
template <std::size_t N> void expectWithin(const char* name, const ReferencePoint (&points)[N], std::int64_t bound)
{
    std::int64_t worst = 0;
    for (const auto& p : points)
    {
        const auto d = ulpDistance(call(name, p.x), p.expected);
        worst = std::max(worst, d);
        EXPECT_LE(d, bound) << name << "(" << std::hexfloat << p.x << ")";
    }
    ::testing::Test::RecordProperty(std::string(name) + "_worst_ulp", static_cast<int>(worst));
}
} // namespace

TEST(Math, SpecialValuesAndGuards)
{
    // Some rows sit right at an edge. The largest double is just under 2^1024, so its log2 rounds
    // to 1024. 2^-1075 is half the smallest subnormal and must give 0. sin gives NaN at 2^24 on
    // either side.
    const struct
    {
        const char* function;
        double x;
        double expected; // NaN: any NaN
    } cases[] = {
        {"sin", 16777216.0, kNaN},
        {"sin", -16777216.0, kNaN},
        {"sin", kInf, kNaN},
        {"sin", -kInf, kNaN},
        {"sin", kNaN, kNaN},
        {"sin", 0.0, 0.0},
        {"log2", 0.0, -kInf},
        {"log2", -0.0, -kInf},
        {"log2", -1.0, kNaN},
        {"log2", -kInf, kNaN},
        {"log2", kNaN, kNaN},
        {"log2", kInf, kInf},
        {"log2", 1.0, 0.0},
        {"log2", 8.0, 3.0},
        {"log2", 0.5, -1.0},
        {"log2", kSmallestSubnormal, -1074.0},
        {"log2", std::numeric_limits<double>::min(), -1022.0},
        {"log2", std::numeric_limits<double>::max(), 1024.0},
        {"log10", kInf, kInf},
        {"log10", 0.0, -kInf},
        {"log10", -1.0, kNaN},
        {"log10", kNaN, kNaN},
        {"log10", 1.0, 0.0},
        {"exp2", kNaN, kNaN},
        {"exp2", 1023.6, kInf}, // rounds to n = 1024
        {"exp2", 1024.0, kInf},
        {"exp2", kInf, kInf},
        {"exp2", -1074.0, kSmallestSubnormal},
        {"exp2", -1075.0, 0.0},
        {"exp2", -kInf, 0.0},
        {"exp2", 0.0, 1.0},
        {"exp2", 10.0, 1024.0},
        {"exp2", -1.0, 0.5},
        {"exp2", -1030.0, 0x1p-1030},
        {"exp10", kNaN, kNaN},
        {"exp10", 308.26, kInf},
        {"exp10", kInf, kInf},
        {"exp10", -324.0, 0.0},
        {"exp10", -kInf, 0.0},
        {"exp10", 0.0, 1.0},
    };
    for (const auto& c : cases)
    {
        const double got = call(c.function, c.x);
        // Only NaN differs from itself, so this picks the rows that accept any NaN. The others
        // compare bits, because == would let -0.0 pass for 0.0.
        if (c.expected != c.expected)
            EXPECT_TRUE(got != got) << c.function << "(" << c.x << ") = " << got;
        else
            EXPECT_EQ(bitsOf(got), bitsOf(c.expected)) << c.function << "(" << c.x << ") = " << got;
    }

    EXPECT_LE(ulpDistance(math::sin(1.5707963267948966), 1.0), 1);
    // 10^308 is about 2^1023.15, so n still rounds to 1023 and the result is finite, while 308.26
    // in the table is already past 2^1024.
    EXPECT_LT(math::exp10(308.0), kInf); // from 2^1023.5 on, exp2 rounds n to 1024 and overflows
    // 10^-323 is about twice the smallest subnormal, whereas 10^-324 in the table is less than
    // half of it and gives 0.
    EXPECT_GT(math::exp10(-323.0), 0.0);
    // Subnormal logarithms continue the normal range smoothly.
    EXPECT_NEAR(math::log10(1e-310), -310.0, 1e-12);
    // The argument is 1.5 * 2^-1070, a subnormal, and the added fraction is log2(1.5).
    EXPECT_NEAR(math::log2(0x1.8p-1070), -1070.0 + 0.5849625007211562, 1e-12);
}

TEST(Math, QuarterTurnReduction)
{
    // The quadrant is the nearest multiple of pi/2, taken modulo 4. 0.7 is 0.446 quarter turns and
    // gives 0, 0.8 is 0.509 and gives 1, and -0.8 rounds to -1, which wraps to 3.
    const struct
    {
        double x;
        int quadrant;
    } cases[] = {{0.0, 0},     {0.7, 0},  {0.8, 1},  {1.5707963267948966, 1},
                 {3.14159, 2}, {4.8, 3},  {6.3, 0},  {-0.8, 3},
                 {-1.6, 3},    {-3.2, 2}, {-4.8, 1}, {-7.0, 0}};
    for (const auto& c : cases)
    {
        // Starts outside 0 to 3, so a call that leaves it unset fails.
        int quadrant = -1;
        const double r = math::reduceQuarterTurns(c.x, quadrant);
        EXPECT_EQ(quadrant, c.quadrant) << c.x;
        // Rounding to the nearest quarter turn leaves at most pi/4 on either side.
        EXPECT_LE(std::abs(r), 0.7853981633974484) << c.x;
        // A cosine built from the kernels by quadrant matches sin(x + pi/2) shifted by one quadrant.
        const double cosine = quadrant == 0   ? math::cosKernel(r)
                              : quadrant == 1 ? -math::sinKernel(r)
                              : quadrant == 2 ? -math::cosKernel(r)
                                              : math::sinKernel(r);
        // Adding quarter turns to r walks through sin, cos, -sin, -cos. For 3.14159 the quadrant
        // is 2 and r about -2.65e-6, so the sine is -sinKernel(r), about +2.65e-6.
        const double sine = quadrant == 0   ? math::sinKernel(r)
                            : quadrant == 1 ? math::cosKernel(r)
                            : quadrant == 2 ? -math::sinKernel(r)
                                            : -math::cosKernel(r);
        EXPECT_NEAR(sine * sine + cosine * cosine, 1.0, 4e-16) << c.x;
        // Equal bits, not just close values: sin must give exactly what this reduction and these
        // kernels give.
        EXPECT_EQ(bitsOf(sine), bitsOf(math::sin(c.x))) << c.x;
    }
}

TEST(Math, AgreesWithHighPrecisionReference)
{
    // The last argument is the allowed distance in ulps: 2 for the logarithms, 1 for the rest.
    expectWithin("sinKernel", kSinKernelReference, 1);
    expectWithin("cosKernel", kCosKernelReference, 1);
    expectWithin("sin", kSinReference, 1);
    expectWithin("log2", kLog2Reference, 2);
    expectWithin("log10", kLog10Reference, 2);
    expectWithin("exp2", kExp2Reference, 1);
    expectWithin("exp10", kExp10Reference, 1);

    for (const auto& p : kDarkReference)
    {
        const float got = math::darkPercentToHz(static_cast<float>(p.x));
        const float expected = static_cast<float>(p.expected);
        EXPECT_LE(std::abs(got - expected), std::abs(expected) * 1.2e-7f) << p.x; // one float ulp
    }
}

// Stricter than the ulp bounds: a change in the last bit fails here even if the result is still
// accurate enough.
TEST(Math, PinnedBitPatterns)
{
    for (const auto& g : kGolden)
        EXPECT_EQ(bitsOf(call(g.function, g.x)), g.bits) << g.function << "(" << std::hexfloat << g.x << ")";

    // The function returns a float, so its bits are copied into 32 bits here instead of going
    // through bitsOf.
    std::uint32_t darkBits;
    const float dark = math::darkPercentToHz(50.0f);
    std::memcpy(&darkBits, &dark, sizeof darkBits);
    EXPECT_EQ(darkBits, kDarkGolden50);
    EXPECT_EQ(math::darkPercentToHz(0.0f), 16000.0f);
    // Half way is the geometric mean of the two ends, sqrt(16000 * 800) = 3577.7, so equal steps
    // in percent are equal frequency ratios.
    EXPECT_NEAR(math::darkPercentToHz(50.0f), 3577.7f, 0.1f);
    EXPECT_NEAR(math::darkPercentToHz(100.0f), 800.0f, 800.0f * 1.2e-7f);
    // NaN must come through as NaN and not turn into one of the end frequencies.
    EXPECT_TRUE(std::isnan(math::darkPercentToHz(std::numeric_limits<float>::quiet_NaN())));
}
