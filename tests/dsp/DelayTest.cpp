/*
 * Sends impulses, noise and silence through a Delay, mostly at 48 kHz, and finds the echoes by
 * sample index, level and spectrum. At the default 350 ms an echo lands 16800 samples after its
 * input. The dry signal passes into the same buffer, so tests clear or skip the dry impulse before
 * searching for the first echo. Settings made before the first block apply at once, while a later
 * change of time glides and needs settling blocks. The shown values and the tail estimate also
 * work without prepare().
 */
#include "dsp/Delay.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "support/StereoSignal.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

using selvaneamp::core::Delay;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kEcho = 16800; // 350 ms at 48 kHz

using Stereo = selvaneamp::test::StereoSignal;

// A fatal gtest check leaves only the function it stands in, so after a failed prepare() the
// calling test still goes on.
void setUp(Delay& d, int channels = 2, int block = 512)
{
    ASSERT_TRUE(d.prepare(kRate, block, channels));
}

// Processes s in place from sample from to its end, in pieces of block samples with a shorter last
// one if needed. A start above 0 lets a test carry on after its own process() calls without
// running those samples twice.
void run(Delay& d, Stereo& s, int channels, int block, bool feed = true, std::size_t from = 0)
{
    const auto n = s.left.size();
    for (std::size_t at = from; at < n; at += static_cast<std::size_t>(block))
        ASSERT_TRUE(d.process(s.at(at), channels, static_cast<int>(std::min<std::size_t>(block, n - at)), feed));
}

// Compares exactly, so even a tiny filter tail counts, and gives -1 if all samples are zero. NaN
// also counts as non-zero, so tests have to overwrite non-finite samples first.
int firstNonZero(const std::vector<float>& v, std::size_t from = 0)
{
    for (std::size_t i = from; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return static_cast<int>(i);
    return -1;
}

// Magnitude of the Fourier sum over [from, to) at one frequency, not divided by the length, so a
// lone impulse of 0.01 reads 0.01 at every frequency. Counting the phase from from does not change
// the magnitude.
double magnitudeAt(const std::vector<float>& x, std::size_t from, std::size_t to, double hz)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * std::numbers::pi * hz / kRate;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * std::polar(1.0, -w * static_cast<double>(i - from));
    return std::abs(sum);
}
} // namespace

TEST(Delay, EchoesAreSpacedScaledAndDarkened)
{
    Delay d;
    setUp(d);
    constexpr float kImpulse = 0.01f; // small, so the soft clip stays linear
    // Five delay times hold the dry impulse and four echoes; the window of the fourth, 67200 to
    // 84000, ends exactly at the end of the buffer.
    Stereo s(static_cast<std::size_t>(5 * kEcho));
    s.left[0] = s.right[0] = kImpulse;
    run(d, s, 2, 480);
    EXPECT_EQ(s.left[0], kImpulse);
    s.left[0] = s.right[0] = 0.0f;
    EXPECT_EQ(firstNonZero(s.left), kEcho);
    EXPECT_EQ(firstNonZero(s.right), kEcho);
    // Every echo starts on its multiple of the time: the sample before is still the previous echo's
    // decayed low-pass tail, far below the echo's first sample.
    for (int k = 2; k <= 4; ++k)
        EXPECT_GT(std::fabs(s.left[static_cast<std::size_t>(k * kEcho)]),
                  1e6f * std::fabs(s.left[static_cast<std::size_t>(k * kEcho - 1)]));

    // |H| of the one-pole low-pass c / (1 - (1 - c) z^-1), c = 1 - e^(-2 pi 4000 / 48000), at each
    // frequency, from numpy; each pass multiplies by repeats * |H|.
    struct Probe
    {
        double hz, response;
    };
    const Probe probes[] = {{500.0, 0.9924526048841699}, {2000.0, 0.8969517727980961}, {6000.0, 0.5690146489005998}};
    for (const Probe& p : probes)
    {
        const auto echo = [&](int k) {
            return magnitudeAt(s.left, static_cast<std::size_t>(k * kEcho), static_cast<std::size_t>((k + 1) * kEcho),
                               p.hz);
        };
        // The first echo has the 0.25 wet gain and one pass of the low-pass: at 2000 Hz 0.25 *
        // 0.01 * 0.897 = 0.00224. In the ratios below the wet gain and the impulse cancel, which
        // leaves 0.35 * 0.897 = 0.314 per repeat.
        EXPECT_NEAR(echo(1), 0.25 * kImpulse * p.response, 1e-4 * echo(1)) << p.hz;
        for (int k = 1; k < 4; ++k)
            EXPECT_NEAR(echo(k + 1) / echo(k), 0.35 * p.response, 1e-4) << p.hz << " echo " << k;
    }
}

