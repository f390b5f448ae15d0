#include "support/TempProductFolders.h"

#include "foundation/ProductFolders.h"

#include <cstdlib>

namespace selvaneamp::test
{
namespace
{
// One folder per process, removed when the process ends.
struct ProcessRoot
{
    juce::File dir;

    ProcessRoot()
        : dir(juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getChildFile("selvane-folders-" + juce::String::toHexString(juce::Random().nextInt64())))
    {
        dir.createDirectory();
        // JUCE finds the user's configuration folder under HOME; XDG_CONFIG_HOME follows for other readers.
        ::setenv("HOME", dir.getChildFile("config").getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.getChildFile("config/.config").getFullPathName().toRawUTF8(), 1);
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
    const auto& root = processRoot();
    root.getChildFile("config").deleteRecursively();
    root.getChildFile("common").deleteRecursively();
    root.getChildFile("common").createDirectory();
    folders::setCommonDataRootForTesting(root.getChildFile("common"));
    // Never let a test reach the real folders.
    if (! userFolder().isAChildOf(root) || ! folders::factoryFolderCandidates(projectId).getFirst().isAChildOf(root))
        std::abort();
}

TempProductFolders::~TempProductFolders()
{
    folders::setCommonDataRootForTesting({});
    processRoot().getChildFile("config").deleteRecursively();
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
