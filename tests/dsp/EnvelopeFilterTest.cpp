/*
 * Tests a filter whose cut-off follows the level of a detector signal between two sweep ends, and
 * which can turn from low-pass to band-pass while it plays. A filter is prepared first, then given
 * settings, and then processes audio in place. Changes of mode or mix take effect through fades
 * that advance with the processed samples, so the tests read positions and outputs after exact
 * sample counts. A separate detector signal can be passed along to set the level independently of
 * the audio.
 */
#include "dsp/EnvelopeFilter.h"

#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

using selvaneamp::core::EnvelopeFilter;
using selvaneamp::core::EnvelopeFilterSettings;

namespace
{
// The ramp lengths expected below hold at this rate: 480, 1200 and 9600 samples are 10, 25 and 200
// ms.
constexpr double kRate = 48000.0;

void setUp(EnvelopeFilter& f, const EnvelopeFilterSettings& s, double rate = kRate)
{
    // A fatal assertion ends only the function it stands in, so after a failed prepare the
    // settings are skipped but the calling test goes on.
    ASSERT_TRUE(f.prepare(rate, 512));
    f.setSettings(s);
}

// Cuts the buffer into blocks and moves the detector pointer along with it, so the detector must
// be at least as long as the audio. Without one, process gets a null pointer and a channel count
// of 0.
void run(EnvelopeFilter& f, std::vector<float>& x, int block, const std::vector<float>* detector = nullptr)
{
    const auto n = x.size();
    for (std::size_t at = 0; at < n; at += static_cast<std::size_t>(block))
    {
        float* ch[1] = {x.data() + at};
        const float* det[1] = {detector != nullptr ? detector->data() + at : nullptr};
        // The last block is shorter when the length is not a multiple of the block size.
        const int count = static_cast<int>(std::min<std::size_t>(block, n - at));
        ASSERT_TRUE(f.process(ch, 1, count, detector != nullptr ? det : nullptr, detector != nullptr ? 1 : 0));
    }
}

double largestStep(const std::vector<float>& y, std::size_t from, std::size_t to)
{
    double step = 0.0;
    for (std::size_t i = from + 1; i < to; ++i)
        step = std::max(step, std::fabs(static_cast<double>(y[i]) - y[i - 1]));
    return step;
}
} // namespace

TEST(EnvelopeFilter, LevelSetsTheCutoff)
{
    // Sensitivity 6 dB: the sweep spans -36 .. -6 dB; the cut-off is 2^(lo + (hi - lo) a) with
    // a = (dB + 36) / 30 clamped to 0..1 (upward; mirrored downward), computed in python.
    struct Case
    {
        // At -30 dB the position is a = 6/30 = 0.2, so the upward cut-off is 150 * 20^0.2, about
        // 273 Hz, and the downward one 3000 / 20^0.2, about 1648 Hz. At -21 dB both directions
        // meet at the geometric mean, about 671 Hz.
        double rate;
        float lowHz, highHz;
        float levelDb;
        double up, down;
    };
    const Case cases[] = {
        {kRate, 150.0f, 3000.0f, -45.0f, 150.0, 3000.0},
        {kRate, 150.0f, 3000.0f, -30.0f, 273.084617700517, 1647.840891915415},
        {kRate, 150.0f, 3000.0f, -21.0f, 670.8204127341943, 670.8203737656794},
        {kRate, 150.0f, 3000.0f, -6.0f, 2999.999853006675, 150.00000734966653},
        {kRate, 150.0f, 3000.0f, 0.0f, 3000.0, 150.0},
        {kRate, 5000.0f, 200.0f, 0.0f, 5000.0, 200.0}, // the ends in either order
        {kRate, 5000.0f, 200.0f, -45.0f, 200.0, 5000.0},
        {44100.0, 150.0f, 12000.0f, 0.0f, 12000.0, 150.0},
        {8000.0, 150.0f, 12000.0f, 0.0f, 3600.0, 150.0}, // never above 0.45 fs
    };
    for (const Case& c : cases)
        for (std::uint32_t down : {0u, 1u})
        {
            EnvelopeFilterSettings s;
            s.sweepLowHz = c.lowHz;
            s.sweepHighHz = c.highHz;
            s.directionDown = down;
            EnvelopeFilter f;
            setUp(f, s, c.rate);
            // The audio is silent, so the cut-off can only come from the detector. Half a second
            // at a constant level lets the envelope settle before it is read.
            std::vector<float> x(static_cast<std::size_t>(c.rate / 2), 0.0f);
            const std::vector<float> level(x.size(), static_cast<float>(std::pow(10.0, c.levelDb / 20.0)));
            run(f, x, 256, &level);
            const double expected = down != 0u ? c.down : c.up;
            // The tolerance is relative because the sweep is logarithmic: 0.3 Hz at 3000 Hz, but
            // 0.015 Hz at 150 Hz.
            EXPECT_NEAR(f.cutoffHz, expected, 1e-4 * expected)
                << c.rate << " " << c.lowHz << ".." << c.highHz << " at " << c.levelDb << " dB, down " << down;
        }
}