TEST(Delay, TimeGlides)
{
    Delay d;
    setUp(d);
    Stereo s(480);
    // The delay has to run before the change, or the new time would apply at once and there would
    // be no glide to measure.
    run(d, s, 2, 480);
    d.setTimeMs(700.0f);
    // 700 - 350 e^(-n / (0.15 * 48000)) ms after n samples, from python.
    struct Point
    {
        int samples;
        double ms;
    };
    const Point points[] = {
        {480, 372.5725552389338}, {7200, 571.2421955899952}, {14400, 652.6326508671856}, {36000, 697.6417185503201}};
    int done = 0;
    for (const Point& p : points)
    {
        // The points count samples since the change, so each block covers only the gap to the
        // next: 480, 6720, 7200, 21600. At 480 the formula gives 700 - 350 * 0.9355 = 372.57 ms.
        Stereo block(static_cast<std::size_t>(p.samples - done));
        run(d, block, 2, 480);
        done = p.samples;
        EXPECT_NEAR(d.shownTimeMs(), p.ms, 1e-3) << p.samples;
    }
    // Settled: echoes now come 700 ms apart.
    Stereo settle(96000);
    // By the end of this run 132000 samples have passed since the change, about 18 time constants
    // of 7200. What is left of the glide is far less than one sample.
    run(d, settle, 2, 480);
    Stereo s2(40000);
    s2.left[0] = 0.01f;
    run(d, s2, 2, 480);
    // The search starts at 1 to skip the dry impulse; 0.7 s * 48000 = 33600.
    EXPECT_EQ(firstNonZero(s2.left, 1), 33600);
}

TEST(Delay, OffsetDelaysOneSide)
{
    struct Case
    {
        int channels;
        float offsetMs;
        int left, right; // first echo sample per side
        float shownMs;
    };
    // The sign picks the side that comes later: positive holds back the right, negative the left,
    // by 31 * 48 = 1488 samples. A single channel acts as the left side, so a positive offset does
    // not move it. The right column is compared only with two channels.
    const Case cases[] = {
        {2, -31.0f, kEcho + 1488, kEcho, -31.0f},
        {2, 31.0f, kEcho, kEcho + 1488, 31.0f},
        {1, 31.0f, kEcho, -1, 31.0f},
        {1, -31.0f, kEcho + 1488, -1, -31.0f},
    };
    for (const Case& c : cases)
    {
        Delay d;
        setUp(d, c.channels);
        d.setOffsetMs(c.offsetMs);
        Stereo s(20000);
        s.left[0] = s.right[0] = 0.01f;
        run(d, s, c.channels, 500);
        s.left[0] = s.right[0] = 0.0f;
        EXPECT_EQ(firstNonZero(s.left), c.left) << c.channels << " " << c.offsetMs;
        if (c.channels == 2)
        {
            EXPECT_EQ(firstNonZero(s.right), c.right) << c.offsetMs;
            EXPECT_NEAR(d.shownOffsetMs(), c.shownMs, 1e-4);
        }
    }
    // Clamped to 31 ms.
    Delay d;
    d.setOffsetMs(80.0f);
    EXPECT_EQ(d.shownOffsetMs(), 31.0f);
}

