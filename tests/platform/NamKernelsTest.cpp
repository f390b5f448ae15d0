/*
 * Checks the neural network kernels against slow reference code written out in the tests. Inputs
 * come from fixed formulas, so a failure repeats exactly. Each test runs its checks once with AVX2
 * enabled and once with it disabled, through a switch that lives outside the test, and turns it
 * back on at the end for whatever runs next. The activation and product tests allow a small error
 * against double precision, while the comparison of the two product layouts and the piecewise
 * activations demand identical results.
 */
#include "platform/nam/Activation.h"
#include "platform/nam/Kernels.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace
{
// The vector tanh and sigmoid replace the C library's in every model, so they must stay within a
// few float ulps of the exact values over the whole range (saturation, zero and tiny arguments).
TEST(NamKernels, TanhAndSigmoidStayWithinAFewUlps)
{
    for (const bool avx2 : {true, false})
    {
        nam::kernels::setAvx2Enabled(avx2);
        std::vector<float> x;
        // The step of 1/1024 is exact in binary, so v adds up without rounding and reaches 20.0
        // itself, giving 40961 points.
        for (double v = -20.0; v <= 20.0; v += 1.0 / 1024.0)
            x.push_back(static_cast<float>(v));
        // These ten bring the total to 40971, which is 3 more than a multiple of 8, so the run
        // also ends inside an eight-float vector.
        for (const float v : {0.0f, -0.0f, 1e-30f, -1e-20f, 1e-6f, 3e-4f, -7e-3f, 88.0f, -100.0f, 1e6f})
            x.push_back(v);
        // The kernels overwrite their input, so each gets a copy and x stays available for the
        // reference values.
        auto tanhOut = x, sigmoidOut = x;
        nam::kernels::tanhInPlace(tanhOut.data(), tanhOut.size());
        nam::kernels::sigmoidInPlace(sigmoidOut.data(), sigmoidOut.size());
        double worstTanh = 0.0, worstSigmoid = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double v = x[i];
            const double t = std::tanh(v), s = 1.0 / (1.0 + std::exp(-v));
            // Relative to the value, floored at one ulp of 1/64 so that tiny outputs count absolutely.
            worstTanh = std::max(worstTanh, std::fabs(tanhOut[i] - t) / std::max(std::fabs(t), 1.0 / 64));
            worstSigmoid = std::max(worstSigmoid, std::fabs(sigmoidOut[i] - s) / std::max(s, 1.0 / 64));
        }
        // A float ulp is at most about 1.2e-7 of the value, so the limits are roughly four ulps
        // for tanh and two and a half for sigmoid. Below 1/64 the floor turns the tanh limit into
        // an absolute error of about 8e-9.
        EXPECT_LT(worstTanh, 5e-7);
        EXPECT_LT(worstSigmoid, 3e-7);
        std::printf("worst relative error: tanh %.3g, sigmoid %.3g (avx2 %d)\n", worstTanh, worstSigmoid,
                    nam::kernels::usesAvx2());
    }
    nam::kernels::setAvx2Enabled(true);
}
} // namespace

