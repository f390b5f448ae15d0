#include "processor/ChoiceLists.h"

namespace selvaneamp::params
{
const juce::StringArray gatePositions{"Start", "End"};
const juce::StringArray gateDecays{"Normal", "Metal"};
const juce::StringArray eqModes{"Device Tone", "Universal EQ"};
const juce::StringArray filterSlopes{"6", "12", "18", "24", "48"};
const juce::StringArray stereoModes{"Mono", "Stereo", "Stereo Space"};
const juce::StringArray inputLabels{"Left", "Right", "L+R"};
const juce::StringArray inputKeys{"left", "right", "both"};
const juce::StringArray delayDivisions{"1/1",  "1/2.", "1/2",  "1/2T",  "1/4.", "1/4",  "1/4T",
                                       "1/8.", "1/8",  "1/8T", "1/16.", "1/16", "1/16T"};
const juce::StringArray places{"PRE", "POST"};
const juce::StringArray reverbTypes{"Ambience", "Room", "Hall", "Plate", "Spring", "Modulated"};
const juce::StringArray compAttacks{"Slow", "Med", "Fast"};
const juce::StringArray compReleases{"Auto", "Fast", "Slow"};
const juce::StringArray compCharacters{"Smooth", "Punchy", "Opto", "FET", "Squash"};
const juce::StringArray driveVoicings{"TS"};
const juce::StringArray filterRanges{"Low", "Mid", "High"};

int indexOfChoice(const juce::StringArray& list, const juce::String& text)
{
    return list.indexOf(text, false);
}
} // namespace selvaneamp::params
