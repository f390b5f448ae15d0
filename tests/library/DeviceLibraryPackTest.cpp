/*
 * Checks what can be read from a device pack and how packs are listed, for the three shapes a pack
 * takes: a folder, a zip archive and a single loose capture file. Each test builds real files and
 * links in temporary folders, then either asks readMember for a member by name or runs scan and
 * looks at the resulting packs. readMember answers a refused or absent member with an empty block,
 * so the case lists use empty text for both. Further tests cover the size limit, the key that
 * tells replaced captures apart, and the metadata shown for real model files.
 */
#include "library/DeviceLibrary.h"
#include "support/NamzWriter.h"
#include "support/RigPackWriter.h"
#include "support/TempProductFolders.h"

#include <gtest/gtest.h>

using namespace selvaneamp;
using namespace selvaneamp::test;
using device::DeviceLibrary;
using Pack = DeviceLibrary::Pack;

namespace
{
constexpr const char* kProject = "SelvaneAmp";
constexpr juce::int64 kMemberLimit = 64 * 1024 * 1024 + 4096; // the largest model file accepted

// An empty block becomes an empty string, which is how a refused member appears in the case lists.
std::string textOf(const juce::MemoryBlock& block)
{
    return block.toString().toStdString();
}

// Describes a pack by hand, so readMember can be tested without a scan. The fields not set here
// keep their defaults.
Pack packOf(const juce::File& file, bool isZip, bool loose = false)
{
    Pack p;
    p.file = file;
    p.isZip = isZip;
    p.loose = loose;
    return p;
}

// On failure ASSERT_TRUE leaves only this helper; the calling test records the failure and carries
// on.
void link(const juce::File& linkFile, const juce::String& target)
{
    ASSERT_TRUE(writeLink(linkFile, target)) << linkFile.getFullPathName();
}

// A file of the given size whose first bytes are head; the rest is a hole.
void writeSparse(const juce::File& file, const std::string& head, juce::int64 size)
{
    // juce::FileOutputStream continues at the end of an existing file, so an old one has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    out.write(head.data(), head.size());
    // Writing one byte at size - 1 gives the file exactly the wanted length, and the skipped part
    // reads as zeros. size must be greater than the length of head, or this byte would overwrite
    // its end.
    ASSERT_TRUE(out.setPosition(size - 1));
    out.writeByte(0);
}

// Looks for the file name, not the displayed name. The pointer leads into packs, so it is valid
// only while that array lives and is not changed; it is null when nothing matches.
const DeviceLibrary::Pack* findPack(const juce::Array<Pack>& packs, const juce::String& fileName)
{
    for (const auto& p : packs)
        if (p.file.getFileName() == fileName)
            return &p;
    return nullptr;
}
} // namespace