TEST(Delay, TapPanLawAndTimes)
{
    // Panned gains (1 - pan) / sqrt(pan^2 + 1) and (1 + pan) / sqrt(pan^2 + 1).
    struct Pan
    {
        float pan;
        double left, right;
    };
    // The squares of the two gains add up to 2 at each pan, so the power stays level. At 0.5 the
    // gains are 0.5 / sqrt(1.25) = 0.447 and 1.5 / sqrt(1.25) = 1.342.
    const Pan pans[] = {{-1.0f, 1.414213562373095, 0.0},
                        {-0.5f, 1.3416407864998738, 0.4472135954999579},
                        {0.0f, 1.0, 1.0},
                        {0.5f, 0.4472135954999579, 1.3416407864998738},
                        {1.0f, 0.0, 1.414213562373095}};
    Delay centre;
    setUp(centre);
    Stereo reference(kEcho + 1);
    reference.left[0] = reference.right[0] = 0.01f;
    run(centre, reference, 2, 512);
    // The first echo sample of a centred tap at full level contains the wet gain and the filter's
    // first step. Dividing by it leaves just the pan and level gains.
    const double unit = reference.left[kEcho];
    for (const Pan& p : pans)
    {
        Delay d;
        setUp(d);
        d.setTap(0, {1.0f, 1.0f, p.pan});
        Stereo s(kEcho + 1);
        s.left[0] = s.right[0] = 0.01f;
        run(d, s, 2, 512);
        EXPECT_NEAR(s.left[kEcho] / unit, p.left, 1e-6) << p.pan;
        EXPECT_NEAR(s.right[kEcho] / unit, p.right, 1e-6) << p.pan;
    }

    // Four taps: each echoes at its share of the time with its level.
    Delay d;
    setUp(d);
    // With these shares of 16800 samples the taps echo at 16800, 4200, 8400 and 12600.
    const float multipliers[4] = {1.0f, 0.25f, 0.5f, 0.75f};
    const float levels[4] = {1.0f, 0.5f, 0.25f, 0.125f};
    for (int t = 0; t < 4; ++t)
        d.setTap(t, {multipliers[t], levels[t], 0.0f});
    for (int t = 0; t < 4; ++t)
        EXPECT_NEAR(d.shownTapMs(t), 350.0 * multipliers[t], 1e-4);
    Stereo s(kEcho + 1);
    s.left[0] = s.right[0] = 0.01f;
    run(d, s, 2, 512);
    for (int t = 1; t < 4; ++t)
    {
        const auto at = static_cast<std::size_t>(kEcho * multipliers[t]);
        EXPECT_EQ(s.left[at - 1], 0.0f) << t;
        // This also shows that the short taps do not feed the line: if the echo at 4200 went round
        // again, it would add to the 0.25 expected at 8400.
        EXPECT_NEAR(s.left[at] / unit, levels[t], 1e-6) << t;
    }
    EXPECT_NEAR(s.left[kEcho] / unit, 1.0, 1e-6);
}

TEST(Delay, TailEstimate)
{
    struct Case
    {
        float timeMs, repeats, offsetMs;
        Delay::Tap tap0, tap1;
        double seconds;
    };
    // T = time (log(0.001 / tap gain sum) / log(repeats) + 1), 1e6 s from repeats 1, plus |offset|;
    // evaluated in python.
    const Delay::Tap centred{1.0f, 1.0f, 0.0f}, silent{1.0f, 0.0f, 0.0f};
    // With repeats 0.5, log(0.001) / log(0.5) = 9.966, so the tail is 0.35 * 10.966 = 3.838 s. A
    // second full tap doubles the gain sum and adds one more repeat, 0.35 s; a hard pan counts as
    // 1.414 and adds half of that. A level of 0.0005 starts below 0.001, where the formula would
    // give 0, yet one delay time is expected. 9000 ms is clamped to 6100.
    const Case cases[] = {
        {350.0f, 0.35f, 0.0f, centred, silent, 2.6529752290639528},
        {350.0f, 0.5f, 0.0f, centred, silent, 3.838024499631731},
        {350.0f, 1.0f, 31.0f, centred, silent, 1000000.031},
        {350.0f, 0.0f, 0.0f, centred, silent, 0.35},
        {350.0f, 0.5f, -20.0f, centred, silent, 3.858024499631731},
        {350.0f, 0.5f, 0.0f, centred, {0.5f, 1.0f, 0.0f}, 4.188024499631731},
        {350.0f, 0.5f, 0.0f, {1.0f, 1.0f, 1.0f}, silent, 4.013024499631731},
        {350.0f, 0.5f, 0.0f, {1.0f, 0.0005f, 0.0f}, silent, 0.35},
        {6100.0f, 0.9f, 0.0f, centred, silent, 406.0345194801259},
        {9000.0f, 0.9f, 0.0f, centred, silent, 406.0345194801259},
    };
    for (const Case& c : cases)
    {
        Delay d;
        d.setTap(0, c.tap0);
        d.setTap(1, c.tap1);
        d.setTimeMs(c.timeMs);
        d.setRepeats(c.repeats);
        d.setOffsetMs(c.offsetMs);
        // The relative part takes over above 10 s and allows 1 s on the case of a million seconds.
        EXPECT_NEAR(d.tailSeconds(), c.seconds, std::max(1e-5, c.seconds * 1e-6))
            << c.timeMs << " " << c.repeats << " " << c.offsetMs;
    }
}

