#pragma once

#include "panel/Knob.h"

#include <functional>

namespace selvaneamp
{
// A knob whose value texts (on its body and in its value field) come from a formatter.
class ValueKnob : public Knob
{
public:
    ValueKnob(juce::String label, juce::Colour accentColour, int stepCount, std::function<juce::String(double)> format);

    juce::String getTextFromValue(double value) override;
    void setTooltips(const juce::String& text);

private:
    std::function<juce::String(double)> format;
};
} // namespace selvaneamp
