// Hostile rig pack archives: reading a member must stay bounded and never crash.
#include "library/DeviceLibrary.h"

#include <cstddef>
#include <cstdint>

namespace
{
// One scratch archive per process, removed when the process ends.
struct ScratchArchive
{
    juce::File file =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("fuzz-rig-pack-" + juce::String::toHexString(juce::Random().nextInt64()) + ".selvanerig.zip");
    ~ScratchArchive() { file.deleteFile(); }
};

const juce::File& archiveFile()
{
    static ScratchArchive archive;
    return archive.file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& file = archiveFile();
    if (! file.replaceWithData(data, size))
        file.create();
    selvaneamp::device::DeviceLibrary::Pack pack;
    pack.file = file;
    pack.isZip = true;
    for (const char* member : {"rig.json", "model.nam"})
    {
        const auto bytes = selvaneamp::device::DeviceLibrary::readMember(pack, member);
        const auto rig = selvaneamp::device::readRig(
            std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()), nullptr);
        (void)rig;
    }
    return 0;
}
