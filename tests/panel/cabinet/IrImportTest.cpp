/*
 * Runs the impulse importer against real files in a throwaway folder tree: sources lie in one
 * folder, the library in its sibling. A test builds loose files, folders or zips, hands them to
 * the importer, then compares the returned count and the complete list of files on disk. The
 * listing matters as much as the count, since it shows both where a copy landed and that nothing
 * else was written. Source kinds are taken in turn: free names, loose files, folders, then zips
 * with hostile names, shared top folders and false sizes.
 */
#include "panel/cabinet/IrImport.h"

#include "support/RigPackWriter.h"
#include "support/TempUserFolders.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace selvaneamp
{
namespace
{
using Names = std::set<juce::String>;

// Every file below folder by its path relative to it, with "/" separators.
Names filesBelow(const juce::File& folder)
{
    // A set makes the comparison independent of the order in which the disk lists entries. Empty
    // folders leave no trace in it, so tests that care about them ask exists() separately. Links
    // are not followed, which keeps a loop in the tree from being walked.
    Names names;
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        names.insert(f.getRelativePathFrom(folder).replaceCharacter('\\', '/'));
    return names;
}

std::string bytesOf(std::size_t size, char fill = 'x')
{
    return std::string(size, fill);
}

struct IrImportTest : ::testing::Test
{
    // Declaration order matters: library and outside are derived from root, so root has to be
    // initialised first. Both lie below it, so the one recursive delete in TearDown clears sources
    // and copies alike.
    juce::File root = test::makeTempFolder("selvane-import-");
    juce::File library = root.getChildFile("IRs");
    juce::File outside = root.getChildFile("outside");

    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without both
        // folders.
        ASSERT_TRUE(library.createDirectory());
        ASSERT_TRUE(outside.createDirectory());
    }
    void TearDown() override { root.deleteRecursively(); }

    juce::File put(const juce::String& relative, const std::string& bytes = "RIFF")
    {
        // The default content is four bytes and no playable audio; the copy tests pass with it
        // because names, sizes and file kinds decide there, not the sound data.
        const auto f = outside.getChildFile(relative);
        test::writeBytes(f, bytes);
        return f;
    }
};

TEST_F(IrImportTest, FreeNamesNumberTheBaseBeforeTheFirstFullStop)
{
    struct Case
    {
        juce::StringArray existing;
        juce::String name;
        juce::String expected;
    };
    // Numbering starts at 2 and climbs until a name is free. The number goes before the first full
    // stop, so "a.b.wav" gives "a 2.b.wav" and not "a.b 2.wav"; a name without a stop, such as a
    // folder's, gets it at the end.
    const Case cases[] = {
        {{}, "cab.wav", "cab.wav"},
        {{"cab.wav"}, "cab.wav", "cab 2.wav"},
        {{"cab.wav", "cab 2.wav"}, "cab.wav", "cab 3.wav"},
        {{"a.b.wav"}, "a.b.wav", "a 2.b.wav"},
        {{"Brand"}, "Brand", "Brand 2"},
    };
    for (const auto& c : cases)
    {
        // Each case gets its own folder, otherwise the files of one case would take names in the
        // next. It lies outside root, so the loop deletes it itself.
        const auto folder = test::makeTempFolder("selvane-free-");
        for (const auto& e : c.existing)
            test::writeBytes(folder.getChildFile(e), "x");
        EXPECT_EQ(uniqueChildFile(folder, c.name).getFileName(), c.expected) << c.name;
        folder.deleteRecursively();
    }

    // A dangling link is taken too: a copy written through it would land outside.
    ASSERT_TRUE(outside.getChildFile("gone.wav").createSymbolicLink(library.getChildFile("cab.wav"), true));
    // An ordinary existence check follows the link and reports the missing target as absent, so
    // the name must be tested for the link itself.
    EXPECT_EQ(uniqueChildFile(library, "cab.wav").getFileName(), "cab 2.wav");
}

TEST_F(IrImportTest, FilesCopyUnderFreeNamesWithinTheSizeLimit)
{
    const auto cab = put("cab.wav", bytesOf(100));
    // The limit is inclusive: a file of exactly kMaxFileBytes is taken, one byte more is refused.
    const auto exact = put("exact.wav", bytesOf(static_cast<std::size_t>(IrImport::kMaxFileBytes)));
    const auto over = put("over.wav", bytesOf(static_cast<std::size_t>(IrImport::kMaxFileBytes) + 1));
    const auto empty = put("empty.wav", "");
    const auto text = put("notes.txt", "hello");
    const auto hidden = put(".hidden.wav", "x");
    // Opening a pipe for reading blocks until a writer turns up, so an importer that opened it
    // would hang the test. The .wav ending makes sure the name alone does not rule it out.
    ASSERT_EQ(::mkfifo(outside.getChildFile("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    const auto pipe = outside.getChildFile("pipe.wav");

    // Of eight sources three arrive: cab.wav, the same file again as "cab 2.wav", and exact.wav.
    // The refused ones do not stop those after them.
    EXPECT_EQ(IrImport::importInto({cab, cab, exact, over, empty, text, hidden, pipe}, library), 3);
    EXPECT_EQ(filesBelow(library), (Names{"cab.wav", "cab 2.wav", "exact.wav"}));
    EXPECT_EQ(library.getChildFile("exact.wav").getSize(), IrImport::kMaxFileBytes);

    juce::MemoryBlock bytes;
    // The reader applies the same limit by itself and also turns down pipes and folders, so a
    // caller has to check its result before using the bytes.
    EXPECT_TRUE(IrImport::readWhole(exact, bytes));
    EXPECT_EQ(static_cast<juce::int64>(bytes.getSize()), IrImport::kMaxFileBytes);
    EXPECT_FALSE(IrImport::readWhole(over, bytes));
    EXPECT_FALSE(IrImport::readWhole(pipe, bytes));
    EXPECT_FALSE(IrImport::readWhole(outside, bytes));
}

TEST_F(IrImportTest, FoldersCopyTheirImpulsesAndRefuseToCopyIntoThemselves)
{
    // Four of these count as impulses: a.wav, b.AIFF, Sub/c.aif and Sub/Deeper/d.wav. Endings
    // match in any letter case, while a leading full stop excludes a file or a whole folder.
    put("Pack/a.wav");
    put("Pack/b.AIFF");
    put("Pack/readme.txt");
    put("Pack/.hidden.wav");
    put("Pack/.git/c.wav");
    put("Pack/Sub/c.aif");
    put("Pack/Sub/Deeper/d.wav");
    ASSERT_TRUE(outside.getChildFile("Pack/Empty").createDirectory());
    // A link back up the tree must not be entered a second time.
    ASSERT_TRUE(outside.getChildFile("Pack").createSymbolicLink(outside.getChildFile("Pack/Sub/Loop"), true));

    const auto pack = outside.getChildFile("Pack");
    EXPECT_EQ(IrImport::importInto({pack}, library), 4);
    // A second import of the same folder numbers the folder, giving "Pack 2", and leaves the names
    // inside unchanged; it neither merges into the first copy nor overwrites it.
    EXPECT_EQ(IrImport::importInto({pack}, library), 4);
    EXPECT_EQ(filesBelow(library),
              (Names{"Pack/a.wav", "Pack/b.AIFF", "Pack/Sub/c.aif", "Pack/Sub/Deeper/d.wav", "Pack 2/a.wav",
                     "Pack 2/b.AIFF", "Pack 2/Sub/c.aif", "Pack 2/Sub/Deeper/d.wav"}));
    // A folder with no impulse in it is not recreated in the library.
    EXPECT_FALSE(library.getChildFile("Pack/Empty").exists());

    // The library itself, or a folder holding it, would copy into its own copy.
    const auto before = filesBelow(library);
    EXPECT_EQ(IrImport::importInto({library}, library), 0);
    EXPECT_EQ(IrImport::importInto({root}, library), 0);
    // Calling the copy directly with a target inside its own source must fail before anything is
    // created, hence the check below that the target folder does not exist.
    EXPECT_EQ(copyIrFolder(pack, pack.getChildFile("Sub/Inside")), 0);
    EXPECT_EQ(filesBelow(library), before);
    EXPECT_FALSE(pack.getChildFile("Sub/Inside").exists());

    // A folder inside the library may be copied beside itself.
    EXPECT_EQ(IrImport::importInto({library.getChildFile("Pack/Sub")}, library), 2);
    // The copy lands at IRs/Sub, which is not inside its source IRs/Pack/Sub, so the rule against
    // self-copies does not apply. The count of 2 is c.aif and Deeper/d.wav.
    EXPECT_TRUE(library.getChildFile("Sub/Deeper/d.wav").existsAsFile());
}

TEST_F(IrImportTest, ZipEntriesThatCouldEscapeOrAreNotImpulsesAreSkipped)
{
    struct Case
    {
        const char* entry;
        bool kept;
    };
    const Case cases[] = {
        {"a.wav", true},           {"Sub/b.WAV", true},         {"c.aif", true},          {"d.aiff", true},
        {"Sub\\e.wav", true},      {"notes.txt", false},        {"Folder/", false},       {"../up.wav", false},
        {"a/../../up.wav", false}, {"./here.wav", false},       {"/abs.wav", false},      {"//server/x.wav", false},
        {"C:/win.wav", false},     {"c:\\win.wav", false},      {"C:drive.wav", false},   {"a//b.wav", false},
        {".hidden.wav", false},    {"__MACOSX/._a.wav", false}, {"Sub/.DS/x.wav", false}, {"a.wav/", false},
    };
    // An empty list of parts is how an entry is refused; a kept entry gives its folders followed
    // by its file name. Backslashes split like slashes, so a path written either way faces the
    // same checks.
    for (const auto& c : cases)
        EXPECT_EQ(IrImport::entryParts(c.entry).isEmpty(), ! c.kept) << c.entry;
    EXPECT_EQ(IrImport::entryParts("Sub\\Deep/e.wav"), juce::StringArray({"Sub", "Deep", "e.wav"}));

    std::vector<test::ZipMember> members;
    // All cases go into one archive as well, so the rules are tested through the full import and
    // not just in the name parser.
    for (const auto& c : cases)
        members.push_back({c.entry, "RIFF" + std::string(c.entry)});
    const auto zip = outside.getChildFile("Mixed.zip");
    test::writeZip(zip, members);
    EXPECT_EQ(IrImport::importInto({zip}, library), 5);
    EXPECT_EQ(filesBelow(library),
              (Names{"Mixed/a.wav", "Mixed/Sub/b.WAV", "Mixed/c.aif", "Mixed/d.aiff", "Mixed/Sub/e.wav"}));
    // Listing the source folder and then the whole root catches an entry that climbed out of the
    // library, which a look at the library alone would miss.
    EXPECT_EQ(filesBelow(root.getChildFile("outside")), (Names{"Mixed.zip"}));
    EXPECT_EQ(filesBelow(root), (Names{"IRs/Mixed/a.wav", "IRs/Mixed/Sub/b.WAV", "IRs/Mixed/c.aif", "IRs/Mixed/d.aiff",
                                       "IRs/Mixed/Sub/e.wav", "outside/Mixed.zip"}));
}

TEST_F(IrImportTest, AZipEntryNamedWithBrokenUtf8IsSkipped)
{
    const auto zip = outside.getChildFile("Broken.zip");
    test::writeZip(zip, {{"bad_.wav", "1"}, {"good.wav", "2"}});
    // A zip stores each name twice, once before the data and once in the central directory, which
    // is why two replacements are expected. The intact entry beside the broken one must still
    // arrive.
    ASSERT_EQ(test::breakZipName(zip, "bad_.wav", 3), 2);
    EXPECT_EQ(IrImport::importInto({zip}, library), 1);
    EXPECT_EQ(filesBelow(library), (Names{"Broken/good.wav"}));
}

TEST_F(IrImportTest, AZipUnderOneTopFolderBecomesThatFolder)
{
    const auto zip = outside.getChildFile("download.zip");
    test::writeZip(zip, {{"Brand/a.wav", "1"}, {"Brand/Sub/b.wav", "2"}, {"Brand/readme.txt", "3"}});
    // The shared folder "Brand" replaces the zip's name, so "download" appears nowhere in the
    // library. The second import then takes "Brand 2" for the whole folder.
    EXPECT_EQ(IrImport::importInto({zip}, library), 2);
    EXPECT_EQ(IrImport::importInto({zip}, library), 2);
    EXPECT_EQ(filesBelow(library), (Names{"Brand/a.wav", "Brand/Sub/b.wav", "Brand 2/a.wav", "Brand 2/Sub/b.wav"}));

    // Two top folders, or a file at the top: the zip's own name holds the whole tree.
    const auto two = outside.getChildFile("Two.zip");
    test::writeZip(two, {{"A/a.wav", "1"}, {"B/b.wav", "2"}});
    EXPECT_EQ(IrImport::importInto({two}, library), 2);
    EXPECT_TRUE(library.getChildFile("Two/A/a.wav").existsAsFile());
    EXPECT_TRUE(library.getChildFile("Two/B/b.wav").existsAsFile());

    // Duplicate entry names never append to each other.
    const auto twice = outside.getChildFile("Twice.zip");
    test::writeZip(twice, {{"x.wav", "first"}, {"x.wav", "second"}});
    // Entries are written in archive order, so the first keeps x.wav and the second becomes "x
    // 2.wav".
    EXPECT_EQ(IrImport::importInto({twice}, library), 2);
    EXPECT_EQ(library.getChildFile("Twice/x.wav").loadFileAsString(), "first");
    EXPECT_EQ(library.getChildFile("Twice/x 2.wav").loadFileAsString(), "second");

    // Nothing kept: no folder is made.
    const auto none = outside.getChildFile("None.zip");
    test::writeZip(none, {{"readme.txt", "1"}, {"../evil.wav", "2"}});
    EXPECT_EQ(IrImport::importInto({none}, library), 0);
    EXPECT_FALSE(library.getChildFile("None").exists());
}

// Patches the uncompressed size of every central-directory record of a zip.
void declareSizes(const juce::File& zip, std::uint32_t size)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE(zip.loadFileAsData(bytes));
    auto* data = static_cast<std::uint8_t*>(bytes.getData());
    // The fixed part of a central-directory record is 46 bytes, so the loop bound keeps the four
    // bytes written at offset 24 inside the buffer. They are stored lowest byte first: 64 becomes
    // 64, 0, 0, 0. Local headers keep their true sizes.
    for (std::size_t i = 0; i + 46 <= bytes.getSize(); ++i)
        if (data[i] == 'P' && data[i + 1] == 'K' && data[i + 2] == 1 && data[i + 3] == 2)
            for (int b = 0; b < 4; ++b)
                data[i + 24 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(size >> (8 * b));
    ASSERT_TRUE(zip.replaceWithData(bytes.getData(), bytes.getSize()));
}

TEST_F(IrImportTest, ZipEntriesAreHeldToTheSizeLimitsWhateverTheyDeclare)
{
    const auto limit = static_cast<std::size_t>(IrImport::kMaxFileBytes);
    const auto zip = outside.getChildFile("Sizes.zip");
    test::writeZip(zip, {{"exact.wav", bytesOf(limit)}, {"over.wav", bytesOf(limit + 1)}, {"empty.wav", ""}});
    EXPECT_EQ(IrImport::importInto({zip}, library), 1);
    EXPECT_EQ(filesBelow(library), (Names{"Sizes/exact.wav"}));

    // An entry that claims to be small but inflates past the limit is read no further than it claims.
    const auto liar = outside.getChildFile("Liar.zip");
    test::writeZip(liar, {{"bomb.wav", bytesOf(limit + 4096)}, {"fine.wav", bytesOf(64)}});
    // Both entries now declare 64 bytes, which is true for fine.wav only. The import therefore
    // counts 2, and bomb.wav ends as a 64-byte file.
    declareSizes(liar, 64);
    EXPECT_EQ(IrImport::importInto({liar}, library), 2);
    EXPECT_EQ(library.getChildFile("Liar/bomb.wav").getSize(), 64);
    EXPECT_EQ(library.getChildFile("Liar/fine.wav").getSize(), 64);

    // The whole zip writes no more than its total.
    const int fits = static_cast<int>(IrImport::kMaxZipBytes / IrImport::kMaxFileBytes);
    std::vector<test::ZipMember> many;
    // Each member is exactly at the per-file limit, so only the total can stop the import. With
    // two more than fit, the expected count is the quotient rounded down. The modulo keeps the
    // fill byte between 'a' and 'z'.
    for (int i = 0; i < fits + 2; ++i)
        many.push_back({"m" + juce::String(i) + ".wav", bytesOf(limit, static_cast<char>('a' + i % 26))});
    const auto big = outside.getChildFile("Big.zip");
    test::writeZip(big, many);
    EXPECT_EQ(IrImport::importInto({big}, library), fits);
}

TEST_F(IrImportTest, ANonRegularZipIsNotOpened)
{
    // As with the loose pipe, opening this one would block for ever; the .zip ending leads it to
    // the archive path instead.
    ASSERT_EQ(::mkfifo(outside.getChildFile("pipe.zip").getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ(IrImport::importInto({outside.getChildFile("pipe.zip")}, library), 0);
    EXPECT_TRUE(filesBelow(library).empty());
}
} // namespace
} // namespace selvaneamp
