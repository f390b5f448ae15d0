/*
 * Creates a temporary folder with "config" and "common" inside, and redirects both data roots
 * there until the destructor undoes it. The environment is shared by the whole process, so scopes
 * must end in reverse order of their start.
 */
#include "support/RedirectedFolders.h"

#include "foundation/ProductFolders.h"

#include <cstdlib>

namespace selvaneamp::test
{
RedirectedFolders::RedirectedFolders()
    : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getNonexistentChildFile("selvane-test-folders", "", false))
{
    folder.getChildFile("config").createDirectory();
    folder.getChildFile("common").createDirectory();
    if (const char* old = std::getenv("XDG_CONFIG_HOME"))
    {
        hadConfigHome = true;
        // Copied before setenv, which may invalidate the pointer getenv gave.
        previousConfigHome = old;
    }
    setenv("XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8(), 1);
    folders::setCommonDataRootForTesting(folder.getChildFile("common"));
}

RedirectedFolders::~RedirectedFolders()
{
    folders::setCommonDataRootForTesting({});
    if (hadConfigHome)
        setenv("XDG_CONFIG_HOME", previousConfigHome.toRawUTF8(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    folder.deleteRecursively();
}
} // namespace selvaneamp::test
