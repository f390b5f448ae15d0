/*
 * Builds knobs with their own value texts and binds them to parameters by id.
 */
#include "panel/widgets/ValueKnob.h"

namespace selvaneamp
{
ValueKnob::ValueKnob(juce::String label, juce::Colour accentColour, int stepCount,
                     std::function<juce::String(double)> f)
    : Knob(std::move(label), accentColour, stepCount), format(std::move(f))
{
}

juce::String ValueKnob::getTextFromValue(double value)
{
    // A spec with a null format gives an empty function here and falls back to the base knob's
    // text.
    return format ? format(value) : Knob::getTextFromValue(value);
}

void ValueKnob::setTooltips(const juce::String& text)
{
    setTooltip(text);
    getValueField().setTooltip(text);
}

std::unique_ptr<ValueKnob> makeKnob(const KnobSpec& spec, juce::Colour accent, juce::AudioProcessorValueTreeState& tree)
{
    auto knob = std::make_unique<ValueKnob>(spec.label, accent, 0, spec.format);
    knob->setTooltips(spec.tooltip);
    // Without a matching parameter the knob is still returned, unattached.
    if (auto* parameter = tree.getParameter(spec.id))
        knob->attach(*parameter);
    return knob;
}
} // namespace selvaneamp
