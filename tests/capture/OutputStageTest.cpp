#include "capture/rigplayer/OutputStage.h"

#include "support/Signals.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace vantrel::rigplayer;
using selvaneamp::test::sine;

TEST(OutputStage, CombineSlots)
{
    struct Case
    {
        SlotCombine mix;
        std::vector<float> expected;
    } cases[] = {
        {{0.0, 1.0, 1.0, 1.0, 0, true, true}, {1.5f, 2.0f, 2.5f, 3.0f}},              // crossfade to B
        {{0.5, 0.5, 1.0, 1.0, 0, true, true, false, true}, {1.0f, 1.0f, 1.0f, 1.0f}}, // A only
        {{1.0, 1.0, 1.0, 1.0, 0, true, true, false, false, true}, {3.0f, 3.0f, 3.0f, 3.0f}},
        {{0.0, 0.0, 1.0, 1.0, 0, true, true, true}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {{0.0, 0.0, 0.0, 1.0, 2, true, true}, {0.5f, 1.0f, 1.0f, 1.0f}}, // gain ramp over two samples
        {{0.0, 0.0, 1.0, 0.0, 0, true, true}, {0.75f, 0.5f, 0.25f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        std::vector<float> a(4, 1.0f), b(4, 3.0f);
        combineSlots(a.data(), b.data(), 4, c.mix);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(a[i], c.expected[i]) << i;
    }
}

namespace
{
// Runs a stage with the clean signal in both slots at delay 0 and returns the output of a main signal.
std::vector<float> runStage(float amount, float cutoff, const std::vector<float>& clean, const std::vector<float>& main)
{
    OutputStage stage;
    stage.setAmount(amount);
    stage.setCutoffHz(cutoff);
    stage.prepare(48000.0, 64, 1);
    stage.start(true);
    std::vector<float> out;
    const SlotCombine aOnly{0, 0, 1, 1, 0, true, false, false, true};
    const bool invert[2]{false, false};
    const float coeffs[2][2]{{1, 1}, {1, 1}};
    for (std::size_t o = 0; o < clean.size(); o += 64)
    {
        float* c[1]{const_cast<float*>(clean.data() + o)};
        stage.writeClean(c, 1, 64);
        stage.requestSlotDelay(0, 0, 1, true);
        stage.processSlots(1, 64, aOnly, invert, coeffs);
        std::vector<float> block(main.begin() + static_cast<long>(o), main.begin() + static_cast<long>(o) + 64);
        float* m[1]{block.data()};
        stage.mixInto(m, 1, 64);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

double rmsTail(const std::vector<float>& x)
{
    return selvaneamp::test::rms(x, x.size() / 2);
}
} // namespace

TEST(OutputStage, CleanReplacesTheLowBandOnly)
{
    const int n = 48000;
    const std::vector<float> silence(static_cast<std::size_t>(n), 0.0f);
    // Full amount, cutoff 150 Hz: a 40 Hz clean tone passes, a 4 kHz clean tone does not; the main signal's
    // high band stays.
    EXPECT_NEAR(rmsTail(runStage(1.0f, 150.0f, sine(40.0, 48000.0, n), silence)), std::sqrt(0.5), 0.03);
    EXPECT_LT(rmsTail(runStage(1.0f, 150.0f, sine(4000.0, 48000.0, n), silence)), 0.001);
    EXPECT_NEAR(rmsTail(runStage(1.0f, 150.0f, silence, sine(4000.0, 48000.0, n))), std::sqrt(0.5), 0.01);
    EXPECT_LT(rmsTail(runStage(1.0f, 150.0f, silence, sine(40.0, 48000.0, n))), 0.02);
    // At 20 kHz or more the clean signal is blended over the whole band.
    EXPECT_NEAR(rmsTail(runStage(0.5f, 20000.0f, sine(4000.0, 48000.0, n), silence)), 0.5 * std::sqrt(0.5), 0.01);
}

TEST(OutputStage, StopsWhenTheAmountFallsToZero)
{
    OutputStage stage;
    stage.setAmount(1.0f);
    stage.prepare(48000.0, 64, 2);
    stage.start(true);
    std::vector<float> a(64), b(64);
    float* m[2]{a.data(), b.data()};
    for (int i = 0; i < 100; ++i)
        stage.mixInto(m, 2, 64);
    stage.setAmount(0.0f);
    int blocks = 0;
    for (; blocks < 2000 && stage.running; ++blocks)
        stage.mixInto(m, 2, 64);
    EXPECT_FALSE(stage.running);
    EXPECT_FALSE(stage.active);
    EXPECT_GT(blocks, 10); // it fades out rather than cutting
}
