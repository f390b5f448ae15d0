/*
 * Lays out evenly spaced ticks on a rail and turns mouse positions into slot indices. A press or
 * drag goes through press(), which stores the nearest slot in hover and reports it by onHover; the
 * release moves hover into current and reports it by onClick. While hover is set, refreshCurrent()
 * leaves current alone, so the marker stays under the mouse until the button is let go.
 */
#include "panel/cabinet/CabinetSlots.h"

#include "panel/shell/Theme.h"

#include <cmath>

namespace selvaneamp
{
CabinetSlots::CabinetSlots() = default;

float CabinetSlots::usableWidth() const
{
    return std::max(static_cast<float>(getWidth()) - 2.0f * kInset, 0.0f);
}

float CabinetSlots::slotX(int i) const
{
    const float u = usableWidth();
    // A lone slot sits in the middle; the formula below would divide by count - 1 = 0.
    if (count < 2)
        return kInset + u / 2.0f;
    // A width of 122 leaves u = 110, so 12 slots stand 10 apart and slot 3 is at 36.
    return kInset + static_cast<float>(i) * u / static_cast<float>(count - 1);
}

int CabinetSlots::slotAt(float x) const
{
    const float u = usableWidth();
    if (count < 1 || u <= 0.0f)
        return -1;
    const auto i = static_cast<int>(std::lround((x - kInset) / u * static_cast<float>(count - 1)));
    // In that row x = 0 rounds to -1 and is clamped to slot 0.
    return std::clamp(i, 0, count - 1);
}

void CabinetSlots::refreshCurrent()
{
    const int index = currentIndex ? currentIndex() : -1;
    if (index != current && hover < 0)
    {
        current = index;
        repaint();
    }
}

void CabinetSlots::press(float x)
{
    // No slots or no room for them: a press has nothing to choose.
    const int i = slotAt(x);
    if (i < 0 || i == hover)
        return;
    hover = i;
    repaint();
    if (onHover)
        onHover(i);
}

void CabinetSlots::mouseDown(const juce::MouseEvent& e)
{
    press(e.position.x);
}

void CabinetSlots::mouseDrag(const juce::MouseEvent& e)
{
    press(e.position.x);
}

void CabinetSlots::mouseUp(const juce::MouseEvent&)
{
    if (hover < 0)
        return;
    const int chosen = hover;
    // Cleared before onClick, so an owner that asks shownIndex() there already gets the chosen
    // slot.
    hover = -1;
    current = chosen;
    repaint();
    if (onClick)
        onClick(chosen);
}

void CabinetSlots::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void CabinetSlots::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void CabinetSlots::paint(juce::Graphics& g)
{
    const float u = usableWidth();
    const float cy = static_cast<float>(getHeight()) / 2.0f;
    g.setColour(palette::hair2);
    g.fillRoundedRectangle(kInset, cy - 1.0f, u, 2.0f, 1.0f);
    const int shown = shownIndex();
    for (int i = 0; i < count; ++i)
    {
        const float tall = i == shown ? 9.0f : 6.0f;
        g.setColour(i == shown ? palette::orange : palette::txFaint.withAlpha(0.7f));
        g.fillRect(slotX(i) - 0.5f, cy - tall / 2.0f, 1.0f, tall);
    }
    if (shown < 0)
        return;
    const auto marker = juce::Rectangle<float>(8.0f, 14.0f).withCentre({slotX(shown), cy});
    g.setColour(palette::panel2);
    g.fillRoundedRectangle(marker, 2.0f);
    const bool active = isMouseOverOrDragging();
    g.setColour(active ? palette::orange.brighter(0.25f) : palette::orange);
    g.drawRoundedRectangle(marker, 2.0f, 1.4f);
}
} // namespace selvaneamp