TEST(Delay, LongestTimeAtTheHighestRateFitsWithoutAllocating)
{
    Delay d;
    ASSERT_TRUE(d.prepare(768000.0, 4096, 2));
    d.setTimeMs(6100.0f);
    constexpr int kTime = 4684800; // 6.1 s at 768 kHz, inside the 4684808-sample line
    Stereo s(kTime + 4096);
    s.left[0] = s.right[0] = 0.01f;
    // Opened after prepare() and the buffer have taken their memory, so only the process() calls
    // are counted.
    selvaneamp::test::AllocationScope scope;
    run(d, s, 2, 4096);
    EXPECT_TRUE(scope.counts().none());
    EXPECT_EQ(firstNonZero(s.left, 1), kTime);
    EXPECT_EQ(d.mainLineLength(), kTime + 8);
}

TEST(Delay, Feed)
{
    const auto noise = selvaneamp::test::noise(40000, 11);
    // Off from the first block: the output is the input.
    {
        Delay d;
        setUp(d);
        // The 40000 samples reach well past the first echo at 16800, so input that got into the
        // line would show up as a difference from the noise.
        d.setRepeats(0.8f);
        Stereo s(noise, noise);
        run(d, s, 2, 256, false);
        EXPECT_EQ(s.left, noise);
        EXPECT_EQ(s.right, noise);
    }
    // Off mid-stream: the same as feeding the input faded out over 240 samples by hand.
    {
        constexpr int kSwitch = 2048;
        std::vector<float> faded = noise;
        for (std::size_t j = 0; j + kSwitch < faded.size(); ++j)
        {
            float& v = faded[kSwitch + j];
            // The fade is one step down on the first sample after the switch: j = 0 gives 239/240,
            // j = 238 gives 1/240, and from j = 239 on the input is silent.
            v = j < 239 ? v * static_cast<float>(239 - j) * (1.0f / 240.0f) : 0.0f;
        }
        Delay a, b;
        setUp(a);
        setUp(b);
        Stereo sa(noise, noise), sb(faded, faded);
        // This call is four times the prepared block of 512 and still has to succeed.
        ASSERT_TRUE(a.process(sa.at(0), 2, kSwitch, true));
        run(a, sa, 2, 512, false, kSwitch);
        run(b, sb, 2, 512);
        // The dry part is the full noise in one output and the faded noise in the other, so each
        // is taken off before the echoes are compared.
        for (std::size_t i = 0; i < noise.size(); ++i)
            ASSERT_NEAR(sa.left[i] - noise[i], sb.left[i] - faded[i], 1e-6f) << i;
        double echoes = 0.0;
        // What was fed before the fade ended, samples 0 to 2286, returns a second time at 33600 to
        // 35886. A sum above 1 proves that the echoes go on after the feed stops, so the
        // comparison above was not between two silent tails.
        for (std::size_t i = 30000; i < noise.size(); ++i)
            echoes += std::fabs(sa.left[i] - noise[i]);
        EXPECT_GT(echoes, 1.0);
    }
}

