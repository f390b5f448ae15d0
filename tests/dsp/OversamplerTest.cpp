/*
 * Checks that the oversampler raises a signal and brings it back with a fixed delay, a known
 * frequency response and exact sums, however the input is cut into blocks. The tests call prepare
 * first, then feed upsample and downsample or read prototypeTaps, the low-pass filter that both
 * directions share. Each direction keeps its own history from call to call until a reset, so
 * blocks have to arrive in time order.
 */
#include "dsp/Oversampler.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <iostream>
#include <numbers>
#include <numeric>
#include <vector>

using selvaneamp::core::Oversampler;
using selvaneamp::core::OversamplerSizes;

namespace
{
// Runs signals through upsample then downsample in blocks of `block` base-rate samples.
std::vector<std::vector<float>> roundTrip(Oversampler& os, const std::vector<std::vector<float>>& in, int block)
{
    // Every channel is taken to be as long as in[0], so there must be at least one. The instance
    // is not reset here: histories from an earlier call carry on, which lets a test split one
    // signal over two calls.
    const int channels = static_cast<int>(in.size());
    const int length = static_cast<int>(in[0].size());
    std::vector<std::vector<float>> out(in.size(), std::vector<float>(in[0].size(), 0.0f));
    std::vector<std::vector<float>> raised(in.size(),
                                           std::vector<float>(static_cast<std::size_t>(block) * os.getFactor()));
    std::vector<const float*> src(in.size());
    std::vector<float*> dst(in.size()), mid(in.size());
    for (int start = 0; start < length; start += block)
    {
        const int n = std::min(block, length - start);
        for (int c = 0; c < channels; ++c)
        {
            src[static_cast<std::size_t>(c)] = in[static_cast<std::size_t>(c)].data() + start;
            dst[static_cast<std::size_t>(c)] = out[static_cast<std::size_t>(c)].data() + start;
            mid[static_cast<std::size_t>(c)] = raised[static_cast<std::size_t>(c)].data();
        }
        os.upsample(src.data(), channels, n, mid.data());
        os.downsample(mid.data(), channels, n, dst.data());
    }
    return out;
}

// The plain sum the polyphase code must match bit for bit, whatever vectors it uses: products of
// x (newest first) and h added into four running lanes, the lanes then as (0 + 1) + (2 + 3).
float plainDot(const std::vector<float>& x, const float* h, int n)
{
    // Float addition depends on order, so the lanes are part of the expected result; a single
    // running sum would round differently. Positions past the end of x count as zero, like the
    // cleared history before the first sample.
    float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int m = 0; m < n; ++m)
        lane[m % 4] += (m < static_cast<int>(x.size()) ? x[static_cast<std::size_t>(m)] : 0.0f) * h[m];
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

// |H| in dB of the prototype at f cycles per raised-rate sample, in double.
double prototypeDb(const std::vector<float>& h, double f)
{
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i)
        sum += static_cast<double>(h[i]) * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(i));
    return 20.0 * std::log10(std::abs(sum));
}
} // namespace

// Each direction applies a symmetric filter of N = factor * taps taps and delays by (N - 1) / 2
// raised samples, N - 1 together. The downsampler's window ends at the last raised sample of a
// base period, which takes back factor - 1. For 4 x 16 that leaves 63 - 3 = 60 raised samples, or
// 15 base samples.
TEST(Oversampler, RoundTripDelaysByTapsPerPhaseMinusOne)
{
    struct Case
    {
        int factor, taps, block;
    } cases[] = {{4, 16, 37}, {4, 64, 64}, {2, 8, 5}, {8, 4, 1}, {3, 10, 19}};
    for (const auto& c : cases)
    {
        Oversampler os;
        ASSERT_TRUE(os.prepare(c.factor, 2, c.taps));
        constexpr int kAt = 7;
        std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.0f));
        // The clicks differ in place and sign, so swapped or mixed channels would move a peak.
        in[0][kAt] = 1.0f;
        in[1][kAt + 3] = -0.5f;
        const auto out = roundTrip(os, in, c.block);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& y = out[static_cast<std::size_t>(ch)];
            const int peak = static_cast<int>(
                std::max_element(y.begin(), y.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                y.begin());
            // With 16 taps the peaks belong at 7 + 15 = 22 and 10 + 15 = 25. The symmetry offsets
            // stay inside the 256 samples: with 64 taps they reach from 7 to 136.
            const int expected = kAt + 3 * ch + c.taps - 1;
            EXPECT_EQ(peak, expected) << c.factor << "x" << c.taps << " channel " << ch;
            // Linear phase: the response is symmetric about the delay.
            for (int k = 1; k < c.taps; ++k)
                EXPECT_NEAR(y[static_cast<std::size_t>(expected - k)], y[static_cast<std::size_t>(expected + k)], 2e-7)
                    << c.factor << "x" << c.taps << " offset " << k;
        }
    }
}

