/*
 * Runs DeviceLibrary::scan, readSetList and the slot and tone classifiers against real files in
 * temporary folders. buildLibrary fills a factory and a user folder, and two tests scan that same
 * tree with different filters and merge settings, so one new entry there can shift the rows and
 * indices both expect. expectPacks compares a scan with a table of Rows, order included. The other
 * tests write small trees of their own or need no files. scan is given a project name and no
 * folder, so a TempProductFolders object must be alive around each call.
 */
#include "library/DeviceLibrary.h"
#include "support/RigPackWriter.h"
#include "support/TempProductFolders.h"

#include <gtest/gtest.h>

using namespace selvaneamp;
using namespace selvaneamp::test;
using device::DeviceLibrary;

namespace
{
// Also the stem of the set list written below, sets/SelvaneAmp.txt. The two must agree, or no
// factory pack is admitted.
constexpr const char* kProject = "SelvaneAmp";

// juce::Time counts months from 0, so this is noon on 1 January of the year, local time.
// ASSERT_TRUE needs a void function and on failure leaves just this helper; the calling test goes
// on.
void setTime(const juce::File& f, int year)
{
    ASSERT_TRUE(f.setLastModificationTime(juce::Time(year, 0, 1, 12, 0)));
}

// Factory and user folders with every kind of entry the scan meets.
void buildLibrary(const TempProductFolders& folders)
{
    const auto factory = folders.factoryFolder();
    // Mixes padding with LF, CRLF and lone CR line ends. Extra is listed although it holds no
    // rig.json of its own, and the # keeps Unlisted out of the set.
    writeBytes(factory.getChildFile("sets/SelvaneAmp.txt"),
               "# factory set\n\n  Brit Clean.selvanerig.zip  \r\nBrit Lead.selvanerig.zip\rFolderPack\r\n"
               "Extra\nsolo.nam\n#Unlisted.selvanerig.zip\n");
    // The pack name comes from the file, "Brit Clean", while the padded name in the JSON becomes
    // the trimmed rigName "Brit 800 Clean".
    writeZip(factory.getChildFile("Brit Clean.selvanerig.zip"),
             {{"rig.json", rigJson("brit-clean", " Brit 800 Clean ", "brit800", namChain("amp", "clean"))}});
    // Case is ignored when classifying: "Amp" gives slot 1 and "Hi-Gain" tone 3.
    writeZip(factory.getChildFile("Brit Lead.selvanerig.zip"),
             {{"rig.json", rigJson("brit-lead", "Brit 800 Lead", "brit800", namChain("Amp", "Hi-Gain"))}});
    // The first stage that is not of kind other decides: an ir stage without slot.
    writeBytes(
        factory.getChildFile("FolderPack/rig.json"),
        rigJson("fp", "Folder Pack", "",
                R"({"kind":"x","slot":"cabinet"},{"kind":"ir","tone_type":"modern"},)" + namChain("amp", "clean")));
    // Differs from the listed FolderPack in case alone and has no expected row, so set list names
    // must match exactly.
    writeBytes(factory.getChildFile("folderpack/rig.json"), rigJson("fp2", "Other Case", "", namChain("amp", "")));
    writeZip(factory.getChildFile("Unlisted.selvanerig.zip"), {{"rig.json", rigJson("u", "U", "", namChain("", ""))}});
    // Listing the plain folder Extra does not admit the pack inside it: no expected row names
    // Inner. User sub-folders, by contrast, are walked.
    writeZip(factory.getChildFile("Extra/Inner.selvanerig.zip"),
             {{"rig.json", rigJson("i", "I", "", namChain("", ""))}});
    // A loose capture takes its name from gear_model, "Solo" rather than "solo". With neither slot
    // nor gear type it lands in slot 2.
    writeBytes(factory.getChildFile("solo.nam"), namWithMetadata(R"("gear_model":"Solo","tone_type":"edge")"));

    const auto user = folders.devicesFolder();
    // The pack name ends at the first dot, so this one is listed as "Amp", not "Amp.two".
    writeZip(user.getChildFile("Amp.two.selvanerig.zip"),
             {{"rig.json", rigJson("amp2", "Amp Two Rig", "", namChain("amp", "crunch"))}});
    // Nothing stands before the first dot, so the name falls back to the rig name, "Hidden Rig".
    writeZip(user.getChildFile(".selvanerig.zip"),
             {{"rig.json", rigJson("hidden", "Hidden Rig", "", namChain("pedal", "edge"))}});
    // The archive entry is found whatever its case, and the padded id must come out as "upper".
    writeZip(user.getChildFile("Upper.selvanerig.zip"),
             {{"RIG.JSON", rigJson(" upper ", "Upper Rig", "", namChain("amp", "clean"))}});
    // Repeats the factory id brit-clean. A merged scan keeps the factory pack, though this copy is
    // written later; an unmerged scan lists both.
    writeZip(user.getChildFile("Brit Copy.selvanerig.zip"),
             {{"rig.json", rigJson("brit-clean", "Brit Copy", "", namChain("amp", "clean"))}});
    // Dropped: no rig.json at the root, empty rig.json, no chain, a chain without stages, a rejected rig.
    writeZip(user.getChildFile("Nested.selvanerig.zip"), {{"sub/rig.json", rigJson("n", "N", "", namChain("", ""))}});
    writeZip(user.getChildFile("Empty.selvanerig.zip"), {{"rig.json", ""}});
    writeZip(user.getChildFile("NoChain.selvanerig.zip"),
             {{"rig.json", R"({"format":"selvanerig","rig_id":"nc","name":"No Chain"})"}});
    // The chain array exists but holds numbers alone, so it yields no stage.
    writeZip(user.getChildFile("NoStage.selvanerig.zip"), {{"rig.json", rigJson("ns", "No Stage", "", "1,2")}});
    // The trailing x makes the JSON invalid. A folder with a rig.json still counts as a pack, so
    // inside.nam must not show up as a loose capture either.
    writeBytes(user.getChildFile("Rejected/rig.json"), rigJson("rj", "Rejected", "", namChain("", "")) + "x");
    writeBytes(user.getChildFile("Rejected/inside.nam"), namWithMetadata(""));
    writeBytes(user.getChildFile("Corrupt.selvanerig.zip"), "PK not an archive");

    // Same rig id: the newer wins; at equal times the name first in byte order ("Zeta" before "alpha").
    writeBytes(user.getChildFile("Dup Old/rig.json"), rigJson("dup", "Dup", "", namChain("amp", "clean")));
    writeBytes(user.getChildFile("Dup New/rig.json"), rigJson("dup", "Dup", "", namChain("amp", "clean")));
    writeBytes(user.getChildFile("alpha/rig.json"), rigJson("same", "Same", "", namChain("pedal", "clean")));
    writeBytes(user.getChildFile("Zeta/rig.json"), rigJson("same", "Same", "", namChain("pedal", "clean")));
    // Times go on the folders, and after their rig.json is written, because creating a file inside
    // a folder updates the folder's own time.
    setTime(user.getChildFile("Dup Old"), 2020);
    setTime(user.getChildFile("Dup New"), 2024);
    setTime(user.getChildFile("alpha"), 2022);
    setTime(user.getChildFile("Zeta"), 2022);

    // The empty slot gives way to gear_type, so this is slot 0. The trimmed alias "Face" becomes
    // the rigName.
    writeBytes(user.getChildFile("pedal.nam"),
               namWithMetadata(
                   R"("slot":"","gear_type":"Pedal","gear_model":"Fuzz Face","tone_type":"edge","alias":" Face ")"));
    // A slot that is filled in beats gear_type: "cabinet" gives slot 3, not 0. No expected list
    // holds such a pack, not even the one scanned with none.
    writeBytes(user.getChildFile("cab.nam"), namWithMetadata(R"("slot":"cabinet","gear_type":"pedal")"));
    // The extension matches in any case, and unreadable metadata does not drop a capture: it is
    // listed under its file name with slot 2 and tone 0.
    writeBytes(user.getChildFile("broken.NAM"), "{not json");
    // Nesting far beyond what a recursive parser survives: the metadata is not read.
    writeBytes(user.getChildFile("deepnest.nam"),
               R"({"metadata":{"gear_model":"Deep"},"x":)" + std::string(200000, '[') + std::string(200000, ']') + "}");
    writeBytes(user.getChildFile("notes.txt"), "not a capture");

    // The pack's own folder is not part of its path, so Plexi is expected under "Amps/Clean".
    writeBytes(user.getChildFile("Amps/Clean/Plexi/rig.json"), rigJson("plexi", "Plexi", "", namChain("amp", "clean")));
    // Without a rig.json the folder is an ordinary sub-folder, and its capture is listed under
    // "NoRig".
    writeBytes(user.getChildFile("NoRig/inner.nam"), namWithMetadata(""));
    auto deep = user;
    // Puts one capture at each depth, L1/level1.nam down to nine folders deep. The expected rows
    // end at level8, which pins the depth limit at eight sub-folders.
    for (int level = 1; level <= 9; ++level)
    {
        deep = deep.getChildFile("L" + juce::String(level));
        writeBytes(deep.getChildFile("level" + juce::String(level) + ".nam"), namWithMetadata(""));
    }
}

// One expected pack. Slots are 0 pedal, 1 amp, 2 unclassified and 3 anything else; tones are 0
// clean or unknown, 1 edge, 2 crunch, 3 high gain and 4 modern.
struct Row
{
    const char* name;
    const char* rigName;
    int slot;
    int tone;
    bool factory;
    bool loose;
    const char* folderPath; // joined with "/"
};

void expectPacks(const juce::Array<DeviceLibrary::Pack>& packs, const std::vector<Row>& rows, const char* what)
{
    // Must come first, since the loop indexes packs by the row count. On failure it leaves this
    // helper only, so the caller's later checks still run.
    ASSERT_EQ(packs.size(), static_cast<int>(rows.size())) << what;
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto& p = packs.getReference(static_cast<int>(i));
        const auto& r = rows[i];
        EXPECT_EQ(p.name, r.name) << what << " #" << i;
        EXPECT_EQ(p.rigName, r.rigName) << what << " " << r.name;
        EXPECT_EQ(p.slot, r.slot) << what << " " << r.name;
        EXPECT_EQ(p.tone, r.tone) << what << " " << r.name;
        EXPECT_EQ(p.factory, r.factory) << what << " " << r.name;
        EXPECT_EQ(p.loose, r.loose) << what << " " << r.name;
        EXPECT_EQ(p.folderPath.joinIntoString("/"), r.folderPath) << what << " " << r.name;
    }
}

