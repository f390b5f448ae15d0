/*
 * Lets a knob take its value text from a function, falling back to Knob's own text when none is
 * set, and gives knob and value field the same tooltip.
 */
#include "panel/ValueKnob.h"

namespace selvaneamp
{
ValueKnob::ValueKnob(juce::String label, juce::Colour accentColour, int stepCount,
                     std::function<juce::String(double)> f)
    : Knob(std::move(label), accentColour, stepCount), format(std::move(f))
{
}

juce::String ValueKnob::getTextFromValue(double value)
{
    return format ? format(value) : Knob::getTextFromValue(value);
}

void ValueKnob::setTooltips(const juce::String& text)
{
    setTooltip(text);
    getValueField().setTooltip(text);
}
} // namespace selvaneamp
