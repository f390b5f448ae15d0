#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <set>

namespace selvaneamp
{
// The export's output: files inside one folder that already exists, each written only when it is
// new or was written by this run, so nothing the export did not make is ever replaced.
class ExportFiles
{
public:
    explicit ExportFiles(const juce::File& folder);

    // The folder exists as a folder (not through a link).
    bool isUsable() const;
    bool exists(const juce::String& relative) const;
    // Creates a folder inside (or takes the one there); false when that is not possible.
    bool makeFolder(const juce::String& relative);
    bool writeText(const juce::String& relative, const juce::String& text);
    bool writeImage(const juce::String& relative, const juce::Image& image);
    // Removes a file this run wrote; others stay.
    bool remove(const juce::String& relative);

    // What this run wrote, in the order it was last written, and what it left alone.
    const juce::StringArray& writtenOrder() const { return order; }
    const juce::StringArray& refused() const { return left; }

private:
    juce::File fileFor(const juce::String& relative) const;
    bool claim(const juce::String& relative, juce::File& file);
    void noteWritten(const juce::String& relative);

    juce::File folder;
    std::set<juce::String> created;
    juce::StringArray order, left;
};
} // namespace selvaneamp
