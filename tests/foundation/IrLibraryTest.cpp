/*
 * Builds small folder trees on disk and checks how IrLibrary scans them: which files count, in
 * what order they come, how links are followed, and where the bounds on depth and entries stop the
 * scan. Trees are turned into indented text and file lists into one line of relative paths, so
 * that a single string comparison covers both content and order. The last test stands apart and
 * checks that the user's IR folder is created on request.
 */
#include "foundation/IrLibrary.h"

#include "foundation/ProductFolders.h"
#include "support/TempUserFolders.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using selvaneamp::device::IrLibrary;

namespace
{
// Gives each test its own empty root, so that a scan sees just what the test made.
class IrLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = selvaneamp::test::makeTempFolder("irlib-");
        ASSERT_TRUE(root.createDirectory());
    }

    void TearDown() override { root.deleteRecursively(); } // does not follow links

    // Creates each path below root: a trailing slash makes a folder, anything else a file.
    void make(std::initializer_list<const char*> paths)
    {
        for (const juce::String path : paths)
        {
            // Both calls create missing parent folders, so the order of the paths is free. The
            // files are empty, as a scan does not need valid audio in them.
            if (path.endsWithChar('/'))
                ASSERT_TRUE(root.getChildFile(path).createDirectory()) << path;
            else
                ASSERT_TRUE(root.getChildFile(path).create()) << path;
        }
    }

    // The first argument is where the link appears below root, the second what it points at. An
    // existing entry is not overwritten, so its name must be free.
    void link(const char* from, const juce::File& target)
    {
        ASSERT_TRUE(target.createSymbolicLink(root.getChildFile(from), false)) << from;
    }

    juce::File root;
};

// One line per node, indented by depth; folders end in "/".
void render(const IrLibrary::Node& node, int depth, juce::StringArray& lines)
{
    // A folder's children follow directly below its own line, so the text shows nesting as well as
    // order.
    for (const auto& child : node.children)
    {
        lines.add(juce::String::repeatedString("  ", depth) + child.file.getFileName() + (child.isFolder ? "/" : ""));
        render(child, depth + 1, lines);
    }
}

// The root itself gets no line; its children start at depth 0.
juce::String render(const IrLibrary::Node& root)
{
    juce::StringArray lines;
    render(root, 0, lines);
    return lines.joinIntoString("\n");
}

juce::String names(const juce::Array<juce::File>& files, const juce::File& root)
{
    juce::StringArray list;
    for (const auto& f : files)
        list.add(f.getRelativePathFrom(root));
    return list.joinIntoString(" ");
}
} // namespace

TEST_F(IrLibraryTest, KeepsIrFilesAndFoldersInNaturalOrder)
{
    make({"b.wav",    "A/",       "a10.wav",        "a2.wav",      "B2.aif",
          "b10.AIFF", "a.WAV",    "b.flac",         ".c.wav",      "notes.txt",
          "wav",      ".hidden/", ".hidden/in.wav", "Empty/",      "Empty/readme.txt",
          "A/x.wav",  "A/Sub/",   "A/Sub/y.aiff",   "folder.wav/", "folder.wav/z.wav"});

    const auto tree = IrLibrary::scan(root);
    EXPECT_TRUE(tree.isFolder);
    EXPECT_EQ(tree.file, root);
    // Folders come before files, and each group sorts without regard to case and with numbers by
    // value: a2 before a10, B2 between b.wav and b10. "Empty/" stays although its one file is no
    // IR, while hidden entries and the bare name "wav" drop out.
    EXPECT_EQ(render(tree), juce::StringArray({"A/", "  Sub/", "    y.aiff", "  x.wav", "Empty/", "folder.wav/",
                                               "  z.wav", "a.WAV", "a2.wav", "a10.wav", "b.wav", "B2.aif", "b10.AIFF"})
                                .joinIntoString("\n"));
    // The flat list walks the same order as the tree, so files in subfolders come before those of
    // the root.
    EXPECT_EQ(names(IrLibrary::allFiles(root), root),
              "A/Sub/y.aiff A/x.wav folder.wav/z.wav a.WAV a2.wav a10.wav b.wav B2.aif b10.AIFF");
}