// Both instances take the same first half, then one sees a series of refused prepare calls. Output
// right after the cut depends on the histories from before it, so a refusal that cleared them
// would make the second halves differ.
TEST(Oversampler, RefusalsLeaveTheInstanceUnchanged)
{
    const auto input = selvaneamp::test::noise(200, 5u);
    Oversampler reference, refused;
    ASSERT_TRUE(reference.prepare(4, 1, 16));
    ASSERT_TRUE(refused.prepare(4, 1, 16));
    const std::vector<std::vector<float>> first{{input.begin(), input.begin() + 100}};
    const std::vector<std::vector<float>> second{{input.begin() + 100, input.end()}};
    roundTrip(reference, first, 32);
    roundTrip(refused, first, 32);

    struct Case
    {
        // Factors 1 and 65 and tap counts 3 and 1025 are each refused beside otherwise acceptable
        // values. A bad channel count has no row of its own, because prepare clamps it instead of
        // refusing.
        int factor, channels, taps;
    } refusals[] = {{1, 1, 16}, {65, 1, 16}, {4, 1, 3}, {4, 1, 1025}, {0, 2, 0}, {-4, 2, 16}};
    OversamplerSizes sizes{7, 7, 7, 7, 7, 7};
    for (const auto& r : refusals)
    {
        EXPECT_FALSE(refused.prepare(r.factor, r.channels, r.taps)) << r.factor << " " << r.taps;
        EXPECT_FALSE(Oversampler::sizesFor(false, 48000.0, r.factor, r.channels, r.taps, sizes));
    }
    EXPECT_EQ(sizes.prototype, 7) << "a refused size query writes nothing";
    EXPECT_EQ(refused.getFactor(), 4);
    EXPECT_EQ(refused.getTapsPerPhase(), 16);
    EXPECT_EQ(refused.getChannels(), 1);
    EXPECT_EQ(roundTrip(refused, second, 32), roundTrip(reference, second, 32)) << "histories survive a refusal";
}

TEST(Oversampler, SizesAndChannelClamps)
{
    struct Case
    {
        int factor, channels, taps;
        // The prototype size is factor * taps rounded up to a multiple of 4, and phases is factor
        // times the padded phase length. Per channel, upHistory holds twice that phase length,
        // downHistory twice the prototype, and the index fields one entry. For 3 x 5 this gives
        // 16, 3 * 8 = 24, 2 * 8 = 16 and 2 * 16 = 32. Channel counts are clamped, 0 to 1 and 20 to
        // 16.
        OversamplerSizes sizes;
    } cases[] = {
        {4, 2, 16, {64, 64, 64, 256, 2, 2}},
        {4, 0, 16, {64, 64, 32, 128, 1, 1}},
        {4, 20, 16, {64, 64, 512, 2048, 16, 16}},
        {3, 1, 5, {16, 24, 16, 32, 1, 1}}, // 15 taps padded to 16, phases of 5 padded to 8
    };
    for (const auto& c : cases)
    {
        OversamplerSizes s;
        ASSERT_TRUE(Oversampler::sizesFor(false, 48000.0, c.factor, c.channels, c.taps, s));
        EXPECT_EQ((std::array{s.prototype, s.phases, s.upHistory, s.downHistory, s.upIndex, s.downIndex}),
                  (std::array{c.sizes.prototype, c.sizes.phases, c.sizes.upHistory, c.sizes.downHistory,
                              c.sizes.upIndex, c.sizes.downIndex}));
        Oversampler os;
        ASSERT_TRUE(os.prepare(c.factor, c.channels, c.taps));
        EXPECT_EQ(os.getChannels(), c.sizes.upIndex);
        EXPECT_EQ(static_cast<int>(os.prototypeTaps().size()), c.sizes.prototype);
    }
    OversamplerSizes s;
    EXPECT_FALSE(Oversampler::sizesFor(true, 48000.0, 4, 2, 16, s)) << "the cascade layout is not offered";
}

