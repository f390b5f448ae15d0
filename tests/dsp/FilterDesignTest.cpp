/*
 * Checks filter designs by the response they give and by exact comparison of coefficients. Rows of
 * reference data pass through designFor into a BiquadCoeffs, whose response in dB is read at one
 * frequency; the state-variable filter is measured by sending an impulse through tick. Further
 * tests compare out-of-range requests with their in-range equivalents, and check how bad filter
 * states are cleaned and that designing and ticking allocate nothing. A SvfState is prepared, then
 * designed, then ticked: designBiquad takes no sample rate, so the state must already have been
 * given it.
 */
#include "dsp/FilterDesign.h"

#include "support/AllocationCounter.h"
#include "support/BiquadResponse.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace selvaneamp::core;

namespace
{
enum class Design
{
    peak,
    highShelf,
    lowShelf,
    firstOrder,
    highPass,
    lowPass
};

struct MatchedCase
{
    Design design;
    double hz, q, gainDb, atHz, expectedDb, toleranceDb;
};

struct SvfCase
{
    SvfType type;
    double hz, q, gainDb, atHz, magnitude;
};

#include "FilterReference.inc"

constexpr double kRate = 48000.0;

BiquadCoeffs designFor(const MatchedCase& c)
{
    // The shelf designs take this linear gain and a frequency as a fraction of half the sample
    // rate, while the peak takes dB and Hz. For 6 dB the gain is 10^0.3, about 1.995, and 12000 Hz
    // becomes 2 * 12000 / 48000 = 0.5.
    const double gain = std::pow(10.0, c.gainDb / 20.0);
    switch (c.design)
    {
    case Design::peak:
        return designMatchedPeakDb(c.hz, kRate, c.q, c.gainDb);
    case Design::highShelf:
        return designMatchedHighShelf(2.0 * c.hz / kRate, gain);
    case Design::lowShelf:
        return designMatchedLowShelf(2.0 * c.hz / kRate, gain);
    case Design::firstOrder:
        return designFirstOrder(c.hz, kRate);
    case Design::highPass:
        return designMatchedPass(PassType::highPass, c.hz, kRate, c.q);
    case Design::lowPass:
        return designMatchedPass(PassType::lowPass, c.hz, kRate, c.q);
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return {};
}

double responseDb(const BiquadCoeffs& c, double hz)
{
    const std::vector<std::array<double, 5>> section{{c.b0, c.b1, c.b2, c.a1, c.a2}};
    return selvaneamp::test::cascadeResponseDb(section, hz, kRate);
}

// Runs on the caller's state and leaves it changed, so a second call would start from the tail of
// the first.
std::vector<float> svfImpulse(SvfState& s, int length)
{
    std::vector<float> h(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n)
        h[static_cast<std::size_t>(n)] = s.tick(0, n == 0 ? 1.0f : 0.0f);
    return h;
}

std::array<double, 6> svfCoefficients(const SvfState& s)
{
    // The order matters: the unknown-type check reads entries 3 to 5 as the mix m0, m1, m2.
    return {s.a1, s.a2, s.a3, s.m0, s.m1, s.m2};
}
} // namespace

TEST(FilterDesign, MatchedDesignsFollowTheirAnalogPrototypes)
{
    for (const auto& c : kMatchedCases)
    {
        const BiquadCoeffs coeffs = designFor(c);
        EXPECT_NEAR(responseDb(coeffs, c.atHz), c.expectedDb, c.toleranceDb)
            << "design " << static_cast<int>(c.design) << " at " << c.hz << " Hz, q " << c.q << ", " << c.gainDb
            << " dB, read at " << c.atHz << " Hz";
        if (c.design == Design::firstOrder)
            EXPECT_TRUE(coeffs.b2 == 0.0 && coeffs.a2 == 0.0);
    }
}

TEST(FilterDesign, MatchedCutIsTheExactInverseOfTheBoost)
{
    for (double hz : {400.0, 8000.0})
    {
        const BiquadCoeffs boost = designMatchedPeakDb(hz, kRate, 0.7, 6.0);
        const BiquadCoeffs cut = designMatchedPeakDb(hz, kRate, 0.7, -6.0);
        // Two dB responses that sum to 0 are gains whose product is 1. The points include both
        // ends of the band, 0 Hz and 24000 Hz.
        for (double at : {0.0, 50.0, hz, 3.0 * hz, 23000.0, 24000.0})
            EXPECT_NEAR(responseDb(boost, at) + responseDb(cut, at), 0.0, 1e-9) << hz << " at " << at;
    }
}

TEST(FilterDesign, StateVariableTypesMatchTheCookbook)
{
    for (const auto& c : kSvfCases)
    {
        SvfState s;
        s.prepare(kRate, 1);
        designBiquad(s, c.type, c.hz, c.q, c.gainDb);
        const double measured = selvaneamp::test::impulseMagnitude(svfImpulse(s, 16384), c.atHz, kRate);
        // The fixed 1e-5 leaves some room where the expected magnitude is 0 or tiny; the relative
        // part takes over for larger ones, giving 2.1e-4 at a magnitude of 2.
        EXPECT_NEAR(measured, c.magnitude, 1e-5 + 1e-4 * c.magnitude)
            << "type " << static_cast<int>(c.type) << " at " << c.hz << " Hz, q " << c.q << ", " << c.gainDb
            << " dB, read at " << c.atHz << " Hz";
    }
}

TEST(FilterDesign, ClampsDesignAtTheLimits)
{
    // Each request designs exactly what its in-range equivalent designs.
    struct Case
    {
        const char* what;
        SvfType type;
        double hz, q, gainDb;
        double sameHz, sameQ, sameGainDb;
    } cases[] = {
        {"frequency 0 is 1 Hz", SvfType::lowPass, 0.0, 0.7, 0.0, 1.0, 0.7, 0.0},
        {"negative frequency is 1 Hz", SvfType::highPass, -50.0, 0.7, 0.0, 1.0, 0.7, 0.0},
        {"30 kHz is 0.49 of 48 kHz", SvfType::bell, 30000.0, 0.7, 6.0, 23520.0, 0.7, 6.0},
        {"+80 dB is +60 dB", SvfType::bell, 1000.0, 1.0, 80.0, 1000.0, 1.0, 60.0},
        {"-80 dB is -60 dB", SvfType::highShelf, 1000.0, 1.0, -80.0, 1000.0, 1.0, -60.0},
        {"Q 0 is 0.001", SvfType::bandPass, 1000.0, 0.0, 0.0, 1000.0, 0.001, 0.0},
        {"negative Q is 0.001", SvfType::bell, 1000.0, -3.0, 6.0, 1000.0, 0.001, 6.0},
        {"shelves ignore Q", SvfType::lowShelf, 1000.0, 5.0, 6.0, 1000.0, 0.3, 6.0},
    };
    for (const auto& c : cases)
    {
        SvfState a, b;
        a.prepare(kRate, 1);
        b.prepare(kRate, 1);
        designBiquad(a, c.type, c.hz, c.q, c.gainDb);
        designBiquad(b, c.type, c.sameHz, c.sameQ, c.sameGainDb);
        // Exact equality is possible because a clamped request ends up with the same inputs: 30000
        // Hz is cut to 0.49 * 48000 = 23520 Hz, the row's sameHz.
        EXPECT_EQ(svfCoefficients(a), svfCoefficients(b)) << c.what;
    }
    EXPECT_EQ(designFirstOrder(30000.0, kRate), designFirstOrder(0.495 * kRate, kRate));
    // The limit is 0.495 * 48000 = 23760 Hz. 23000 Hz lies below it and must keep its own design,
    // which would fail if the limit were set too low.
    EXPECT_NE(designFirstOrder(23000.0, kRate), designFirstOrder(0.495 * kRate, kRate));

    SvfState s;
    s.prepare(kRate, 1);
    designBiquad(s, SvfType::notch, 1000.0, 1.0, 0.0);
    const auto before = svfCoefficients(s);
    designBiquad(s, static_cast<SvfType>(9), 1000.0, 1.0, 0.0);
    const auto after = svfCoefficients(s);
    // Only the mix is compared, so the test leaves open what happens to a1, a2 and a3.
    EXPECT_EQ((std::array{before[3], before[4], before[5]}), (std::array{after[3], after[4], after[5]}))
        << "an unknown type keeps the mix";
}

TEST(FilterDesign, StateVariableStatesScrubFlushAndRest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        float s1, s2;
        bool flush; // flushDenormals, else scrub
        float expect1, expect2;
    } cases[] = {
        {"NaN clears the pair (scrub)", nan, 0.5f, false, 0.0f, 0.0f},
        {"infinity clears the pair (flush)", 0.25f, std::numeric_limits<float>::infinity(), true, 0.0f, 0.0f},
        {"scrub keeps tiny finite states", 1e-16f, 0.5f, false, 1e-16f, 0.5f},
        {"flush zeroes tiny states", 1e-16f, -1e-16f, true, 0.0f, 0.0f},
        {"flush keeps 1e-14", 1e-14f, 0.5f, true, 1e-14f, 0.5f},
    };
    for (const auto& c : cases)
    {
        SvfState s;
        s.prepare(kRate, 2);
        designBiquad(s, SvfType::lowPass, 1000.0, 0.7, 0.0);
        s.ic1eq[0] = 0.75f; // the other channel is never touched
        s.ic1eq[1] = c.s1;
        s.ic2eq[1] = c.s2;
        c.flush ? s.flushDenormals() : s.scrub();
        EXPECT_EQ(s.ic1eq[0], 0.75f) << c.what;
        EXPECT_EQ(s.ic1eq[1], c.expect1) << c.what;
        EXPECT_EQ(s.ic2eq[1], c.expect2) << c.what;
        // A NaN left in either state would feed back into later outputs, so one tick after the
        // cleaning must be finite.
        EXPECT_TRUE(std::isfinite(s.tick(1, 0.5f))) << c.what;
    }

