#include "dsp/PreampEq.h"

#include "support/AllocationCounter.h"
#include "support/BiquadResponse.h"
#include "support/Signals.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using selvaneamp::core::BiquadCoeffs;
using selvaneamp::core::PreampEq;
using selvaneamp::core::PreampEqSettings;

namespace
{
constexpr double kRate = 48000.0;

double responseDb(const PreampEq& eq, double hz)
{
    std::vector<std::array<double, 5>> active;
    for (int k = 0; k < PreampEq::kSections; ++k)
        if (eq.isActive(k))
        {
            const auto& c = eq.sectionCoefficients(k);
            active.push_back({c.b0, c.b1, c.b2, c.a1, c.a2});
        }
    return selvaneamp::test::cascadeResponseDb(active, hz, kRate);
}

PreampEq designed(const PreampEqSettings& s)
{
    PreampEq eq;
    eq.prepare(kRate, 2);
    eq.setSettings(s);
    return eq;
}

bool isIdentity(const BiquadCoeffs& c)
{
    return c == BiquadCoeffs{};
}
} // namespace

TEST(PreampEq, SlopeTableGivesTheActiveSectionsAndButterworthResponses)
{
    // Analog Butterworth of order slope / 6: -10 log10(1 + (fc / f)^(2n)) for the high-pass at
    // 80 Hz, (f / fc) for the low-pass at 5 kHz (numpy).
    const struct
    {
        int slope, sections;
        std::array<double, 4> highPassDb; // at 20, 40, 80, 160 Hz
        double lowPassDbAtHalf;           // at 2500 Hz
    } cases[] = {
        {6, 1, {-12.30449, -6.98970, -3.01030, -0.96910}, -0.96910},
        {12, 1, {-24.09933, -12.30449, -3.01030, -0.26329}, -0.26329},
        {18, 2, {-36.12466, -18.12913, -3.01030, -0.06733}, -0.06733},
        {24, 2, {-48.16487, -24.09933, -3.01030, -0.01693}, -0.01693},
        {48, 4, {-96.32960, -48.16487, -3.01030, -0.00007}, -0.00007},
        {36, 1, {-24.09933, -12.30449, -3.01030, -0.26329}, -0.26329}, // any other slope is 12
    };
    for (const auto& c : cases)
    {
        PreampEqSettings hp;
        hp.hpfOn = true;
        hp.hpfSlope = c.slope;
        const PreampEq high = designed(hp);
        for (int k = 0; k < PreampEq::kSections; ++k)
            EXPECT_EQ(high.isActive(k), k < c.sections) << "slope " << c.slope << " section " << k;
        for (int k = c.sections; k < PreampEq::kCascadeSections; ++k)
            EXPECT_TRUE(isIdentity(high.sectionCoefficients(k)));
        const double hz[] = {20.0, 40.0, 80.0, 160.0};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(responseDb(high, hz[i]), c.highPassDb[static_cast<std::size_t>(i)], i == 2 ? 1e-4 : 0.01)
                << "slope " << c.slope << " at " << hz[i];

        PreampEqSettings lp;
        lp.lpfOn = true;
        lp.lpfHz = 5000.0;
        lp.lpfSlope = c.slope;
        const PreampEq low = designed(lp);
        for (int k = 0; k < PreampEq::kSections; ++k)
            EXPECT_EQ(low.isActive(k), k >= 4 && k < 4 + c.sections) << "slope " << c.slope << " section " << k;
        EXPECT_NEAR(responseDb(low, 5000.0), -3.01030, 1e-4) << c.slope;
        EXPECT_NEAR(responseDb(low, 2500.0), c.lowPassDbAtHalf, 0.03) << c.slope;
    }

    // From 48 to 6 dB per octave: only section 0 stays, the rest become identity.
    PreampEqSettings s;
    s.hpfOn = true;
    s.hpfSlope = 48;
    PreampEq eq = designed(s);
    s.hpfSlope = 6;
    eq.setSettings(s);
    EXPECT_TRUE(eq.isActive(0));
    for (int k = 1; k < 4; ++k)
    {
        EXPECT_FALSE(eq.isActive(k));
        EXPECT_TRUE(isIdentity(eq.sectionCoefficients(k)));
    }
    // A cascade switched off is inactive whatever its slope.
    s.hpfOn = false;
    eq.setSettings(s);
    for (int k = 0; k < PreampEq::kSections; ++k)
        EXPECT_FALSE(eq.isActive(k));
}