TEST(EnvelopeFilter, KeepLowsCrossoverSumsFlat)
{
    // In band-pass mode with a vanishing mix, the output is the crossover's low plus high half:
    // an all-pass, flat in magnitude.
    for (float keepHz : {80.0f, 150.0f, 300.0f})
    {
        EnvelopeFilterSettings s;
        s.bandPass = 1;
        // A mix of exactly 0 would let the filter go idle and pass the input through untouched,
        // and the crossover would never be measured.
        s.mix = 1e-7f;
        s.keepHz = keepHz;
        EnvelopeFilter f;
        setUp(f, s);
        std::vector<float> h(16384, 0.0f);
        h[0] = 1.0f;
        run(f, h, 512);
        double worst = 0.0;
        for (double hz = 20.0; hz < 20000.0; hz *= 1.05)
        {
            // Evaluates the response by a direct sum at one frequency, so the test points can step
            // by 5 % and need not fall on the grid of an FFT.
            std::complex<double> sum = 0.0;
            for (std::size_t i = 0; i < h.size(); ++i)
                sum += static_cast<double>(h[i]) *
                       std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate * static_cast<double>(i));
            worst = std::max(worst, std::fabs(20.0 * std::log10(std::abs(sum))));
        }
        EXPECT_LT(worst, 0.05) << keepHz;
    }
}

TEST(EnvelopeFilter, MorphsBetweenLowPassAndBandPass)
{
    // At 48 kHz: the wet ramp is 480 samples, each fade 1200 and the all-pass glide 9600.
    EnvelopeFilterSettings s;
    EnvelopeFilter f;
    setUp(f, s);
    const auto tone = selvaneamp::test::sine(220.0, kRate, 48000 * 3, 0.3f);
    std::vector<float> y = tone;
    // The lengths given here go far beyond the 512 samples passed to prepare, and process has to
    // accept them. Long stretches and single samples can thus be mixed to stop exactly at an edge.
    const auto block = [&](std::size_t from, std::size_t count)
    {
        float* ch[1] = {y.data() + from};
        ASSERT_TRUE(f.process(ch, 1, static_cast<int>(count), nullptr, 0));
    };
    // Half a second lets the low-pass part fade in completely, so the morph starts from a settled
    // state.
    block(0, 24000);
    EXPECT_EQ(f.morphFadeLength(), 1200);
    EXPECT_EQ(f.glideLength(), 9600);
    EXPECT_EQ(f.wetRampLength(), 480);
    EXPECT_EQ(f.morphPosition(), 0);
    EXPECT_EQ(f.wetRampPosition(), 480);

    // To band-pass: 12000 samples of morph, then the low-pass wet part fades out over 480.
    s.bandPass = 1;
    f.setSettings(s);
    // The morph is a fade, the glide and another fade: 1200 + 9600 + 1200 = 12000 samples.
    // Stopping one short and then adding a single sample pins its length exactly, and shows that
    // the wet ramp waits until the morph is done.
    block(24000, 11999);
    EXPECT_EQ(f.morphPosition(), 11999);
    EXPECT_EQ(f.wetRampPosition(), 480);
    block(35999, 1);
    EXPECT_EQ(f.morphPosition(), 12000);
    block(36000, 479);
    EXPECT_EQ(f.wetRampPosition(), 1);
    block(36479, 1);
    EXPECT_EQ(f.wetRampPosition(), 0);
    block(36480, 35520);

    // Back: the wet part first, then the morph in reverse.
    s.bandPass = 0;
    f.setSettings(s);
    // The order is reversed on the way back: the morph stays at 12000 until the wet ramp is full
    // again. Starting both together would move the filter under a part that is still fading.
    block(72000, 480);
    EXPECT_EQ(f.wetRampPosition(), 480);
    EXPECT_EQ(f.morphPosition(), 12000);
    block(72480, 12000);
    EXPECT_EQ(f.morphPosition(), 0);
    block(84480, y.size() - 84480);

    // No click: no step during either morph is larger than the tone's own steps.
    const double own = largestStep(tone, 0, tone.size());
    // Each window of half a second holds its whole change, which takes 12480 samples with the wet
    // ramp.
    EXPECT_LE(largestStep(y, 24000, 48000), own);
    EXPECT_LE(largestStep(y, 72000, 96000), own);
}

