/*
 * Reads a product's list file from the factory folder, trimming each line before deciding whether
 * to keep it, so an indented "#" line is a comment too.
 */
#include "foundation/SetList.h"

namespace selvaneamp::folders
{
juce::StringArray readSetList(const juce::File& factoryFolder, const juce::String& projectId)
{
    juce::StringArray kept;
    if (factoryFolder == juce::File())
        return kept;
    const auto file =
        factoryFolder.getChildFile("sets").getChildFile(juce::File::createLegalFileName(projectId) + ".txt");
    if (! file.existsAsFile())
        return kept;
    // Lines end at CR, LF or CR LF.
    for (auto line : juce::StringArray::fromLines(file.loadFileAsString()))
    {
        line = line.trim();
        // A "#" further along stays part of the entry.
        if (line.isNotEmpty() && ! line.startsWithChar('#'))
            kept.add(line);
    }
    return kept;
}
} // namespace selvaneamp::folders
