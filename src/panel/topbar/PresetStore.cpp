/*
 * Saves, lists and reads presets as XML files in the user's product folder. Names pass through
 * storedName() on the way to a file, so saving and reading the same name meet at the same path,
 * and list() returns names that lead back to their files. read() reports a failure as a message
 * beside an invalid tree instead of throwing.
 */
#include "panel/topbar/PresetStore.h"

#include "foundation/ProductFolders.h"
#include "foundation/RegularFile.h"
#include "processor/AmpProcessor.h"

namespace selvaneamp
{
// A preset is a state's text: it takes the same bound.
static_assert(PresetStore::kMaxPresetBytes == static_cast<juce::int64>(AmpProcessor::kMaxStateBytes));

PresetStore::PresetStore(juce::String id, juce::String ext) : projectId(std::move(id)), extension(std::move(ext))
{
}

juce::File PresetStore::folder() const
{
    const auto presets = folders::userFolder(projectId).getChildFile("Presets");
    if (! presets.isDirectory())
        presets.createDirectory();
    return presets;
}

juce::String PresetStore::storedName(const juce::String& name)
{
    // Trimmed twice because dropping illegal characters can expose new blanks: "? Lead" becomes "
    // Lead" and then "Lead". Names that differ only in such characters share one file.
    return juce::File::createLegalFileName(name.trim()).trim();
}

juce::File PresetStore::fileFor(const juce::String& name) const
{
    return folder().getChildFile(storedName(name) + extension);
}

juce::StringArray PresetStore::list() const
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator(folder(), false, "*" + extension, juce::File::findFiles))
        names.add(entry.getFile().getFileName().dropLastCharacters(extension.length()));
    // Natural order compares numbers by value, so "Take 2" comes before "Take 10".
    names.sortNatural();
    return names;
}

bool PresetStore::save(const juce::String& name, const juce::ValueTree& tree) const
{
    const auto stored = storedName(name);
    if (stored.isEmpty() || ! tree.isValid())
        return false;
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;
    // The text goes to a temporary file that then replaces the target, so a failed write does not
    // leave a half-written preset. The two flags select UTF-8 without a byte-order mark.
    return folder().getChildFile(stored + extension).replaceWithText(xml->toString(), false, false, "\r\n");
}

PresetStore::Loaded PresetStore::read(const juce::String& name) const
{
    const auto file = fileFor(name);
    if (! file.exists())
        return {{}, "The preset's file is gone."};
    // Tested before opening, so an oversized file is turned away without loading it; a file of
    // exactly the limit is accepted.
    if (! isRegularFile(file) || file.getSize() > kMaxPresetBytes)
        return {{}, "This is not a preset file."};
    juce::MemoryBlock bytes;
    {
        // The stream lives only in this block, so the file is closed again before the parsing
        // starts.
        juce::FileInputStream in(file);
        if (! in.openedOk())
            return {{}, "The preset's file cannot be read."};
        // The size was checked before opening; a file that grew since is cut off and fails to parse.
        in.readIntoMemoryBlock(bytes, kMaxPresetBytes);
    }
    const auto xml = AmpProcessor::parseStateText(static_cast<const char*>(bytes.getData()), bytes.getSize());
    if (xml == nullptr)
        return {{}, "This is not a preset file."};
    auto tree = juce::ValueTree::fromXml(*xml);
    if (! tree.isValid())
        return {{}, "This is not a preset file."};
    // An empty problem marks success.
    return {std::move(tree), {}};
}
} // namespace selvaneamp
