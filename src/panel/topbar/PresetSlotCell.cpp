/*
 * Shows the preset name behind two step arrows and reports clicks through onOpenMenu and onStep;
 * the model itself is not changed here. The owner writes the public fields model, nameWidth and
 * room, and the last two take effect only when resized() runs. That call also sets rightEdge,
 * which the painting of the modified dot depends on.
 */
#include "panel/topbar/PresetSlotCell.h"

namespace vantrel::appkit::chrome
{
namespace
{
constexpr float kDotSide = 4.0f;
constexpr float kDotFontHeight = 12.0f; // the dot sits at the top of a 12 px line
} // namespace

PresetSlotCell::PresetSlotCell(const ChromeTheme& t) : theme(t), previous(t, false), next(t, true), name(t, "Default")
{
    name.fontHeight = kNameFontHeight;
    name.fitText = true;
    name.onClick = [this]
    {
        if (onOpenMenu)
            onOpenMenu(name);
    };
    previous.onClick = [this] { step(false); };
    next.onClick = [this] { step(true); };
    addAndMakeVisible(previous);
    addAndMakeVisible(next);
    addAndMakeVisible(name);
}

int PresetSlotCell::measure(const juce::String& text, const juce::String& label) const
{
    // A temporary item with the name's font height does the measuring, so the visible name is left
    // untouched.
    FlatItem probe(theme, text);
    probe.fontHeight = name.fontHeight;
    probe.label = label;
    return juce::jmax(probe.naturalWidth(), 0) + 4;
}

void PresetSlotCell::step(bool forward)
{
    if (onStep)
        onStep(presetmenu::neighbour(model, forward));
}

void PresetSlotCell::resized()
{
    const int h = getHeight();
    // The name gets its wanted width up to the room: 130 wanted with 90 of room shows 90, and
    // negative values count as 0.
    shownNameWidth = juce::jmin(juce::jmax(nameWidth, 0), juce::jmax(room, 0));
    previous.setBounds(0, 0, kArrowWidth, h);
    next.setBounds(kArrowWidth, 0, kArrowWidth, h);
    name.setBounds(kNameX, 4, shownNameWidth, juce::jmax(h - 8, 0));
    // One pixel past the name's right end: a width of 90 gives 90 + 40 + 1 = 131.
    rightEdge = shownNameWidth + kNameX + 1;
}

void PresetSlotCell::paintOverChildren(juce::Graphics& g)
{
    if (! model.modified || ! name.isVisible())
        return;
    // In a cell 40 px high the name's centre is at 20, so the dot's top is at 20 - 6 - 1 = 13.
    const float y = static_cast<float>(name.getBounds().getCentreY()) - kDotFontHeight / 2.0f - 1.0f;
    g.setColour(theme.warmAccent.withAlpha(0.95f));
    g.fillEllipse(static_cast<float>(rightEdge), y, kDotSide, kDotSide);
}
} // namespace vantrel::appkit::chrome