TEST(Oversampler, PrototypeResponse)
{
    // Kaiser's estimate for beta 9 is about 90.4 dB of stopband; its transition band puts the stopband
    // edge near 1.27 (16 taps per phase) and 0.99 (64 taps per phase) of the base Nyquist frequency.
    struct Case
    {
        int factor, taps;
        double passEdge, maxRippleDb, stopEdge, minAttenuationDb; // edges as fractions of the base Nyquist
    } cases[] = {{4, 16, 0.5, 0.001, 1.3, 90.0}, {4, 64, 0.8, 0.001, 1.0, 90.0}, {2, 16, 0.5, 0.001, 1.3, 89.0}};
    for (const auto& c : cases)
    {
        Oversampler os;
        ASSERT_TRUE(os.prepare(c.factor, 1, c.taps));
        const auto& h = os.prototypeTaps();
        EXPECT_EQ(os.getTotalTaps(), c.factor * c.taps);
        EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 1.0, 1e-6);
        const double baseNyquist = 0.5 / c.factor;
        EXPECT_NEAR(prototypeDb(h, 0.9 * baseNyquist), -6.02, 0.01) << "the cut-off is 0.9 of the base Nyquist";
        double lo = 1e9, hi = -1e9, stopPeak = -1e9;
        // Sweeps from 0 to half the raised rate, both ends included. Points between the two edges
        // lie in the transition band and count towards neither limit.
        constexpr int kPoints = 20000;
        for (int i = 0; i <= kPoints; ++i)
        {
            const double f = 0.5 * i / kPoints;
            const double db = prototypeDb(h, f);
            if (f <= c.passEdge * baseNyquist)
            {
                lo = std::min(lo, db);
                hi = std::max(hi, db);
            }
            if (f >= c.stopEdge * baseNyquist)
                stopPeak = std::max(stopPeak, db);
        }
        std::cout << c.factor << "x" << c.taps << ": passband ripple " << hi - lo << " dB up to " << c.passEdge
                  << " of the base Nyquist, stopband attenuation " << -stopPeak << " dB from " << c.stopEdge << "\n";
        EXPECT_LE(hi - lo, c.maxRippleDb);
        EXPECT_GE(-stopPeak, c.minAttenuationDb);
    }
}

TEST(Oversampler, ConstantsPassAtUnityGain)
{
    Oversampler os;
    ASSERT_TRUE(os.prepare(4, 1, 16));
    std::vector<float> ones(64, 1.0f), raised(256), back(64);
    const float* in[1]{ones.data()};
    float* mid[1]{raised.data()};
    float* out[1]{back.data()};
    os.upsample(in, 1, 64, mid);
    // Skips the first 16 base samples, where the window still reaches into the zero history. The
    // images of a constant fall at 1/4 and 1/2 cycle per raised sample, in the stopband; at 90 dB
    // one is about 3e-5 of the signal, so the phases differ by very little.
    for (int i = 16 * 4; i < 256; ++i)
        EXPECT_NEAR(raised[static_cast<std::size_t>(i)], 1.0f, 5e-5f) << "phase " << i % 4;
    std::vector<float> raisedOnes(256, 1.0f);
    float* flat[1]{raisedOnes.data()};
    // Exact ones go in rather than the upsampler's output, so the downsampler's gain is measured
    // alone. By the last output its 64-tap window holds only ones, which leaves the tap sum up to
    // rounding.
    os.downsample(flat, 1, 64, out);
    const auto& h = os.prototypeTaps();
    const float sum = std::accumulate(h.begin(), h.end(), 0.0f);
    EXPECT_NEAR(back[63], sum, 1e-6f);
    EXPECT_NEAR(back[63], 1.0f, 1e-6f);
}

TEST(Oversampler, ExtraChannelsAreUntouchedAndNothingAllocates)
{
    Oversampler os;
    ASSERT_TRUE(os.prepare(4, 1, 16));
    auto a = selvaneamp::test::noise(32, 1u);
    // The instance is prepared for one channel but called with two. The 9 and 7 fills are markers
    // that reveal any write to the second channel's buffers.
    std::vector<float> b(32, 0.25f), ra(128), rb(128, 9.0f), outA(32), outB(32, 7.0f);
    const float* in[2]{a.data(), b.data()};
    float* raised[2]{ra.data(), rb.data()};
    float* out[2]{outA.data(), outB.data()};
    {
        selvaneamp::test::AllocationScope scope;
        os.upsample(in, 2, 32, raised);
        os.downsample(raised, 2, 32, out);
        os.reset();
        EXPECT_TRUE(scope.counts().none());
    }
    EXPECT_TRUE(std::all_of(rb.begin(), rb.end(), [](float x) { return x == 9.0f; }));
    EXPECT_TRUE(std::all_of(outB.begin(), outB.end(), [](float x) { return x == 7.0f; }));
    EXPECT_TRUE(std::any_of(outA.begin(), outA.end(), [](float x) { return x != 0.0f; }));

    os.release();
    os.upsample(in, 2, 32, raised); // a released instance converts nothing
    EXPECT_TRUE(std::all_of(rb.begin(), rb.end(), [](float x) { return x == 9.0f; }));
}