    SvfState s;
    s.prepare(kRate, 40); // clamped to 16
    EXPECT_EQ(s.channels, 16);
    EXPECT_TRUE(s.isAtRest());
    // Channel 15 is the last of the 16. -0.0f == 0.0f is true in C++, so isAtRest has to be
    // stricter than a plain comparison with zero.
    s.ic2eq[15] = -0.0f;
    EXPECT_FALSE(s.isAtRest()) << "negative zero is not at rest";
    s.ic2eq[15] = 1e-16f;
    s.flushDenormals();
    // Since negative zero is not at rest, this also shows that the flush left positive zero.
    EXPECT_TRUE(s.isAtRest());
}

TEST(FilterDesign, DesignAndTickDoNotAllocate)
{
    SvfState s;
    s.prepare(kRate, 2);
    // Opened after prepare, so that only the design and tick calls are counted.
    selvaneamp::test::AllocationScope scope;
    float sum = 0.0f;
    for (int i = 0; i < 64; ++i)
    {
        // i % 9 goes through type values 0 to 8 while the frequency climbs from 100 to 3250 Hz; i
        // & 1 below alternates the two channels.
        designBiquad(s, static_cast<SvfType>(i % 9), 100.0 + 50.0 * i, 0.7, 3.0);
        sum += s.tick(i & 1, 0.1f);
        const BiquadCoeffs c = designMatchedPeakDb(100.0 + 50.0 * i, kRate, 0.7, 3.0);
        sum += static_cast<float>(c.b0 + designMatchedLowShelf(0.1, 2.0).b0 + designFirstOrder(500.0, kRate).b0);
    }
    s.flushDenormals();
    EXPECT_TRUE(scope.counts().none());
    EXPECT_TRUE(std::isfinite(sum));
}
