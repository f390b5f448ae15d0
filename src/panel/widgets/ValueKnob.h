#pragma once

#include "panel/widgets/Knob.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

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

// One knob of a block's table: its parameter, label, tooltip and value text.
struct KnobSpec
{
    const char* id;
    const char* label;
    const char* tooltip;
    juce::String (*format)(double);
};

// The knob of a spec, bound to its parameter when the tree has it.
std::unique_ptr<ValueKnob> makeKnob(const KnobSpec& spec, juce::Colour accent,
                                    juce::AudioProcessorValueTreeState& tree);
} // namespace selvaneamp