namespace
{
// Every tile shape and tail of the matrix kernel against a plain double-precision sum: output
// heights of 1 to 9 register rows, frame counts around the tile widths, one or two terms with
// their own input strides, with and without base and bias.
TEST(NamKernels, GemmMatchesPlainSumsForEveryTileShape)
{
    using nam::kernels::Term;
    // Repeatable values between -1 and 1. The different offsets used below keep weights, inputs
    // and bias from sharing one sequence, so mixed-up pointers or strides show up as wrong sums.
    auto value = [](int i) { return static_cast<float>(std::sin(0.7 * i + 0.3)); };
    for (const bool avx2 : {true, false})
    {
        nam::kernels::setAvx2Enabled(avx2);
        for (const int rows : {8, 16, 24, 32, 40, 72})
            for (const int n : {1, 2, 5, 6, 7, 8, 13, 64})
                for (const int variant : {0, 1, 2})
                {
                    // Both strides are wider than the channel counts, 8 for 3 and 24 for 17. The
                    // gaps are filled with ordinary values too, so a kernel that reads into them
                    // gets a wrong sum.
                    const int cin[2] = {3, 17}, ldx[2] = {8, 24};
                    std::vector<float> w[2], x[2];
                    for (int k = 0; k < 2; ++k)
                    {
                        w[k].resize(static_cast<size_t>(rows * cin[k]));
                        x[k].resize(static_cast<size_t>(ldx[k] * n));
                        for (size_t i = 0; i < w[k].size(); ++i)
                            w[k][i] = value(static_cast<int>(i) + 100 * k);
                        for (size_t i = 0; i < x[k].size(); ++i)
                            x[k][i] = value(static_cast<int>(i) * 3 + 7 * k);
                    }
                    // Eight spare rows follow each output column, and the whole buffer starts at
                    // 0.5 so that a stray write there can be seen.
                    const int ldo = rows + 8;
                    std::vector<float> bias(static_cast<size_t>(rows)), out(static_cast<size_t>(ldo * n), 0.5f);
                    for (int r = 0; r < rows; ++r)
                        bias[static_cast<size_t>(r)] = value(r + 999);
                    // The base is the output buffer itself, which gemm overwrites, so the
                    // reference sum needs this copy of the old contents.
                    const auto before = out;
                    const Term terms[2] = {{w[0].data(), x[0].data(), cin[0], ldx[0]},
                                           {w[1].data(), x[1].data(), cin[1], ldx[1]}};
                    // Variant 0 has bias and two terms, variant 1 has base and two terms, and
                    // variant 2 has base and bias with one term.
                    const bool withBase = variant >= 1, withBias = variant != 1;
                    const int numTerms = variant == 2 ? 1 : 2;
                    nam::kernels::gemm(out.data(), ldo, rows, withBase ? out.data() : nullptr, ldo,
                                       withBias ? bias.data() : nullptr, terms, numTerms, n);
                    double worst = 0.0;
                    for (int t = 0; t < n; ++t)
                        for (int r = 0; r < rows; ++r)
                        {
                            // Weights are stored column by column, so input channel j reaches row
                            // r at j * rows + r, while frame t of the input starts at t * ldx.
                            double expected = (withBase ? before[static_cast<size_t>(t * ldo + r)] : 0.0) +
                                              (withBias ? bias[static_cast<size_t>(r)] : 0.0);
                            for (int k = 0; k < numTerms; ++k)
                                for (int j = 0; j < cin[k]; ++j)
                                    expected += static_cast<double>(w[k][static_cast<size_t>(j * rows + r)]) *
                                                x[k][static_cast<size_t>(t * ldx[k] + j)];
                            worst = std::max(worst, std::fabs(out[static_cast<size_t>(t * ldo + r)] - expected));
                        }
                    // At most 20 products of size 1 or less are added to a base and a bias, so
                    // sums stay under 22, where a float ulp is about 1.9e-6. The limit allows some
                    // five of those.
                    EXPECT_LT(worst, 1e-5) << "rows " << rows << " n " << n << " variant " << variant;
                    // Rows between the output and the next column stay untouched.
                    for (int t = 0; t < n; ++t)
                        for (int r = rows; r < ldo; ++r)
                            ASSERT_EQ(out[static_cast<size_t>(t * ldo + r)], 0.5f);
                }
    }
    nam::kernels::setAvx2Enabled(true);
}
} // namespace

