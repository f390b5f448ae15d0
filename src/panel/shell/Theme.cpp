/*
 * Supplies the fonts, letter-spaced text, colour ramps and grip outline that the panels draw with.
 * Text is first laid out as glyphs at the origin, then measured and moved glyph by glyph, so
 * trackedWidth and drawTracked agree on the width. The typeface and the heat colours are built on
 * first use and kept in function statics.
 */
#include "panel/shell/Theme.h"

#if SELVANE_HAS_UI_FONT
#include "UiFontData.h"
#endif

#include <cstring>

namespace selvaneamp::theme
{
namespace
{
constexpr float kSpreadFontHeight = 13.0f;
constexpr int kHeatSteps = 5;

juce::GlyphArrangement lineOf(const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs;
}

// Measures from the left edge of the first glyph to the right edge of the last, then adds one
// tracking step for each gap. Four glyphs at height 10 and tracking 0.1 gain 3 pixels; no step
// follows the last glyph.
float trackedWidthOf(juce::GlyphArrangement& glyphs, const juce::Font& font, float trackingEm)
{
    const int n = glyphs.getNumGlyphs();
    if (n <= 0)
        return 0.0f;
    const auto& first = glyphs.getGlyph(0);
    const auto& last = glyphs.getGlyph(n - 1);
    return last.getLeft() + last.getBounds().getWidth() - first.getLeft() +
           trackingEm * font.getHeight() * static_cast<float>(n - 1);
}
} // namespace

juce::Typeface::Ptr makeTypeface(const void* data, size_t size)
{
    // The platform's font loader does not survive bytes that are not a font: check the signature first.
    constexpr size_t kHeaderBytes = 12;
    if (data == nullptr || size < kHeaderBytes)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    // Accepts three four-byte signatures. memcmp is needed because the first one contains zero
    // bytes, which would end a string comparison early.
    const bool isFontFile = std::memcmp(bytes, "\x00\x01\x00\x00", 4) == 0 || std::memcmp(bytes, "OTTO", 4) == 0 ||
                            std::memcmp(bytes, "true", 4) == 0;
    if (! isFontFile)
        return nullptr;
    auto face = juce::Typeface::createSystemTypefaceFor(data, size);
    // A face that cannot measure anything did not load.
    if (face == nullptr || face->getAscent() <= 0.0f)
        return nullptr;
    return face;
}

juce::Typeface::Ptr typeface()
{
#if SELVANE_HAS_UI_FONT
    // A static local is initialised once, even with several threads, so a failed load stays null
    // and is not tried again.
    static const juce::Typeface::Ptr face =
        makeTypeface(UiFontData::DejaVuSansBold_ttf, static_cast<size_t>(UiFontData::DejaVuSansBold_ttfSize));
#else
    static const juce::Typeface::Ptr face;
#endif
    return face;
}

juce::Font fontOf(juce::Typeface::Ptr face, float height)
{
    // A null face is a normal case here and leads to the bold default font.
    if (face != nullptr)
        return juce::Font(face).withHeight(height);
    return juce::Font(height, juce::Font::bold);
}

juce::Font font(float height)
{
    return fontOf(typeface(), height);
}

float trackedWidth(const juce::String& text, const juce::Font& font, float trackingEm)
{
    if (text.isEmpty())
        return 0.0f;
    auto glyphs = lineOf(text, font);
    return trackedWidthOf(glyphs, font, trackingEm);
}

void drawTracked(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                 float trackingEm, int justification)
{
    if (text.isEmpty())
        return;
    auto glyphs = lineOf(text, font);
    const int n = glyphs.getNumGlyphs();
    if (n <= 0)
        return;
    const juce::Justification just(justification);
    const float width = trackedWidthOf(glyphs, font, trackingEm);

    // Left is the starting case. The other two shift x by half or all of the spare width, which is
    // negative when the text is wider than the area, so centred text then sticks out equally on
    // both sides.
    float x = area.getX();
    if (just.testFlags(juce::Justification::horizontallyCentred))
        x += (area.getWidth() - width) / 2.0f;
    else if (just.testFlags(juce::Justification::right))
        x += area.getWidth() - width;

    float baseline;
    if (just.testFlags(juce::Justification::top))
        baseline = area.getY() + font.getAscent();
    else if (just.testFlags(juce::Justification::bottom))
        baseline = area.getBottom() - font.getDescent();
    else
        baseline = area.getY() + area.getHeight() / 2.0f + (font.getAscent() - font.getDescent()) / 2.0f;

    // Subtracting the first glyph's own offset makes the text start exactly at x. Glyph i then
    // moves i extra steps to the right.
    const float firstX = glyphs.getGlyph(0).getLeft();
    const float step = trackingEm * font.getHeight();
    for (int i = 0; i < n; ++i)
        glyphs.getGlyph(i).draw(
            g, juce::AffineTransform::translation(x - firstX + step * static_cast<float>(i), baseline));
}

void spreadText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float maxTrackingEm)
{
    const auto f = font(kSpreadFontHeight);
    const float untracked = trackedWidth(text, f, 0.0f);
    // At least one gap, so a single character or an empty text does not divide by zero.
    const float gaps = static_cast<float>(juce::jmax(text.length() - 1, 1));
    // Shares the spare width among the gaps in units of the font height. With 65 spare pixels and
    // 10 gaps this gives 65 / 130 = 0.5, then capped at maxTrackingEm; text that is too wide gets
    // 0 and is not squeezed.
    const float tracking =
        juce::jlimit(0.0f, juce::jmax(0.0f, maxTrackingEm), (area.getWidth() - untracked) / (gaps * kSpreadFontHeight));
    drawTracked(g, text, area, f, tracking, juce::Justification::centred);
}

