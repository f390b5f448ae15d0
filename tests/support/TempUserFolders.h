#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::test
{
// Points HOME (and with it the user application-data folder) and XDG_CONFIG_HOME at a
// fresh temporary folder for the rest of this process and of the processes it starts,
// so tests never touch the real user folders. Idempotent; returns the home folder.
const juce::File& redirectUserFolders();

// Creates a new, empty folder below the system's temporary folder with a random name, so
// test programs running in parallel never share or race for one.
juce::File makeTempFolder(const juce::String& prefix);

// Removes the file behind the inter-process lock of a settings file, which would
// otherwise stay in the system's temporary folder after every run.
void removeSettingsLock(const juce::File& settingsFile);

// The same for the lock file of an update store.
void removeUpdateStoreLock(const juce::File& storeFile);

// The lock files of the update and settings stores of a project id other than the products'
// own, removed when the process ends (the products' own are removed anyway).
void removeStoreLocksAtExit(const juce::String& projectId);
} // namespace selvaneamp::test
