#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::test
{
// Points the user folders (through the process-wide redirect of TempUserFolders) and the
// product's machine-wide data root at temporary folders, so nothing touches real folders.
class RedirectedFolders
{
public:
    RedirectedFolders();
    ~RedirectedFolders();
    RedirectedFolders(const RedirectedFolders&) = delete;
    RedirectedFolders& operator=(const RedirectedFolders&) = delete;

    // Holds "common", the machine-wide data root for the scope's life.
    const juce::File& root() const { return folder; }

private:
    juce::File folder;
};
} // namespace selvaneamp::test