TEST_F(IrLibraryTest, IrFileTest)
{
    make({"x.wav", "y.Aiff", ".z.wav", "d.wav/", "n.txt"});
    // A named pipe has the right extension but is no regular file, so the name alone must not
    // decide.
    ASSERT_EQ(::mkfifo(root.getChildFile("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    const struct
    {
        const char* name;
        bool accepted;
    } cases[] = {
        {"x.wav", true},  {"y.Aiff", true},       {".z.wav", false},  {"d.wav", false},
        {"n.txt", false}, {"missing.wav", false}, {"pipe.wav", false}}; // it would block the reader that opens it
    for (const auto& c : cases)
        EXPECT_EQ(IrLibrary::isIrFile(root.getChildFile(c.name)), c.accepted) << c.name;
}

TEST_F(IrLibraryTest, MissingFolderGivesEmptyRoot)
{
    const auto missing = root.getChildFile("nope");
    // A missing folder is no error: the result is a folder node with the requested path and no
    // children.
    const auto tree = IrLibrary::scan(missing);
    EXPECT_TRUE(tree.isFolder);
    EXPECT_EQ(tree.file, missing);
    EXPECT_TRUE(tree.children.empty());
    EXPECT_TRUE(IrLibrary::allFiles(missing).isEmpty());
}

TEST_F(IrLibraryTest, LinksAreFollowedButLoopsEnd)
{
    const auto outside = root.getChildFile("outside");
    const auto library = root.getChildFile("lib");
    make({"outside/", "outside/far.wav", "lib/", "lib/sub/", "lib/sub/near.wav", "lib/ping", "lib/pong"});
    link("lib/sub/back", library);                      // loop to the library root
    link("lib/sub/again", library.getChildFile("sub")); // loop to its own folder
    link("lib/extern", outside);                        // a folder elsewhere is followed
    // The placeholder files must go first, because link does not replace an existing entry.
    root.getChildFile("lib/ping").deleteFile();
    root.getChildFile("lib/pong").deleteFile();
    link("lib/ping", library.getChildFile("pong")); // links that point at each other
    link("lib/pong", library.getChildFile("ping"));

    const auto tree = IrLibrary::scan(library);
    // A link back to a folder that is already on the path is listed but not entered, hence the
    // bare "again/" and "back/". The two links that point at each other lead nowhere and are left
    // out.
    EXPECT_EQ(
        render(tree),
        juce::StringArray({"extern/", "  far.wav", "sub/", "  again/", "  back/", "  near.wav"}).joinIntoString("\n"));
    EXPECT_EQ(names(IrLibrary::allFiles(library), library), "extern/far.wav sub/near.wav");
}

// A link to a folder beside it shows that folder's files in both places.
TEST_F(IrLibraryTest, LinkedFolderAndItsTargetBothShowTheirFiles)
{
    make({"Zmarshall/", "Zmarshall/a.wav", "Zmarshall/b.wav"});
    link("Favourites", root.getChildFile("Zmarshall"));
    // Before the fix: Zmarshall/ listed empty, its files only under Favourites/.
    EXPECT_EQ(render(IrLibrary::scan(root)),
              juce::StringArray({"Favourites/", "  a.wav", "  b.wav", "Zmarshall/", "  a.wav", "  b.wav"})
                  .joinIntoString("\n"));
    // Paths keep the name of the link they were reached through, so each file is listed twice.
    EXPECT_EQ(names(IrLibrary::allFiles(root), root),
              "Favourites/a.wav Favourites/b.wav Zmarshall/a.wav Zmarshall/b.wav");
}

// Links that fan out (ten links to the next folder, six folders deep: a million paths) end at
// the scan's bound on entries.
TEST_F(IrLibraryTest, LinkFansEndAtTheEntryBound)
{
    constexpr int kLevels = 6, kFan = 10;
    for (int level = 0; level <= kLevels; ++level)
        make({("d" + juce::String(level) + "/").toRawUTF8()});
    // The string behind toRawUTF8 is a temporary that lives until the end of this statement, which
    // is long enough because make uses the paths before it returns.
    make({("d" + juce::String(kLevels) + "/ir.wav").toRawUTF8()});
    for (int level = 0; level < kLevels; ++level)
        for (int k = 0; k < kFan; ++k)
            link(("d" + juce::String(level) + "/l" + juce::String(k)).toRawUTF8(),
                 root.getChildFile("d" + juce::String(level + 1)));

    // Every link leads one level down, so no loop ends this scan. Unbounded it would hold 10 + 100
    // + ... + 1,000,000 folders and a million files, 2,111,110 nodes in all.
    const auto tree = IrLibrary::scan(root.getChildFile("d0"));
    std::size_t nodes = 0;
    // A std::function, because the lambda has to call itself by name.
    const std::function<void(const IrLibrary::Node&)> count = [&](const IrLibrary::Node& n)
    {
        nodes += n.children.size();
        for (const auto& c : n.children)
            count(c);
    };
    count(tree);
    // Counts children only, so the root is not part of the bound, and the scan must use the bound
    // up exactly.
    EXPECT_EQ(nodes, IrLibrary::kMaxEntries);
    EXPECT_EQ(tree.children.size(), static_cast<std::size_t>(kFan)) << "the first folders are listed in full";
}

TEST_F(IrLibraryTest, DepthIsCapped)
{
    // One chain of kMaxDepth + 3 nested folders, with the only IR file at its very end.
    juce::String path;
    for (int level = 0; level < IrLibrary::kMaxDepth + 3; ++level)
        path << "d" << level << "/";
    make({path.toRawUTF8()});
    const auto files = root.getChildFile(path).getChildFile("deep.wav");
    ASSERT_TRUE(files.create());

    auto tree = IrLibrary::scan(root);
    int depth = 0;
    // Each folder has a single child, so following the first one measures the full depth.
    for (const auto* node = &tree; ! node->children.empty(); node = &node->children.front())
        ++depth;
    // The last folder listed is "d" followed by kMaxDepth. The two below it and the file are cut
    // off, so allFiles finds nothing.
    EXPECT_EQ(depth, IrLibrary::kMaxDepth + 1);
    EXPECT_TRUE(IrLibrary::allFiles(root).isEmpty());
}

TEST(IrLibraryFolder, UserIrFolderIsCreatedOnce)
{
    const auto& home = selvaneamp::test::redirectUserFolders();
    const juce::String id = "IrFolderTest" + juce::String(juce::Random::getSystemRandom().nextInt(1 << 30));
    const auto expected = selvaneamp::folders::userFolder(id).getChildFile("IRs");
    // Stops the test unless the folder lies below the redirected home, since it is created and
    // deleted further down.
    ASSERT_TRUE(expected.isAChildOf(home));
    // Asking for the user folder's path must not create the IR folder; the call to userIrFolder
    // does.
    EXPECT_FALSE(expected.exists());
    EXPECT_EQ(selvaneamp::folders::userIrFolder(id), expected);
    EXPECT_TRUE(expected.isDirectory());
    EXPECT_EQ(selvaneamp::folders::userIrFolder(id), expected);
    selvaneamp::folders::userFolder(id).deleteRecursively();
}
