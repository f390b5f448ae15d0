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

// Puts a UTF-8 lead byte with nothing after it at offset of the member name in an archive (in
// its local and central records); returns how many records it changed.
int breakZipName(const juce::File& archive, const std::string& name, std::size_t offset);

// Writes the bytes, creating the parent folders.
void writeBytes(const juce::File& file, const std::string& bytes);

// A symbolic link to target (as given: relative or absolute), creating the parent folders; false
// when it could not be made.
bool writeLink(const juce::File& link, const juce::String& target);

// A rig.json text; chain is the JSON text of the stage list without its brackets.
std::string rigJson(const std::string& rigId, const std::string& name, const std::string& familyId,
                    const std::string& chain);

// A one-stage chain of a nam stage with the given slot and tone type.
std::string namChain(const std::string& slot, const std::string& toneType);

// A NAM JSON text whose "metadata" object holds the given members (JSON text without braces).
std::string namWithMetadata(const std::string& members);
} // namespace selvaneamp::test
