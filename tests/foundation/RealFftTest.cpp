/*
 * Tests the real FFT wrapper for accepted sizes, object lifetime, packed spectrum layout,
 * accuracy, allocation and use from several threads. Work follows one path: prepare a size,
 * transform forward, optionally accumulate products of spectra, then invert. Results are compared
 * with sums computed directly in double precision or with the input itself. The noise inputs take
 * a seed, which differs between cases.
 */
#include "foundation/RealFft.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using selvaneamp::test::noise;
using vantrel::dsp::RealFft;

namespace
{
// Gives the largest absolute error over the length of a, so b must be at least as long.
double maxDifference(const std::vector<float>& a, const std::vector<double>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(a[i]) - b[i]));
    return worst;
}

double maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    return maxDifference(a, std::vector<double>(b.begin(), b.end()));
}

// The object must already be prepared for n. A true result also shows that the inverse undoes the
// scale of the unscaled forward transform, since no factor is applied here.
bool roundTripHolds(RealFft& fft, int n, unsigned seed)
{
    const auto x = noise(n, seed);
    std::vector<float> spectrum(static_cast<std::size_t>(n)), back(static_cast<std::size_t>(n));
    fft.forward(x.data(), spectrum.data());
    fft.inverse(spectrum.data(), back.data());
    return maxDifference(back, x) < 1e-5;
}
} // namespace

TEST(RealFft, AcceptsPowersOfTwoFrom32To2Pow26Only)
{
    const struct
    {
        int n;
        bool accepted;
    } cases[] = {{0, false},      {-64, false}, {16, false},  {31, false},     {32, true},
                 {48, false},     {33, false},  {1024, true}, {1 << 26, true}, {(1 << 26) + 1, false},
                 {1 << 27, false}};
    // One object serves all cases, so a refusal must also clear an earlier success: after 1 << 26
    // is accepted, the next size is refused and size() has to return to 0.
    RealFft fft;
    for (const auto& c : cases)
    {
        EXPECT_EQ(fft.prepare(c.n), c.accepted) << c.n;
        EXPECT_EQ(fft.size(), c.accepted ? c.n : 0) << c.n;
    }
}

TEST(RealFft, RepreparingReplacesOrDropsTheSetup)
{
    RealFft fft;
    ASSERT_TRUE(fft.prepare(64));
    ASSERT_TRUE(fft.prepare(256));
    EXPECT_EQ(fft.size(), 256);
    EXPECT_TRUE(roundTripHolds(fft, 256, 1));

    EXPECT_FALSE(fft.prepare(48)); // the old setup is gone too
    EXPECT_EQ(fft.size(), 0);

    // Unprepared, moved-from or released: every operation leaves its output untouched.
    RealFft moved;
    ASSERT_TRUE(moved.prepare(128));
    RealFft target(std::move(moved));
    EXPECT_EQ(target.size(), 128);
    EXPECT_EQ(moved.size(), 0);
    RealFft released;
    ASSERT_TRUE(released.prepare(32));
    released.release();

    // The buffers hold 256 values, the largest size prepared above, and start at 7. A transform
    // that still ran would overwrite some of them.
    for (RealFft* idle : {&fft, &moved, &released})
    {
        const std::vector<float> in(256, 1.0f);
        std::vector<float> out(256, 7.0f), acc(256, 7.0f);
        idle->forward(in.data(), out.data());
        idle->inverse(in.data(), out.data());
        idle->convolveAccumulate(in.data(), in.data(), acc.data());
        EXPECT_EQ(out, std::vector<float>(256, 7.0f));
        EXPECT_EQ(acc, std::vector<float>(256, 7.0f));
    }
}

TEST(RealFft, ForwardMatchesDirectTransformInPackedLayout)
{
    constexpr int n = 64;
    RealFft fft;
    ASSERT_TRUE(fft.prepare(n));
    const auto x = noise(n, 2);
    std::vector<float> spectrum(n);
    fft.forward(x.data(), spectrum.data());

    // [DC, Nyquist, re1, im1, ...] with the e^(-i w t) convention, unscaled.
    std::vector<double> expected(n);
    for (int k = 0; k <= n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (int t = 0; t < n; ++t)
        {
            const double w = 2.0 * M_PI * k * t / n;
            re += x[static_cast<std::size_t>(t)] * std::cos(w);
            // Subtracting gives the negative sine of e^(-i w t); adding would flip the sign of
            // each imaginary part.
            im -= x[static_cast<std::size_t>(t)] * std::sin(w);
        }
        if (k == 0)
            expected[0] = re;
        else if (k == n / 2)
            expected[1] = re;
        else
        {
            expected[static_cast<std::size_t>(2 * k)] = re;
            expected[static_cast<std::size_t>(2 * k + 1)] = im;
        }
    }
    EXPECT_LT(maxDifference(spectrum, expected), 1e-4);
}

