#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::test
{
// Points the product's user folder (through HOME, set once per process before any use) and
// its factory root into a temporary folder. Each instance starts with both empty and empties
// them again when it ends.
class TempProductFolders
{
public:
    explicit TempProductFolders(const juce::String& projectId = "SelvaneAmp");
    ~TempProductFolders();

    TempProductFolders(const TempProductFolders&) = delete;
    TempProductFolders& operator=(const TempProductFolders&) = delete;

    juce::File userFolder() const;
    juce::File devicesFolder() const; // created
    juce::File factoryFolder() const; // created

private:
    juce::String projectId;
};
} // namespace selvaneamp::test
