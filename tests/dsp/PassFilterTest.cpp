/*
 * Checks a stereo filter with a high-pass and a low-pass section, first its coefficients against
 * reference responses, then its behaviour while settings change. process works in place and takes
 * the settings with each call, so the tests cause a change by passing new settings and then read
 * the samples or the section state. Switching a section crossfades between dry and filtered
 * signal, and moving its cut-off glides in log frequency. The first block after prepare skips
 * both, so tests of a change run an earlier block first.
 */
#include "dsp/PassFilter.h"

#include "support/AllocationCounter.h"
#include "support/BiquadResponse.h"
#include "support/Signals.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using selvaneamp::core::PassFilter;

namespace
{
constexpr double kRate = 48000.0;

std::vector<std::array<double, 5>> sectionOf(const PassFilter::Section& s)
{
    const auto& c = s.slot[0];
    return {{c.b0, c.b1, c.b2, c.a1, c.a2}};
}

// Runs the filter over a stereo signal in blocks.
void run(PassFilter& filter, std::vector<float>& left, std::vector<float>& right, const PassFilter::Settings& settings,
         int block)
{
    // Filter state carries over between blocks and between calls of run. The right channel must be
    // at least as long as the left.
    for (std::size_t i = 0; i < left.size(); i += static_cast<std::size_t>(block))
    {
        float* ch[2] = {left.data() + i, right.data() + i};
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), left.size() - i));
        filter.process(ch, 2, n, settings);
    }
}
} // namespace

TEST(PassFilter, SectionsMatchButterworthDesigns)
{
    // scipy.signal.butter(2, designed Hz, btype, fs) and freqz at the listed frequencies.
    const struct
    {
        bool highPass;
        // Not always the resulting corner: the design keeps it between 1 Hz and 0.45 of the rate.
        // A request of 0 therefore has its -3.01 dB point at 1 Hz, and 30000 at 48 kHz has it at
        // 21600 Hz.
        double requestedHz, rate;
        std::array<std::array<double, 2>, 4> points; // Hz, dB
    } cases[] = {
        {true, 50, 48000, {{{20, -16.027431}, {50, -3.010300}, {100, -0.263278}, {21600, -0.000000}}}},
        {true, 200, 48000, {{{20, -40.001416}, {200, -3.010300}, {400, -0.263114}, {21600, -0.000000}}}},
        {false, 4500, 48000, {{{20, -0.000000}, {4500, -3.010300}, {2250, -0.241481}, {21600, -52.733953}}}},
        {true, 0, 48000, {{{20, -0.000027}, {1, -3.010300}, {2, -0.263289}, {21600, 0.000000}}}},
        {false, 30000, 48000, {{{20, -0.000000}, {21600, -3.010300}, {10800, -0.001454}, {21600, -3.010300}}}},
        {true, 80, 44100, {{{20, -24.099507}, {80, -3.010300}, {160, -0.263256}, {19845, -0.000000}}}},
        {false, 10000, 96000, {{{20, -0.000000}, {10000, -3.010300}, {5000, -0.236471}, {43200, -50.780285}}}},
    };
    for (const auto& c : cases)
    {
        PassFilter::Section section;
        PassFilter::designSection(section, c.highPass, true, c.requestedHz, c.rate);
        for (const auto& [hz, db] : c.points)
            EXPECT_NEAR(selvaneamp::test::cascadeResponseDb(sectionOf(section), hz, c.rate), db, 1e-4)
                << (c.highPass ? "high-pass " : "low-pass ") << c.requestedHz << " Hz at " << hz;
        // The response was measured on slot 0 only, so slot 1 is compared with it here.
        EXPECT_EQ(section.slot[1].b0, section.slot[0].b0);
        EXPECT_EQ(section.slot[1].a2, section.slot[0].a2);
    }
}

