#pragma once

#include "panel/widgets/ChromeTheme.h"

namespace vantrel::appkit::chrome
{
// The popup-menu look of the top bar: the theme's typeface with its letter spacing.
class MenuLook : public juce::LookAndFeel_V4
{
public:
    static constexpr float kItemFontHeight = 14.0f;
    static constexpr float kHeaderFontHeight = 12.0f;

    explicit MenuLook(const ChromeTheme& theme);

    // Takes the five popup-menu colours of another look, as every menu of the bar does before it opens.
    void copyPopupColoursFrom(const juce::LookAndFeel& other);

    juce::Font getPopupMenuFont() override;
    void drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                    const juce::String& sectionName) override;

private:
    juce::Typeface::Ptr typeface;
    float tracking;
};
} // namespace vantrel::appkit::chrome