TEST(PreampEq, ShelvesAndBellsFollowTheirAnalogPrototypes)
{
    // numpy: shelf |H|^2 = G (1 + G W^4) / (G + W^4) (low shelf: G times the high shelf for 1/G);
    // bell |H|^2 = ((1 - W^2)^2 + (G W / Q)^2) / ((1 - W^2)^2 + (W / Q)^2); W = f / fc.
    PreampEqSettings lowShelf;
    lowShelf.lowShelfDb = 6.0;
    lowShelf.lowShelfHz = 100.0;
    PreampEqSettings bell;
    bell.bell1Db = 6.0;
    bell.bell1Hz = 400.0;
    bell.bell1Q = 0.7;
    PreampEqSettings cut = bell;
    cut.bell1Db = -6.0;
    PreampEqSettings bell3;
    bell3.bell3On = true;
    bell3.bell3Db = 6.0;
    bell3.bell3Hz = 400.0;
    bell3.bell3Q = 0.7;
    PreampEqSettings highShelf;
    highShelf.highShelfDb = -6.0;
    highShelf.highShelfHz = 3000.0;
    const struct
    {
        const char* name;
        PreampEqSettings settings;
        int section;
        std::vector<std::array<double, 2>> points; // Hz, dB
        double tolerance;
    } cases[] = {
        {"low shelf", lowShelf, 8, {{1, 6.0}, {50, 5.62357}, {100, 3.0}, {200, 0.37643}, {1000, 0.00065}}, 0.002},
        {"bell", bell, 9, {{1, 0.00017}, {200, 3.83433}, {400, 6.0}, {1000, 2.88497}, {10000, 0.04207}}, 0.002},
        {"cut", cut, 9, {{1, -0.00017}, {200, -3.83433}, {400, -6.0}, {1000, -2.88497}, {10000, -0.04207}}, 0.002},
        {"bell 3", bell3, 11, {{200, 3.83433}, {400, 6.0}, {1000, 2.88497}}, 0.002},
        {"high shelf", highShelf, 12, {{100, -0.00001}, {3000, -3.0}, {10000, -5.94797}, {23000, -5.99812}}, 0.002},
    };
    for (const auto& c : cases)
    {
        const PreampEq eq = designed(c.settings);
        for (int k = 0; k < PreampEq::kSections; ++k)
            EXPECT_EQ(eq.isActive(k), k == c.section) << c.name << " section " << k;
        for (const auto& [hz, db] : c.points)
            EXPECT_NEAR(responseDb(eq, hz), db, c.tolerance) << c.name << " at " << hz;
    }
    // Exactly the gain at the centre and 0 dB at DC.
    EXPECT_NEAR(responseDb(designed(bell), 400.0), 6.0, 1e-9);
    EXPECT_NEAR(responseDb(designed(bell), 0.0), 0.0, 1e-9);
}

TEST(PreampEq, InactiveSectionsAndFrequencyLimits)
{
    PreampEqSettings s;
    s.bell1Q = 5.0; // a bell at 0 dB is inactive whatever its Q
    s.bell3Db = 6.0;
    s.bell3On = false;
    const PreampEq off = designed(s);
    for (int k = 0; k < PreampEq::kSections; ++k)
        EXPECT_FALSE(off.isActive(k));

    // 30000 Hz at 48 kHz is designed at 0.49 fs = 23520 Hz; 5 Hz at 10 Hz.
    PreampEqSettings high;
    high.bell2Db = 6.0;
    high.bell2Hz = 30000.0;
    EXPECT_NEAR(responseDb(designed(high), 23520.0), 6.0, 1e-9);
    PreampEqSettings low;
    low.bell1Db = 6.0;
    low.bell1Hz = 5.0;
    EXPECT_NEAR(responseDb(designed(low), 10.0), 6.0, 1e-9);

    // A gain so close to 0 dB that the shelf kernel would divide by zero still designs.
    PreampEqSettings tiny;
    tiny.lowShelfDb = 1e-9;
    tiny.highShelfDb = -1e-9;
    const PreampEq nearUnity = designed(tiny);
    EXPECT_TRUE(nearUnity.isActive(8));
    EXPECT_TRUE(nearUnity.isActive(12));
    for (double hz : {20.0, 1000.0, 20000.0})
        EXPECT_NEAR(responseDb(nearUnity, hz), 0.0, 1e-3);
}

