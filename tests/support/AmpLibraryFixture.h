#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::test
{
// A small capture library made of the public models: a two-channel rig group ("Test Amp": the
// Clean channel with two captures along its Gain dial, measured tone controls, a picture and
// nameplate facts; the Lead channel with one capture) and one loose capture. Written into a
// devices folder; false when the shared models are absent.
bool writeAmpLibrary(const juce::File& devicesFolder, const juce::File& modelsFolder);

// The library above and two more rig packs, four in all: "Boost Rig" (three captures along its Gain
// dial at 0, 5 and 10, each with a "Boost" switch "Off"/"On") and "Channel Rig" (a "Channel" switch
// "Clean"/"Lead" and two tone switches), and a second loose capture, "bare.nam", whose metadata names
// no gear make or model. False when the shared models are absent.
bool writeFourRigLibrary(const juce::File& devicesFolder, const juce::File& modelsFolder);

#ifdef SELVANE_SHARED_DATA
// The public models folder of the shared data (the define is the test programs').
inline juce::File sharedModelsFolder()
{
    return juce::File(SELVANE_SHARED_DATA).getChildFile("nam").getChildFile("models");
}
#endif
} // namespace selvaneamp::test
