#include "dsp/Chorus.h"

#include "dsp/ChorusPhaseFeed.h"
#include "support/Signals.h"
#include "support/StereoSignal.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using selvaneamp::core::Chorus;
using selvaneamp::core::ChorusPhaseFeed;

namespace
{
constexpr double kRate = 48000.0;

using Stereo = selvaneamp::test::StereoSignal;

void setUp(Chorus& c, float amount, float rateHz = 1.0f, float crossoverHz = 100.0f, int channels = 2)
{
    ASSERT_TRUE(c.prepare(kRate, 512, channels));
    c.setPedal(amount, true, rateHz, crossoverHz);
}

void run(Chorus& c, Stereo& s, int channels, int block)
{
    const auto n = s.left.size();
    for (std::size_t at = 0; at < n; at += static_cast<std::size_t>(block))
        ASSERT_TRUE(c.process(s.at(at), channels, static_cast<int>(std::min<std::size_t>(block, n - at))));
}

std::vector<float> minus(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}

// The lag (in whole samples, searched over [lo, hi]) at which the wet signal best matches the
// input over the window of `length` samples centred on `centre`.
int bestLag(const std::vector<float>& wet, const std::vector<float>& input, int centre, int length, int lo, int hi)
{
    int best = lo;
    double bestSum = -1.0;
    for (int lag = lo; lag <= hi; ++lag)
    {
        double sum = 0.0;
        for (int i = centre - length / 2; i < centre + length / 2; ++i)
            sum += static_cast<double>(wet[static_cast<std::size_t>(i)]) * input[static_cast<std::size_t>(i - lag)];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}
} // namespace

TEST(Chorus, SizesAtTheRate)
{
    struct Case
    {
        double rate;
        int ring;
    };
    for (const Case c : {Case{44100.0, 2048}, Case{48000.0, 2048}, Case{96000.0, 4096}, Case{8000.0, 512}})
    {
        Chorus chorus;
        ASSERT_TRUE(chorus.prepare(c.rate, 64, 2));
        EXPECT_EQ(chorus.ringSize(), c.ring) << c.rate;
        EXPECT_EQ(chorus.maximumDelay(), c.ring - 4);
    }
    Chorus chorus;
    setUp(chorus, 1.0f);
    std::vector<float> x(64, 0.0f);
    float* ch[1] = {x.data()};
    ASSERT_TRUE(chorus.process(ch, 1, 64));
    EXPECT_EQ(chorus.centreSamples(), 384.0);
    EXPECT_EQ(chorus.marginSamples(), 48.0);
    EXPECT_EQ(chorus.depthSamples(), 144.0);
}

TEST(Chorus, SweepsBetween240And528Samples)
{
    // Amount 1: depth 3 ms around the 8 ms centre. The left voice follows sin, the right cos, so a
    // quarter cycle into the LFO the left is at its longest while the right passes the centre.
    constexpr float kLfoHz = 0.5f;
    const int n = static_cast<int>(kRate / kLfoHz) + 2048;
    const auto noise = selvaneamp::test::noise(n, 21);
    Chorus c;
    setUp(c, 1.0f, kLfoHz);
    Stereo s(noise, noise);
    run(c, s, 2, 256);
    const auto wetLeft = minus(s.left, noise);
    const auto wetRight = minus(s.right, noise);

    int shortest = 10000, longest = 0;
    for (int centre = 1024; centre + 1024 < n; centre += 256)
    {
        const int lag = bestLag(wetLeft, noise, centre, 512, 200, 600);
        shortest = std::min(shortest, lag);
        longest = std::max(longest, lag);
    }
    EXPECT_NEAR(shortest, 240, 2);
    EXPECT_NEAR(longest, 528, 2);

    const int quarter = static_cast<int>(kRate / kLfoHz / 4.0);
    EXPECT_NEAR(bestLag(wetLeft, noise, quarter, 512, 200, 600), 528, 2);
    EXPECT_NEAR(bestLag(wetRight, noise, quarter, 512, 200, 600), 384, 2);
    EXPECT_NEAR(bestLag(wetRight, noise, 2 * quarter, 512, 200, 600), 240, 2);
}

TEST(Chorus, OnlyTheHighsAreModulated)
{
    // Crossover 1 kHz: the voice hears the input through two Butterworth high-passes, |H|^2 of the
    // bilinear design 9.9426e-5 at 100 Hz and 0.998612 at 5 kHz (python). A slow LFO keeps the
    // Doppler shift out of the measure.
    struct Case
    {
        double hz;
        double wetShare;
    };
    constexpr float kAmount = 0.6f;
    for (const Case c : {Case{100.0, 9.942569480604877e-05}, Case{5000.0, 0.9986120006477539}})
    {
        const auto tone = selvaneamp::test::sine(c.hz, kRate, 48000, 0.5f);
        Chorus chorus;
        setUp(chorus, kAmount, 0.05f, 1000.0f);
        Stereo s(tone, tone);
        run(chorus, s, 2, 480);
        const auto wet = minus(s.left, tone);
        const double share = selvaneamp::test::rms(wet, 24000) / selvaneamp::test::rms(tone, 24000);
        EXPECT_NEAR(share, kAmount * c.wetShare, 0.02 * kAmount * c.wetShare) << c.hz;
    }
}

TEST(Chorus, AmountZeroLeavesTheSignalAlone)
{
    const auto noise = selvaneamp::test::noise(4096, 22);
    Chorus c;
    setUp(c, 0.0f);
    EXPECT_TRUE(c.isIdle());
    Stereo s(noise, noise);
    run(c, s, 2, 300);
    EXPECT_EQ(s.left, noise);
    EXPECT_EQ(s.right, noise);

    // Switched off passes an amount of 0 too.
    Chorus off;
    ASSERT_TRUE(off.prepare(kRate, 512, 2));
    off.setPedal(0.7f, false, 1.0f, 300.0f);
    Stereo s2(noise, noise);
    run(off, s2, 2, 300);
    EXPECT_EQ(s2.left, noise);
}

TEST(Chorus, RampsDownThenIdles)
{
    // From 0.5 to 0: the level ramps over 960 samples and the sample where it reaches 0 is the first
    // left untouched.
    const auto noise = selvaneamp::test::noise(4096, 23);
    Chorus c;
    setUp(c, 0.5f);
    Stereo warm(noise, noise);
    run(c, warm, 2, 512);
    c.setPedal(0.0f, true, 1.0f, 100.0f);
    Stereo s(noise, noise);
    ASSERT_TRUE(c.process(s.at(0), 2, 4096));
    EXPECT_TRUE(c.isIdle());
    EXPECT_NE(s.left[958], noise[958]);
    EXPECT_NE(s.right[958], noise[958]);
    for (std::size_t i = 959; i < noise.size(); ++i)
    {
        ASSERT_EQ(s.left[i], noise[i]) << i;
        ASSERT_EQ(s.right[i], noise[i]) << i;
    }
    Stereo later(noise, noise);
    run(c, later, 2, 512);
    EXPECT_EQ(later.left, noise);
}

TEST(Chorus, OneChannelAndNonFiniteInput)
{
    // One channel reads the sine LFO: the same as the left of a stereo run.
    const auto noise = selvaneamp::test::noise(6000, 24);
    Chorus mono, stereo;
    setUp(mono, 0.8f, 1.0f, 100.0f, 1);
    setUp(stereo, 0.8f);
    Stereo a(noise, noise), b(noise, noise);
    run(mono, a, 1, 500);
    run(stereo, b, 2, 500);
    EXPECT_EQ(a.left, b.left);

    // A NaN passes at its own sample; the voice hears 0 for it, so its neighbours stay finite.
    std::vector<float> spoiled = noise;
    spoiled[1000] = std::numeric_limits<float>::quiet_NaN();
    Chorus c;
    setUp(c, 0.8f);
    Stereo s(spoiled, spoiled);
    run(c, s, 2, 500);
    for (std::size_t i = 0; i < spoiled.size(); ++i)
        ASSERT_EQ(std::isnan(s.left[i]), i == 1000) << i;
}

TEST(Chorus, Refusals)
{
    struct Case
    {
        double rate;
        int block, channels;
        bool ok;
    };
    const Case cases[] = {{7999.0, 64, 2, false},  {768001.0, 64, 2, false}, {48000.0, 0, 2, false},
                          {48000.0, 64, 3, false}, {48000.0, 64, 0, false},  {8000.0, 1, 1, true}};
    for (const Case& c : cases)
    {
        Chorus chorus;
        EXPECT_EQ(chorus.prepare(c.rate, c.block, c.channels), c.ok) << c.rate << " " << c.block << " " << c.channels;
        chorus.setPedal(1.0f, true, 1.0f, 100.0f);
        std::vector<float> x(16, 1.0f);
        float* ch[1] = {x.data()};
        EXPECT_EQ(chorus.process(ch, 1, 16), c.ok);
    }
    Chorus mono;
    setUp(mono, 1.0f, 1.0f, 100.0f, 1);
    std::vector<float> x(16, 1.0f);
    float* ch[2] = {x.data(), x.data()};
    EXPECT_FALSE(mono.process(ch, 2, 16));
    EXPECT_FALSE(mono.process(nullptr, 1, 16));
    EXPECT_FALSE(mono.process(ch, 1, -1));
    EXPECT_TRUE(mono.process(ch, 1, 0));
}

TEST(ChorusPhaseFeed, FollowsTheVoice)
{
    // Blocks of one hop (240 samples at 48 kHz), so every block ends on a post: the post carries
    // the chorus phase at that sample, through rate glides and after the chorus idled and woke.
    Chorus c;
    setUp(c, 0.5f, 1.0f);
    ChorusPhaseFeed feed;
    feed.prepare(kRate, c);
    ASSERT_EQ(feed.hopSamples(), 240);
    const auto noise = selvaneamp::test::noise(240, 25);

    struct Step
    {
        float amount, rateHz;
        int blocks;
    };
    const Step steps[] = {{0.5f, 1.0f, 40}, {0.5f, 7.0f, 60}, {0.0f, 7.0f, 10}, {0.9f, 0.3f, 50}};
    int checked = 0;
    for (const Step& step : steps)
    {
        c.setPedal(step.amount, true, step.rateHz, 100.0f);
        for (int b = 0; b < step.blocks; ++b)
        {
            Stereo s(noise, noise);
            const bool ok = c.process(s.at(0), 2, 240);
            const std::uint32_t before = feed.written();
            feed.advance(c, c.isIdle(), ok ? 240 : 0, true);
            if (c.isIdle())
                continue;
            ASSERT_EQ(feed.written(), before + 1);
            ChorusPhaseFeed::Post post;
            ASSERT_TRUE(feed.read(before, post));
            EXPECT_NEAR(post.phase, c.phase(), 1e-6) << "amount " << step.amount << " block " << b;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 153);
}

TEST(ChorusPhaseFeed, PostsEveryHop)
{
    // Rate 1 Hz settled: consecutive posts advance the phase by 240 / 48000 = 0.005.
    Chorus c;
    setUp(c, 0.5f, 1.0f);
    ChorusPhaseFeed feed;
    feed.prepare(kRate, c);
    feed.advance(c, false, 100, true);
    EXPECT_EQ(feed.written(), 0u);
    feed.advance(c, false, 1000, true); // 1100 samples: 4 posts
    ASSERT_EQ(feed.written(), 4u);
    ChorusPhaseFeed::Post first, next;
    ASSERT_TRUE(feed.read(0, first));
    EXPECT_FALSE(first.continuous);
    for (std::uint32_t k = 1; k < 4; ++k)
    {
        ASSERT_TRUE(feed.read(k, next));
        EXPECT_NEAR(next.phase - first.phase, 0.005 * k, 1e-6);
        EXPECT_TRUE(next.continuous);
    }
    // Not shown: no posts, and the next post after showing again is not continuous.
    feed.advance(c, false, 480, false);
    EXPECT_EQ(feed.written(), 4u);
    feed.advance(c, false, 240, true);
    ASSERT_TRUE(feed.read(4, next));
    EXPECT_FALSE(next.continuous);
    EXPECT_FALSE(feed.read(5, next));
    // A post that the ring has lapped is gone.
    feed.advance(c, false, 240 * 300, true);
    EXPECT_FALSE(feed.read(4, next));
}
