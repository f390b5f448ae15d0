/*
 * Holds the texts behind the choice parameters and converts divisions and item texts by their
 * place in a list, so inserting or moving an item changes what a stored index selects.
 */
#include "processor/ChoiceLists.h"

#include <algorithm>
#include <array>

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
// addGuitarParameters finds "Opto" by its text; if it were renamed, the lookup would give -1 and
// the default would become item 0.
const juce::StringArray compCharacters{"Smooth", "Punchy", "Opto", "FET", "Squash"};
const juce::StringArray driveVoicings{"TS"};
const juce::StringArray filterRanges{"Low", "Mid", "High"};

// The table of beats must stay in step with delayDivisions. Index 5 is "1/4", one beat, so 120 BPM
// gives 1.0 * 60000 / 120 = 500 ms; index 7, "1/8.", gives 375 ms.
double delayDivisionMs(int division, double bpm)
{
    // Quarter notes per division, in the list's order.
    static constexpr std::array<double, 13> beats{4.0,  3.0, 2.0,       1.3333334, 1.5,  1.0,      0.6666667,
                                                  0.75, 0.5, 0.3333333, 0.375,     0.25, 0.1666667};
    const auto index = static_cast<std::size_t>(std::clamp(division, 0, static_cast<int>(beats.size()) - 1));
    return beats[index] * 60000.0 / bpm;
}

int indexOfChoice(const juce::StringArray& list, const juce::String& text)
{
    return list.indexOf(text, false);
}
} // namespace selvaneamp::params
