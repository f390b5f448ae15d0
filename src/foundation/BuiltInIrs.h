#pragma once

#include <cstddef>
#include <juce_core/juce_core.h>

namespace selvaneamp::device
{
// One built-in cabinet capture as the installer lays it out under the factory folder's "IRs".
struct BuiltInIr
{
    const char* category;
    const char* name;
    const char* file;
};

// The row index is the value of the "cab_ir" choice.
extern const BuiltInIr builtInIrs[];
extern const std::size_t builtInIrCount;

// The names in table order; built once, never changed afterwards.
const juce::StringArray& builtInIrNames();
} // namespace selvaneamp::device
