#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::folders
{
// The product's allow-list in the factory folder: the trimmed lines of "sets/<id>.txt"
// without empty lines and "#" comments, in file order; no folder or no file gives an empty list.
juce::StringArray readSetList(const juce::File& factoryFolder, const juce::String& projectId);
} // namespace selvaneamp::folders
