#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::folders
{
// Display name of a project id from the product table; the id itself when unknown.
juce::String displayName(const juce::String& projectId);

// <user application data>/Vashmoor/Amps/<display name>; nothing is created.
juce::File userFolder(const juce::String& projectId);

// The standalone program's properties file, beside settings.json in the user folder.
juce::File standaloneSettingsFile(const juce::String& projectId);

// <common application data>/Vashmoor/Amps/<display name>/Factory, the only candidate.
juce::Array<juce::File> factoryFolderCandidates(const juce::String& projectId);

// First existing candidate, else the first candidate, else an empty File.
juce::File factoryFolder(const juce::String& projectId);

// Tests point the machine-wide root somewhere harmless; an empty File restores the real one.
void setCommonDataRootForTesting(const juce::File& root);
} // namespace selvaneamp::folders
