/*
 * Measures a phaser added through a product's layout hook, and checks that a limiter row which
 * could not be prepared leaves audio alone. The phaser test builds a fresh processor for each
 * reading and compares tone levels with the phaser off and on at two places. The limiter test
 * needs no processor and drives the row directly on its own buffers.
 */
#include "ProcessorTestSupport.h"
#include "processor/ChoiceLists.h"
#include "processor/GuitarProduct.h"
#include "processor/LimiterRow.h"
#include "support/Signals.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
// A guitar product of the tests with the phaser flag and the phaser's parameters.
void addPhaser(const Product&, juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    const auto real = [&layout](const char* id, float lo, float hi, float def)
    {
        layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, id,
                                                               juce::NormalisableRange<float>(lo, hi), def));
    };
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"phaser_on", 1}, "Phaser", true));
    real("phaser_mix", 0.0f, 100.0f, 50.0f);
    real("phaser_rate", 0.0f, 8.0f, 0.5f);
    // The phaser test does not set mix, depth or feedback, so it depends on these defaults:
    // another depth or mix would move or fill the notch it measures.
    real("phaser_depth", 0.0f, 1.0f, 0.0f);
    real("phaser_feedback", 0.0f, 0.5f, 0.0f);
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"phaser_stages", 1}, "Stages", true));
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"phaser_place", 1}, "Phaser Place",
                                                            params::places, 0));
}

// The values are matched to the fields by position, so a field added or moved in Product shifts
// the meaning of those after it.
const Product kPhaserGuitar{"TestPhaser", nullptr, addPhaser, nullptr, nullptr, nullptr, false,   0,      false,
                            false,        false,   true,      false,   40.0,    false,   nullptr, "1.0.0"};

class OptionalStages : public ProcessorTest
{
};
} // namespace

// Six sections at depth 0, half mixed, cancel 707 Hz; switched off, the tone passes.
TEST_F(OptionalStages, PhaserNotchesItsCentreWhereverItIsPlaced)
{
    const auto tone = sine(707.1067811865476, 48000.0, 48000, 0.05f);
    const auto levelDb = [&](float on, float place)
    {
        auto processor = make(kPhaserGuitar);
        setParameter(*processor, "phaser_on", on);
        setParameter(*processor, "phaser_place", place);
        // Cabinet and reverb would change the tone's level, and the off reading is compared with
        // the bare sine.
        setParameter(*processor, "cab_on", 0.0f);
        setParameter(*processor, "reverb_mix", 0.0f);
        prepareProcessor(*processor, 48000.0, 512);
        return 20.0 * std::log10(rms(render(*processor, {tone}, 512)[0], 24000));
    };
    const double off = levelDb(0.0f, 0.0f);
    // A sine of peak 0.05 has an RMS of 0.05 / sqrt(2), about -29 dB, so the notch readings must
    // fall below about -69 dB.
    EXPECT_NEAR(off, 20.0 * std::log10(0.05 / std::sqrt(2.0)), 0.1);
    EXPECT_LT(levelDb(1.0f, 0.0f), off - 40.0);
    EXPECT_LT(levelDb(1.0f, 1.0f), off - 40.0);
}

// A limiter the rate refuses has no latency, and its row passes audio untouched, on or off.
TEST(LimiterRowUnprepared, PassesAudioStraightThrough)
{
    LimiterRow row;
    EXPECT_FALSE(row.prepare(0.0, 2, 64));
    EXPECT_EQ(row.latency(), 0);
    auto left = noise(64, 1, 0.9f), right = noise(64, 2, 0.9f);
    // The row works in place, so copies are kept to compare with, sample for sample.
    const auto expectedLeft = left, expectedRight = right;
    float* io[2] = {left.data(), right.data()};
    std::vector<float> a(64), b(64);
    float* scratch[2] = {a.data(), b.data()};
    for (const bool on : {true, false})
    {
        row.process(io, 2, 64, core::RampSegment{on ? 1.0f : 0.0f, on ? 1.0f : 0.0f, false, 0}, on, scratch);
        EXPECT_EQ(left, expectedLeft);
        EXPECT_EQ(right, expectedRight);
    }
    // The ramp runs from 1 to 0 over the whole block. Both paths carry the same samples, so any
    // mix whose weights add up to 1 must return the input.
    row.process(io, 2, 64, core::RampSegment{1.0f, 0.0f, true, 64}, false, scratch);
    EXPECT_EQ(left, expectedLeft) << "a fade between two equal paths";
}
