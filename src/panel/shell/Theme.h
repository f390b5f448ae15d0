#pragma once

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>

// The named palette: the constant's name is its key wherever the palette is written out.
namespace selvaneamp::palette
{
inline const juce::Colour orange{0xffff8a3d};
inline const juce::Colour violet{0xff9778ff};
inline const juce::Colour lilac{0xffb9a6ff};
inline const juce::Colour tx{0xffece9f6};
inline const juce::Colour txDim{0xffa6a2bd};
inline const juce::Colour txFaint{0xff6f6b86};
inline const juce::Colour panel{0xff111119};
inline const juce::Colour panel2{0xff15151f};
inline const juce::Colour bezel{0xff050509};
inline const juce::Colour ground{0xff08080d};
inline const juce::Colour hair = violet.withAlpha(0.12f);
inline const juce::Colour hair2 = violet.withAlpha(0.24f);
inline const juce::Colour capTop{0xff1b1620};
inline const juce::Colour capBottom{0xff120e17};
inline const juce::Colour spectrum{0xff7f93b5};
inline const std::array<juce::Colour, 5> eqNode{juce::Colour{0xff5ec8ff}, juce::Colour{0xff62d2a2},
                                                juce::Colour{0xffb388ff}, juce::Colour{0xfff06292},
                                                juce::Colour{0xff4dd0e1}};
constexpr float offAlpha = 0.33f;

inline const juce::Colour plateTop{0xff181420};
inline const juce::Colour plateBottom{0xff111019};
inline const juce::Colour indigo{0xff443a7d};
inline const juce::Colour green{0xff5fc97a};
inline const juce::Colour yellow{0xffe9c94c};
inline const juce::Colour red{0xffff4646};
inline const juce::Colour driveGreen{0xff4fae6a};
inline const juce::Colour accentLight{0xffac93ff};
} // namespace selvaneamp::palette

namespace selvaneamp::theme
{
// The embedded UI typeface, decoded once; null when it could not be made.
juce::Typeface::Ptr typeface();
// A typeface from font-file bytes; null when the bytes are not a font.
juce::Typeface::Ptr makeTypeface(const void* data, size_t size);

// The UI font at a height: the embedded face, else the default face in bold.
juce::Font font(float height);
juce::Font fontOf(juce::Typeface::Ptr face, float height);

// Width of one line of text with trackingEm x font height between glyphs.
float trackedWidth(const juce::String& text, const juce::Font& font, float trackingEm);
void drawTracked(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                 float trackingEm, int justification);
// Tracked text at font 13, spread to fill the width up to maxTrackingEm.
void spreadText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float maxTrackingEm);

// The meter ramp of level fills, from floor (0) to full scale (1).
juce::ColourGradient meterGradient(juce::Point<float> bottom, juce::Point<float> top);

const juce::ColourGradient& heatGradient();
juce::Colour heatColourAt(float position);
juce::Colour heatColour(int index);

// The outlined grip of rails and columns: a dark 3 px rim under a 1.4 px outline in the colour,
// with a short tick at each side of its middle.
void drawGripOutline(juce::Graphics& g, juce::Rectangle<float> grip, juce::Colour colour);

float labelWidth(const juce::String& text);
float widestLabel(const juce::StringArray& texts);
} // namespace selvaneamp::theme
