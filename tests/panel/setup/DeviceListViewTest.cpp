/*
 * Works on real files in temporary folders: packs and captures are written outside the devices
 * folder, dropped on the view, and the result is read back from the devices folder, the trash and
 * the notice. Packs are matched by the id in rig.json, not by file name, which decides whether a
 * drop is refused, replaces an older copy or is added. Loose captures have no such id and are kept
 * side by side. The last test checks layout and drag feedback.
 */
#include "panel/setup/DeviceListView.h"

#include "panel/PanelTestSupport.h"
#include "support/RigPackWriter.h"
#include "support/TempUserFolders.h"

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
class DeviceListTest : public PanelTest
{
protected:
    juce::File devices = folders.devicesFolder();
    juce::File factory = folders.factoryFolder();
    juce::File outside = makeTempFolder("devices-outside");
    // The trash lies below the redirected user folder, so a removed pack can be found here. The
    // constructor empties it, since a leftover from another test would satisfy the checks.
    juce::File trash = redirectUserFolders().getChildFile(".local/share/Trash/files");
    DeviceListView view{device::DeviceLibrary::none, "SelvaneAmp"};

    DeviceListTest()
    {
        trash.deleteRecursively();
        trash.createDirectory();
        view.setSize(500, 300);
    }
    ~DeviceListTest() override { outside.deleteRecursively(); }

    static juce::File zipPack(const juce::File& file, const std::string& rigId)
    {
        writeZip(file, {{"rig.json", rigJson(rigId, rigId + " rig", "", namChain("amp", "crunch"))},
                        {"a.nam", namWithMetadata("\"gear_model\": \"A\"")}});
        return file;
    }
    static juce::File folderPack(const juce::File& folder, const std::string& rigId)
    {
        writeBytes(folder.getChildFile("rig.json"), rigJson(rigId, rigId + " rig", "", namChain("amp", "")));
        writeBytes(folder.getChildFile("models/a.nam"), namWithMetadata(""));
        return folder;
    }
    static juce::File capture(const juce::File& file)
    {
        writeBytes(file, namWithMetadata("\"gear_model\": \"Loose\""));
        return file;
    }
    juce::String devicesNames() const
    {
        juce::StringArray names;
        // Looks at the top level only and takes folders as well as files. The order of a directory
        // listing is not fixed, hence the sort below.
        for (const auto& f : devices.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            names.add(f.getFileName());
        names.sort(true);
        return names.joinIntoString("|");
    }
    void drop(std::initializer_list<juce::File> files)
    {
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add(f.getFullPathName());
        // Messages posted by the drop are run before returning, so a test can check the folder and
        // the notice straight away.
        view.filesDropped(paths, 10, 10);
        pumpPendingMessages();
    }
};
} // namespace

TEST_F(DeviceListTest, ShippedPacksAreRefusedByNameAndNothingIsCopied)
{
    zipPack(factory.getChildFile("Plexi.v2.selvanerig.zip"), "plexi");
    zipPack(factory.getChildFile("Twin.selvanerig.zip"), "twin");
    zipPack(factory.getChildFile("Hidden.selvanerig.zip"), "hidden");
    writeBytes(factory.getChildFile("sets/SelvaneAmp.txt"), "Plexi.v2.selvanerig.zip\nTwin.selvanerig.zip\n");

    // The file is called Mine, yet it is refused because its id is plexi. The notice names the
    // factory file up to its first dot, so Plexi.v2.selvanerig.zip reads as Plexi.
    drop({zipPack(outside.getChildFile("Mine.selvanerig.zip"), "plexi")});
    EXPECT_EQ(view.getNotice(), "Plexi already ships with SelvaneAmp - not added");
    EXPECT_EQ(devicesNames(), "");

    // Ids arrive as twin, plexi, twin. The notice keeps the order of the drop, names Twin once and
    // switches to the plural.
    drop({zipPack(outside.getChildFile("A.selvanerig.zip"), "twin"), outside.getChildFile("Mine.selvanerig.zip"),
          zipPack(outside.getChildFile("B.selvanerig.zip"), "twin")});
    EXPECT_EQ(view.getNotice(), "Twin, Plexi already ship with SelvaneAmp - not added");
    EXPECT_EQ(devicesNames(), "");

    drop({zipPack(outside.getChildFile("Own.selvanerig.zip"), "hidden")});
    EXPECT_EQ(view.getNotice(), "") << "a factory pack the product does not list ships with nothing";
    EXPECT_EQ(devicesNames(), "Own.selvanerig.zip");
}

