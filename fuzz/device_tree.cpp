// Hostile devices folders: the input is a program that builds a folder tree (nested folders,
// loose captures, folder and archive packs, links to folders and files inside and outside the
// tree, FIFOs under capture and pack names) that is then scanned and read. The scan must end
// (a FIFO opened would block it for ever), list every entry at most once, and stay bounded.
#include "FuzzInput.h"
#include "foundation/ProductFolders.h"
#include "library/DeviceLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
using selvaneamp::device::DeviceLibrary;

// The set list path in build spells this name out again, so the two have to change together.
constexpr const char* kProject = "SelvaneAmp";
// Bounds the steps of one program and, doubled, the number of packs a scan may return.
constexpr int kMaxSteps = 48;

// Process-wide scratch root, removed when the process ends: HOME and the factory root point
// inside it.
struct ScratchRoot
{
    // The random suffix keeps fuzz processes running side by side out of each other's trees.
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("fuzz-device-tree-" + juce::String::toHexString(juce::Random().nextInt64()));
    ScratchRoot()
    {
        dir.getChildFile("home/.config").createDirectory();
        dir.getChildFile("common").createDirectory();
    }
    // False means links are not followed: the tree holds links to its own parents and to targets
    // outside it, and only the links themselves may go.
    ~ScratchRoot() { dir.deleteRecursively(false); }
};

const juce::File& scratchRoot()
{
    static ScratchRoot root;
    return root.dir;
}

// A name is drawn independently of what gets created under it, so a folder can be called a.nam and
// a FIFO z.selvanerig.zip.
const char* const kNames[] = {"a.nam", "b.NAMZ",          "Amp.selvanerig.zip", "rig.json", "Pack",
                              "sub",   "x.namz",          ".hidden.nam",        "c.nam",    "Deep",
                              "m.nam", "z.selvanerig.zip"};
// Relative targets resolve from the folder that holds the link. "missing" is not among kNames, so
// it dangles; "self" is a marker that build replaces with the link's own name.
const char* const kTargets[] = {".", "..", "../..", "sub", "Pack", "a.nam", "missing", "self", "/dev/zero", "rig.json"};

// Once the input is used up, pick returns 0 and this yields the well-formed model.
std::string modelText(FuzzInput& picks)
{
    switch (picks.pick(6))
    {
    case 0:
        return R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":2,"bias":false},)"
               R"("weights":[1,0],"metadata":{"gear_model":"M","gear_type":"pedal","tone_type":"crunch"}})";
    case 1:
        // The quoted double quote comes first: a scanner that knows only double quotes would take
        // the 20000 brackets after it for string content and miss the nesting.
        return "['\"'," + std::string(20000, '[') + std::string(20000, ']') + "]";
    case 2:
        return R"({"metadata":{"gear_model":'q',"slot":"amp"}})";
    case 3:
        return "{\"metadata\":" + std::string(129, '[') + std::string(129, ']') + "}";
    default:
        return picks.bytes(picks.byte() % 513);
    }
}

std::string rigText(FuzzInput& picks)
{
    if (picks.pick(3) == 0)
        return picks.bytes(picks.byte() % 513);
    // Only four ids exist, r0 to r3, so separate packs can share one. The chain names m.nam and
    // a.nam whether or not the pack holds them, so reads meet both present and absent members.
    return R"({"format":"selvanerig","schema":1,"rig_id":"r)" + std::to_string(picks.pick(4)) +
           R"(","name":"R","chain":[{"kind":"nam","slot":"amp","files":[{"file":"m.nam"},{"file":"a.nam"}]}]})";
}

void writeZip(const juce::File& file, FuzzInput& picks)
{
    juce::ZipFile::Builder builder;
    // 0 to 3 entries; with 0 the archive is empty and has no rig.json.
    const int members = picks.pick(4);
    for (int i = 0; i < members; ++i)
    {
        // Later names may repeat, even rig.json, which then holds model text.
        const std::string name = i == 0 ? "rig.json" : kNames[picks.pick(int(std::size(kNames)))];
        const std::string text = i == 0 ? rigText(picks) : modelText(picks);
        // The stream keeps its own copy because text is gone by the time writeToStream reads it.
        // The fixed time makes equal input give equal archives.
        builder.addEntry(new juce::MemoryInputStream(text.data(), text.size(), true), 0, name,
                         juce::Time(2024, 0, 1, 0, 0));
    }
    // FileOutputStream appends to an existing file, and an earlier step may have left a factory
    // entry of this name.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        builder.writeToStream(out, nullptr);
}

