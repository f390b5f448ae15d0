/*
 * Styles popup menus from a ChromeTheme. The constructor sets the menu colours and keeps the
 * typeface and tracking, from which fonts are built on request; copyPopupColoursFrom() can later
 * replace the colours but leaves the fonts alone. Without a typeface both font overrides fall back
 * to LookAndFeel_V4.
 */
#include "panel/topbar/MenuLook.h"

namespace vantrel::appkit::chrome
{
namespace
{
// These are the ids the constructor sets; one set there but absent here would keep the theme's
// colour after copyPopupColoursFrom().
constexpr int kPopupColourIds[] = {juce::PopupMenu::backgroundColourId, juce::PopupMenu::textColourId,
                                   juce::PopupMenu::headerTextColourId, juce::PopupMenu::highlightedBackgroundColourId,
                                   juce::PopupMenu::highlightedTextColourId};
constexpr int kHeaderLeft = 12;
// Taken off the width after the text has moved right by 12, which leaves 4 px free at the right
// end.
constexpr int kHeaderNarrower = 16;
// The text rests on the bottom of this share of the area: a header 20 px high gets a 16 px box,
// with 4 px left below it.
constexpr float kHeaderHeightShare = 0.8f;
} // namespace

MenuLook::MenuLook(const ChromeTheme& theme) : typeface(theme.typeface), tracking(theme.tracking)
{
    setColour(juce::PopupMenu::backgroundColourId, theme.background.brighter(0.25f));
    setColour(juce::PopupMenu::textColourId, theme.text);
    setColour(juce::PopupMenu::headerTextColourId, theme.dimText);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, theme.accent.withAlpha(0.35f));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
}

void MenuLook::copyPopupColoursFrom(const juce::LookAndFeel& other)
{
    for (const int id : kPopupColourIds)
        setColour(id, other.findColour(id));
}

juce::Font MenuLook::getPopupMenuFont()
{
    if (typeface == nullptr)
        return juce::LookAndFeel_V4::getPopupMenuFont();
    // The kerning factor is a share of the font height: 0.06 at 14 px adds 0.84 px per character.
    return juce::Font(typeface).withHeight(kItemFontHeight).withExtraKerningFactor(tracking);
}

void MenuLook::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                          const juce::String& sectionName)
{
    if (typeface == nullptr)
    {
        juce::LookAndFeel_V4::drawPopupMenuSectionHeader(g, area, sectionName);
        return;
    }
    g.setFont(juce::Font(typeface).withHeight(kHeaderFontHeight).withExtraKerningFactor(tracking));
    // Looked up at draw time, so copied colours take effect here too.
    g.setColour(findColour(juce::PopupMenu::headerTextColourId));
    g.drawFittedText(sectionName, area.getX() + kHeaderLeft, area.getY(), area.getWidth() - kHeaderNarrower,
                     juce::roundToInt(static_cast<float>(area.getHeight()) * kHeaderHeightShare),
                     juce::Justification::bottomLeft, 1);
}
} // namespace vantrel::appkit::chrome
