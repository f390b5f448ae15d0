#include "support/TempUserFolders.h"

#include "foundation/SettingsStore.h"
#include "foundation/UpdateStore.h"

#include <cstdlib>

namespace selvaneamp::test
{
namespace
{
void removeLockFile(const juce::String& name)
{
    // Where JUCE keeps named inter-process locks on Linux.
    for (const char* folder : {"/var/tmp", "/tmp"})
        juce::File(folder).getChildFile(name).deleteFile();
}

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

    ~RedirectedHome()
    {
        // Every processor opens its product's update store below the redirected home.
        removeLockFile(prefs::UpdateStore::lockNameFor(prefs::UpdateStore::fileFor("SelvaneAmp")));
        home.deleteRecursively();
    }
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
    removeLockFile(vantrel::appkit::SettingsStore::lockNameFor(settingsFile));
}

void removeUpdateStoreLock(const juce::File& storeFile)
{
    removeLockFile(selvaneamp::prefs::UpdateStore::lockNameFor(storeFile));
}
} // namespace selvaneamp::test
