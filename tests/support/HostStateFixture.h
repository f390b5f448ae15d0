#pragma once

#include <juce_core/juce_core.h>
#include <memory>

// A plug-in state a host would store, composed without the product's code: four different slots,
// a capture device named in the live slot, a user impulse embedded for one slot and a cabinet
// document in the live slot, which the plug-in renders. For the tests that load the built plug-ins.
namespace selvaneamp::test::hoststate
{
constexpr int kActiveSlot = 1;
constexpr int kUserImpulseSlot = 2;
inline constexpr const char* kDevice = "Lead Amp";
inline constexpr float kGains[4] = {1.0f, 3.0f, 7.0f, 9.0f};

// The plug-in's capture library below the (redirected) user folder.
juce::File devicesFolder();
// "Crunch Amp" and "Lead Amp", made of the public models in the folder.
void writeLibrary(const juce::File& models);
// Four more rigs whose names sort before "Lead Amp".
void growLibrary(const juce::File& models);

juce::MemoryBlock userImpulse();
// The impulse bank's key of a file: its 64-bit FNV-1a hash in hex, "-", its size.
juce::String bankKey(const juce::MemoryBlock& bytes);

// The blob, in the framework's binary XML form. deviceIndex is where the device stands in the
// library; cabinetDocument is the text of a cabinet document.
juce::MemoryBlock composedState(int deviceIndex, const juce::String& cabinetDocument);

std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& blob);
// The "state" element of a slot: the live one for the active slot, else the slot's "Snap" child.
const juce::XmlElement* slotState(const juce::XmlElement& workspace, int slot);
juce::String paramValue(const juce::XmlElement& state, const juce::String& id);
// The bytes of each embedded impulse, in order.
juce::Array<juce::MemoryBlock> embeddedImpulses(const juce::XmlElement& workspace);
// The live slot's device index.
int deviceIndex(const juce::XmlElement& workspace);

// The cabinet document a fresh plug-in's state names, with another blend: a cabinet the plug-in
// has not rendered yet.
juce::String drawnCabinetDocument(const juce::MemoryBlock& freshState);
// A save after the composed state: its slots, the device by name, the drawn cabinet rendered and
// playing, the user's impulse and the rendered one embedded.
void expectComposedSave(const juce::XmlElement& saved);
// Two saves hold the same slots, but for the device's index, which follows the library.
void expectSameSlots(const juce::XmlElement& before, const juce::XmlElement& after);
} // namespace selvaneamp::test::hoststate
