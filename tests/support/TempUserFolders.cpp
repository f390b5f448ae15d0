/*
 * Moves the home folder of the whole process to a temporary one and cleans up at exit. A single
 * static object sets the environment when first used, collects project ids while tests run, and in
 * its destructor removes their store locks and then the home itself. The environment variables are
 * not restored, so the redirect lasts until the process ends.
 */
#include "support/TempUserFolders.h"

#include "foundation/Product.h"
#include "foundation/ProductFolders.h"
#include "foundation/SettingsStore.h"
#include "foundation/UpdateStore.h"
#include "support/StoreLocks.h"

#include <cstdlib>
#include <set>

namespace selvaneamp::test
{
namespace
{
// Tries both folders, as the lock may be in either; deleting a missing file does nothing.
void removeLockFile(const juce::String& name)
{
    // Where JUCE keeps named inter-process locks on Linux.
    for (const char* folder : {"/var/tmp", "/tmp"})
        juce::File(folder).getChildFile(name).deleteFile();
}

struct RedirectedHome
{
    juce::File home;
    std::set<juce::String> projects; // besides the products of the table

    RedirectedHome()
    {
        home = makeTempFolder("selvane-home-");
        home.getChildFile(".config").createDirectory();
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        // The table's keys share the set with ids registered later, so registering a product of
        // the table again changes nothing.
        for (std::size_t i = 0; i < productTableSize; ++i)
            projects.insert(productTable[i].key);
    }

    ~RedirectedHome()
    {
        // A processor opens its product's update and settings stores below the redirected home;
        // their lock files, named after those paths, would outlive it.
        for (const auto& id : projects)
            removeStoreLocks(folders::userFolder(id));
        home.deleteRecursively();
    }
};

// Built on the first call, so that call has to come before anything reads HOME.
RedirectedHome& redirected()
{
    static RedirectedHome home;
    return home;
}
} // namespace

juce::File makeTempFolder(const juce::String& prefix)
{
    const auto temp = juce::File::getSpecialLocation(juce::File::tempDirectory);
    juce::Random random;
    for (;;)
    {
        const auto candidate = temp.getChildFile(prefix + juce::String::toHexString(random.nextInt64()));
        // createDirectory also succeeds on an existing folder, so the exists check is what makes
        // the result new. The caller has to delete it.
        if (! candidate.exists() && candidate.createDirectory().wasOk())
            return candidate;
    }
}

const juce::File& redirectUserFolders()
{
    return redirected().home;
}

// Also triggers the redirect if nothing has done so yet.
void removeStoreLocksAtExit(const juce::String& projectId)
{
    redirected().projects.insert(projectId);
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
