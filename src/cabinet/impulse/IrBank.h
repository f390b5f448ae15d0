#pragma once

#include <cstdint>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <map>

namespace selvaneamp::core
{
// Whole impulse-response files keyed by their content, so a user's file travels inside the plug-in
// state even when it is gone from the disk. Shared by the message thread, the state code and the
// cabinet view; every call is safe from any of them.
class IrBank
{
public:
    static constexpr std::size_t kMaxFileBytes = 8388608;
    // A host state or many presets may carry many embedded files: the bank never grows past this.
    static constexpr std::size_t kMaxTotalBytes = 256u * 1024u * 1024u;

    static std::uint64_t fnv1a64(const void* data, std::size_t size);
    // Sixteen lowercase hex digits of the hash, "-", then the byte count.
    static juce::String keyOf(const void* data, std::size_t size);

    // The block's key; empty when the block is empty, too large or would push the bank past its total.
    juce::String add(juce::MemoryBlock block);
    bool get(const juce::String& key, juce::MemoryBlock& out) const;
    // The stored bytes without a copy; they stay valid and unchanged for the bank's life.
    const juce::MemoryBlock* find(const juce::String& key) const;
    std::size_t totalBytes() const;

    // An "EmbeddedIRs" tree with one "IR" child per known key, in order and without repeats; an
    // invalid tree when no key is known.
    juce::ValueTree toValueTree(const juce::StringArray& keys) const;
    // Adds every file of an "EmbeddedIRs" tree back; returns the keys that are now in the bank.
    juce::StringArray addFromValueTree(const juce::ValueTree& embedded);

private:
    juce::CriticalSection lock;
    std::map<juce::String, juce::MemoryBlock> files;
    std::size_t total = 0;
};
} // namespace selvaneamp::core
