#pragma once

#include <juce_core/juce_core.h>

// Item lists of the choice parameters and of the texts that the editor and the plug-in state
// share with them. The item index is what parameters, presets and saved states store.
namespace selvaneamp::params
{
extern const juce::StringArray gatePositions;
extern const juce::StringArray gateDecays;
extern const juce::StringArray eqModes;
extern const juce::StringArray filterSlopes;
extern const juce::StringArray stereoModes;
extern const juce::StringArray inputLabels;
extern const juce::StringArray inputKeys;
extern const juce::StringArray delayDivisions;
extern const juce::StringArray places;
extern const juce::StringArray reverbTypes;
extern const juce::StringArray compAttacks;
extern const juce::StringArray compReleases;
extern const juce::StringArray compCharacters;
extern const juce::StringArray driveVoicings;
extern const juce::StringArray filterRanges;

// The time of a "delay_div" choice at a tempo, in ms; the index is clamped into the list and a
// tempo of 0 gives no finite time.
double delayDivisionMs(int division, double bpm);

// Exact, case-sensitive index of a text in a list; -1 when absent.
int indexOfChoice(const juce::StringArray& list, const juce::String& text);
} // namespace selvaneamp::params