const std::vector<Row> kFactoryRows = {
    {"Brit Clean", "Brit 800 Clean", 1, 0, true, false, ""},
    {"Brit Lead", "Brit 800 Lead", 1, 3, true, false, ""},
    {"FolderPack", "Folder Pack", 2, 4, true, false, ""},
    {"Solo", "", 2, 1, true, true, ""},
};
} // namespace

// Packs at the root come first, the factory's before the user's, then the sub-folders. Names sort
// without regard to case, which puts "broken" between "Amp" and "Dup New".
TEST(DeviceLibraryScan, PacksNamesSlotsTonesAndMenuOrder)
{
    TempProductFolders folders;
    buildLibrary(folders);

    auto rows = kFactoryRows;
    const std::vector<Row> user = {
        {"Amp", "Amp Two Rig", 1, 2, false, false, ""},
        {"broken", "", 2, 0, false, true, ""},
        {"deepnest", "", 2, 0, false, true, ""},
        {"Dup New", "Dup", 1, 0, false, false, ""},
        {"Fuzz Face", "Face", 0, 1, false, true, ""},
        {"Hidden Rig", "Hidden Rig", 0, 1, false, false, ""},
        {"Upper", "Upper Rig", 1, 0, false, false, ""},
        {"Zeta", "Same", 0, 0, false, false, ""},
        {"Plexi", "Plexi", 1, 0, false, false, "Amps/Clean"},
        {"level1", "", 2, 0, false, true, "L1"},
        {"level2", "", 2, 0, false, true, "L1/L2"},
        {"level3", "", 2, 0, false, true, "L1/L2/L3"},
        {"level4", "", 2, 0, false, true, "L1/L2/L3/L4"},
        {"level5", "", 2, 0, false, true, "L1/L2/L3/L4/L5"},
        {"level6", "", 2, 0, false, true, "L1/L2/L3/L4/L5/L6"},
        {"level7", "", 2, 0, false, true, "L1/L2/L3/L4/L5/L6/L7"},
        {"level8", "", 2, 0, false, true, "L1/L2/L3/L4/L5/L6/L7/L8"},
        {"inner", "", 2, 0, false, true, "NoRig"},
    };
    rows.insert(rows.end(), user.begin(), user.end());
    const auto packs = DeviceLibrary::scan(kProject, DeviceLibrary::none, true);
    expectPacks(packs, rows, "merged");

    // Rig ids are trimmed; loose captures have none and carry a one-stage rig.
    EXPECT_EQ(packs[10].rigId, "upper");
    EXPECT_EQ(packs[0].familyId, "brit800");
    // juce::Array returns the element by value here; binding a reference to its member keeps that
    // temporary alive to the end of the test. Index 8 is Fuzz Face: four factory rows, then the
    // fifth user row.
    const auto& loose = packs[8].rig;
    EXPECT_EQ(loose.name, "Fuzz Face");
    ASSERT_EQ(loose.chain.size(), 1u);
    EXPECT_EQ(loose.chain[0].kind, device::RigStage::nam);
    EXPECT_EQ(loose.chain[0].tone_type, "edge");
    EXPECT_EQ(loose.chain[0].models.name, "Fuzz Face");
    ASSERT_EQ(loose.chain[0].models.files.size(), 1u);
    EXPECT_EQ(loose.chain[0].models.files[0].file, "pedal.nam");

    const std::vector<Row> pedals = {
        {"FolderPack", "Folder Pack", 2, 4, true, false, ""},
        {"Solo", "", 2, 1, true, true, ""},
        {"broken", "", 2, 0, false, true, ""},
        {"deepnest", "", 2, 0, false, true, ""},
        {"Fuzz Face", "Face", 0, 1, false, true, ""},
        {"Hidden Rig", "Hidden Rig", 0, 1, false, false, ""},
        {"Zeta", "Same", 0, 0, false, false, ""},
    };
    // Slot 2 passes the pedal filter as well, so FolderPack and Solo stay while the amps go.
    auto pedalScan = DeviceLibrary::scan(kProject, DeviceLibrary::pedal, true);
    // The nine are level1 to level8 and inner; Plexi is an amp and drops out.
    ASSERT_EQ(pedalScan.size(), 7 + 9); // the unclassified loose captures of the sub-folders follow
    // The count is larger than what is left, but JUCE clips the range at the end of the array, so
    // exactly the tail after the seven root packs goes.
    pedalScan.removeRange(7, pedalScan.size());
    expectPacks(pedalScan, pedals, "pedals");
}

