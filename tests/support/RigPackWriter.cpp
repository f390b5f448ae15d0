/*
 * Writes the files and JSON texts that library tests feed in, both well-formed and deliberately
 * broken. The text builders nest: namChain gives a stage for the chain of rigJson, and the result
 * can become the bytes of a member for writeZip. breakZipName works afterwards on the finished
 * archive.
 */
#include "support/RigPackWriter.h"

#include <cstring>

namespace selvaneamp::test
{
void writeZip(const juce::File& archive, const std::vector<ZipMember>& members)
{
    archive.getParentDirectory().createDirectory();
    // JUCE opens an existing file for appending, so an old archive has to go first.
    archive.deleteFile();
    juce::ZipFile::Builder builder;
    for (const auto& m : members)
        builder.addEntry(new juce::MemoryInputStream(m.bytes.data(), m.bytes.size(), true), 6, m.name,
                         juce::Time::getCurrentTime());
    juce::FileOutputStream out(archive);
    jassert(out.openedOk());
    builder.writeToStream(out, nullptr);
}

// Scans the raw bytes rather than parsing the zip, so the name also matches inside a longer one:
// "a.nam" is found in "data.nam" too. Overwriting one byte keeps the length, so the offsets stored
// in the archive still hold.
int breakZipName(const juce::File& archive, const std::string& name, std::size_t offset)
{
    juce::MemoryBlock bytes;
    // An offset past the name, and with it any empty name, gives 0 and leaves the archive alone.
    if (offset >= name.size() || ! archive.loadFileAsData(bytes))
        return 0;
    auto* data = static_cast<char*>(bytes.getData());
    int patched = 0;
    for (std::size_t i = 0; i + name.size() <= bytes.getSize(); ++i)
        if (std::memcmp(data + i, name.data(), name.size()) == 0)
        {
            data[i + offset] = '\xe0';
            ++patched;
        }
    archive.replaceWithData(bytes.getData(), bytes.getSize());
    return patched;
}

void writeBytes(const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    // JUCE's replaceWithData deletes the file when given no bytes, so an empty file is created
    // explicitly.
    if (bytes.empty())
    {
        file.deleteFile();
        file.create();
        return;
    }
    file.replaceWithData(bytes.data(), bytes.size());
}

bool writeLink(const juce::File& link, const juce::String& target)
{
    link.getParentDirectory().createDirectory();
    return juce::File::createSymbolicLink(link, target, true);
}

// The arguments are inserted without escaping, so quotes and backslashes must arrive already
// escaped. An empty chain gives "chain":[].
std::string rigJson(const std::string& rigId, const std::string& name, const std::string& familyId,
                    const std::string& chain)
{
    return R"({"format":"selvanerig","schema":1,"rig_id":")" + rigId + R"(","name":")" + name + R"(","family_id":")" +
           familyId + R"(","chain":[)" + chain + "]}";
}

std::string namChain(const std::string& slot, const std::string& toneType)
{
    return R"({"kind":"nam","slot":")" + slot + R"(","tone_type":")" + toneType + R"(","files":[{"file":"a.nam"}]})";
}

std::string namWithMetadata(const std::string& members)
{
    return R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":2},"weights":[1,0,0],"metadata":{)" +
           members + "}}";
}
} // namespace selvaneamp::test
