#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <vector>

namespace selvaneamp::test
{
// Writes rig packs and captures for library tests.
struct ZipMember
{
    juce::String name; // stored exactly as given
    std::string bytes;
};

void writeZip(const juce::File& archive, const std::vector<ZipMember>& members);

// A new empty folder in the temporary directory; the random name keeps test programs that run
// side by side out of each other's folders.
juce::File freshTempFolder(const juce::String& prefix);

// Writes the bytes, creating the parent folders.
void writeBytes(const juce::File& file, const std::string& bytes);

// A rig.json text; chain is the JSON text of the stage list without its brackets.
std::string rigJson(const std::string& rigId, const std::string& name, const std::string& familyId,
                    const std::string& chain);

// A one-stage chain of a nam stage with the given slot and tone type.
std::string namChain(const std::string& slot, const std::string& toneType);

// A NAM JSON text whose "metadata" object holds the given members (JSON text without braces).
std::string namWithMetadata(const std::string& members);
} // namespace selvaneamp::test
