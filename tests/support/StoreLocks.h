#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::test
{
// The name of the inter-process lock a settings ("settings") or update ("update") store takes for
// its file, as the stores name it, for test programs that load the built plug-ins instead of
// linking the code (a foundation test checks that the names agree).
inline juce::String storeLockName(const char* kind, const juce::File& storeFile)
{
    return juce::String("vantrel.") + kind + "." +
           juce::String::toHexString(storeFile.getFullPathName().toLowerCase().hashCode64());
}

// Removes the lock files, which JUCE leaves behind, of the settings and update stores of a
// product's user folder.
inline void removeStoreLocks(const juce::File& productUserFolder)
{
    // Where JUCE keeps named inter-process locks on Linux.
    for (const char* folder : {"/var/tmp", "/tmp"})
    {
        const juce::File locks(folder);
        locks.getChildFile(storeLockName("settings", productUserFolder.getChildFile("settings.json"))).deleteFile();
        locks.getChildFile(storeLockName("update", productUserFolder.getChildFile("update.settings"))).deleteFile();
    }
}
} // namespace selvaneamp::test