// Runs the input as a program: each step draws a name in the folder on top of the stack, then an
// operation to apply to it.
void build(FuzzInput& picks, const juce::File& devices, const juce::File& factory)
{
    std::vector<juce::File> stack{devices};
    for (int step = 0; step < kMaxSteps && picks.more(); ++step)
    {
        // This reference dangles once push_back reallocates the stack, so it is used only to form
        // child.
        const auto& here = stack.back();
        const auto child = here.getChildFile(kNames[picks.pick(int(std::size(kNames)))]);
        // exists() follows links and is false for a dangling one, hence the second test; otherwise
        // a later write could go through the link. A skipped step uses up its name but draws no
        // operation.
        if (child.exists() || child.isSymbolicLink())
            continue;
        switch (picks.pick(9))
        {
        case 0:
            // At the depth limit the folder is still created but not entered.
            if (child.createDirectory() && stack.size() < 12)
                stack.push_back(child);
            break;
        case 1:
            // The devices folder stays at the bottom, so stack.back() is valid at each step.
            if (stack.size() > 1)
                stack.pop_back();
            break;
        case 2:
            child.replaceWithText(modelText(picks));
            break;
        case 3:
            // create() also makes the missing pack folder, which the writes after it need.
            child.getChildFile("rig.json").create();
            child.getChildFile("rig.json").replaceWithText(rigText(picks));
            child.getChildFile("m.nam").replaceWithText(modelText(picks));
            break;
        case 4:
            writeZip(child, picks);
            break;
        case 5:
        {
            const std::string target = kTargets[picks.pick(int(std::size(kTargets)))];
            juce::File::createSymbolicLink(child, target == "self" ? child.getFileName() : juce::String(target), false);
            break;
        }
        case 6:
            // An absolute link back to the devices folder makes a cycle; one to the scratch root
            // leads to both the devices and the factory folder.
            juce::File::createSymbolicLink(
                child, picks.pick(2) == 0 ? devices.getFullPathName() : scratchRoot().getFullPathName(), false);
            break;
        case 7:
            ::mkfifo(child.getFullPathName().toRawUTF8(), 0600);
            break;
        default:
        {
            // A factory entry, admitted by the set list.
            const auto entry = factory.getChildFile(child.getFileName());
            factory.getChildFile("sets").createDirectory();
            // Appending lets entries from several steps add up; the second line puts raw input
            // into the list.
            factory.getChildFile("sets/SelvaneAmp.txt")
                .appendText(child.getFileName() + "\n" + juce::String(picks.bytes(picks.byte() % 17)) + "\n");
            if (picks.pick(2) == 0)
                ::mkfifo(entry.getFullPathName().toRawUTF8(), 0600);
            else
                writeZip(entry, picks);
            break;
        }
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Runs once before the first input, so the folder lookups there already resolve inside the
    // scratch root.
    const auto home = scratchRoot().getChildFile("home");
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    selvaneamp::folders::setCommonDataRootForTesting(scratchRoot().getChildFile("common"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto devices = DeviceLibrary::devicesFolder(kProject);
    const auto factory = selvaneamp::folders::factoryFolder(kProject);
    // Never let the fuzzer reach folders outside its scratch root.
    if (! devices.isAChildOf(scratchRoot()) || ! factory.isAChildOf(scratchRoot()))
        __builtin_trap();
    // Starting from empty folders makes a result depend on this input alone, so a failure can be
    // replayed.
    devices.deleteRecursively(false);
    factory.deleteRecursively(false);
    devices.createDirectory();
    factory.createDirectory();

    FuzzInput picks(data, size);
    build(picks, devices, factory);

    for (const bool merge : {false, true})
    {
        const auto packs = DeviceLibrary::scan(kProject, merge ? DeviceLibrary::none : DeviceLibrary::amp, merge);
        // Fresh for each pass, since the same entry may rightly appear in both.
        std::set<std::string> seen;
        for (const auto& pack : packs)
        {
            std::error_code error;
            // Only the parent is resolved. With sub linking to Pack, sub/a.nam and Pack/a.nam give
            // the same key and trap, while a file and a link to it under another name stay two
            // entries.
            const auto folder =
                std::filesystem::canonical(pack.file.getParentDirectory().getFullPathName().toStdString(), error);
            if (error || ! seen.insert(folder.string() + "/" + pack.file.getFileName().toStdString()).second)
                __builtin_trap(); // an entry listed twice: its folder was entered again
            if (! merge)
                continue;
            (void)DeviceLibrary::readMember(pack, "rig.json");
            // The file names come from the rig text, so they may be absent from the pack; the
            // result is dropped, as only a crash or hang matters here.
            for (const auto& stage : pack.rig.chain)
                for (const auto& capture : stage.models.files)
                    (void)DeviceLibrary::readMember(pack, juce::String::fromUTF8(capture.file.c_str()));
        }
        // With 48 steps, 96 packs pass and 97 trap.
        if (packs.size() > 2 * kMaxSteps)
            __builtin_trap(); // more packs than the program could have made
    }
    return 0;
}
