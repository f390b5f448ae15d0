/*
 * Checks how a product id becomes a display name, a web page link and the user and factory
 * folders. The display name is the shared step: it names the product's folder, and an id missing
 * from the table stands in for its own name. The folder test points the common data root at a
 * temporary folder and resets it at the end, because that override outlives the test body.
 */
#include "foundation/Product.h"
#include "foundation/ProductFolders.h"

#include <gtest/gtest.h>

using namespace selvaneamp;

namespace
{
// Only the ids matter to the link test: this one is in the product table and the next is not.
const Product kTestGuitar{"SelvaneAmp", nullptr, nullptr, nullptr, nullptr, nullptr, false, 0,
                          true, false, true, false, false, 40.0, false, nullptr, "1.0.0"};
const Product kUnknown{"NoSuchAmp", nullptr, nullptr, nullptr, nullptr, nullptr, false, 0,
                       true, false, true, false, false, 40.0, false, nullptr, "1.0.0"};
} // namespace

TEST(ProductTable, DisplayNameMatchesWholeIdOnly)
{
    const struct
    {
        const char* id;
        const char* expected;
    } cases[] = {
        {"SelvaneAmp", "Guitar Amp"},
        {"", ""},
        {"SelvaneAm", "SelvaneAm"},    // prefix of a key
        {"SelvaneAmpX", "SelvaneAmpX"}, // key is a prefix of the id
        {"selvaneamp", "selvaneamp"},  // bytes differ
    };
    // Both functions must agree, and an id that is not matched whole comes back unchanged, the
    // empty one included.
    for (const auto& c : cases)
    {
        EXPECT_EQ(folders::displayName(c.id), juce::String(c.expected)) << c.id;
        EXPECT_EQ(productDisplayName(c.id), juce::String(c.expected)) << c.id;
    }
}

TEST(ProductTable, PageLinkForAppAndPlugin)
{
    const auto app = productPageLink(kTestGuitar, true);
    const auto plugin = productPageLink(kTestGuitar, false);
    EXPECT_TRUE(app.startsWith("https://"));
    EXPECT_TRUE(app.contains("/vantrel/guitar-amp?utm_source=guitar-amp&utm_medium=app"));
    EXPECT_TRUE(plugin.endsWith("/vantrel/guitar-amp?utm_source=guitar-amp&utm_medium=plugin"));
    // An unknown id has no page, so the link is empty rather than built from the id.
    EXPECT_TRUE(productPageLink(kUnknown, true).isEmpty());
}

TEST(ProductFolders, UserAndFactoryFolders)
{
    // TemporaryFile only picks an unused name, so the path can be created as a folder.
    juce::TemporaryFile tempRoot;
    const auto root = tempRoot.getFile();
    ASSERT_TRUE(root.createDirectory());
    folders::setCommonDataRootForTesting(root);

    const auto user = folders::userFolder("SelvaneAmp");
    EXPECT_EQ(user.getFileName(), "Guitar Amp");
    EXPECT_EQ(user.getParentDirectory().getFileName(), "Amps");
    EXPECT_EQ(user.getParentDirectory().getParentDirectory().getFileName(), "Vashmoor");
    EXPECT_EQ(user, folders::userFolder("SelvaneAmp")); // one folder for every deliverable
    EXPECT_FALSE(user.exists() && user.isAChildOf(root));

    const auto expected = root.getChildFile("Vashmoor/Amps/Guitar Amp/Factory");
    // With a single candidate, factoryFolder has the same answer before and after the folder
    // exists, and asking for it must not create it.
    ASSERT_EQ(folders::factoryFolderCandidates("SelvaneAmp").size(), 1);
    EXPECT_EQ(folders::factoryFolder("SelvaneAmp"), expected); // absent: still the candidate
    EXPECT_FALSE(expected.exists());
    ASSERT_TRUE(expected.createDirectory());
    EXPECT_EQ(folders::factoryFolder("SelvaneAmp"), expected);
    // An unknown id names its own folder below the same root.
    EXPECT_EQ(folders::factoryFolder("Other").getFullPathName(),
              root.getChildFile("Vashmoor/Amps/Other/Factory").getFullPathName());

    folders::setCommonDataRootForTesting({});
    root.deleteRecursively();
}
