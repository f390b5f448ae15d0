#pragma once

#include "panel/BlockFrame.h"

namespace selvaneamp
{
// Holds the place of a block whose panel is not built yet: its frame, title and power switch.
class PlaceholderBlock : public BlockFrame
{
public:
    PlaceholderBlock(const juce::String& title, int style, juce::AudioProcessorValueTreeState& state,
                     const char* enableId);
};

// Holds the place of a part of the window that is not built yet (top bar, overlays).
class PlaceholderPanel : public juce::Component
{
public:
    explicit PlaceholderPanel(const juce::String& name);
    void paint(juce::Graphics& g) override;
};
} // namespace selvaneamp
