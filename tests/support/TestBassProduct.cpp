/*
 * Defines a bass product descriptor for tests. The descriptor carries addBassParameters as a hook,
 * which receives a parameter layout and adds the blend and filter parameters to it, and makeEditor
 * as its editor hook.
 */
#include "support/TestBassProduct.h"

#include "processor/GuitarProduct.h"

namespace selvaneamp::test
{
namespace
{
void addBassParameters(const Product&, juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    // The id doubles as the display name. The range is linear, so amp_blend_hz at its default of
    // 120 in 20 to 2000 has the normalised value 100 / 1980, about 0.05.
    const auto real = [&layout](const char* id, float lo, float hi, float def)
    {
        layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, id,
                                                               juce::NormalisableRange<float>(lo, hi), def));
    };
    const auto flag = [&layout](const char* id, bool def) {
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, id, def));
    };
    // The default is index 0, so the first name counts: "5 Str" and "Fingers".
    const auto choice = [&layout](const char* id, juce::StringArray names) {
        layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, 1}, id, names, 0));
    };
    real("amp_blend_wet", 0.0f, 1.0f, 1.0f);
    real("amp_blend_hz", 20.0f, 2000.0f, 120.0f);
    flag("bass_hpf_on", false);
    choice("bass_hpf", {"5 Str", "4 Str"});
    real("bass_hpf_hz_4", 10.0f, 80.0f, 32.0f);
    real("bass_hpf_hz_5", 10.0f, 80.0f, 22.0f);
    flag("bass_lpf_on", false);
    choice("bass_lpf", {"Fingers", "Slap"});
    real("bass_lpf_hz_fingers", 1000.0f, 12000.0f, 4500.0f);
    real("bass_lpf_hz_slap", 1000.0f, 12000.0f, 9500.0f);
}
} // namespace

const Product testBassProduct = bassKindProduct("TestBassAmp", addBassParameters, makeEditor);
} // namespace selvaneamp::test
