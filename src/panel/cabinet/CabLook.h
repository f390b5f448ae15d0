#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace cabir
{
// The host look through which the cabinet code draws text and takes its colours: one process-wide
// instance, built on first use with plain defaults and overwritten by the program's own look.
// Tracking is in em: 0.15 adds 0.15 x the font height between neighbouring glyphs.
struct Look
{
    juce::Colour orange{0xffff8a3d};
    juce::Colour violet{0xff9778ff};
    juce::Colour lilac{0xffb9a6ff};
    juce::Colour panel{0xff111119};
    juce::Colour panel2{0xff15151f};
    juce::Colour bezel{0xff050509};
    juce::Colour hair = juce::Colour(0xff9778ff).withAlpha(0.12f);
    juce::Colour hair2 = juce::Colour(0xff9778ff).withAlpha(0.24f);
    juce::Colour tx{0xffece9f6};
    juce::Colour txDim{0xffa6a2bd};
    juce::Colour txFaint{0xff6f6b86};

    std::function<juce::Font(float height)> font;
    std::function<void(juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, const juce::Font&,
                       float tracking, juce::Justification)>
        drawText;
    std::function<float(const juce::String& text, const juce::Font&, float tracking)> textWidth;

    Look();

    // Message thread only.
    static Look& get();

    // The letter-spaced drawing and width both looks use.
    static void trackedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                            const juce::Font& font, float tracking, juce::Justification justification);
    static float trackedWidth(const juce::String& text, const juce::Font& font, float tracking);
};
} // namespace cabir
