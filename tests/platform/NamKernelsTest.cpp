#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/nam/Kernels.h"

namespace
{
// The vector tanh and sigmoid replace the C library's in every model, so they must stay within a
// few float ulps of the exact values over the whole range (saturation, zero and tiny arguments).
TEST(NamKernels, TanhAndSigmoidStayWithinAFewUlps)
{
    std::vector<float> x;
    for (double v = -20.0; v <= 20.0; v += 1.0 / 1024.0)
        x.push_back(static_cast<float>(v));
    for (const float v : {0.0f, -0.0f, 1e-30f, -1e-20f, 1e-6f, 3e-4f, -7e-3f, 88.0f, -100.0f, 1e6f})
        x.push_back(v);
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
    EXPECT_LT(worstTanh, 3e-7);
    EXPECT_LT(worstSigmoid, 3e-7);
    std::printf("worst relative error: tanh %.3g, sigmoid %.3g (avx2 %d)\n", worstTanh, worstSigmoid,
                nam::kernels::usesAvx2());
}
} // namespace
