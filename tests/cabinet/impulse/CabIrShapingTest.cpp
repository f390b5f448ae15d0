/*
 * Checks the steps that turn a file into the running impulse: trim and fade, Butterworth filters,
 * inversion, level match, resampling and stripping of silence. Static CabIr functions are run on
 * plain vectors and measured against formulas evaluated here in double precision, so these helpers
 * must stay independent of the code under test. Other tests drive whole slots, where setShaping
 * returns before the work is done and a wait for the install has to come before the comparison.
 */
#include "cabinet/impulse/CabIr.h"
#include "support/CabIrFixture.h"
#include "support/Signals.h"

#include <complex>
#include <gtest/gtest.h>
#include <numbers>

using selvaneamp::core::CabIr;
using selvaneamp::core::CabShaping;
using selvaneamp::test::decayingNoise;
using selvaneamp::test::loadImpulse;
using selvaneamp::test::noise;

namespace
{
// A filter fed with this pulse yields its own impulse response, which responseDb can then measure.
// length must be at least 1, since the first sample is written unconditionally.
std::vector<float> unitPulse(std::size_t length)
{
    std::vector<float> v(length, 0.0f);
    v[0] = 1.0f;
    return v;
}

// Magnitude in dB of the filtered pulse by direct evaluation of its transform at hz.
double responseDb(const std::vector<float>& h, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    const double w = -2.0 * std::numbers::pi * hz / rate;
    for (std::size_t i = 0; i < h.size(); ++i)
        sum += static_cast<double>(h[i]) * std::polar(1.0, w * static_cast<double>(i));
    // A magnitude of 0.5 gives -6.02 dB; a sum of exactly zero gives minus infinity.
    return 20.0 * std::log10(std::abs(sum));
}

// The analog Butterworth magnitude of the given order.
double butterworthDb(bool highPass, double hz, double corner, int order)
{
    // The ratio exceeds 1 on the side the filter cuts, so one formula serves both directions. At
    // the corner it is 1 and the result is -3.01 dB for every order; one octave into the cut,
    // order 2 gives -10 * log10(1 + 16) = -12.3 dB.
    const double ratio = highPass ? corner / hz : hz / corner;
    return -10.0 * std::log10(1.0 + std::pow(ratio, 2.0 * order));
}
// The weighted mean power of the level match, by a direct transform in double precision.
double weightedPower(const std::vector<float>& x, double rate, bool bass)
{
    // At most one second of samples is used.
    const auto count = std::min(x.size(), static_cast<std::size_t>(std::round(rate)));
    // The smallest power of two, from 256 up, that holds twice the samples: 200 samples give 512
    // and 3000 give 8192. The samples beyond count are taken as zeros.
    std::size_t n = 256;
    while (n < 2 * count)
        n *= 2;
    double weighted = 0.0, weights = 0.0;
    // Bin 0 is left out of both sums, as the bass weight divides by f. The bin at half the rate
    // counts for guitar but not for bass.
    const std::size_t last = bass ? n / 2 - 1 : n / 2;
    for (std::size_t k = 1; k <= last; ++k)
    {
        std::complex<double> bin = 0.0;
        const double w = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        for (std::size_t i = 0; i < count; ++i)
            bin += static_cast<double>(x[i]) * std::polar(1.0, w * static_cast<double>(i));
        const double f = static_cast<double>(k) * rate / static_cast<double>(n);
        // The bass weight favours the band from 40 to 120 Hz and is about 0.49 at either edge. The
        // guitar weight falls steadily with frequency: 1/2 at 2000 Hz, 1/5 at 4000 Hz.
        const double weight = bass ? 1.0 / ((1.0 + std::pow(40.0 / f, 4.0)) * (1.0 + std::pow(f / 120.0, 4.0)))
                                   : 1.0 / (1.0 + (f / 2000.0) * (f / 2000.0));
        weighted += weight * std::norm(bin);
        weights += weight;
    }
    // Dividing by the sum of the weights makes a single pulse of height 1 come out as 1 under
    // either weighting, because its power is 1 in every bin.
    return weighted / weights;
}

std::vector<float> concat(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

TEST(CabIrShaping, TrimKeepsTheFractionAndFadesTheLastFourMilliseconds)
{
    struct Case
    {
        std::size_t length;
        float trim;
        double rate;
        // The length after trimming. The fade below is counted inside it, as its last samples.
        std::size_t kept;
        std::size_t fade;
    };
    // The fade is the smaller of 4 ms and a quarter of the kept length: min(192, 501 / 4) = 125 in
    // the last case, and min(192, 64 / 4) = 16 for 64 kept samples.
    const Case cases[] = {
        {48000, 0.5f, 48000.0, 24000, 192}, // 4 ms at 48 kHz
        {48000, 0.25f, 8000.0, 12000, 32},
        {1000, 0.001f, 48000.0, 64, 16}, // never below 64 samples; the fade is at most a quarter
        {1000, 0.0f, 48000.0, 64, 16},   // below the range counts as its end
        {64, 0.1f, 48000.0, 64, 0},      // 64 samples or fewer are kept whole, unfaded
        {50, 0.5f, 48000.0, 50, 0},
        {1000, 1.0f, 48000.0, 1000, 0},
        {1001, 0.5f, 48000.0, 501, 125}, // 500.5 rounds up
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.length << " samples, trim " << c.trim << " at " << c.rate);
        // With an input of all ones, the output is the fade gain itself.
        std::vector<float> x(c.length, 1.0f);
        CabShaping shaping;
        shaping.trimOn = true;
        shaping.trim = c.trim;
        CabIr::shape(x, c.rate, shaping);
        ASSERT_EQ(x.size(), c.kept);
        for (std::size_t i = 0; i < c.kept - c.fade; ++i)
            ASSERT_EQ(x[i], 1.0f) << i;
        // The phase starts at i + 1, so the first faded sample already lies below 1 (0.990 for a
        // fade of 16) and the last one reaches 0 exactly.
        for (std::size_t i = 0; i < c.fade; ++i)
            ASSERT_NEAR(
                x[c.kept - c.fade + i],
                0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(i + 1) / static_cast<double>(c.fade)), 1e-6)
                << i;
        if (c.fade > 0)
            EXPECT_EQ(x.back(), 0.0f);
    }