TEST(DeviceLibraryScan, WithoutMergeEveryCopyIsListed)
{
    TempProductFolders folders;
    buildLibrary(folders);
    // Brit Copy and Dup Old, both absent from the merged scan, appear here. The alpha and Zeta
    // pair is missing because both are pedals.
    const auto packs = DeviceLibrary::scan(kProject, DeviceLibrary::amp, false);
    juce::StringArray names;
    for (const auto& p : packs)
        names.add(p.name);
    EXPECT_EQ(names.joinIntoString(","), "Brit Clean,Brit Lead,FolderPack,Solo,Amp,Brit Copy,broken,deepnest,Dup New,"
                                         "Dup Old,Upper,Plexi,level1,level2,level3,level4,level5,level6,level7,level8,"
                                         "inner");
}

TEST(DeviceLibraryScan, MissingFoldersAndSetList)
{
    {
        TempProductFolders folders;
        // Has to run before the next check, which looks for the folder this scan creates.
        EXPECT_TRUE(DeviceLibrary::scan(kProject, DeviceLibrary::none, true).isEmpty());
        EXPECT_TRUE(folders.userFolder().getChildFile("Devices").isDirectory()); // made on demand
        EXPECT_TRUE(DeviceLibrary::readSetList(juce::File(), kProject).isEmpty());
    }
    {
        // Without a set list no factory entry is admitted.
        TempProductFolders folders;
        writeBytes(folders.factoryFolder().getChildFile("solo.nam"), namWithMetadata(""));
        // A list of blank and comment lines admits as little as no list at all, which the deletion
        // below tests in turn.
        writeBytes(folders.factoryFolder().getChildFile("sets/SelvaneAmp.txt"), "\n# none\n");
        EXPECT_TRUE(DeviceLibrary::scan(kProject, DeviceLibrary::none, true).isEmpty());
        folders.factoryFolder().getChildFile("sets").deleteRecursively();
        EXPECT_TRUE(DeviceLibrary::scan(kProject, DeviceLibrary::none, true).isEmpty());
    }
}

