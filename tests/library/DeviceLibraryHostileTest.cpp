// What a player may unpack into the devices folder: texts that defeat a recursive parser, special
// files that never answer, and links that lead back into the tree.
#include "library/DeviceLibrary.h"
#include "support/RigPackWriter.h"
#include "support/TempProductFolders.h"
#include "support/TempUserFolders.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace selvaneamp;
using namespace selvaneamp::test;
using device::DeviceLibrary;
using Pack = DeviceLibrary::Pack;

namespace
{
constexpr const char* kProject = "SelvaneAmp";

void link(const juce::File& linkFile, const juce::String& target)
{
    ASSERT_TRUE(writeLink(linkFile, target)) << linkFile.getFullPathName();
}

void makeFifo(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    ASSERT_EQ(::mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0) << file.getFullPathName();
}

// Runs work on its own thread. A reader stuck opening one of the FIFOs is a failure; it is then
// released by opening each FIFO for writing and closing it again, until the work ends.
template <typename Work> auto withinSeconds(int seconds, const std::vector<juce::File>& fifos, Work work)
{
    auto result = std::async(std::launch::async, work);
    if (result.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
    {
        ADD_FAILURE() << "blocked on a special file";
        while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            for (const auto& fifo : fifos)
                if (const int fd = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close(fd);
    }
    return result.get();
}

juce::StringArray namesOf(const juce::Array<Pack>& packs)
{
    juce::StringArray names;
    for (const auto& p : packs)
        names.add((p.folderPath.isEmpty() ? "" : p.folderPath.joinIntoString("/") + "/") + p.name);
    names.sort(false);
    return names;
}
} // namespace

TEST(DeviceLibraryHostile, MetadataThatWouldExhaustTheStackIsNotRead)
{
    TempProductFolders folders;
    const auto devices = folders.devicesFolder();
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const struct
    {
        const char* file;
        std::string text;
    } cases[] = {
        // A single-quoted string holding a double quote hides the brackets that follow from a
        // scan that knows only double quotes.
        {"quoted.nam", "['\"'," + deep + "]"},
        {"member.nam", R"({"metadata":{"gear_model":"Deep"},"x":'"',"y":)" + deep + "}"},
        {"open.nam", R"({"metadata":{"gear_model":"Open"},"x":")" + deep},
        {"single.nam", R"({"metadata":{"gear_model":'Single'}})"},
    };
    for (const auto& c : cases)
        writeBytes(devices.getChildFile(c.file), c.text);
    writeBytes(devices.getChildFile("fine.nam"), namWithMetadata(R"("gear_model":"Fine","tone_type":"crunch")"));

    const auto packs = DeviceLibrary::scan(kProject, DeviceLibrary::none, true);
    EXPECT_EQ(namesOf(packs).joinIntoString(","), "Fine,member,open,quoted,single");
    for (const auto& p : packs)
        EXPECT_EQ(p.tone, p.name == "Fine" ? DeviceLibrary::crunch : DeviceLibrary::clean) << p.name;
}

TEST(DeviceLibraryHostile, SpecialFilesAreNeverOpened)
{
    TempProductFolders folders;
    const auto devices = folders.devicesFolder();
    const std::vector<juce::File> fifos = {devices.getChildFile("capture.nam"), devices.getChildFile("capture.namz"),
                                           devices.getChildFile("Fifo.selvanerig.zip"),
                                           devices.getChildFile("Waiting/rig.json"),
                                           devices.getChildFile("Good/model.nam")};
    for (const auto& fifo : fifos)
        makeFifo(fifo);
    link(devices.getChildFile("linked.nam"), "capture.nam");
    link(devices.getChildFile("zero.nam"), "/dev/zero");
    writeBytes(devices.getChildFile("Good/rig.json"), rigJson("good", "Good Rig", "", namChain("amp", "")));
    writeBytes(devices.getChildFile("real.nam"), namWithMetadata(R"("gear_model":"Real")"));

    const auto packs =
        withinSeconds(20, fifos, [] { return DeviceLibrary::scan(kProject, DeviceLibrary::none, true); });
    EXPECT_EQ(namesOf(packs).joinIntoString(","), "Good,Real");

    Pack good;
    good.file = devices.getChildFile("Good");
    Pack loose;
    loose.file = devices.getChildFile("capture.nam");
    loose.loose = true;
    Pack zip;
    zip.file = devices.getChildFile("Fifo.selvanerig.zip");
    zip.isZip = true;
    Pack zero;
    zero.file = devices.getChildFile("zero.nam");
    zero.loose = true;
    for (const auto& [pack, member] :
         {std::pair{good, "model.nam"}, std::pair{loose, ""}, std::pair{zip, "rig.json"}, std::pair{zero, ""}})
    {
        SCOPED_TRACE(pack.file.getFileName());
        const auto bytes = withinSeconds(20, fifos, [&] { return DeviceLibrary::readMember(pack, member); });
        EXPECT_EQ(bytes.getSize(), 0u);
    }
}

// However many folders hold them, a scan looks at a bounded number of entries.
TEST(DeviceLibraryHostile, AScanEndsAtItsEntryBound)
{
    TempProductFolders folders;
    const auto devices = folders.devicesFolder();
    constexpr int kFolders = 21;
    constexpr int kEach = DeviceLibrary::kMaxScanEntries / (kFolders - 1);
    for (int f = 0; f < kFolders; ++f)
    {
        const auto folder = devices.getChildFile("F" + juce::String(f));
        ASSERT_TRUE(folder.createDirectory());
        for (int i = 0; i < kEach; ++i)
            ASSERT_TRUE(folder.getChildFile(juce::String(i) + ".nam").create());
    }
    const auto packs = DeviceLibrary::scan(kProject, DeviceLibrary::none, false);
    EXPECT_GT(packs.size(), DeviceLibrary::kMaxScanEntries / 2);
    EXPECT_LE(packs.size(), DeviceLibrary::kMaxScanEntries);
}

TEST(DeviceLibraryHostile, FoldersReachedAgainThroughLinksAreEnteredOnce)
{
    TempProductFolders folders;
    const auto devices = folders.devicesFolder();
    const auto outside = makeTempFolder("selvane-outside-");
    writeBytes(devices.getChildFile("a.nam"), namWithMetadata(""));
    writeBytes(devices.getChildFile("Pack/rig.json"), rigJson("pack", "Pack Rig", "", namChain("amp", "")));
    writeBytes(devices.getChildFile("Sub/b.nam"), namWithMetadata(""));
    writeBytes(outside.getChildFile("c.nam"), namWithMetadata(""));
    // Each link to a folder already in the tree would otherwise be walked to the depth limit.
    link(devices.getChildFile("Here"), ".");
    link(devices.getChildFile("Again"), devices.getFullPathName());
    link(devices.getChildFile("Sub/Up"), "..");
    link(devices.getChildFile("Sub/Pack Link"), "../Pack");
    link(devices.getChildFile("Outside"), outside.getFullPathName());
    link(devices.getChildFile("Outside Again"), outside.getFullPathName());

    const auto packs = DeviceLibrary::scan(kProject, DeviceLibrary::none, false);
    ASSERT_EQ(packs.size(), 4);
    auto names = namesOf(packs);
    // Which way to a folder is taken first is the file system's order; only that one is listed.
    for (const auto& ways :
         {juce::StringArray{"Outside/c", "Outside Again/c"}, juce::StringArray{"Pack", "Sub/Pack Link"}})
    {
        EXPECT_EQ(int(names.contains(ways[0])) + int(names.contains(ways[1])), 1) << ways[0];
        names.removeString(ways[0]);
        names.removeString(ways[1]);
    }
    EXPECT_EQ(names.joinIntoString(","), "Sub/b,a");
    outside.deleteRecursively();
}
