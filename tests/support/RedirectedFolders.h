#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::test
{
// Points the user application-data folder (XDG_CONFIG_HOME) and the product's machine-wide
// data root at a fresh temporary folder for the scope's life, so nothing touches real folders.
class RedirectedFolders
{
public:
    RedirectedFolders();
    ~RedirectedFolders();
    RedirectedFolders(const RedirectedFolders&) = delete;
    RedirectedFolders& operator=(const RedirectedFolders&) = delete;

    const juce::File& root() const { return folder; }

private:
    juce::File folder;
    juce::String previousConfigHome;
    bool hadConfigHome = false;
};
} // namespace selvaneamp::test