namespace
{
// The frame-major product (the WaveNet's layout) must give exactly the channel-major product's
// values: the same sums in the same order, only the layout transposed. Output heights cover
// every row band and remainder, frame counts every tile width and tail; base (in place) and
// bias in all combinations.
TEST(NamKernels, FrameMajorProductEqualsTheChannelMajorOne)
{
    using nam::kernels::FrameTerm;
    using nam::kernels::Term;
    auto value = [](int i) { return static_cast<float>(std::sin(0.7 * i + 0.3)); };
    for (const bool avx2 : {true, false})
    {
        nam::kernels::setAvx2Enabled(avx2);
        for (const int rows : {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 17})
            for (const int n : {8, 16, 24, 40, 64, 72})
                for (const int variant : {0, 1, 2, 3})
                {
                    // Bit 0 selects the base and bit 1 the bias, so 0 has neither and 3 has both.
                    const bool withBase = variant & 1, withBias = variant & 2;
                    // Weights and bias are laid out with the padded row count. The channel-major
                    // product computes all padded rows, but just the first rows of them are
                    // compared.
                    const int padded = nam::kernels::padRows(rows);
                    const int cin[2] = {3, 17};
                    std::vector<float> w[2], xFrames[2], xChannels[2];
                    for (int k = 0; k < 2; ++k)
                    {
                        // The padding rows get nonzero weights as well, so the frame-major product
                        // must not let them leak into its output.
                        w[k].resize(static_cast<size_t>(padded * cin[k]));
                        for (size_t i = 0; i < w[k].size(); ++i)
                            w[k][i] = value(static_cast<int>(i) + 100 * k);
                        // These strides are written out again as n + 5 and cin + 2 in the terms
                        // and in the reference sum; change them together.
                        const int ldf = n + 5, ldc = cin[k] + 2;
                        xFrames[k].assign(static_cast<size_t>(ldf * cin[k]), 0.0f);
                        xChannels[k].assign(static_cast<size_t>(ldc * n), 0.0f);
                        // One value goes to both layouts: channel j of frame t sits at j * ldf + t
                        // in the one and at t * ldc + j in the other.
                        for (int j = 0; j < cin[k]; ++j)
                            for (int t = 0; t < n; ++t)
                                xFrames[k][static_cast<size_t>(j * ldf + t)] =
                                    xChannels[k][static_cast<size_t>(t * ldc + j)] = value(j * 31 + t * 3 + 7 * k);
                    }
                    std::vector<float> bias(static_cast<size_t>(padded), 0.0f);
                    for (int r = 0; r < rows; ++r)
                        bias[static_cast<size_t>(r)] = value(r + 999);
                    const int ldo = n + 3;
                    std::vector<float> frames(static_cast<size_t>(ldo * rows)),
                        channels(static_cast<size_t>(padded * n));
                    // Both outputs start from the same values, since each serves as its own base
                    // when the variant asks for one.
                    for (int r = 0; r < rows; ++r)
                        for (int t = 0; t < n; ++t)
                            frames[static_cast<size_t>(r * ldo + t)] = channels[static_cast<size_t>(t * padded + r)] =
                                value(r * 5 + t + 500);
                    const std::vector<float> before = frames;

                    const FrameTerm frameTerms[2] = {{w[0].data(), padded, xFrames[0].data(), cin[0], n + 5},
                                                     {w[1].data(), padded, xFrames[1].data(), cin[1], n + 5}};
                    const Term channelTerms[2] = {{w[0].data(), xChannels[0].data(), cin[0], cin[0] + 2},
                                                  {w[1].data(), xChannels[1].data(), cin[1], cin[1] + 2}};
                    nam::kernels::gemmFrames(frames.data(), ldo, rows, withBase ? frames.data() : nullptr, ldo,
                                             withBias ? bias.data() : nullptr, frameTerms, 2, n);
                    nam::kernels::gemm(channels.data(), padded, padded, withBase ? channels.data() : nullptr, padded,
                                       withBias ? bias.data() : nullptr, channelTerms, 2, n);
                    double worst = 0.0;
                    for (int r = 0; r < rows; ++r)
                        for (int t = 0; t < n; ++t)
                        {
                            const float got = frames[static_cast<size_t>(r * ldo + t)];
                            // Exact equality holds only while both kernels add and round in the
                            // same order. Reordering the terms or fusing a multiply-add in just
                            // one of them would fail here, even with an error far below the limit
                            // used further down.
                            ASSERT_EQ(got, channels[static_cast<size_t>(t * padded + r)])
                                << "rows " << rows << " n " << n << " variant " << variant << " avx2 " << avx2;
                            double expected = (withBase ? before[static_cast<size_t>(r * ldo + t)] : 0.0) +
                                              (withBias ? bias[static_cast<size_t>(r)] : 0.0);
                            for (int k = 0; k < 2; ++k)
                                for (int j = 0; j < cin[k]; ++j)
                                    expected += static_cast<double>(w[k][static_cast<size_t>(j * padded + r)]) *
                                                xFrames[k][static_cast<size_t>(j * (n + 5) + t)];
                            worst = std::max(worst, std::fabs(got - expected));
                        }
                    EXPECT_LT(worst, 1e-5) << "rows " << rows << " n " << n << " variant " << variant;
                    // Frames between the output and the next row stay untouched.
                    for (int r = 0; r < rows; ++r)
                        for (int t = n; t < ldo; ++t)
                            ASSERT_EQ(frames[static_cast<size_t>(r * ldo + t)],
                                      before[static_cast<size_t>(r * ldo + t)]);
                }
    }
    nam::kernels::setAvx2Enabled(true);
}
} // namespace

