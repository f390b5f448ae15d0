/*
 * Checks the fade between processed and bypassed sound. Advancing the ramp by a block returns a
 * segment with its start, end and length in samples, and mixing applies that segment to the wet
 * and dry buffers. The ramp's value carries over from block to block, so scenarios are run as
 * ordered steps on one object. Ramp results are compared exactly, without a tolerance.
 */
#include "dsp/BypassRamp.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <vector>

using selvaneamp::core::BypassRamp;
using selvaneamp::core::RampSegment;

namespace
{
struct Step
{
    int numSamples;
    bool on;
    RampSegment expected;
};

// Expected values: float arithmetic of the ramp with step 1/720 (15 ms at 48 kHz).
struct Scenario
{
    // Steps of a scenario share one ramp, so each step's expected start is the end of the step
    // before it.
    const char* what;
    float startValue;
    std::vector<Step> steps;
};

// At 1/720 per sample, 256 samples move the value by 0.35555556. After two blocks 0.2888889 is
// left, which takes 208 samples, so the third block reports 208 and not 256. In the reversal 100
// samples lead down to 0.21666667, and the remaining way to 0 takes 156. Zero and negative block
// lengths leave the value alone but still report that it is moving.
const Scenario kScenarios[] = {
    {"switching on takes 720 samples, the third 256-sample block ends at exactly 1",
     0.0f,
     {{256, true, {0.0f, 0.35555556f, true, 256}},
      {256, true, {0.35555556f, 0.7111111f, true, 256}},
      {256, true, {0.7111111f, 1.0f, true, 208}},
      {256, true, {1.0f, 1.0f, false, 0}}}},
    {"a reversal mid-ramp turns back from the current value",
     0.0f,
     {{256, true, {0.0f, 0.35555556f, true, 256}},
      {100, false, {0.35555556f, 0.21666667f, true, 100}},
      {0, false, {0.21666667f, 0.21666667f, true, 0}},
      {256, false, {0.21666667f, 0.0f, true, 156}},
      {256, false, {0.0f, 0.0f, false, 0}}}},
    {"a block of 0 samples while moving changes nothing",
     0.5f,
     {{0, true, {0.5f, 0.5f, true, 0}}, {-3, false, {0.5f, 0.5f, true, 0}}}},
    {"within float epsilon of the target is settled", 0.99999994f, {{256, true, {0.99999994f, 0.99999994f, false, 0}}}},
    {"a whole fade within one long block", 1.0f, {{1024, false, {1.0f, 0.0f, true, 720}}}},
};
} // namespace

TEST(BypassRamp, AdvanceFollowsTheRampTable)
{
    for (const auto& s : kScenarios)
    {
        BypassRamp ramp;
        ramp.prepare(48000.0, false);
        EXPECT_EQ(ramp.value, 0.0f);
        // Set after prepare, which puts the value at 0 for an initial state of off.
        ramp.value = s.startValue;
        for (std::size_t i = 0; i < s.steps.size(); ++i)
        {
            const Step& step = s.steps[i];
            const RampSegment got = ramp.advance(step.numSamples, step.on);
            EXPECT_EQ(got.start, step.expected.start) << s.what << ", step " << i;
            EXPECT_EQ(got.end, step.expected.end) << s.what << ", step " << i;
            EXPECT_EQ(got.moving, step.expected.moving) << s.what << ", step " << i;
            EXPECT_EQ(got.rampSamples, step.expected.rampSamples) << s.what << ", step " << i;
            EXPECT_EQ(ramp.value, step.expected.end) << s.what << ", step " << i;
        }
    }
}

TEST(BypassRamp, PrepareSetsTheStepAndNeverStartsAFade)
{
    BypassRamp ramp;
    ramp.prepare(48000.0, true);
    EXPECT_EQ(ramp.step, 1.0f / 720.0f);
    // Prepared as on, the value is already 1, so asking for on leaves nothing to fade.
    EXPECT_FALSE(ramp.advance(64, true).moving);
    ramp.prepare(0.0, false);
    EXPECT_EQ(ramp.step, 1.0f);
    EXPECT_EQ(ramp.value, 0.0f);
    EXPECT_EQ(ramp.advance(64, true).rampSamples, 1) << "without a rate the swing is immediate";
}

TEST(BypassRamp, MixCrossfadesLinearlyThenHolds)
{
    // Wet 1 against dry 0 leaves the gain of every sample in the wet buffer.
    struct Case
    {
        const char* what;
        // The gain at sample i is start + (end - start) x i / length: 0.25 + 0.5 x 1 / 4 = 0.375
        // in the first case. The length is limited to the block, so 8 over a block of 4 moves in
        // quarters, and 0 acts like 1.
        RampSegment segment;
        int numSamples;
        std::vector<float> gains;
    } cases[] = {
        {"ramp part, then the end value", {0.25f, 0.75f, true, 4}, 6, {0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.75f}},
        {"a ramp longer than the block spans the block", {0.0f, 1.0f, true, 8}, 4, {0.0f, 0.25f, 0.5f, 0.75f}},
        {"rampSamples 0 starts at the start value, then holds the end", {0.5f, 0.2f, true, 0}, 3, {0.5f, 0.2f, 0.2f}},
        {"falling", {1.0f, 0.0f, true, 2}, 3, {1.0f, 0.5f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        std::vector<float> wetL(c.numSamples, 1.0f), wetR(c.numSamples, 1.0f), dry(c.numSamples, 0.0f);
        float* wet[2]{wetL.data(), wetR.data()};
        float* dryChannels[2]{dry.data(), dry.data()};
        {
            // The scope covers the mix alone; the vectors are built before it and the comparisons
            // run after it closes.
            selvaneamp::test::AllocationScope scope;
            BypassRamp::mix(wet, dryChannels, 2, c.numSamples, c.segment);
            EXPECT_TRUE(scope.counts().none());
        }
        EXPECT_EQ(wetL, c.gains) << c.what;
        EXPECT_EQ(wetR, c.gains) << c.what;
    }

    std::vector<float> wetL{3.0f}, dry{1.0f};
    float* wet[1]{wetL.data()};
    float* dryChannels[1]{dry.data()};
    // Gain 0 would turn the wet 3 into the dry 1 if the sample were touched.
    BypassRamp::mix(wet, dryChannels, 1, 0, {0.0f, 0.0f, true, 1});
    EXPECT_EQ(wetL[0], 3.0f) << "an empty block is left alone";
    // 1 + (3 - 1) x 0.5 = 2. The wet buffer is both input and result.
    BypassRamp::mix(wet, dryChannels, 1, 1, {0.5f, 0.5f, true, 1});
    EXPECT_EQ(wetL[0], 2.0f) << "dry + (wet - dry) * gain";
}
