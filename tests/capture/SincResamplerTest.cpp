/*
 * Streams test signals through a SincResampler and compares the output with the ideal result.
 * initialise fixes the two rates and the room for input, push appends input to a history, and pull
 * produces output for as long as that history reaches far enough ahead. The output therefore runs
 * 32 input samples late, at equal rates as well as converted ones.
 */
#include "capture/nam/SincResampler.h"

#include "support/Signals.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using selvaneamp::test::rms;
using selvaneamp::test::sine;
using vantrel::nam::SincResampler;

namespace
{
// Streams `input` through in pushes of `chunk` samples, pulling everything available after each.
std::vector<float> stream(SincResampler& r, const std::vector<float>& input, int chunk)
{
    std::vector<float> out;
    std::vector<float> buf(4096);
    for (std::size_t pos = 0; pos < input.size(); pos += static_cast<std::size_t>(chunk))
    {
        const int n = std::min(chunk, static_cast<int>(input.size() - pos));
        r.push(input.data() + pos, n);
        // Pulls until nothing comes back, so the history is drained before the next push and no
        // unread input is pushed out of it.
        for (int got; (got = r.pull(buf.data(), static_cast<int>(buf.size()))) > 0;)
            out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    return out;
}
} // namespace

TEST(SincResampler, EqualRatesPassThroughThirtyTwoSamplesLate)
{
    SincResampler r;
    r.initialise(48000.0, 48000.0, 2 * 512 + 16);
    EXPECT_TRUE(r.isPassThrough());
    EXPECT_TRUE(r.coefficients().empty());
    std::vector<float> in(3000);
    // Counting starts at 1, so a 0 in the output can only come from the silent history before the
    // input.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i + 1);
    const auto out = stream(r, in, 300);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < 32 ? 0.0f : in[i - 32]) << i;
}

TEST(SincResampler, FirstOutputNeedsOnePushedSample)
{
    SincResampler r;
    r.initialise(44100.0, 48000.0, 64);
    // Filled with 9 so that a sample pull failed to write would stand out from silence.
    float out[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    EXPECT_EQ(r.pull(out, 4), 0);
    const float one = 1.0f;
    r.push(&one, 1);
    EXPECT_GE(r.pull(out, 4), 1); // upsampling may already give two
    EXPECT_NEAR(out[0], 0.0f, 1e-6f) << "the history before the input is silent";
}

TEST(SincResampler, ConvertedSineKeepsLevelAndPhaseThirtyTwoInputSamplesLate)
{
    struct Case
    {
        double from, to, hz;
        int chunk;
    };
    const Case cases[] = {{44100.0, 48000.0, 1000.0, 441},
                          {48000.0, 44100.0, 3000.0, 512},
                          {96000.0, 48000.0, 10000.0, 1024},
                          {48000.0, 96000.0, 19000.0, 7}};
    for (const auto& c : cases)
    {
        SincResampler r;
        r.initialise(c.from, c.to, 2 * c.chunk + 16);
        const auto out = stream(r, sine(c.hz, c.from, 20000), c.chunk);
        const double step = c.from / c.to;
        // Also keeps the unsigned size() - 200 below from wrapping round on a short output.
        ASSERT_GT(out.size(), 9000u);
        for (std::size_t k = 200; k < out.size() - 200; ++k)
        {
            // Output k lies at input position k x from / to, less the delay. For 44.1 to 48 kHz
            // the step is 0.91875, so output 200 is the sine at 183.75 - 32 = 151.75 input
            // samples.
            const double inputPosition = static_cast<double>(k) * step - 32.0;
            ASSERT_NEAR(out[k], std::sin(2.0 * M_PI * c.hz * inputPosition / c.from), 2e-3)
                << c.from << "->" << c.to << " at " << k;
        }
    }
}

TEST(SincResampler, CutoffFollowsTheLowerNyquistBand)
{
    // 48 -> 44.1 kHz cuts at 0.99 x 22050 Hz, so a 23.5 kHz tone must not fold back into the output;
    // 44.1 -> 48 kHz cuts at 0.99 of the input band, so 20 kHz passes.
    struct Case
    {
        double from, to, hz;
        bool passes;
    };
    // Without the cut, 23.5 kHz would fold to 44100 - 23500 = 20600 Hz, well inside the audible
    // output band.
    const Case cases[] = {
        {48000.0, 44100.0, 23500.0, false}, {44100.0, 48000.0, 20000.0, true}, {48000.0, 44100.0, 20000.0, true}};
    for (const auto& c : cases)
    {
        SincResampler r;
        r.initialise(c.from, c.to, 1040);
        const auto out = stream(r, sine(c.hz, c.from, 30000), 512);
        // The square root of 2 turns the RMS of a sine into its peak, so a tone that passes
        // unchanged reads 0 dB and the -40 dB limit means a peak below 0.01.
        const double level = rms(out, 1000, out.size() - 1000) * std::sqrt(2.0);
        if (c.passes)
            EXPECT_NEAR(20.0 * std::log10(level), 0.0, 0.1) << c.hz;
        else
            EXPECT_LT(20.0 * std::log10(level), -40.0) << c.hz;
    }
}

TEST(SincResampler, PhasesSumToOneSoConstantsPassUnchanged)
{
    SincResampler r;
    r.initialise(44100.0, 48000.0, 1040);
    // The table holds one row of kTaps weights per phase. If a row did not sum to 1, the level
    // would change with the fractional read position and a constant input would come out with a
    // ripple.
    const auto& table = r.coefficients();
    ASSERT_EQ(table.size(), std::size_t(SincResampler::kPhases * SincResampler::kTaps));
    for (int p = 0; p < SincResampler::kPhases; ++p)
    {
        double sum = 0.0;
        for (int j = 0; j < SincResampler::kTaps; ++j)
            sum += table[std::size_t(p * SincResampler::kTaps + j)];
        ASSERT_NEAR(sum, 1.0, 1e-6) << p;
    }
    const auto out = stream(r, std::vector<float>(5000, 0.75f), 333);
    // The first outputs still mix in the silent history, so the check starts once the read
    // position is clear of it.
    for (std::size_t k = 100; k < out.size(); ++k)
        ASSERT_NEAR(out[k], 0.75f, 1e-5f) << k;
}

TEST(SincResampler, OverfullPushKeepsTheNewestSamples)
{
    SincResampler r;
    r.initialise(48000.0, 48000.0, 28); // history of 100 samples
    std::vector<float> in(250);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i);
    r.push(in.data(), 250);
    // Larger than the history, so the count returned is limited by the samples kept and not by
    // this buffer. The 37 values run from 181 to 217.
    std::vector<float> out(200);
    const int got = r.pull(out.data(), 200);
    // Reading restarts at 31 in a history of the newest 100 samples (150 .. 249), up to 32 before the end.
    ASSERT_EQ(got, 100 - 32 - 31);
    for (int i = 0; i < got; ++i)
        EXPECT_EQ(out[std::size_t(i)], static_cast<float>(150 + 31 + i));
}

TEST(SincResampler, ResetReturnsToTheStartState)
{
    SincResampler a, b;
    a.initialise(44100.0, 48000.0, 1040);
    b.initialise(44100.0, 48000.0, 1040);
    const auto noiseLike = sine(1234.5, 44100.0, 700);
    // Leaves old samples in the history and moves the read position. Both must be cleared by
    // reset, because the outputs are compared for exact equality with those of a resampler that
    // has not run before.
    stream(a, noiseLike, 100);
    a.reset();
    const auto tone = sine(440.0, 44100.0, 2000);
    EXPECT_EQ(stream(a, tone, 256), stream(b, tone, 256));
}