    std::vector<float> untouched(1000, 1.0f);
    CabShaping off;
    off.trim = 0.1f; // the switch is off
    CabIr::shape(untouched, 48000.0, off);
    EXPECT_EQ(untouched, std::vector<float>(1000, 1.0f));
}

TEST(CabIrShaping, SlopesFollowTheButterworthMagnitude)
{
    constexpr double kRate = 48000.0;
    struct Case
    {
        bool highPass;
        double corner;
        // In dB per octave, 6 for each order, so 48 is order 8. Values that are not offered, 7 and
        // 0 in the table, act like 12, which is order 2.
        int slope;
        int order;
    };
    const Case cases[] = {
        {true, 200.0, 6, 1},    {true, 200.0, 12, 2},   {true, 200.0, 18, 3},   {true, 200.0, 24, 4},
        {true, 200.0, 48, 8},   {true, 200.0, 7, 2},    {false, 2000.0, 6, 1},  {false, 2000.0, 12, 2},
        {false, 2000.0, 18, 3}, {false, 2000.0, 24, 4}, {false, 2000.0, 48, 8}, {false, 2000.0, 0, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.highPass ? "high-pass " : "low-pass ") << c.slope);
        // One second at kRate, enough for the response to die away; a tail cut off early would
        // distort the measured levels.
        auto h = unitPulse(48000);
        CabIr::filterCascade(h, kRate, c.highPass, c.corner, c.slope);
        // -10 * log10(2), the same for every order. The corner is held to 0.002 dB, the points
        // around it to 0.3 dB.
        EXPECT_NEAR(responseDb(h, c.corner, kRate), -3.0103, 0.002);
        for (const double ratio : {0.25, 0.5, 0.8, 1.25, 2.0, 4.0})
        {
            const double hz = c.corner * ratio;
            const double expected = butterworthDb(c.highPass, hz, c.corner, c.order);
            // Deep attenuation is skipped: order 8 two octaves into the cut would be at -96 dB,
            // where rounding in the float samples could outweigh the response.
            if (expected > -80.0)
                EXPECT_NEAR(responseDb(h, hz, kRate), expected, 0.3) << hz << " Hz";
        }
    }
}

