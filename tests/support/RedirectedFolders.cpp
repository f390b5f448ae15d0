#include "support/RedirectedFolders.h"

#include "foundation/ProductFolders.h"
#include "support/TempUserFolders.h"

namespace selvaneamp::test
{
RedirectedFolders::RedirectedFolders()
    : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getNonexistentChildFile("selvane-test-folders", "", false))
{
    redirectUserFolders();
    folder.getChildFile("common").createDirectory();
    folders::setCommonDataRootForTesting(folder.getChildFile("common"));
}

RedirectedFolders::~RedirectedFolders()
{
    folders::setCommonDataRootForTesting({});
    folder.deleteRecursively();
}
} // namespace selvaneamp::test