TEST(PreampEq, DefaultsPassTheSignalBitIdentical)
{
    PreampEq eq;
    eq.prepare(kRate, 2);
    eq.setSettings(PreampEqSettings{});
    const auto source = selvaneamp::test::noise(4096, 41);
    auto l = source, r = source;
    float* ch[2] = {l.data(), r.data()};
    eq.process(ch, 2, 4096);
    EXPECT_EQ(0, std::memcmp(l.data(), source.data(), source.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(r.data(), source.data(), source.size() * sizeof(float)));
}

TEST(PreampEq, RedesignsOnlyOnRealChangesAndNaNKeepsTheSection)
{
    PreampEq eq;
    eq.prepare(kRate, 2);
    PreampEqSettings s;
    s.bell1Db = 3.0;
    eq.setSettings(s);
    const auto runs = eq.designRuns();
    eq.setSettings(s);
    eq.setSettings(s);
    EXPECT_EQ(eq.designRuns(), runs);
    s.lpfSlope = 24; // the low-pass is off, but it is still a field that changed
    eq.setSettings(s);
    EXPECT_EQ(eq.designRuns(), runs + 1);

    // NaN: a redesign on every call, and the section keeps its coefficients and activity.
    const BiquadCoeffs before = eq.sectionCoefficients(9);
    PreampEqSettings bad = s;
    bad.bell1Q = std::nan("");
    bad.bell2Db = 4.0;
    eq.setSettings(bad);
    eq.setSettings(bad);
    EXPECT_EQ(eq.designRuns(), runs + 3);
    EXPECT_TRUE(eq.isActive(9));
    EXPECT_EQ(eq.sectionCoefficients(9), before);
    EXPECT_TRUE(eq.isActive(10)); // the other sections still follow
    bad.lowShelfDb = std::nan("");
    bad.hpfOn = true;
    bad.hpfHz = std::nan("");
    bad.highShelfHz = std::numeric_limits<double>::infinity();
    bad.highShelfDb = 2.0;
    eq.setSettings(bad);
    EXPECT_FALSE(eq.isActive(8));
    EXPECT_FALSE(eq.isActive(0));
    EXPECT_FALSE(eq.isActive(12));
    for (int k = 0; k < PreampEq::kSections; ++k)
    {
        const auto& c = eq.sectionCoefficients(k);
        for (double v : {c.b0, c.b1, c.b2, c.a1, c.a2})
            ASSERT_TRUE(std::isfinite(v)) << k;
    }
    // Back to a number: the section is designed from the current fields.
    bad.bell1Q = 2.0;
    eq.setSettings(bad);
    EXPECT_NE(eq.sectionCoefficients(9), before);
}

TEST(PreampEq, NonFiniteStatesClearSilenceFlushesAndNothingAllocates)
{
    PreampEqSettings s;
    s.hpfOn = true;
    s.hpfSlope = 48;
    s.lpfOn = true;
    s.lpfSlope = 48;
    s.lowShelfDb = 4.0;
    s.bell1Db = -3.0;
    s.bell2Db = 5.0;
    s.bell3On = true;
    s.bell3Db = 2.0;
    s.highShelfDb = -2.0;
    PreampEq eq;
    eq.prepare(kRate, 2);
    eq.setSettings(s);

    // A loud second, then zeros: states are flushed, so the output becomes exact zeros.
    auto loud = selvaneamp::test::noise(48000, 42), loudR = loud;
    loud[100] = std::numeric_limits<float>::infinity(); // clears the states of its block only
    for (int i = 0; i < 48000; i += 480)
    {
        float* ch[2] = {loud.data() + i, loudR.data() + i};
        eq.process(ch, 2, 480);
    }
    for (std::size_t i = 480; i < loud.size(); ++i)
        ASSERT_TRUE(std::isfinite(loud[i])) << i;
    std::vector<float> zeros(96000, 0.0f), zerosR = zeros;
    for (int i = 0; i < 96000; i += 480)
    {
        float* ch[2] = {zeros.data() + i, zerosR.data() + i};
        eq.process(ch, 2, 480);
    }
    for (std::size_t i = 90000; i < zeros.size(); ++i)
        ASSERT_EQ(zeros[i], 0.0f) << i;

    // One prepared channel: the second is left alone.
    PreampEq mono;
    mono.prepare(kRate, 1);
    mono.setSettings(s);
    const auto source = selvaneamp::test::noise(512, 43);
    auto a = source, b = source;
    float* ch[2] = {a.data(), b.data()};
    {
        selvaneamp::test::AllocationScope scope;
        mono.process(ch, 2, 512);
        EXPECT_EQ(b, source);
        eq.process(ch, 2, 512);
        eq.process(ch, 1, 512);
        eq.setSettings(PreampEqSettings{});
        EXPECT_TRUE(scope.counts().none());
    }
    EXPECT_NE(a, source);

    // The stereo path filters each channel exactly as the mono one does.
    PreampEq stereo, single;
    stereo.prepare(kRate, 2);
    stereo.setSettings(s);
    single.prepare(kRate, 1);
    single.setSettings(s);
    auto left = selvaneamp::test::noise(2048, 44), right = selvaneamp::test::noise(2048, 45), alone = left;
    float* pair[2] = {left.data(), right.data()};
    float* one[1] = {alone.data()};
    const auto rightSource = right;
    stereo.process(pair, 2, 2048);
    single.process(one, 1, 2048);
    EXPECT_EQ(left, alone);
    EXPECT_NE(right, rightSource);
}
