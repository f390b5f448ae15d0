#pragma once

#include "foundation/UpdateChecker.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::appkit
{
// Letter-spaced text on one line, vertically centred: flags 2 right-aligned, 1 left-aligned, else centred.
void drawFittedTracked(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                       float tracking, int flags);

// The small clickable version text of the top bar, with a dot while a newer release is known.
class VersionStamp : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    VersionStamp(UpdateChecker& checker, juce::String buildStamp);
    ~VersionStamp() override;

    std::function<void()> onClick;
    juce::Typeface::Ptr typeface;
    float tracking = 0.0f; // letter spacing as a fraction of the font height

    juce::Colour normalColour{0x6bffffffu};
    juce::Colour hoverColour{0xffd8d8d8u};
    juce::Colour dotColour{0xffff8a3du};

    float textWidth(const juce::String& text) const;
    const juce::String& getShortText() const { return shortText; }
    const juce::String& getFullText() const { return fullText; }
    bool hasUpdateDot() const { return updateFlag; }
    // The text that paint chooses for the current width.
    juce::String shownText() const;

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

    static constexpr float kFontHeight = 11.0f;
    static constexpr int kDotRoom = 13;
    static constexpr int kTimerHz = 2;

private:
    void timerCallback() override;
    juce::Font font() const;

    UpdateChecker& checker;
    juce::String shortText;
    juce::String fullText;
    bool updateFlag = false;
};
} // namespace vantrel::appkit
