/*
 * Measures and draws text glyph by glyph so that the theme's tracking can be added between glyphs.
 * textWidth is the common measure behind the natural width, the fitting and the centring, and
 * drawRun must place glyphs by the same spacing or the text would sit off centre. The optional
 * label is drawn first at half strength, then the words.
 */
#include "panel/widgets/FlatItem.h"

#include <cmath>

namespace vantrel::appkit::chrome
{
namespace
{
constexpr float kLabelGap = 0.45f; // font heights between the label and the words
const juce::String kEllipsis = "...";
} // namespace

FlatItem::FlatItem(const ChromeTheme& t, const juce::String& words) : juce::TextButton(words), theme(t)
{
}

juce::Font FlatItem::itemFont() const
{
    return theme.typeface != nullptr ? juce::Font(theme.typeface).withHeight(fontHeight) : juce::Font(fontHeight);
}

float FlatItem::textWidth(const juce::String& words) const
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(itemFont(), words, 0.0f, 0.0f);
    const int n = glyphs.getNumGlyphs();
    if (n <= 0)
        return 0.0f;
    const auto& first = glyphs.getGlyph(0);
    const auto& last = glyphs.getGlyph(n - 1);
    // Only the gaps between glyphs count: three glyphs at height 13 and tracking 0.1 add 2 x 1.3 =
    // 2.6.
    return last.getRight() - first.getLeft() + theme.tracking * fontHeight * static_cast<float>(n - 1);
}

float FlatItem::labelRoom() const
{
    return label.isEmpty() ? 0.0f : textWidth(label) + kLabelGap * fontHeight;
}

int FlatItem::naturalWidth() const
{
    return juce::roundToInt(textWidth(getButtonText()) + labelRoom());
}

juce::String FlatItem::fittedText() const
{
    auto words = getButtonText();
    if (! fitText)
        return words;
    const float room = static_cast<float>(getWidth()) - labelRoom();
    if (textWidth(words) <= room)
        return words;
    // The dots are measured together with the words, so tracking around them is included. If no
    // character fits, the result is "..." alone, even when that is wider than the room.
    while (words.isNotEmpty() && textWidth(words + kEllipsis) > room)
        words = words.dropLastCharacters(1);
    return words + kEllipsis;
}

void FlatItem::drawRun(juce::Graphics& g, const juce::String& words, float x, juce::Colour colour) const
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(itemFont(), words, 0.0f, 0.0f);
    const int n = glyphs.getNumGlyphs();
    if (n <= 0)
        return;
    // The ink, not the font box, is centred on the button's middle line.
    const auto ink = glyphs.getBoundingBox(0, n, true);
    // Ink is measured around a baseline at 0, so its top is usually negative. In a button 20 high,
    // ink from -9 to 0 gives 10 + 4.5 = 14.5 and spans 5.5 to 14.5.
    const float baseline = static_cast<float>(getHeight()) / 2.0f - (ink.getY() + ink.getHeight() / 2.0f);
    // Subtracting the first glyph's left edge makes the run start exactly at x, as textWidth
    // assumes.
    const float firstX = glyphs.getGlyph(0).getLeft();
    g.setColour(colour);
    for (int i = 0; i < n; ++i)
        glyphs.getGlyph(i).draw(g, juce::AffineTransform::translation(
                                       x - firstX + theme.tracking * fontHeight * static_cast<float>(i), baseline));
}

void FlatItem::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const auto colour = (highlighted ? theme.text : theme.dimText).withMultipliedAlpha(isEnabled() ? 1.0f : 0.4f);
    const auto words = fittedText();
    const float textW = textWidth(words);
    const float total = textW + labelRoom();
    // Text wider than the button gives a negative x and overhangs both sides equally.
    float x = (static_cast<float>(getWidth()) - total) / 2.0f;
    if (label.isNotEmpty())
    {
        drawRun(g, label, x, colour.withMultipliedAlpha(0.5f));
        // This advance has to equal labelRoom, which is already part of the total.
        x += textWidth(label) + kLabelGap * fontHeight;
    }
    drawRun(g, words, x, colour);
}
} // namespace vantrel::appkit::chrome