TEST(DeviceLibraryScan, SetListLines)
{
    TempProductFolders folders;
    // Trimming comes before the # test, so the indented comment is skipped. The space inside "C D"
    // survives, a lone CR ends a line, and "last" counts without a line end.
    writeBytes(folders.factoryFolder().getChildFile("sets/SelvaneAmp.txt"),
               "A.selvanerig.zip\r\n\r\n  # padded comment\n#B\n\t C D \rE\n\nlast");
    EXPECT_EQ(DeviceLibrary::readSetList(folders.factoryFolder(), kProject),
              juce::StringArray({"A.selvanerig.zip", "C D", "E", "last"}));
}

TEST(DeviceLibraryScan, Classifiers)
{
    // Every text goes through both classifiers, so a tone word such as "edge" also shows slot 3,
    // the result for unknown text. Blank text gives slot 2 instead. "high gain" without the hyphen
    // is no tone word and gives 0.
    const struct
    {
        const char* text;
        int slot;
        int tone;
    } cases[] = {
        {"", 2, 0},           {"  ", 2, 0},        {"pedal", 0, 0},  {" PEDAL ", 0, 0}, {"preamp", 1, 0},
        {"Amp", 1, 0},        {"cabinet", 3, 0},   {"edge", 3, 1},   {"Crunch", 3, 2},  {"hi-gain", 3, 3},
        {" High-Gain", 3, 3}, {"high gain", 3, 0}, {"modern", 3, 4}, {"clean", 3, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(DeviceLibrary::slotOf(c.text), c.slot) << c.text;
        EXPECT_EQ(DeviceLibrary::toneOf(c.text), c.tone) << c.text;
    }
}
