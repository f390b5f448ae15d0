#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::test
{
// Whether the folder of public NAM models (the shared test data's "nam/models") holds what the rigs use.
bool captureModelsPresent(const juce::File& models);

// Writes a rig pack folder into the devices folder: name is its folder and rig name. A "Channel"
// switch ("Clean", "Lead") chooses between two public models; a "Bright" tone switch ("Off", "On")
// and a "Presence" tone switch with the given positions follow them. With a gain control the two
// models are its measured values 2 and 8 of a sweep of 10 instead of the channels.
void writeCaptureRig(const juce::File& devices, const juce::File& models, const juce::String& name,
                     const juce::String& rigId, bool withGain = false,
                     const juce::StringArray& presence = {"Low", "Mid", "High"});
} // namespace selvaneamp::test
