#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp
{
// Which cabinet impulse is in use: a built-in one by "cab_ir" index, a file of the impulse bank,
// or one the state asks for that is not available.
struct CabIrSource
{
    static constexpr int kDefaultFactoryIndex = 29;

    int factoryIndex = kDefaultFactoryIndex;
    const juce::MemoryBlock* bankBytes = nullptr; // owned by the bank, which never drops an entry
    juce::String userKey;
    juce::String name;
    juce::String from;
    juce::String missingName;

    juce::String key() const
    {
        if (missingName.isNotEmpty())
            return "missing:" + missingName;
        if (bankBytes != nullptr)
            return "user:" + userKey;
        return "factory:" + juce::String(factoryIndex);
    }
};
} // namespace selvaneamp