TEST(CabIrShaping, CornersAreClampedToTenHertzAndNearlyHalfTheRate)
{
    struct Case
    {
        bool highPass;
        double rate;
        double asked;
        double used;
    };
    // The upper limit is 0.49 of the rate: 23520 Hz at 48000 and 21609 Hz at 44100. Both limits
    // hold for both filter types, so a low-pass asked for 1 Hz runs at 10 Hz.
    const Case cases[] = {
        {true, 48000.0, 5.0, 10.0},     {true, 48000.0, -100.0, 10.0},     {false, 48000.0, 30000.0, 23520.0},
        {false, 44100.0, 1e9, 21609.0}, {true, 48000.0, 24000.0, 23520.0}, {false, 48000.0, 1.0, 10.0},
    };
    for (const auto& c : cases)
        for (const int slope : {6, 12, 48})
        {
            auto asked = unitPulse(4096), used = unitPulse(4096);
            CabIr::filterCascade(asked, c.rate, c.highPass, c.asked, slope);
            CabIr::filterCascade(used, c.rate, c.highPass, c.used, slope);
            // Exact equality, since a clamped corner must lead to the very same arithmetic as the
            // limit given directly.
            EXPECT_EQ(asked, used) << c.asked << " Hz, slope " << slope;
        }
}

TEST(CabIrShaping, InvertFlipsEverySample)
{
    auto x = noise(500, 3, 0.8f);
    const auto original = x;
    CabShaping shaping;
    shaping.invert = true;
    CabIr::shape(x, 48000.0, shaping);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(x[i], -original[i]);
}

TEST(CabIrShaping, LevelMatchBringsTheWeightedPowerToOneWithinThirtyDecibels)
{
    constexpr double kRate = 48000.0;
    // 30 dB as an amplitude factor, about 31.6.
    const double kLimit = std::pow(10.0, 30.0 / 20.0);
    struct Case
    {
        const char* name;
        std::vector<float> x;
        double rate;
        double gain; // 0: the gain that brings the weighted power to 1
    };
    // Below the power floor and for an empty input the gain is 1: near-silence is left alone
    // instead of being raised by the full 30 dB.
    const Case cases[] = {
        {"noise", noise(200, 1, 0.05f), kRate, 0.0},
        {"decaying noise at 8 kHz", decayingNoise(3000, 2, 0.3f, 8.0f), 8000.0, 0.0},
        {"quiet: raised by 30 dB only", noise(200, 3, 1e-3f), kRate, kLimit},
        {"loud: lowered by 30 dB only", noise(200, 4, 100.0f), kRate, 1.0 / kLimit},
        {"below the power floor", noise(200, 5, 1e-5f), kRate, 1.0},
        {"empty", {}, kRate, 1.0},
    };
    for (const bool bass : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (bass ? ", bass" : ", guitar"));
            const double g = CabIr::levelGain(c.x, c.rate, bass);
            // The gain scales samples, so power grows with its square: a weighted power of 0.25
            // calls for a gain of 2.
            if (c.gain != 0.0)
                EXPECT_NEAR(g, c.gain, 1e-6 * c.gain);
            else
                EXPECT_NEAR(g * g * weightedPower(c.x, c.rate, bass), 1.0, 1e-4);
        }

    // Only the first second counts.
    const auto first = decayingNoise(8000, 6, 0.2f, 8.0f);
    const auto longer = concat({first, std::vector<float>(8000, 10.0f)});
    EXPECT_EQ(CabIr::levelGain(longer, 8000.0, false), CabIr::levelGain(first, 8000.0, false));

    // The running impulse of a loaded file has a weighted power of 1.
    CabIr cab;
    ASSERT_TRUE(cab.prepare(kRate, 512, 2));
    ASSERT_TRUE(loadImpulse(cab, decayingNoise(2400, 7, 0.02f, 8.0f), 48000));
    EXPECT_NEAR(weightedPower(cab.runningImpulse(), kRate, false), 1.0, 1e-3);
}

