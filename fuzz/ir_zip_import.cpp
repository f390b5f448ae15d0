// Hostile zip archives dropped on the IR library: nothing may be written outside the new folder,
// no file may pass the size limit, and nothing may crash or run unbounded.
#include "panel/cabinet/IrImport.h"

#include <cstddef>
#include <cstdint>

namespace
{
// One scratch folder per process, removed when the process ends.
struct Scratch
{
    juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("fuzz-ir-zip-" + juce::String::toHexString(juce::Random().nextInt64()));
    ~Scratch() { root.deleteRecursively(); }
};

const juce::File& scratchRoot()
{
    static Scratch scratch;
    return scratch.root;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& root = scratchRoot();
    root.deleteRecursively();
    const auto library = root.getChildFile("lib").getChildFile("IRs");
    library.createDirectory();
    const auto zip = root.getChildFile("drop.zip");
    if (! zip.replaceWithData(data, size))
        zip.create();

    selvaneamp::IrImport::importInto({zip}, library);

    // Everything below the scratch root is the archive, the library, or inside one new folder of it.
    for (const auto& f :
         root.findChildFiles(juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
    {
        if (f == zip || f == library || f == library.getParentDirectory())
            continue;
        if (! f.isAChildOf(library) || f.isSymbolicLink())
            __builtin_trap();
        if (f.existsAsFile() && (f.getSize() < 1 || f.getSize() > selvaneamp::IrImport::kMaxFileBytes))
            __builtin_trap();
    }
    return 0;
}
