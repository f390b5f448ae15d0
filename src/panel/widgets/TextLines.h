#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp::ui
{
// Breaks text into lines no wider than width in font: at spaces, and inside a word too long for a
// line after a slash (folder paths) or, without one, anywhere. A line is never empty.
juce::StringArray linesWithin(const juce::String& text, const juce::Font& font, float width);
} // namespace selvaneamp::ui
