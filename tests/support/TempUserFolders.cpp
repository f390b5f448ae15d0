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
        home = makeTempFolder("selvane-home-");
        home.getChildFile(".config").createDirectory();
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    }

    ~RedirectedHome() { home.deleteRecursively(); }
};
} // namespace

juce::File makeTempFolder(const juce::String& prefix)
{
    const auto temp = juce::File::getSpecialLocation(juce::File::tempDirectory);
    juce::Random random;
    for (;;)
    {
        const auto candidate = temp.getChildFile(prefix + juce::String::toHexString(random.nextInt64()));
        if (! candidate.exists() && candidate.createDirectory().wasOk())
            return candidate;
    }
}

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