TEST(Oversampler, MatchesPlainPolyphaseSumsExactly)
{
    // Factors with and without their own vector paths, odd and padded tap counts, one to three
    // channels, in pieces of uneven length.
    struct Case
    {
        int factor, taps, channels;
    };
    for (const Case c : {Case{2, 16, 2}, Case{3, 13, 1}, Case{4, 16, 3}, Case{8, 64, 2}, Case{8, 5, 1}, Case{4, 64, 1}})
    {
        Oversampler os;
        ASSERT_TRUE(os.prepare(c.factor, c.channels, c.taps));
        const auto& prototype = os.prototypeTaps();
        // Rounds up to a multiple of 4 so that the four lanes fill evenly: 13 becomes 16, 5
        // becomes 8 and 16 stays. The added taps are zero.
        const int phaseLength = (c.taps + 3) & ~3;
        std::vector<std::vector<float>> phases(static_cast<std::size_t>(c.factor),
                                               std::vector<float>(static_cast<std::size_t>(phaseLength), 0.0f));
        // Phase p takes every factor-th tap from p on; with factor 4, phase 1 holds taps 1, 5, 9
        // and so on. Those are the taps that meet real input samples at raised position p, while
        // the others would meet the zeros in between.
        for (int p = 0; p < c.factor; ++p)
            for (int j = 0; j < c.taps; ++j)
                phases[static_cast<std::size_t>(p)][static_cast<std::size_t>(j)] =
                    prototype[static_cast<std::size_t>(p + j * c.factor)];
        constexpr int kLength = 300;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            // Each pass converts all channels again but checks only ch. Clearing the histories
            // first gives the zero past that plainDot assumes.
            os.reset();
            std::vector<std::vector<float>> in(static_cast<std::size_t>(c.channels));
            for (int k = 0; k < c.channels; ++k)
                in[static_cast<std::size_t>(k)] =
                    selvaneamp::test::noise(kLength, 40u + static_cast<unsigned>(k), 0.9f);
            // Raised and lowered samples of channel ch, piece by piece.
            std::vector<float> raised, lowered;
            std::vector<std::vector<float>> up(static_cast<std::size_t>(c.channels)), down(up.size());
            // start advances by the length just used before n changes. The pieces run 1, 8, 15,
            // 22, 29, 7, 14 and so on, and the last is cut to what is left.
            for (int start = 0, n = 1; start < kLength; start += n, n = n % 29 + 7)
            {
                n = std::min(n, kLength - start);
                std::vector<const float*> src, mid;
                std::vector<float*> raisedTo, loweredTo;
                for (int k = 0; k < c.channels; ++k)
                {
                    up[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(n * c.factor), 0.0f);
                    down[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(n), 0.0f);
                    src.push_back(in[static_cast<std::size_t>(k)].data() + start);
                    raisedTo.push_back(up[static_cast<std::size_t>(k)].data());
                    mid.push_back(up[static_cast<std::size_t>(k)].data());
                    loweredTo.push_back(down[static_cast<std::size_t>(k)].data());
                }
                os.upsample(src.data(), c.channels, n, raisedTo.data());
                os.downsample(mid.data(), c.channels, n, loweredTo.data());
                const auto& u = up[static_cast<std::size_t>(ch)];
                const auto& d = down[static_cast<std::size_t>(ch)];
                raised.insert(raised.end(), u.begin(), u.end());
                lowered.insert(lowered.end(), d.begin(), d.end());
            }
            const auto& x = in[static_cast<std::size_t>(ch)];
            int mismatches = 0;
            for (int i = 0; i < kLength; ++i)
            {
                std::vector<float> window; // base-rate input, newest first
                for (int j = i; j >= 0; --j)
                    window.push_back(x[static_cast<std::size_t>(j)]);
                for (int p = 0; p < c.factor; ++p)
                {
                    // The gain makes up for the inserted zeros, since each phase holds only about
                    // 1 / factor of the tap sum. It multiplies the finished sum; scaling the taps
                    // beforehand could round differently for a factor of 3.
                    const float expected = static_cast<float>(c.factor) *
                                           plainDot(window, phases[static_cast<std::size_t>(p)].data(), phaseLength);
                    mismatches += raised[static_cast<std::size_t>(i * c.factor + p)] != expected;
                }
                std::vector<float> raisedWindow; // raised samples, newest first
                // Output i is formed once all raised samples of its period are in, so the window
                // starts at the last of them: raised sample 11 for i = 2 and factor 4.
                for (int j = i * c.factor + c.factor - 1; j >= 0; --j)
                    raisedWindow.push_back(raised[static_cast<std::size_t>(j)]);
                mismatches += lowered[static_cast<std::size_t>(i)] !=
                              plainDot(raisedWindow, prototype.data(), static_cast<int>(prototype.size()));
            }
            EXPECT_EQ(mismatches, 0) << c.factor << "x" << c.taps << " channel " << ch << " of " << c.channels;
        }
    }
}