TEST(DeviceLibraryPack, FolderMembersStayInsideThePack)
{
    TempProductFolders folders;
    const auto devices = folders.devicesFolder();
    const auto pack = devices.getChildFile("Evil");
    writeBytes(pack.getChildFile("rig.json"), rigJson("evil", "Evil", "", namChain("amp", "")));
    writeBytes(pack.getChildFile("real.nam"), "REAL");
    writeBytes(pack.getChildFile("sub/inner.nam"), "INNER");
    // The file lies next to the pack, within the same devices folder, so staying inside devices is
    // not enough: the boundary is the pack folder. Its text would appear in the failure message if
    // a case reached it.
    writeBytes(devices.getChildFile("secret.nam"), "SECRET");
    writeBytes(folders.userFolder().getChildFile("Elsewhere/Linked/real.nam"), "LINKED");
    // These links cover both directions: up.nam, abs.nam, out and back lead outside, alias.nam and
    // in stay inside. loop points to itself and dangling.nam to nothing, so neither can be
    // resolved to a file.
    link(pack.getChildFile("up.nam"), "../secret.nam");
    link(pack.getChildFile("abs.nam"), devices.getChildFile("secret.nam").getFullPathName());
    link(pack.getChildFile("alias.nam"), "real.nam");
    link(pack.getChildFile("out"), devices.getFullPathName());
    link(pack.getChildFile("in"), "sub");
    link(pack.getChildFile("back"), "..");
    link(pack.getChildFile("loop"), "loop");
    link(pack.getChildFile("dangling.nam"), "missing.nam");
    // Here the pack folder itself is the link, with its target outside devices. The boundary must
    // then be the resolved folder, or the pack's own members would count as outside.
    link(devices.getChildFile("Linked"), folders.userFolder().getChildFile("Elsewhere/Linked").getFullPathName());

    // Where a link ends decides, not the path it takes: back/Evil/real.nam climbs out and returns
    // to a file in the pack, so it is read, while back/secret.nam ends outside. Names that
    // themselves contain "..", or that start at a root, a home folder or a drive, are refused. The
    // backslash forms must not be taken for folder separators.
    const struct
    {
        const char* member;
        const char* bytes; // empty: refused
    } cases[] = {
        {"real.nam", "REAL"},
        {"sub/inner.nam", "INNER"},
        {"sub\\inner.nam", ""}, // not a separator here
        {"alias.nam", "REAL"},
        {"in/inner.nam", "INNER"},
        {"back/Evil/real.nam", "REAL"}, // leaves and re-enters: resolves inside
        {"up.nam", ""},
        {"abs.nam", ""},
        {"out/secret.nam", ""},
        {"back/secret.nam", ""},
        {"loop", ""},
        {"dangling.nam", ""},
        {"../secret.nam", ""},
        {"sub/../../secret.nam", ""},
        {"sub/..", ""},
        {"..\\secret.nam", ""},
        {"/etc/hostname", ""},
        {"~/secret.nam", ""},
        {"C:/secret.nam", ""},
        {"c:secret.nam", ""},
        {"\\secret.nam", ""},
        {"", ""},
        {"sub", ""}, // a folder is no member
        {"missing.nam", ""},
    };
    const auto evil = packOf(pack, false);
    for (const auto& c : cases)
        EXPECT_EQ(textOf(DeviceLibrary::readMember(evil, c.member)), c.bytes) << c.member;

    // A pack folder reached through a link reads its own members.
    EXPECT_EQ(textOf(DeviceLibrary::readMember(packOf(devices.getChildFile("Linked"), false), "real.nam")), "LINKED");
    // A loose capture is its own only member.
    EXPECT_EQ(textOf(DeviceLibrary::readMember(packOf(pack.getChildFile("real.nam"), false, true), "../x")), "REAL");
}

