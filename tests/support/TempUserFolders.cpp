#include "support/TempUserFolders.h"

#include "foundation/SettingsStore.h"

#include <cstdlib>

namespace selvaneamp::test
{
namespace
{
struct RedirectedHome
{
    juce::File home;

    RedirectedHome()
    {
        home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("selvane-home-", "", false);
        home.getChildFile(".config").createDirectory();
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    }

    ~RedirectedHome() { home.deleteRecursively(); }
};
} // namespace

const juce::File& redirectUserFolders()
{
    static RedirectedHome redirected;
    return redirected.home;
}

void removeSettingsLock(const juce::File& settingsFile)
{
    // Where JUCE keeps named inter-process locks on Linux.
    const auto name = vantrel::appkit::SettingsStore::lockNameFor(settingsFile);
    for (const char* folder : {"/var/tmp", "/tmp"})
        juce::File(folder).getChildFile(name).deleteFile();
}
} // namespace selvaneamp::test