namespace
{
// The vector forms of the piecewise activations against their scalar definitions, bit for bit:
// NaN, infinities, signed zeros, values at the kinks and runs that end inside a vector.
TEST(NamKernels, PiecewiseActivationsEqualTheirDefinitionsBitForBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 1e-40 is below the smallest normal float, so code that flushes such values to zero fails.
    // With the 23 sine values the list has 37 entries, four vectors of eight and a tail of five.
    std::vector<float> x = {nan, -nan, inf, -inf, 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 1e-40f, -1e-40f, 3.0f, -7.0f};
    for (int i = 0; i < 23; ++i)
        x.push_back(static_cast<float>(2.5 * std::sin(1.1 * i)));
    // The definitions also fix the special cases. ReLU turns NaN and -0 into +0, because neither
    // is greater than 0. Hardtanh passes NaN through, but only with v as the first argument of
    // std::max and std::min; swapped, it would return a bound. LeakyHardtanh maps -1 to -0.5 * 0.1
    // - 0.5 = -0.55 and 3 to 2.3 * 0.2 + 0.7 = 1.16.
    const struct
    {
        const char* spec;
        float (*definition)(float);
    } cases[] = {
        {R"("ReLU")", [](float v) { return v > 0.0f ? v : 0.0f; }},
        {R"({"type":"LeakyReLU","negative_slope":0.2})", [](float v) { return v > 0.0f ? v : 0.2f * v; }},
        {R"({"type":"PReLU","negative_slope":-0.3})", [](float v) { return v > 0.0f ? v : -0.3f * v; }},
        {R"("Hardtanh")", [](float v) { return std::min(std::max(v, -1.0f), 1.0f); }},
        {R"({"type":"LeakyHardtanh","min_val":-0.5,"max_val":0.7,"min_slope":0.1,"max_slope":0.2})",
         [](float v) { return v < -0.5f  ? (v + 0.5f) * 0.1f - 0.5f
                              : v > 0.7f ? (v - 0.7f) * 0.2f + 0.7f
                                         : v; }},
    };
    for (const bool avx2 : {true, false})
    {
        nam::kernels::setAvx2Enabled(avx2);
        for (const auto& c : cases)
        {
            const auto activation = nam::Activation::parse(nlohmann::json::parse(c.spec));
            // The run of 3 is shorter than one vector, so it is all tail, and it holds both NaNs
            // and an infinity.
            for (const size_t n : {x.size(), size_t{3}})
            {
                std::vector<float> y(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
                activation.applyRun(y.data(), static_cast<int>(n), 0);
                for (size_t i = 0; i < n; ++i)
                {
                    const float want = c.definition(x[i]);
                    // Comparing with == would reject a correct NaN and accept -0 in place of +0,
                    // so the bytes are compared.
                    EXPECT_EQ(std::memcmp(&y[i], &want, sizeof want), 0)
                        << c.spec << " at " << x[i] << ": " << y[i] << " instead of " << want << " avx2 " << avx2;
                }
            }
        }
    }
    nam::kernels::setAvx2Enabled(true);
}
} // namespace
