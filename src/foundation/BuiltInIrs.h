#pragma once

#include <array>
#include <cstdint>
#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace selvaneamp::device
{
// One built-in cabinet capture that the installer puts in the factory folder.
struct BuiltInIr
{
    const char* category; // sub-folder of the factory "IRs" folder
    const char* name;     // display name, a choice of "cab_ir"
    const char* file;
};

// The row index is the value of the "cab_ir" choice.
inline constexpr std::size_t builtInIrCount = 31;
extern const std::array<BuiltInIr, builtInIrCount> builtInIrs;

// "IRs/<category>/<file>": the file below the factory folder, and the text the
// product's allow-list must hold for the row to load.
juce::String relativePath(const BuiltInIr& row);

// One loaded row; copies share the bytes through owner.
struct FactoryIr
{
    const char* category = nullptr;
    juce::String name; // the file name when the data was loaded, else empty
    const void* data = nullptr;
    std::uint64_t size = 0;
    std::shared_ptr<juce::MemoryBlock> owner;
    std::int32_t allowed = 0; // listed in the allow-list, or the allow-list is empty
};

// The display names in table order, built once; safe to read from any thread.
const juce::StringArray& builtInIrNames();

// One entry per table row, in table order. Only rows that the allow-list names are read.
std::vector<FactoryIr> loadFactoryIrs(const juce::File& factoryFolder, const juce::String& projectId);

// The product's list, loaded from its factory folder on first request and kept until
// the process ends.
const std::vector<FactoryIr>& factoryIrs(const juce::String& projectId);
} // namespace selvaneamp::device
