/*
 * Sends one 64-point signal through the forward and inverse transforms and expects it back, with
 * no allocation once the setup and buffers exist.
 */
#include "foundation/RealFft.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <vector>

TEST(RealFftSmoke, RoundTripWithoutAllocation)
{
    vantrel::dsp::RealFft fft;
    ASSERT_TRUE(fft.prepare(64));
    std::vector<float> x(64), spec(64), back(64);
    // Whole numbers from -5 to 5; i = 1 gives 37 % 11 = 4, hence -1.
    for (int i = 0; i < 64; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>((i * 37) % 11) - 5.0f;
    {
        selvaneamp::test::AllocationScope scope;
        fft.forward(x.data(), spec.data());
        fft.inverse(spec.data(), back.data());
        EXPECT_TRUE(scope.counts().none());
    }
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(back[static_cast<size_t>(i)], x[static_cast<size_t>(i)], 1e-5f);
}
