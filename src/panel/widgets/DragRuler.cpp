/*
 * Paints a rounded panel with ticks, labels on the major ticks and a marker line. The owner
 * supplies the ticks and the yOf mapping, and nothing is drawn until yOf is set. Each timer
 * callback repaints, so the marker follows currentValue.
 */
#include "panel/widgets/DragRuler.h"

#include "panel/shell/Theme.h"

#include <cmath>

namespace selvaneamp
{
DragRuler::DragRuler()
{
    setInterceptsMouseClicks(false, false);
}

void DragRuler::paint(juce::Graphics& g)
{
    if (! yOf)
        return;
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(palette::panel.withAlpha(0.88f));
    g.fillRoundedRectangle(bounds, 5.0f);
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(bounds.reduced(0.5f), 5.0f, 1.0f);

    // Ticks and marker pass this same inset rectangle to yOf, which keeps them on one scale.
    const auto inner = bounds.reduced(2.0f);
    const auto labelFont = theme::font(10.5f);
    for (const auto& tick : ticks)
    {
        const float y = yOf(inner, tick.db);
        const float length = tick.major ? 7.0f : 4.5f;
        g.setColour(juce::Colours::white.withAlpha(tick.major ? 0.45f : 0.28f));
        g.fillRect(labelsOnLeft ? inner.getX() : inner.getRight() - length, y - 1.0f, length, 2.0f);
        if (! tick.major)
            continue;
        juce::String text;
        if (decimals > 0)
            text = juce::String(tick.db, decimals);
        else
        {
            // Rounding comes before the sign test, so 0.3 reads "0" and not "+0".
            const int whole = juce::roundToInt(tick.db);
            text = whole > 0 ? "+" + juce::String(whole) : juce::String(whole);
        }
        g.setColour(juce::Colours::white.withAlpha(0.5f));
        // Labels keep clear of the 7 long major ticks: on the left they start 10 in, on the right
        // they end 12 before the edge.
        const juce::Rectangle<float> area(labelsOnLeft ? inner.getX() + 10.0f : inner.getX() + 2.0f, y - 6.0f,
                                          inner.getWidth() - 14.0f, 12.0f);
        theme::drawTracked(g, text, area, labelFont, 0.04f,
                           labelsOnLeft ? juce::Justification::centredLeft : juce::Justification::centredRight);
    }
    if (currentValue)
    {
        g.setColour(markerColour);
        g.fillRect(inner.getX(), yOf(inner, currentValue()) - 1.0f, inner.getWidth(), 2.0f);
    }
}
} // namespace selvaneamp
