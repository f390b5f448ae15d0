#include "processor/GuitarProduct.h"

#include "cabinet/library/Cabinets.h"
#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"
#include "processor/ParameterLayout.h"

#include <algorithm>
#include <juce_audio_processors/juce_audio_processors.h>

namespace selvaneamp
{
const Product guitarProduct{
    "SelvaneAmp",
    makeEditor,
    addGuitarParameters,
    nullptr, // no missing-files banner
    nullptr, // no legacy trim property
    nullptr, // layout options stay at their defaults
    false,   // the tuner tap always runs
    0,       // guitar kind
    true,    // compressor
    false,   // octave
    true,    // drive
    false,   // phaser
    false,   // blend crossover follows its parameter
    40.0,
    false,
    defaultCabinet,
    "1.0.0",
};

void addGuitarParameters(const Product&, juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    params::addCompressorGroup(layout, std::max(0, params::indexOfChoice(params::compCharacters, "Opto")), 0.5f, true);
    layout.add(
        std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"comp_present", 1}, "Comp In Strip", false));
    params::addDriveGroup(layout);
}

juce::String defaultCabinet()
{
    const auto& builtIn = device::Cabinets::forProduct(device::Cabinets::kGuitar, {}).builtIn();
    if (builtIn.empty())
        return {};
    const auto text = builtIn.front().state.toToml();
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}
} // namespace selvaneamp
