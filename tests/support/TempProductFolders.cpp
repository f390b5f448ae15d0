/*
 * Gives a test its own empty user and factory folders for one product. The first instance in a
 * process creates a shared root and redirects the home folder; each instance then clears its
 * folders and points the common data root at "common" below that root. Because that setting and
 * "common" are shared, instances must not overlap: a second one would empty the first one's
 * factory data.
 */
#include "support/TempProductFolders.h"

#include "foundation/ProductFolders.h"
#include "support/TempUserFolders.h"

#include <cstdlib>

namespace selvaneamp::test
{
namespace
{
// One folder per process for the machine-wide root, removed when the process ends; the
// user side lives under the process-wide redirected home.
struct ProcessRoot
{
    juce::File dir;

    ProcessRoot()
        : dir(juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getChildFile("selvane-folders-" + juce::String::toHexString(juce::Random().nextInt64())))
    {
        dir.createDirectory();
        // Redirecting here also completes the home's static object before this one, so at exit
        // this root is removed first and the home after it.
        redirectUserFolders();
    }

    ~ProcessRoot() { dir.deleteRecursively(); }
};

const juce::File& processRoot()
{
    static ProcessRoot root;
    return root.dir;
}
} // namespace

TempProductFolders::TempProductFolders(const juce::String& id) : projectId(id)
{
    // Must come before the first userFolder call, since it redirects the home that path is built
    // from.
    const auto& root = processRoot();
    userFolder().deleteRecursively();
    root.getChildFile("common").deleteRecursively();
    root.getChildFile("common").createDirectory();
    folders::setCommonDataRootForTesting(root.getChildFile("common"));
    // Never let a test reach the real folders.
    if (! userFolder().isAChildOf(redirectUserFolders()) || ! folders::factoryFolderCandidates(projectId).getFirst().isAChildOf(root))
        std::abort();
}

TempProductFolders::~TempProductFolders()
{
    // An empty file clears the override, so later code no longer points at the folder deleted
    // below.
    folders::setCommonDataRootForTesting({});
    userFolder().deleteRecursively();
    processRoot().getChildFile("common").deleteRecursively();
}

juce::File TempProductFolders::userFolder() const
{
    return folders::userFolder(projectId);
}

juce::File TempProductFolders::devicesFolder() const
{
    const auto d = userFolder().getChildFile("Devices");
    d.createDirectory();
    return d;
}

juce::File TempProductFolders::factoryFolder() const
{
    const auto f = folders::factoryFolderCandidates(projectId).getFirst();
    f.createDirectory();
    return f;
}
} // namespace selvaneamp::test
