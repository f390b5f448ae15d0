#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::test
{
struct TomllibVerdict
{
    bool available = false; // python3 with tomllib could run the check
    bool passed = false;
    juce::String output;
};

// Runs tests/foundation/TomlTomllibCheck.py of the source tree over a folder of case_N.toml / case_N.json pairs
// (tagged JSON of the values Python's tomllib must read) and expects it to report `cases` cases.
TomllibVerdict runTomllibCheck(const juce::File& sourceRoot, const juce::File& folder, int cases);
} // namespace selvaneamp::test
