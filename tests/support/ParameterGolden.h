#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <vector>

namespace selvaneamp::test
{
// One row of golden/parameters.txt, the expected host parameter list.
struct GoldenParameter
{
    juce::String id;
    juce::String name;
    juce::String kind; // "bool", "float", "int" or "choice"
    double start = 0.0;
    double end = 1.0;
    double interval = 1.0;
    double skew = 1.0;
    juce::String listName;   // choices only
    juce::StringArray items; // choices only
    juce::String defaultText;
    double defaultValue = 0.0; // plain value: 0/1 for bools, the item index for choices
    juce::String label;

    // Plain value at a normalised position, before snapping to the interval.
    double plainAt(double proportion) const;
    // Decimals the default text is written with.
    int decimals() const;
};

// The folder holding the golden files, from the source tree root.
juce::File goldenFolder(const juce::File& sourceRoot);

std::map<juce::String, juce::StringArray> loadGoldenChoiceLists(const juce::File& folder);

// Throws std::runtime_error on a malformed row or an unknown list name.
std::vector<GoldenParameter> loadGoldenParameters(const juce::File& folder);
} // namespace selvaneamp::test
