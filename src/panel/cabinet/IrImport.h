#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp
{
// folder/name when free, else "base 2.rest", "base 3.rest" and so on, where base runs up to the
// first full stop of the name. An empty File when no free name turns up.
juce::File uniqueChildFile(const juce::File& folder, const juce::String& name);

// Copies the IR files below source into destination (created when it gets a file), keeping the
// sub-folders and skipping hidden entries. Refused when source is destination or holds it.
// Returns the number of files copied.
int copyIrFolder(const juce::File& source, const juce::File& destination);

// Copying impulse files, folders and zip archives into the user's IR library. The cabinet block
// and the library tree share it, so both take the same names and refuse the same entries.
class IrImport
{
public:
    // A user impulse file is read whole; nothing larger is ever copied, extracted or loaded.
    static constexpr juce::int64 kMaxFileBytes = 8388608;
    // What one zip may write in all.
    static constexpr juce::int64 kMaxZipBytes = 256 * 1024 * 1024;
    static constexpr int kWriteBufferBytes = 16384;

    // An IR file (by name), a folder or an existing zip file: what a drop may bring.
    static bool isImportable(const juce::File& file);
    // Any of the dropped paths is importable.
    static bool anyImportable(const juce::StringArray& paths);
    static bool isZipFile(const juce::File& file);

    // The whole file when it is a regular file of 1 byte to kMaxFileBytes; false otherwise.
    static bool readWhole(const juce::File& file, juce::MemoryBlock& out);

    // Each item by kind: an IR file is copied under a free name, a folder becomes a new folder of
    // its IR files, a zip a new folder of its IR entries. Returns the number of files written.
    static int importInto(const juce::Array<juce::File>& items, const juce::File& folder);

    static bool copyFile(const juce::File& source, const juce::File& folder);
    static int copyFolderInto(const juce::File& source, const juce::File& folder);
    static int extractZip(const juce::File& zip, const juce::File& folder);

    // The parts of a zip entry's path that may be written below a folder; empty when the entry
    // must be skipped (a folder entry, not an IR name, an empty, hidden, "." or ".." part, an
    // absolute path or a drive letter).
    static juce::StringArray entryParts(const juce::String& entryName);

    // true when inner is folder or lies below it, links resolved.
    static bool isWithin(const juce::File& inner, const juce::File& folder);
};
} // namespace selvaneamp