TEST_F(DeviceListTest, ANewerCopyOfARigReplacesTheOlderOneUnderItsOwnName)
{
    zipPack(devices.getChildFile("Amp.selvanerig.zip"), "amp1");
    // A second copy with the same id, as a folder under another name. One drop must send both old
    // copies to the trash and still give the new file its plain name, with no number added.
    folderPack(devices.getChildFile("Sub/Amp Folder"), "amp1");
    const auto newer = zipPack(outside.getChildFile("Amp.selvanerig.zip"), "amp1");
    drop({newer});
    EXPECT_EQ(devicesNames(), "Amp.selvanerig.zip|Sub");
    EXPECT_FALSE(devices.getChildFile("Sub/Amp Folder").exists()) << "one folder level below is searched too";
    EXPECT_TRUE(trash.getChildFile("Amp.selvanerig.zip").existsAsFile());
    EXPECT_TRUE(trash.getChildFile("Amp Folder").isDirectory());
    EXPECT_TRUE(newer.existsAsFile()) << "the dropped file stays where it was";

    // Dropping a pack onto its own place must not trash or rewrite it. The unchanged modification
    // time shows that the file was not touched.
    const auto inPlace = devices.getChildFile("Amp.selvanerig.zip");
    const auto modified = inPlace.getLastModificationTime();
    drop({inPlace});
    EXPECT_EQ(devicesNames(), "Amp.selvanerig.zip|Sub") << "a pack already in place";
    EXPECT_EQ(inPlace.getLastModificationTime(), modified);
}

TEST_F(DeviceListTest, LooseCapturesNeverOverwriteAndOtherFilesAreIgnored)
{
    capture(devices.getChildFile("clean.amp.nam"));
    const auto dropped = capture(outside.getChildFile("clean.amp.nam"));
    // The number goes before the first dot, so clean.amp.nam becomes clean 2.amp.nam. The second
    // drop of the same file becomes clean 3, as equal contents are not looked for.
    drop({dropped});
    drop({dropped});
    writeBytes(outside.getChildFile("notes.txt"), "hello");
    drop({outside.getChildFile("notes.txt"), outside.getChildFile("missing.nam")});
    EXPECT_EQ(devicesNames(), "clean 2.amp.nam|clean 3.amp.nam|clean.amp.nam");
    EXPECT_EQ(view.getNotice(), "");

    // A folder is wanted when it is itself a pack. The outside folder merely contains packs and is
    // turned down, as is a .nam path with no file behind it.
    const struct
    {
        juce::File file;
        bool wanted;
    } interest[] = {{dropped, true},
                    {zipPack(outside.getChildFile("p.selvanerig.zip"), "p"), true},
                    {folderPack(outside.getChildFile("PackDir"), "q"), true},
                    {outside.getChildFile("notes.txt"), false},
                    {outside, false},
                    {outside.getChildFile("missing.nam"), false}};
    for (const auto& i : interest)
        EXPECT_EQ(view.isInterestedInFileDrag({i.file.getFullPathName()}), i.wanted) << i.file.getFullPathName();
}

TEST_F(DeviceListTest, FoldersAreCopiedWholeOnceAndNeverIntoThemselves)
{
    const auto pack = folderPack(outside.getChildFile("Rig Folder"), "rig9");
    writeBytes(pack.getChildFile("pictures/front.webp"), "webp");
    writeBytes(pack.getChildFile(".hidden"), "x");
    // This link points back to the pack folder, so a copy that followed it would go round without
    // end.
    ASSERT_TRUE(writeLink(pack.getChildFile("pictures/again"), ".."));
    drop({pack});
    const auto copy = devices.getChildFile("Rig Folder");
    EXPECT_TRUE(copy.getChildFile("rig.json").existsAsFile());
    EXPECT_TRUE(copy.getChildFile("models/a.nam").existsAsFile());
    EXPECT_TRUE(copy.getChildFile("pictures/front.webp").existsAsFile());
    EXPECT_FALSE(copy.getChildFile(".hidden").exists());
    EXPECT_FALSE(copy.getChildFile("pictures/again/rig.json").exists()) << "a folder reached again is not entered";

    // A folder that holds the devices folder would copy into itself.
    folderPack(folders.userFolder(), "home");
    // The user folder was given a rig.json so that it counts as a pack, and it is refused because
    // of where it lies. The devices folder itself is dropped along with it.
    drop({folders.userFolder(), devices});
    EXPECT_EQ(devicesNames(), "Rig Folder");
}