TEST(RealFft, RoundTripAcrossSizes)
{
    RealFft fft;
    // Covers the twelve powers of two from 2^5 to 2^16 and prepares the same object again each
    // time.
    for (int n = 32; n <= 65536; n *= 2)
    {
        ASSERT_TRUE(fft.prepare(n));
        EXPECT_TRUE(roundTripHolds(fft, n, static_cast<unsigned>(n))) << n;
    }
}

TEST(RealFft, AccumulatedProductsInvertToSumOfConvolutions)
{
    constexpr int n = 512;
    // The highest index reached is 255 + 255 = 510, which still fits in 512 places.
    constexpr int half = n / 2; // zero-padded halves: the circular convolution does not wrap
    RealFft fft;
    ASSERT_TRUE(fft.prepare(n));

    std::vector<double> expected(n, 0.0);
    // Must start at zero, because convolveAccumulate adds to what is there. Both pairs go into it,
    // so a single inverse yields the sum of the two convolutions.
    std::vector<float> acc(n, 0.0f);
    for (unsigned pair = 0; pair < 2; ++pair)
    {
        auto a = noise(half, 10 + pair), b = noise(half, 20 + pair);
        a.resize(n, 0.0f);
        b.resize(n, 0.0f);
        for (int i = 0; i < half; ++i)
            for (int j = 0; j < half; ++j)
                expected[static_cast<std::size_t>(i + j)] +=
                    static_cast<double>(a[static_cast<std::size_t>(i)]) * b[static_cast<std::size_t>(j)];
        std::vector<float> sa(n), sb(n);
        fft.forward(a.data(), sa.data());
        fft.forward(b.data(), sb.data());
        fft.convolveAccumulate(sa.data(), sb.data(), acc.data());
    }
    std::vector<float> result(n);
    fft.inverse(acc.data(), result.data());
    EXPECT_LT(maxDifference(result, expected), 2e-4);

    // A unit impulse gives the signal back.
    std::vector<float> impulse(n, 0.0f), x = noise(n, 3), si(n), sx(n), sum(n, 0.0f), back(n);
    // Its spectrum is 1 in each bin, packed as 1, 1, 1, 0, 1, 0 and so on. The first two places
    // must therefore be multiplied as separate real numbers; treated as one complex number they
    // would spoil DC and Nyquist.
    impulse[0] = 1.0f;
    fft.forward(impulse.data(), si.data());
    fft.forward(x.data(), sx.data());
    fft.convolveAccumulate(si.data(), sx.data(), sum.data());
    fft.inverse(sum.data(), back.data());
    EXPECT_LT(maxDifference(back, x), 1e-5);
}

TEST(RealFft, TransformsNeverAllocate)
{
    constexpr int n = 4096;
    RealFft fft;
    ASSERT_TRUE(fft.prepare(n));
    const auto x = noise(n, 4);
    auto spectrum = RealFft::allocateBuffer(n);
    auto acc = RealFft::allocateBuffer(n);
    std::vector<float> back(n);
    // Opened after the setup and all buffers are allocated, so only the three operations are
    // counted.
    selvaneamp::test::AllocationScope scope;
    fft.forward(x.data(), spectrum.get());
    fft.convolveAccumulate(spectrum.get(), spectrum.get(), acc.get());
    fft.inverse(acc.get(), back.data());
    EXPECT_TRUE(scope.counts().none());
}

TEST(RealFft, ThreadsPrepareAtOnce)
{
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector is read after the joins, so no atomic
    // is needed.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [t, &failures]
            {
                for (int round = 0; round < 20; ++round)
                {
                    RealFft fft;
                    // Sizes run from 32 to 32 << 8 = 8192. In the same round the eight threads use
                    // eight different sizes, and over 20 rounds each thread meets all nine.
                    const int n = 32 << ((t + round) % 9);
                    if (! fft.prepare(n) || ! roundTripHolds(fft, n, static_cast<unsigned>(t * 100 + round)))
                        ++failures[static_cast<std::size_t>(t)];
                }
            });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}
