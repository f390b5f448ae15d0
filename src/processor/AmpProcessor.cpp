#include "processor/AmpProcessor.h"

namespace selvaneamp
{
AmpProcessor::AmpProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

void AmpProcessor::prepareToPlay(double, int) {}

void AmpProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
} // namespace selvaneamp

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new selvaneamp::AmpProcessor();
}
