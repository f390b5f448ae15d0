#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::appkit::chrome
{
// The colour set of the kit's widgets; every widget keeps its own copy.
struct ChromeTheme
{
    juce::Colour background{0xff0e1014};
    juce::Colour hairline{0x12ffffff};
    juce::Colour accent{0xff9778ff};
    juce::Colour warmAccent{0xffff8a3d};
    juce::Colour text{0xffd8d8d8};
    juce::Colour dimText{0x99ffffff};
    juce::Colour bright{0xffffffff};
    juce::Typeface::Ptr typeface;
    float tracking = 0.0f; // font heights per gap between glyphs
};
} // namespace vantrel::appkit::chrome