TEST(Delay, ChannelChanges)
{
    // Time passes without channels: the echo keeps its place in the stream.
    {
        Delay d;
        setUp(d);
        Stereo s(20000);
        s.left[0] = s.right[0] = 0.01f;
        ASSERT_TRUE(d.process(s.at(0), 2, 1000, true));
        // With zero channels a null pointer is accepted, and the 5000 samples still move the line
        // on. The next run therefore starts at 6000, which keeps buffer index and stream time
        // equal and the echo at 16800.
        ASSERT_TRUE(d.process(nullptr, 0, 5000, true));
        EXPECT_EQ(d.inputPeak(), 0.0f);
        run(d, s, 2, 500, true, 6000);
        EXPECT_EQ(firstNonZero(s.left, 1), kEcho);
    }
    // One channel after two: the second side's lines are cleared, and when it returns its offset
    // snaps to the new target instead of gliding from the old one.
    {
        Delay d;
        setUp(d);
        d.setOffsetMs(31.0f);
        Stereo loud(selvaneamp::test::noise(9600, 12), selvaneamp::test::noise(9600, 13));
        run(d, loud, 2, 480);
        d.setOffsetMs(-31.0f);
        Stereo mono(96000);
        run(d, mono, 1, 480); // the left side settles at 31 ms
        Stereo back(kEcho);
        // One sample leaves no room for a glide, so reading -31 ms right after it shows that the
        // returning side snapped.
        ASSERT_TRUE(d.process(back.at(0), 2, 1, true));
        EXPECT_NEAR(d.shownOffsetMs(), -31.0f, 1e-3f);
        run(d, back, 2, 480, true, 1);
        // The right input of this buffer is silent, so a non-zero sample could only be noise left
        // in that side's lines.
        EXPECT_EQ(firstNonZero(back.right), -1);
    }
}

TEST(Delay, NonFiniteInputPassesAndFeedsNothing)
{
    Delay d;
    setUp(d);
    // Long enough to include sample 16805, where an echo of the bad samples at 5 would sound.
    Stereo s(kEcho + 100);
    s.left[5] = std::numeric_limits<float>::quiet_NaN();
    s.right[5] = -std::numeric_limits<float>::infinity();
    run(d, s, 2, 512);
    EXPECT_TRUE(std::isnan(s.left[5]));
    EXPECT_EQ(s.right[5], -std::numeric_limits<float>::infinity());
    s.left[5] = s.right[5] = 0.0f;
    EXPECT_EQ(firstNonZero(s.left), -1);
    EXPECT_EQ(firstNonZero(s.right), -1);
}

TEST(Delay, Refusals)
{
    struct Case
    {
        double rate;
        int block, channels;
        bool ok;
    };
    const Case cases[] = {{999.0, 64, 2, false},
                          {768001.0, 64, 2, false},
                          {48000.0, 0, 2, false},
                          {48000.0, 64, 3, false},
                          {1000.0, 1, 1, true}};
    for (const Case& c : cases)
    {
        Delay d;
        EXPECT_EQ(d.prepare(c.rate, c.block, c.channels), c.ok) << c.rate << " " << c.block << " " << c.channels;
        Stereo s(16);
        s.left[0] = 1.0f;
        // In the accepted case the delay is 350 samples at 1000 Hz, far beyond the 16 processed,
        // so the first sample must read 1 whether the call is refused or not.
        EXPECT_EQ(d.process(s.at(0), 1, 16, true), c.ok);
        EXPECT_EQ(s.left[0], 1.0f);
    }
    Delay mono;
    setUp(mono, 1);
    Stereo s(16);
    EXPECT_FALSE(mono.process(s.at(0), 2, 16, true));
    // Null is refused here because a channel is asked for; a call with zero channels may pass it.
    EXPECT_FALSE(mono.process(nullptr, 1, 16, true));
    EXPECT_FALSE(mono.process(s.at(0), -1, 16, true));
    // An empty block is valid and not a refusal.
    EXPECT_TRUE(mono.process(s.at(0), 1, 0, true));

    // Settings clamp and ignore non-finite values.
    Delay d;
    d.setTimeMs(0.2f);
    EXPECT_EQ(d.shownTimeMs(), 1.0f);
    d.setTimeMs(9000.0f);
    EXPECT_EQ(d.shownTimeMs(), 6100.0f);
    d.setTimeMs(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(d.shownTimeMs(), 6100.0f);
}
