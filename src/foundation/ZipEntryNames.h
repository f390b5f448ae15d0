#pragma once

#include <cstring>
#include <juce_core/juce_core.h>

namespace selvaneamp::zip
{
// An archive's names come as raw bytes, and JUCE's string functions (comparisons, case folding)
// read past a broken sequence: only an entry with a whole UTF-8 name, and not a link, is looked at.
inline bool isReadableEntry(const juce::ZipFile::ZipEntry* entry)
{
    if (entry == nullptr || entry->isSymbolicLink)
        return false;
    const char* raw = entry->filename.toRawUTF8();
    return juce::CharPointer_UTF8::isValidString(raw, static_cast<int>(std::strlen(raw)));
}
} // namespace selvaneamp::zip
