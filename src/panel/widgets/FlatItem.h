#pragma once

#include "panel/widgets/ChromeTheme.h"

namespace vantrel::appkit::chrome
{
// A flat text button with letter spacing, an optional secondary label in front of the text and
// optional "..." fitting.
class FlatItem : public juce::TextButton
{
public:
    explicit FlatItem(const ChromeTheme& theme = {}, const juce::String& words = {});

    juce::Font itemFont() const;
    float textWidth(const juce::String& words) const;
    int naturalWidth() const;
    // The text as painted: whole when it fits the room, else shortened and ended with "...".
    juce::String fittedText() const;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    ChromeTheme theme;
    float fontHeight = 13.0f;
    bool fitText = false;
    juce::String label;

private:
    float labelRoom() const;
    void drawRun(juce::Graphics& g, const juce::String& words, float x, juce::Colour colour) const;
};
} // namespace vantrel::appkit::chrome