TEST(DeviceLibraryPack, ZipMembersMatchWholeNamesAndStayInMemory)
{
    TempProductFolders folders;
    const auto archive = folders.devicesFolder().getChildFile("Zip/Pack.selvanerig.zip");
    // a.nam and A.nam differ only in case, so an exact match has to win over a case-blind one.
    // Model.nam has no such twin and is also found as model.nam. The last two entries carry names
    // that would land outside the target folder if they were unpacked.
    writeZip(archive, {{"rig.json", rigJson("z", "Z", "", namChain("amp", ""))},
                       {"Model.nam", "M1"},
                       {"a.nam", "lower"},
                       {"A.nam", "upper"},
                       {"sub/deep.nam", "D"},
                       {"../escape.nam", "ESC"},
                       {"/abs.nam", "ABS"}});
    // The whole path has to match: deep.nam does not find sub/deep.nam, and escape.nam does not
    // find ../escape.nam. Asking for ../escape.nam or /abs.nam by the exact stored name is refused
    // too, although both entries exist.
    const struct
    {
        const char* member;
        const char* bytes;
    } cases[] = {
        {"Model.nam", "M1"},   {"model.nam", "M1"},
        {"a.nam", "lower"},    {"A.nam", "upper"},
        {"sub/deep.nam", "D"}, {"SUB/DEEP.NAM", "D"},
        {"deep.nam", ""},      {"sub\\deep.nam", ""},
        {"../escape.nam", ""}, {"escape.nam", ""},
        {"/abs.nam", ""},      {"abs.nam", ""},
        {"missing.nam", ""},   {"", ""},
    };
    const auto pack = packOf(archive, true);
    for (const auto& c : cases)
        EXPECT_EQ(textOf(DeviceLibrary::readMember(pack, c.member)), c.bytes) << c.member;

    // Nothing was written next to the archive or above it.
    EXPECT_EQ(archive.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    // The archive lies in devices/Zip, so ../escape.nam unpacked beside it would appear here.
    EXPECT_FALSE(folders.devicesFolder().getChildFile("escape.nam").exists());
}

// A member named with broken UTF-8 is passed over, by exact and by case-blind lookups alike.
TEST(DeviceLibraryPack, ZipMembersWithBrokenNamesAreSkipped)
{
    TempProductFolders folders;
    const auto archive = folders.devicesFolder().getChildFile("Broken.selvanerig.zip");
    writeZip(archive,
             {{"rig.json", rigJson("b", "B", "", namChain("amp", ""))}, {"bad_.nam", "BAD"}, {"Model.nam", "M1"}});
    // The 3 is the index of the underscore in bad_.nam. A zip stores each member name twice, in
    // the member's own header and in the central directory, hence the 2.
    ASSERT_EQ(breakZipName(archive, "bad_.nam", 3), 2);
    const auto pack = packOf(archive, true);
    // Model.nam comes after the broken entry, so a lookup must step over that entry and go on, not
    // give up.
    EXPECT_EQ(textOf(DeviceLibrary::readMember(pack, "Model.nam")), "M1");
    EXPECT_EQ(textOf(DeviceLibrary::readMember(pack, "MODEL.NAM")), "M1");
    // Neither the name the member had before nor a well-formed name with the same beginning may
    // reach the broken entry.
    EXPECT_EQ(textOf(DeviceLibrary::readMember(pack, "bad_.nam")), "");
    EXPECT_EQ(textOf(DeviceLibrary::readMember(pack, juce::String::fromUTF8("bad\xc3\xa0.nam"))), "");
}

TEST(DeviceLibraryPack, SizeLimitsOfMembersAndLooseCaptures)
{
    TempProductFolders folders;
    const auto devices = folders.devicesFolder();

    // The limit is inclusive: 67112960 bytes are read in full, and one byte more yields an empty
    // block, not a shortened one.
    const std::string atLimit(static_cast<std::size_t>(kMemberLimit), '\0');
    writeZip(devices.getChildFile("Big.selvanerig.zip"), {{"rig.json", rigJson("big", "Big", "", namChain("amp", ""))},
                                                          {"limit.nam", atLimit},
                                                          {"over.nam", atLimit + "x"}});
    const auto zipPack = packOf(devices.getChildFile("Big.selvanerig.zip"), true);
    EXPECT_EQ(DeviceLibrary::readMember(zipPack, "limit.nam").getSize(), static_cast<size_t>(kMemberLimit));
    EXPECT_EQ(DeviceLibrary::readMember(zipPack, "over.nam").getSize(), 0u);

    writeBytes(devices.getChildFile("Folder/rig.json"), rigJson("folder", "Folder", "", namChain("amp", "")));
    // The folder pack gets the same check as the zip. Seeking past the gap avoids writing 64 MiB
    // of data.
    writeSparse(devices.getChildFile("Folder/over.nam"), "x", kMemberLimit + 1);
    EXPECT_EQ(DeviceLibrary::readMember(packOf(devices.getChildFile("Folder"), false), "over.nam").getSize(), 0u);

    // Over the limit a .nam is listed by its file name unread; a .namz still shows its header.
    const auto meta = namWithMetadata(R"("gear_model":"Huge")");
    // The metadata says "Huge", but the pack must be listed as "huge" after its file name. That
    // difference shows the metadata was not used.
    writeSparse(devices.getChildFile("huge.nam"), meta, kMemberLimit + 1);
    NamzOptions options;
    options.version = 2;
    options.metadata = R"({"gear_model":"Huge Namz","gear_type":"pedal"})";
    const auto namz = makeNamz(nlohmann::json::parse(namWithMetadata("")), options).bytes();
    // Only the start of this file is a real .namz; the rest is filler up to one byte over the
    // limit. The name and slot expected below therefore have to come from the metadata at the
    // front.
    writeSparse(devices.getChildFile("huge.namz"), std::string(namz.begin(), namz.end()), kMemberLimit + 1);

    const auto packs = DeviceLibrary::scan(kProject, DeviceLibrary::none, true);
    const auto* hugeNam = findPack(packs, "huge.nam");
    const auto* hugeNamz = findPack(packs, "huge.namz");
    // Both pointers are dereferenced from here on, so a missing pack must end the test.
    ASSERT_NE(hugeNam, nullptr);
    ASSERT_NE(hugeNamz, nullptr);
    EXPECT_EQ(hugeNam->name, "huge");
    EXPECT_EQ(hugeNamz->name, "Huge Namz");
    EXPECT_EQ(hugeNamz->slot, DeviceLibrary::pedal);
    // Being listed does not make a capture readable: the limit applies again when its bytes are
    // requested.
    EXPECT_EQ(DeviceLibrary::readMember(*hugeNam, {}).getSize(), 0u);
    EXPECT_EQ(DeviceLibrary::readMember(*hugeNamz, {}).getSize(), 0u);
}

TEST(DeviceLibraryPack, FitKeyFollowsReplacedLooseCaptures)
{
    TempProductFolders folders;
    const auto file = folders.devicesFolder().getChildFile("amp.nam");
    const auto when = juce::Time(2023, 5, 1, 10, 0);
    writeBytes(file, namWithMetadata(R"("gear_model":"Amp")"));
    // Writing the file stamps it with the current time, so the chosen time has to be set after
    // each write.
    ASSERT_TRUE(file.setLastModificationTime(when));
    const auto before = DeviceLibrary::scan(kProject, DeviceLibrary::none, true);
    ASSERT_EQ(before.size(), 1);
    EXPECT_EQ(before[0].modified, when.toMilliseconds());

    // Replaced by another capture that keeps the time stamp: the size still tells them apart.
    writeBytes(file, namWithMetadata(R"("gear_model":"Amp","tone_type":"crunch")"));
    // With the old time restored, the two versions differ in content and length but not in time
    // stamp.
    ASSERT_TRUE(file.setLastModificationTime(when));
    const auto sameTime = DeviceLibrary::scan(kProject, DeviceLibrary::none, true);
    EXPECT_NE(DeviceLibrary::fitKey(sameTime[0]), DeviceLibrary::fitKey(before[0]));

    // Now the reverse: the bytes stay the same and only the time moves. A full minute is far
    // coarser than the steps in which file systems store time stamps.
    ASSERT_TRUE(file.setLastModificationTime(when + juce::RelativeTime::seconds(60)));
    const auto later = DeviceLibrary::scan(kProject, DeviceLibrary::none, true);
    EXPECT_NE(DeviceLibrary::fitKey(later[0]), DeviceLibrary::fitKey(sameTime[0]));
    // An unchanged file keeps its key from one scan to the next, also when the second argument is
    // 2 and not none.
    EXPECT_EQ(DeviceLibrary::fitKey(later[0]), DeviceLibrary::fitKey(DeviceLibrary::scan(kProject, 2, true)[0]));
}

TEST(DeviceLibraryPack, PublicModelsAsLooseCaptures)
{
    const auto models = juce::File(SELVANE_SHARED_DATA).getChildFile("nam/models");
    // The model files are not part of the test itself, so without them it is skipped, not failed.
    if (! models.getChildFile("wavenet.nam").existsAsFile() || ! models.getChildFile("lstm.nam").existsAsFile())
        GTEST_SKIP() << "public models absent";

    TempProductFolders folders;
    const auto devices = folders.devicesFolder();
    ASSERT_TRUE(models.getChildFile("wavenet.nam").copyFileTo(devices.getChildFile("wavenet.nam")));
    ASSERT_TRUE(models.getChildFile("slimmable_container.nam").copyFileTo(devices.getChildFile("slim.nam")));
    // The same model is packed into both .namz versions below, so the two listings differ through
    // header and file name, not through the model.
    const auto lstm = nlohmann::json::parse(models.getChildFile("lstm.nam").loadFileAsString().toStdString());
    NamzOptions v2;
    v2.version = 2;
    // The spaces around the alias are deliberate: the rig name expected below is "Z", trimmed.
    // device is expected to turn up as the circuit of the first chain entry.
    v2.metadata = R"({"gear_model":"Namz Amp","gear_type":"amp","tone_type":"crunch","alias":" Z ","device":"JCM"})";
    const auto namzBytes = makeNamz(lstm, v2).bytes();
    writeBytes(devices.getChildFile("lstm_v2.namz"), std::string(namzBytes.begin(), namzBytes.end()));
    const auto v1Bytes = makeNamz(lstm).bytes();
    // Packed without options, so no metadata is supplied and the pack is named after its file. The
    // upper-case extension must be recognised as well.
    writeBytes(devices.getChildFile("lstm_v1.NAMZ"), std::string(v1Bytes.begin(), v1Bytes.end()));

    const auto packs = DeviceLibrary::scan(kProject, DeviceLibrary::none, true);
    // The rows follow the order of the displayed names with case ignored, not that of the file
    // names: wavenet.nam comes second because it is shown as "Microtubes 900 v2". In the
    // lstm_v2.namz row, slot 1 and tone 2 stem from gear_type "amp" and tone_type "crunch"; the
    // lstm_v1 row shows the fallback, slot 2 and tone 0.
    const struct
    {
        const char* file;
        const char* name;
        const char* rigName;
        int slot;
        int tone;
    } expected[] = {
        {"lstm_v1.NAMZ", "lstm_v1", "", 2, 0},
        {"wavenet.nam", "Microtubes 900 v2", "", 1, 0}, // the file's own metadata
        {"lstm_v2.namz", "Namz Amp", "Z", 1, 2},
        {"slim.nam", "slim", "", 2, 0},
    };
    // This must end the test on a mismatch: the loop runs to packs.size() and would read past the
    // end of expected if there were more packs than rows.
    ASSERT_EQ(packs.size(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < packs.size(); ++i)
    {
        const auto& p = packs.getReference(i);
        const auto& e = expected[i];
        EXPECT_EQ(p.file.getFileName(), e.file);
        EXPECT_EQ(p.name, e.name) << e.file;
        EXPECT_EQ(p.rigName, e.rigName) << e.file;
        EXPECT_EQ(p.slot, e.slot) << e.file;
        EXPECT_EQ(p.tone, e.tone) << e.file;
        EXPECT_TRUE(p.loose);
        // A loose capture has no members to choose from, so whatever name is passed, the whole
        // file comes back.
        EXPECT_EQ(DeviceLibrary::readMember(p, "ignored").getSize(), static_cast<size_t>(p.file.getSize())) << e.file;
    }
    // Index 2 is lstm_v2.namz in the order above. A loose capture still gets a rig, whose first
    // chain entry names the capture file itself as its model.
    EXPECT_EQ(packs[2].rig.chain[0].circuit, "JCM");
    EXPECT_EQ(packs[2].rig.chain[0].models.files[0].file, "lstm_v2.namz");
}