TEST(EnvelopeFilter, MixZeroAndSwitchingOnAndOff)
{
    const auto noise = selvaneamp::test::noise(9600, 31, 0.5f);
    EnvelopeFilterSettings s;
    s.mix = 0.0f;
    EnvelopeFilter f;
    setUp(f, s);
    std::vector<float> y = noise;
    run(f, y, 480);
    // Exact equality, since an idle filter must not touch the samples at all, not even by
    // rounding.
    EXPECT_EQ(y, noise);
    EXPECT_TRUE(f.isIdle());

    // On: fades in from dry; then off: fades out and leaves the signal untouched once idle.
    s.mix = 1.0f;
    f.setSettings(s);
    std::vector<float> on = noise;
    run(f, on, 480);
    EXPECT_FALSE(f.isIdle());
    EXPECT_NEAR(on[0], noise[0], 1e-3f); // the first sample is all but dry
    // Sample 9000 lies long after the ramp of 480, so here the filter must have altered the noise.
    EXPECT_NE(on[9000], noise[9000]);
    s.mix = 0.0f;
    f.setSettings(s);
    std::vector<float> off = noise;
    // Turning off still needs audio to run through: the fade happens inside this buffer, and only
    // the following one is expected to come out bit for bit.
    run(f, off, 480);
    EXPECT_TRUE(f.isIdle());
    std::vector<float> after = noise;
    run(f, after, 480);
    EXPECT_EQ(after, noise);
}

TEST(EnvelopeFilter, NonFiniteSamplePassesInPlace)
{
    auto x = selvaneamp::test::noise(4800, 32, 0.5f);
    // The NaN must come out at its own index and stay out of the filter's memory. Once inside a
    // recursive state it would turn the samples after it into NaN as well.
    x[1234] = std::numeric_limits<float>::quiet_NaN();
    EnvelopeFilter f;
    setUp(f, EnvelopeFilterSettings{});
    run(f, x, 480);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(std::isnan(x[i]), i == 1234) << i;
}

TEST(EnvelopeFilter, Refusals)
{
    struct Case
    {
        double rate;
        int block;
        bool ok;
    };
    // The accepted rates start at 8000 Hz and end below 768001 Hz. In the last case 16 samples are
    // processed after a prepare for blocks of 1, so that size is no upper limit for a call.
    for (const Case c :
         {Case{7999.0, 64, false}, Case{768001.0, 64, false}, Case{48000.0, 0, false}, Case{8000.0, 1, true}})
    {
        EnvelopeFilter f;
        EXPECT_EQ(f.prepare(c.rate, c.block), c.ok) << c.rate << " " << c.block;
        std::vector<float> x(16, 0.5f);
        float* ch[1] = {x.data()};
        // After a refused prepare, process has to refuse as well instead of running without a
        // valid setup.
        EXPECT_EQ(f.process(ch, 1, 16, nullptr, 0), c.ok);
    }
    EnvelopeFilter f;
    setUp(f, EnvelopeFilterSettings{});
    std::vector<float> x(16, 0.5f);
    // Two channels are refused before any sample is touched, so it does no harm that both pointers
    // name the same buffer.
    float* ch[2] = {x.data(), x.data()};
    EXPECT_FALSE(f.process(ch, 2, 16, nullptr, 0));
    EXPECT_FALSE(f.process(nullptr, 1, 16, nullptr, 0));
    EXPECT_FALSE(f.process(ch, 1, -1, nullptr, 0));
    // An empty block is valid and does nothing, unlike a negative count.
    EXPECT_TRUE(f.process(ch, 1, 0, nullptr, 0));
    EXPECT_EQ(x, std::vector<float>(16, 0.5f));
}
