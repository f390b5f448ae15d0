#pragma once

#include "panel/widgets/ChromeTheme.h"

namespace vantrel::appkit::chrome
{
// The kit's font at a height: the theme's typeface, else the default face.
inline juce::Font kitFont(const ChromeTheme& theme, float height, bool boldFallback = false)
{
    if (theme.typeface != nullptr)
        return juce::Font(theme.typeface).withHeight(height);
    return juce::Font(height, boldFallback ? juce::Font::bold : juce::Font::plain);
}
} // namespace vantrel::appkit::chrome
