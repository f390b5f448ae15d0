// Builds a small folder tree (files, sub-folders, links, pipes of names, oversized files) from the input and scans
// it as a cabinet folder: only regular *.toml files directly inside it that read as cabinets of the kind come back,
// sorted, and the scan neither blocks nor leaves the folder. The same tree walked as an impulse folder ends however
// its links point and lists only regular impulse files, never more than its bound.
#include "FuzzInput.h"
#include "cabinet/library/Cabinets.h"
#include "foundation/IrLibrary.h"
#include "foundation/RegularFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace
{
using selvaneamp::device::Cabinets;

const char* const kNames[] = {
    "a.toml",        "B.toml", "c.TOML", "d.txt",    "sub/e.toml", "sub/deeper/f.toml", ".hidden.toml",     "g h.toml",
    "\xC3\xBC.toml", ".toml",  "x.toml", "sub.toml", "i.wav",      "sub/j.WAV",         "sub/deeper/k.aiff"};
const char* const kFolders[] = {"sub", "sub/deeper", "x.toml", "y"};
const char* const kBoxes[] = {"4x12-closed", "1x10-open", "8x10-classic", "4x6-neo", "nope"};

std::string document(FuzzInput& in)
{
    cabir::State s;
    s.box = kBoxes[in.byte() % std::size(kBoxes)];
    s.micA.x = (in.byte() - 128) / 100.0;
    std::string text;
    if (in.byte() % 2)
        text = "name = \"" + in.bytes(in.byte() % 12) + "\"\n";
    return text + s.toToml() + in.bytes(in.byte() % 16);
}

juce::File scratchRoot()
{
    static const juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                       .getChildFile("cab-scan-fuzz-" + juce::String(juce::Random().nextInt64()));
    return root;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto root = scratchRoot();
    root.deleteRecursively();
    const auto folder = root.getChildFile("cabinets");
    const auto outside = root.getChildFile("outside.toml");
    folder.createDirectory();
    FuzzInput in(data, size);
    outside.replaceWithText(juce::String(document(in)));

    for (int op = 0; op < 24 && in.more(); ++op)
    {
        const auto target = folder.getChildFile(kNames[in.byte() % std::size(kNames)]);
        switch (in.byte() % 5)
        {
        case 0:
        {
            target.getParentDirectory().createDirectory();
            const auto text = in.byte() % 3 == 0 ? in.bytes(in.byte()) : document(in);
            target.replaceWithData(text.data(), text.size());
            break;
        }
        case 1:
            folder.getChildFile(kFolders[in.byte() % std::size(kFolders)]).createDirectory();
            break;
        case 2:
        {
            const juce::File targets[] = {folder,
                                          root,
                                          folder.getChildFile("sub"),
                                          folder.getChildFile("a.toml"),
                                          folder.getChildFile("missing.toml"),
                                          outside,
                                          target};
            target.getParentDirectory().createDirectory();
            targets[in.byte() % std::size(targets)].createSymbolicLink(target, true);
            break;
        }
        case 3:
            // A pipe named like a cabinet or an impulse: a scan that opened it would block.
            target.getParentDirectory().createDirectory();
            ::mkfifo(target.getFullPathName().toRawUTF8(), 0600);
            break;
        default:
        {
            // A document followed by a hole up to a few times the cap.
            target.getParentDirectory().createDirectory();
            const auto text = document(in);
            if (target.replaceWithData(text.data(), text.size()))
            {
                const auto bytes = (std::uintmax_t(in.byte()) << 14) + std::uintmax_t(in.byte()) * 4096;
                std::error_code error;
                std::filesystem::resize_file(target.getFullPathName().toStdString(), text.size() + bytes, error);
            }
            break;
        }
        }
    }

    for (const int kind : {1, 2})
    {
        const auto list = Cabinets::forProduct(kind, {}).scanFolder(folder);
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            const auto& record = list[i];
            if (record.file.getParentDirectory() != folder || ! record.file.hasFileExtension("toml") ||
                ! selvaneamp::isRegularFile(record.file) || record.state.catalogueOf() != kind ||
                record.file.getSize() > Cabinets::kMaxFileBytes)
                std::abort();
            if (i > 0 && list[i - 1].name.compareNatural(record.name, false) > 0)
                std::abort();
        }
    }
    const auto impulses = selvaneamp::device::IrLibrary::allFiles(folder);
    if (static_cast<std::size_t>(impulses.size()) > selvaneamp::device::IrLibrary::kMaxEntries)
        std::abort();
    for (const auto& file : impulses)
        if (! selvaneamp::device::IrLibrary::isIrFile(file) || ! selvaneamp::isRegularFile(file))
            std::abort();
    root.deleteRecursively();
    return 0;
}