TEST(CabIrShaping, ResamplingPadsAWholePeriodAndKeepsTheImpulseInTime)
{
    struct Case
    {
        double from, to;
        long long pad;
    };
    // The pad counts input samples and covers whole periods of the reduced rate ratio. 44100:48000
    // is 147:160, so 147 input samples last exactly as long as 160 output samples; 768000:8000 is
    // 96:1 and gives 96. The short period of 8000:48000, 1:6, is extended to 64. The 65537 Hz,
    // 44100.5 Hz and 2e7 Hz cases also get 64.
    const Case cases[] = {
        {44100.0, 48000.0, 147}, {22050.0, 48000.0, 147}, {48000.0, 44100.0, 160},
        {96000.0, 44100.0, 320}, {8000.0, 48000.0, 64},   {65537.0, 48000.0, 64},
        {44100.5, 48000.0, 64},  {44100.0, 2e7, 64},      {768000.0, 8000.0, 96},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CabIr::leadPad(c.from, c.to), c.pad) << c.from << " to " << c.to;

    // A 1 kHz sine at 44.1 kHz comes out at 48 kHz on the resampler's grid from time 0 (output k
    // at input position (k + 0.5) * 44100/48000 - 0.5; cut point 160), scaled by 44100/48000. One
    // sample of offset would be an error of 0.12.
    const auto in = selvaneamp::test::sine(1000.0, 44100.0, 44100);
    const auto out = CabIr::resampleToRate(in, 44100.0, 48000.0);
    ASSERT_EQ(out.size(), 48000u);
    double worst = 0.0;
    // 500 samples at each end are left out, where the resampler reaches past the start or end of
    // the sine.
    for (std::size_t k = 500; k < 47500; ++k)
    {
        const double position = (static_cast<double>(k) + 0.5) * 44100.0 / 48000.0 - 0.5;
        const double expected = 44100.0 / 48000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * position / 44100.0);
        worst = std::max(worst, std::abs(out[k] - expected));
    }
    EXPECT_LT(worst, 1e-3);
}

TEST(CabIrShaping, ShapingChangesReuseTheResampledImpulse)
{
    CabIr cab;
    ASSERT_TRUE(cab.prepare(48000.0, 512, 2));
    ASSERT_TRUE(loadImpulse(cab, decayingNoise(4410, 8, 0.3f, 8.0f), 44100));
    EXPECT_EQ(cab.resampleRuns(), 1u);
    const auto plain = cab.runningImpulse();

    CabShaping shaping;
    shaping.hpfOn = true;
    // Three changes without a wait between them: the slot only has to end on the last one, 200 Hz.
    for (const float hz : {80.0f, 120.0f, 200.0f})
    {
        shaping.hpfHz = hz;
        cab.setShaping(shaping);
    }
    ASSERT_TRUE(cab.waitUntilInstalled(selvaneamp::test::kInstallTimeoutSeconds));
    EXPECT_EQ(cab.resampleRuns(), 1u);
    EXPECT_NE(cab.runningImpulse(), plain);
    cab.setBassWeighting(true);
    ASSERT_TRUE(cab.waitUntilInstalled(selvaneamp::test::kInstallTimeoutSeconds));
    // Filters and weighting are applied after the conversion, so neither change adds a run.
    EXPECT_EQ(cab.resampleRuns(), 1u);

    ASSERT_TRUE(loadImpulse(cab, decayingNoise(4410, 9, 0.3f, 8.0f), 44100));
    EXPECT_EQ(cab.resampleRuns(), 2u);
    ASSERT_TRUE(loadImpulse(cab, decayingNoise(4800, 9, 0.3f, 8.0f), 48000)); // at the run rate: nothing to resample
    EXPECT_EQ(cab.resampleRuns(), 2u);
    ASSERT_TRUE(cab.prepare(96000.0, 512, 2)); // a new run rate resamples again
    ASSERT_TRUE(loadImpulse(cab, decayingNoise(4410, 9, 0.3f, 8.0f), 44100));
    // The count carries on across prepare: 2 before it, 3 now.
    EXPECT_EQ(cab.resampleRuns(), 3u);
}

