#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace selvaneamp
{
// The user's presets: one XML file per preset in the product's "Presets" folder, named by the
// legal file-name form of the preset's name.
class PresetStore
{
public:
    static constexpr const char* kExtension = ".selvaneamp";
    // Four parameter states with the largest impulses the bank embeds stay far below this.
    static constexpr juce::int64 kMaxPresetBytes = 64 * 1024 * 1024;

    explicit PresetStore(juce::String projectId, juce::String extension = kExtension);

    // Created when missing.
    juce::File folder() const;
    juce::File fileFor(const juce::String& name) const;
    // The name a preset is stored and listed under; empty when nothing of the name is legal.
    static juce::String storedName(const juce::String& name);
    // Names of the preset files directly in the folder, sorted without regard to case.
    juce::StringArray list() const;
    // An existing file is replaced; false for an unusable name, an invalid tree or a failed write.
    bool save(const juce::String& name, const juce::ValueTree& tree) const;

    struct Loaded
    {
        juce::ValueTree tree; // invalid when refused
        juce::String problem; // why it was refused, for the user
    };
    // Reads a preset file: a regular file of bounded size holding XML.
    Loaded read(const juce::String& name) const;

private:
    juce::String projectId;
    juce::String extension;
};
} // namespace selvaneamp
