/*
 * Checks a meter block that records peaks per channel and also routes channels to outputs. A mask
 * given at reset says which meter channels exist and maps them to the packed input list. A routing
 * word sets a target gain for each output and meter pair, and measuring moves the current gains
 * towards those targets while it mixes and takes peaks. Setting the word before reset puts the
 * gains in place at once; setting it later starts a ramp.
 */
#include "dsp/ChannelMeters.h"

#include "support/AllocationCounter.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

using selvaneamp::core::ChannelMeters;

namespace
{
constexpr double kRate = 48000.0;

struct Pair
{
    std::vector<float> left, right;
    Pair(int n, float l, float r) : left(static_cast<std::size_t>(n), l), right(static_cast<std::size_t>(n), r) {}
    const float* inputs[2] = {nullptr, nullptr};
    const float* const* channels()
    {
        // The pointers are refreshed on each call, so they follow the vectors even if the struct
        // was copied or moved. They are valid only while this object lives.
        inputs[0] = left.data();
        inputs[1] = right.data();
        return inputs;
    }
};
} // namespace

TEST(ChannelMeters, RoutingWordTable)
{
    // Targets of meter channels 0..3 into outputs 0..2 after reset with the word in force.
    const struct
    {
        // The mode is in the lowest byte, the first channel in the next and the second channel in
        // the third: 256 is mode 0 with channel 1, and 65537 is mode 1 with channels 0 and 1. Mode
        // 0 sends the first channel to all three outputs, mode 1 half of both, and mode 2 one
        // channel each to outputs 0 and 1. A channel outside the meters adds nothing, and its
        // partner keeps its gain of 0.5.
        std::uint32_t word;
        std::array<std::array<float, 4>, 3> targets;
    } cases[] = {
        {ChannelMeters::routingWord(0, 0, 0), {{{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}}},
        {ChannelMeters::routingWord(0, 1, 3), {{{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}}}},
        {ChannelMeters::routingWord(1, 0, 1), {{{0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}}}},
        {ChannelMeters::routingWord(2, 2, 3), {{{0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}}}},
        {ChannelMeters::routingWord(7, 2, 3), {{{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}}}}, // unknown mode is 0
        {ChannelMeters::routingWord(1, 3, 255), {{{0, 0, 0, 0.5f}, {0, 0, 0, 0.5f}, {0, 0, 0, 0.5f}}}},
        {ChannelMeters::routingWord(2, 64, 1), {{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}}},
        {256u, {{{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}}}},
        {65537u, {{{0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}}}},
    };
    for (const auto& c : cases)
    {
        auto meters = std::make_unique<ChannelMeters>();
        meters->setRoutingWord(c.word);
        meters->reset(kRate, 0xf);
        for (int o = 0; o < 3; ++o)
            for (int m = 0; m < 4; ++m)
            {
                EXPECT_EQ(meters->target(o, m), c.targets[o][m]) << "word " << c.word << " output " << o;
                // Gain equals target straight after reset, so the first block does not fade in.
                EXPECT_EQ(meters->gain(o, m), c.targets[o][m]) << "word " << c.word << " output " << o;
            }
    }
}

TEST(ChannelMeters, MaskMapsMetersToPresentInputsAndPeaksAreTakenOnce)
{
    auto meters = std::make_unique<ChannelMeters>();
    // Inputs arrive without gaps, so meter 5 reads input 1, the second bit set in the mask. Meters
    // without a bit report -1.
    meters->reset(kRate, (1u << 0) | (1u << 5));
    EXPECT_EQ(meters->inputOf(0), 0);
    EXPECT_EQ(meters->inputOf(5), 1);
    for (int m : {1, 2, 4, 6, 63})
        EXPECT_EQ(meters->inputOf(m), -1);

    Pair in(64, 0.25f, -0.75f);
    // Larger in size than the 0.25 around it, so the peak has to come from the absolute value.
    in.left[10] = -0.5f;
    std::vector<float> out(64);
    float* outputs[1] = {out.data()};
    meters->measure(in.channels(), 2, outputs, 1, 64);
    // A second block before the peak is taken must not lower it; taking the peak is what resets it
    // to 0.
    meters->measure(in.channels(), 2, outputs, 1, 32);
    EXPECT_EQ(meters->takePeak(0), 0.5f);
    EXPECT_EQ(meters->takePeak(5), 0.75f);
    EXPECT_EQ(meters->takePeak(1), 0.0f);
    EXPECT_EQ(meters->takePeak(0), 0.0f);
    // Routed from meter 0 (the word is 0): output 0 is the first present input.
    EXPECT_EQ(out[10], -0.5f);
    EXPECT_EQ(out[11], 0.25f);
}

TEST(ChannelMeters, RoutingChangeRampsOverTwentyMilliseconds)
{
    auto meters = std::make_unique<ChannelMeters>();
    meters->setRoutingWord(0); // left
    meters->reset(kRate, 3);
    Pair in(960, 1.0f, 2.0f);
    std::vector<float> a(960), b(960), c(960), d(960);
    float* outputs[4] = {a.data(), b.data(), c.data(), d.data()};

    meters->setRoutingWord(65537); // both
    // The step is fixed, not the duration: 240 / 960 moves the gains by 0.25, so the change from 1
    // to 0.5 is complete after 480 samples, not 960.
    meters->measure(in.channels(), 2, outputs, 4, 240);
    // 1 / (0.02 * 48000) per sample: a quarter of the way to 0.5 after 240 samples.
    EXPECT_NEAR(meters->gain(0, 0), 0.75f, 1e-4f);
    EXPECT_NEAR(meters->gain(0, 1), 0.25f, 1e-4f);
    // out = gL * 1 + gR * 2 while the gains move a step per sample.
    EXPECT_EQ(a[0], 1.0f);
    // At sample 120 the gains are 0.875 and 0.125, giving 0.875 + 2 x 0.125 = 1.125.
    EXPECT_NEAR(a[120], (1.0f - 120.0f / 960.0f) + 2.0f * (120.0f / 960.0f), 1e-4f);
    EXPECT_EQ(b, a);
    EXPECT_EQ(c, a);
    EXPECT_EQ(d, c);

    // Only 240 of these 480 samples are needed; the gains then have to stop at exactly 0.5 and not
    // run past it.
    meters->measure(in.channels(), 2, outputs, 4, 480);
    EXPECT_EQ(meters->gain(0, 0), 0.5f);
    EXPECT_EQ(meters->gain(0, 1), 0.5f);
    EXPECT_NEAR(a[479], 1.5f, 1e-5f);

    // Left alone after the ramp: gains stay; no output pointer still moves them by n steps.
    meters->setRoutingWord(ChannelMeters::routingWord(2, 0, 1));
    // The way from 0.5 to 1 or 0 takes exactly these 480 steps, so a skipped step would show in
    // the gains below.
    meters->measure(in.channels(), 2, outputs, 0, 480);
    EXPECT_NEAR(meters->gain(0, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(meters->gain(0, 1), 0.0f, 1e-6f);
    EXPECT_NEAR(meters->gain(1, 1), 1.0f, 1e-6f);
    EXPECT_NEAR(meters->gain(2, 0), 0.0f, 1e-6f);
}

TEST(ChannelMeters, EmptyBlocksDoNothingAndMeasureDoesNotAllocate)
{
    auto meters = std::make_unique<ChannelMeters>();
    meters->reset(kRate, 3);
    Pair in(512, 0.5f, 0.5f);
    // The 9 marks samples that have not been written; an empty block must leave both the output
    // and the peak alone.
    std::vector<float> out(512, 9.0f);
    float* outputs[1] = {out.data()};
    meters->measure(in.channels(), 2, outputs, 1, 0);
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(meters->takePeak(0), 0.0f);

    selvaneamp::test::AllocationScope scope;
    // A new word inside the scope makes the ramp run, so the moving path is checked for
    // allocations too.
    meters->setRoutingWord(65537);
    meters->measure(in.channels(), 2, outputs, 1, 512);
    // One input while the mask names two meters: the missing one must be handled without
    // allocating.
    meters->measure(in.channels(), 1, outputs, 1, 512);
    EXPECT_TRUE(scope.counts().none());
}