juce::ColourGradient meterGradient(juce::Point<float> bottom, juce::Point<float> top)
{
    // Positions run along the line from bottom to top, so the caller's two points set both the
    // direction and the length of the ramp.
    juce::ColourGradient ramp(palette::indigo.withAlpha(0.55f), bottom, palette::red, top, false);
    ramp.addColour(0.40, palette::violet.withAlpha(0.6f));
    ramp.addColour(0.52, palette::green.withAlpha(0.75f));
    ramp.addColour(0.70, palette::green.withAlpha(0.78f));
    ramp.addColour(0.80, palette::yellow.withAlpha(0.85f));
    ramp.addColour(0.88, palette::orange);
    return ramp;
}

const juce::ColourGradient& heatGradient()
{
    static const juce::ColourGradient gradient = []
    {
        // Spans x from 0 to 1 because it serves as a lookup table for heatColourAt.
        juce::ColourGradient g(juce::Colour(0xff4d7cf0), 0.0f, 0.0f, juce::Colour(0xffff3b30), 1.0f, 0.0f, false);
        g.addColour(0.45, palette::violet);
        g.addColour(0.8, palette::orange);
        return g;
    }();
    return gradient;
}

juce::Colour heatColourAt(float position)
{
    return heatGradient().getColourAtPosition(static_cast<double>(juce::jlimit(0.0f, 1.0f, position)));
}

juce::Colour heatColour(int index)
{
    static const std::array<juce::Colour, kHeatSteps> steps = []
    {
        std::array<juce::Colour, kHeatSteps> s;
        // Dividing by one less than the step count puts both ends of the ramp in the table: 0,
        // 0.25, 0.5, 0.75 and 1.
        for (int i = 0; i < kHeatSteps; ++i)
            s[static_cast<size_t>(i)] = heatColourAt(static_cast<float>(i) / (kHeatSteps - 1));
        return s;
    }();
    // An index outside the table takes the nearest end colour.
    return steps[static_cast<size_t>(juce::jlimit(0, kHeatSteps - 1, index))];
}

void drawGripOutline(juce::Graphics& g, juce::Rectangle<float> grip, juce::Colour colour)
{
    // The wider dark stroke goes first, so that it shows as a rim on both sides of the coloured
    // one.
    g.setColour(juce::Colours::black.withAlpha(0.45f));
    g.drawRoundedRectangle(grip, 2.5f, 3.0f);
    g.setColour(colour);
    g.drawRoundedRectangle(grip, 2.5f, 1.4f);
    g.fillRect(grip.getX(), grip.getCentreY() - 0.75f, 4.0f, 1.5f);
    g.fillRect(grip.getRight() - 4.0f, grip.getCentreY() - 0.75f, 4.0f, 1.5f);
}

float labelWidth(const juce::String& text)
{
    return trackedWidth(text, font(13.0f), 0.0f);
}

float widestLabel(const juce::StringArray& texts)
{
    float widest = 0.0f;
    for (const auto& t : texts)
        widest = juce::jmax(widest, labelWidth(t));
    return widest;
}
} // namespace selvaneamp::theme
