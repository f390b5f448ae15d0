#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp::meterrail
{
// The grip text: the nearest whole number within 0.05 of v, else one decimal; "+" above 0.05.
juce::String formatDb(float v);

// What a typed entry commits: the text up to the first ":", reduced to "0123456789.+-"; empty
// when it holds no digit.
juce::String committableText(const juce::String& typed);

// The small typed-entry field that columns, rails and guard blocks open over their control.
class GripEditor : public juce::TextEditor
{
public:
    GripEditor();

    void open(juce::Component& parent, juce::Rectangle<int> bounds, float value, juce::Colour colour,
              std::function<void(float)> onDone, int decimals, float fontHeight);
    // Commits the text when the field is showing: hides it, then hands a number to onDone.
    void commit();
    void cancel();

    std::function<void(float)> onDone;

private:
    bool setUp = false;
};
} // namespace selvaneamp::meterrail