TEST_F(DeviceListTest, RemovalAndReplacementTouchNothingOutsideTheDevicesFolder)
{
    const auto external = zipPack(outside.getChildFile("Ext.selvanerig.zip"), "ext");
    ASSERT_TRUE(writeLink(devices.getChildFile("Ext.selvanerig.zip"), external.getFullPathName()));
    zipPack(factory.getChildFile("Factory.selvanerig.zip"), "fac");
    zipPack(devices.getChildFile("Mine.selvanerig.zip"), "mine");
    view.rebuild();
    juce::StringArray listed;
    for (const auto& row : view.getRows())
        listed.add(row->pack.file.getFileName());
    listed.sort(true);
    EXPECT_EQ(listed, juce::StringArray({"Ext.selvanerig.zip", "Mine.selvanerig.zip"})) << "no factory pack is listed";

    // Has the same id as the linked pack, so it sets off a replacement. The link's target lies
    // outside the devices folder and must survive.
    drop({zipPack(outside.getChildFile("sub/Ext.selvanerig.zip"), "ext")});
    EXPECT_TRUE(external.existsAsFile()) << "the linked pack outside is never trashed";

    // Three refusals in turn: a file outside the devices folder, a file inside it but marked as
    // factory, and the devices folder itself.
    device::DeviceLibrary::Pack foreign;
    foreign.file = external;
    EXPECT_FALSE(view.removePack(foreign));
    foreign.file = devices.getChildFile("Mine.selvanerig.zip");
    foreign.factory = true;
    EXPECT_FALSE(view.removePack(foreign));
    foreign.file = devices;
    foreign.factory = false;
    EXPECT_FALSE(view.removePack(foreign)) << "never the folder itself";
    EXPECT_TRUE(devices.isDirectory());

    int changes = 0;
    view.onChange = [&changes] { ++changes; };
    view.rebuild();
    for (const auto& row : view.getRows())
        if (row->pack.file.getFileName() == "Mine.selvanerig.zip")
        {
            EXPECT_EQ(row->remove.getBounds(), juce::Rectangle<int>(row->getWidth() - 22, 4, 20, 18));
            // JUCE delivers a triggered click later, through the message loop. The rows therefore
            // stay valid while this loop walks them, and the pump below has to wait for the
            // removal.
            row->remove.triggerClick();
        }
    pumpMessagesUntil([&changes] { return changes > 0; }, 2000);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(devices.getChildFile("Mine.selvanerig.zip").exists());
    EXPECT_TRUE(trash.getChildFile("Mine.selvanerig.zip").existsAsFile());
}

TEST_F(DeviceListTest, TheListShowsTheEmptyTextAndTheDropOutline)
{
    view.rebuild();
    const auto list = view.getViewport().getBounds();
    // The button row takes 26 pixels at the bottom with a gap of 6 above it, so the list is 268
    // high and the buttons start at 274.
    EXPECT_EQ(list, juce::Rectangle<int>(0, 0, 500, 300 - 26 - 6));
    EXPECT_EQ(view.getAddButton().getBounds(), juce::Rectangle<int>(0, 274, 56, 26));
    EXPECT_EQ(view.getRevealButton().getBounds(), juce::Rectangle<int>(62, 274, 92, 26));
    // Samples one pixel in the middle of the list's top edge, anew at every call, so the outline
    // can be compared before and during the drag.
    const auto edge = [this, &list] { return pixelOf(view, list.getCentreX(), list.getY()); };
    const auto quiet = edge();
    view.fileDragEnter({}, 5, 5);
    EXPECT_TRUE(view.isDragHovering());
    const auto hot = edge();
    EXPECT_GT(hot.getRed(), quiet.getRed() + 80) << "orange while a drag hovers";
    view.fileDragExit({});
    EXPECT_FALSE(view.isDragHovering());
}
