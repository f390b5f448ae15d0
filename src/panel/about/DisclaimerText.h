#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp
{
// The fixed text of the devices and trademarks page: six paragraphs separated by blank lines.
juce::String disclaimerText();
// Its paragraph on trademarks, trimmed.
juce::String trademarkNote();
} // namespace selvaneamp