TEST(CabIrShaping, SilenceAroundTheImpulseIsStripped)
{
    CabIr cab;
    ASSERT_TRUE(cab.prepare(48000.0, 512, 2));
    // With the padding below, the inputs have 2500 and 2320 samples; doubled and rounded up to a
    // power of two, both give 8192.
    const auto h = decayingNoise(2000, 10, 0.5f, 8.0f);
    // The same transform length for both, so only the pre-delay differs.
    ASSERT_TRUE(loadImpulse(cab, concat({std::vector<float>(500, 0.0f), h}), 48000));
    const auto late = cab.runningImpulse();
    ASSERT_TRUE(loadImpulse(cab, concat({std::vector<float>(20, 0.0f), h, std::vector<float>(300, 0.0f)}), 48000));
    const auto early = cab.runningImpulse();
    ASSERT_EQ(late.size(), early.size());
    ASSERT_LE(late.size(), h.size());
    // Samples below 1e-4 are stripped from both ends, so the first and last that remain must reach
    // it.
    EXPECT_GE(std::abs(early.front()), 1e-4f);
    EXPECT_GE(std::abs(early.back()), 1e-4f);
    // The shift in time can change the rounding of the level gain, so the match is close rather
    // than exact, with a margin that grows with samples above 1.
    for (std::size_t i = 0; i < late.size(); ++i)
        ASSERT_NEAR(late[i], early[i], 1e-6f * std::max(1.0f, std::abs(early[i]))) << i;

    ASSERT_TRUE(loadImpulse(cab, std::vector<float>(1000, 1e-7f), 48000)); // below the power floor and below 1e-4
    // An impulse with nothing above the threshold becomes one zero sample, not an empty vector,
    // which is what a slot holds after prepare.
    EXPECT_EQ(cab.runningImpulse(), std::vector<float>{0.0f});
}

TEST(CabIrShaping, ABurstOfChangesEndsInTheImpulseOfTheLastOne)
{
    const auto h = decayingNoise(44100, 11, 0.3f);
    CabShaping last;
    last.hpfOn = true;
    last.lpfOn = true;
    last.lpfSlope = 24;

    CabIr dragged;
    ASSERT_TRUE(dragged.prepare(48000.0, 512, 2));
    ASSERT_TRUE(loadImpulse(dragged, h, 44100));
    for (int i = 0; i < 50; ++i)
    {
        // The loop ends at 129 Hz and 8020 Hz, and last keeps those values for the second slot.
        last.hpfHz = 80.0f + static_cast<float>(i);
        last.lpfHz = 9000.0f - 20.0f * static_cast<float>(i);
        dragged.setShaping(last); // returns at once; the worker keeps up with the newest
    }
    ASSERT_TRUE(dragged.waitUntilInstalled(selvaneamp::test::kInstallTimeoutSeconds));

    CabIr direct;
    ASSERT_TRUE(direct.prepare(48000.0, 512, 2));
    // Shaping comes before the load here and after it in the dragged slot; both orders must give
    // the same bits.
    direct.setShaping(last);
    ASSERT_TRUE(loadImpulse(direct, h, 44100));
    EXPECT_EQ(dragged.runningImpulse(), direct.runningImpulse());
    EXPECT_EQ(dragged.resampleRuns(), 1u);
    EXPECT_EQ(dragged.currentShaping(), last);
}

// The level of a file played at another rate is taken from the front of the shaped file only:
// that front must be the whole shaped file's, fade and filters included, to the bit.
TEST(CabIrShaping, TheShapedFrontIsTheWholeShapedFilesFront)
{
    const struct
    {
        const char* name;
        bool trim, filters, invert;
        // How many samples of the shaped file to produce. A trim of 0.6 keeps 6000 of the 10000
        // samples and fades from 5808 on, so 5900 ends inside the fade and 9000 is cut to 6000.
        std::size_t keep;
    } cases[] = {
        {"filters, front shorter than the file", false, true, false, 3000},
        {"trimmed: the front reaches into the fade", true, true, true, 5900},
        {"trimmed: the front is longer than what trim keeps", true, true, false, 9000},
        {"nothing to do", false, false, false, 100},
        {"nothing kept", false, true, false, 0},
    };
    for (const auto& c : cases)
    {
        CabShaping shaping;
        shaping.trimOn = c.trim;
        shaping.trim = 0.6f;
        shaping.hpfOn = shaping.lpfOn = c.filters;
        shaping.hpfSlope = 48;
        shaping.lpfSlope = 18;
        shaping.invert = c.invert;
        auto whole = decayingNoise(10000, 4, 0.5f);
        auto front = whole;
        CabIr::shape(whole, 48000.0, shaping);
        // The return value is the length of the whole shaped file, not of the front: 6000 where
        // the front holds only 5900.
        EXPECT_EQ(CabIr::shapeFront(front, 48000.0, shaping, c.keep), whole.size()) << c.name;
        ASSERT_EQ(front.size(), std::min(c.keep, whole.size())) << c.name;
        EXPECT_TRUE(std::equal(front.begin(), front.end(), whole.begin())) << c.name;
    }
}
