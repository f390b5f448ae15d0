/*
 * Builds a folder with plain files, a directory, a pipe and links, then checks which of them count
 * as regular files. Each name is also sent through the path conversion and back, mostly with
 * characters outside ASCII.
 */
#include "foundation/RegularFile.h"

#include "foundation/FilesystemPath.h"
#include "support/TempUserFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(RegularFile, OnlyRegularFilesAndLinksToThemAreTakenWhateverTheirNames)
{
    const auto root = selvaneamp::test::makeTempFolder("regular-");
    ASSERT_TRUE(root.createDirectory());
    const auto named = [&](const char* utf8) { return root.getChildFile(juce::String::fromUTF8(utf8)); };
    ASSERT_TRUE(named("plain.wav").create());
    // The literal is split because a hex escape takes in all hex digits that follow, and "cab"
    // consists of them.
    ASSERT_TRUE(named("M\xC3\xBCller \xCE\xA9 \xE2\x80\x9C"
                      "cab\xE2\x80\x9D.wav")
                    .create());
    ASSERT_TRUE(named("\xE9\x9F\xB3/").createDirectory());
    // A pipe exists and is no directory, so neither of those checks alone would rule it out.
    ASSERT_EQ(::mkfifo(named("pipe \xC3\xBC.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(named("plain.wav").createSymbolicLink(named("link \xC3\xBC.wav"), false));
    // The target is never created, so the link itself exists but leads nowhere.
    ASSERT_TRUE(named("gone.wav").createSymbolicLink(named("dangling.wav"), false));

    const struct
    {
        const char* name;
        bool regular;
    } cases[] = {{"plain.wav", true},
                 {"M\xC3\xBCller \xCE\xA9 \xE2\x80\x9C"
                  "cab\xE2\x80\x9D.wav",
                  true},
                 {"link \xC3\xBC.wav", true},
                 {"\xE9\x9F\xB3", false},
                 {"pipe \xC3\xBC.wav", false},
                 {"dangling.wav", false},
                 {"missing \xC3\xBC.wav", false}};
    for (const auto& c : cases)
    {
        const auto file = named(c.name);
        EXPECT_EQ(selvaneamp::isRegularFile(file), c.regular) << c.name;
        // The path comes back as the same text, so a name outside ASCII names the same file.
        EXPECT_EQ(selvaneamp::pathText(selvaneamp::filesystemPath(file)), file.getFullPathName()) << c.name;
    }
    root.deleteRecursively();
}