TEST(PassFilter, DefaultsLeaveTheSignalBitIdenticalAndOnlyTwoChannelsAreFiltered)
{
    const auto source = selvaneamp::test::noise(4096, 3);
    {
        PassFilter filter;
        filter.prepare(kRate);
        auto l = source, r = source;
        run(filter, l, r, {}, 256);
        // Compares bits, so even a zero with a changed sign would fail, which == on floats
        // accepts.
        EXPECT_EQ(0, std::memcmp(l.data(), source.data(), source.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(r.data(), source.data(), source.size() * sizeof(float)));
    }
    {
        PassFilter filter;
        filter.prepare(kRate);
        auto a = source, b = source, c = source;
        float* ch[3] = {a.data(), b.data(), c.data()};
        filter.process(ch, 3, 4096, {true, 200.0, true, 2000.0});
        EXPECT_NE(a, source);
        EXPECT_EQ(a, b);
        EXPECT_EQ(c, source);
    }
}

TEST(PassFilter, FirstBlockUsesTheSettingsAtOnce)
{
    // A sine at the corner through the fully filtered section: -3.0103 dB from the first block on
    // (settled after a few periods, well inside the first block).
    PassFilter filter;
    filter.prepare(kRate);
    auto l = selvaneamp::test::sine(1000.0, kRate, 4800), r = l;
    const auto dry = l;
    float* ch[2] = {l.data(), r.data()};
    filter.process(ch, 2, 4800, {true, 1000.0, false, 4500.0});
    EXPECT_NEAR(20.0 * std::log10(selvaneamp::test::rms(l, 2400) / selvaneamp::test::rms(dry, 2400)), -3.0103, 0.01);
    EXPECT_EQ(filter.highPassSection().ramp, 1.0f);

    // An impulse is filtered fully on its first sample: b0 of the 50 Hz high-pass, not 1.
    PassFilter fresh;
    fresh.prepare(kRate);
    float x = 1.0f, y = 1.0f;
    float* one[2] = {&x, &y};
    // The 50 Hz high-pass has b0 of about 0.9954. Had the crossfade started from dry, the first
    // sample would have moved only about 1/720 of the way there and stayed above the 0.999 limit
    // below.
    fresh.process(one, 2, 1, {true, 50.0, false, 4500.0});
    EXPECT_FLOAT_EQ(x, static_cast<float>(fresh.highPassSection().slot[0].b0));
    EXPECT_LT(x, 0.999f);
}

TEST(PassFilter, SwitchingOffFadesOutThenPassesUntouchedAndOnFadesInFromCleanStates)
{
    PassFilter filter;
    filter.prepare(kRate);
    const PassFilter::Settings on{true, 200.0, false, 4500.0};
    const PassFilter::Settings off{false, 200.0, false, 4500.0};
    auto warm = selvaneamp::test::noise(4800, 1), warmR = warm;
    run(filter, warm, warmR, on, 480);

    const auto source = selvaneamp::test::noise(4800, 2);
    auto l = source, r = source;
    run(filter, l, r, off, 480);
    // 15 ms = 720 samples of crossfade (one float step may round past it).
    EXPECT_NE(l[700], source[700]);
    for (std::size_t i = 722; i < l.size(); ++i)
        ASSERT_EQ(l[i], source[i]) << i;
    // A reference to the live section, so the reads of b0 further down see the coefficients in use
    // after the next process call.
    const auto& s = filter.highPassSection();
    EXPECT_EQ(s.ramp, 0.0f);
    EXPECT_EQ(s.slot[0].s1, 0.0);
    EXPECT_EQ(s.slot[1].s2, 0.0);

    // Back on: the first output of an impulse is dry + (b0 - 1) * one ramp step, from cleared states.
    float x = 1.0f, y = 0.0f;
    float* one[2] = {&x, &y};
    filter.process(one, 2, 1, on);
    const float step = filter.crossfadeStep();
    // The ramp advances before the first sample is mixed, so one step already applies. With b0
    // near 0.982 at 200 Hz and a step near 1/720, the result is about 0.999975; leftover filter
    // state would shift it.
    const float expected = 1.0f + (static_cast<float>(s.slot[0].b0) - 1.0f) * step;
    EXPECT_FLOAT_EQ(x, expected);
}

TEST(PassFilter, CutOffGlidesInLogFrequencyAndSnaps)
{
    PassFilter filter;
    filter.prepare(kRate);
    auto l = std::vector<float>(32, 0.0f), r = l;
    run(filter, l, r, {true, 50.0, false, 4500.0}, 32);

    // ln(200/50) e^(-32 * 4.6 / 1440 * k) <= 0.001 from k = 71 on; the 72nd grid step snaps.
    const double glide = std::exp(-32.0 * 4.6 / (0.03 * kRate));
    // Each 32-sample block is one grid step that multiplies the remaining log distance by about
    // 0.903, so the first step goes from 50 Hz to about 57.2 Hz. path[k] is the value after k + 1
    // steps.
    EXPECT_NEAR(filter.glideFactor(), glide, 1e-15);
    std::vector<double> path;
    for (int k = 0; k < 80; ++k)
    {
        std::fill(l.begin(), l.end(), 0.1f);
        std::fill(r.begin(), r.end(), 0.1f);
        run(filter, l, r, {true, 200.0, false, 4500.0}, 32);
        path.push_back(filter.highPassSection().currentHz);
    }
    // 30 ms = 45 grid steps: 1 - e^-4.6, about 99 % of the log distance, covered.
    EXPECT_NEAR(std::log(path[44] / 50.0) / std::log(4.0), 0.99, 1e-3);
    EXPECT_LT(std::fabs(std::log(path[70] / 200.0)), 0.001);
    EXPECT_NE(path[70], 200.0);
    // After 71 steps the log distance is about 0.00098, just inside the 0.001 limit, and the next
    // step lands exactly on the target.
    EXPECT_EQ(path[71], 200.0);
    for (int k = 1; k < 71; ++k)
        EXPECT_NEAR(std::log(200.0 / path[static_cast<std::size_t>(k)]),
                    std::log(200.0 / path[static_cast<std::size_t>(k - 1)]) * glide, 1e-12);

    // Mid-block targets glide on the 32-sample grid whatever the block size.
    PassFilter odd;
    odd.prepare(kRate);
    auto a = std::vector<float>(32 * 80, 0.1f), b = a;
    run(odd, a, b, {true, 50.0, false, 4500.0}, 32);
    a.assign(32 * 72, 0.1f);
    b = a;
    // The 2304 samples hold exactly the 72 grid steps needed to snap, but only 63 blocks of up to
    // 37. Gliding once per block would stop short of 200 Hz.
    run(odd, a, b, {true, 200.0, false, 4500.0}, 37);
    EXPECT_EQ(odd.highPassSection().currentHz, 200.0);
}

TEST(PassFilter, BypassedSectionTakesNewCutOffAtOnceAndBadTargetsStayFinite)
{
    PassFilter filter;
    filter.prepare(kRate);
    auto l = std::vector<float>(64, 0.0f), r = l;
    run(filter, l, r, {false, 50.0, false, 4500.0}, 64);
    // The first block takes any cut-off at once, so only this second one shows that a section
    // switched off follows without gliding.
    run(filter, l, r, {false, 300.0, false, 4500.0}, 64);
    EXPECT_EQ(filter.highPassSection().currentHz, 300.0);

    // A 0 Hz target glides down to the 1 Hz design floor; NaN is ignored; the output stays finite.
    PassFilter on;
    on.prepare(kRate);
    auto x = selvaneamp::test::noise(48000, 4), y = x;
    run(on, x, y, {true, 100.0, false, 4500.0}, 480);
    // A log glide cannot reach 0 Hz, so the target has to be raised to the floor first. From 100
    // Hz to 1 Hz takes about 84 grid steps, a small part of this second of signal.
    run(on, x, y, {true, 0.0, false, 4500.0}, 480);
    EXPECT_EQ(on.highPassSection().currentHz, 1.0);
    run(on, x, y, {true, std::nan(""), false, 4500.0}, 480);
    EXPECT_EQ(on.highPassSection().currentHz, 1.0);
    for (float v : x)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(PassFilter, NonFiniteInputClearsStatesAndSilenceFlushesThem)
{
    PassFilter filter;
    filter.prepare(kRate);
    const PassFilter::Settings settings{true, 80.0, true, 6000.0};
    auto l = selvaneamp::test::noise(4800, 5), r = l;
    l[100] = std::numeric_limits<float>::infinity();
    run(filter, l, r, settings, 480);
    // Sample 100 lies in the fourth 32-sample stretch, 96 to 127, so output must be finite again
    // from 128 on. An infinity left in the states would keep feeding back into later output.
    for (std::size_t i = 32 * 4; i < l.size(); ++i)
        ASSERT_TRUE(std::isfinite(l[i])) << i;

    // A loud second, then zeros: the double states decay and are flushed to exact zeros.
    auto loud = selvaneamp::test::noise(48000, 6), loudR = loud;
    run(filter, loud, loudR, settings, 512);
    // Decay alone would not reach zero here: at 80 Hz the states shrink by roughly e^-355 per
    // second, which after two seconds leaves something near 1e-309. Exact zeros therefore need the
    // flush.
    std::vector<float> zeros(48000 * 2, 0.0f), zerosR = zeros;
    run(filter, zeros, zerosR, settings, 512);
    for (const auto* s : {&filter.highPassSection(), &filter.lowPassSection()})
        for (const auto& slot : s->slot)
        {
            EXPECT_EQ(slot.s1, 0.0);
            EXPECT_EQ(slot.s2, 0.0);
        }
}

TEST(PassFilter, ProcessDoesNotAllocate)
{
    PassFilter filter;
    filter.prepare(kRate);
    auto l = selvaneamp::test::noise(2048, 7), r = l;
    float* ch[2] = {l.data(), r.data()};
    selvaneamp::test::AllocationScope scope;
    filter.process(ch, 2, 512, {true, 50.0, true, 4500.0});
    // Changes the channel count, switches the high-pass off and moves the low-pass in one call, so
    // the crossfade and the glide both run inside the counted scope.
    filter.process(ch, 1, 512, {false, 200.0, true, 3000.0});
    filter.process(ch, 2, 512, {true, 120.0, false, 3000.0});
    EXPECT_TRUE(scope.counts().none());
}
