#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp::test
{
// Writes <name>.png into the folder SELVANE_REVIEW_DIR names, for a look by eye; nothing without it.
void keepForReview(const juce::Image& image, const juce::String& name);

// The whole virtual screen as <name>.png in the same folder (ImageMagick's import), for a look at
// real windows; nothing without the folder or the program.
void captureScreen(const juce::String& name);

// Clicks a button and delivers the click, which JUCE posts to the message queue.
void clickAndDeliver(juce::Button& button);
} // namespace selvaneamp::test
