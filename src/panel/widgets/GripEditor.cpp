/*
 * Formats dB values and runs a text field for typing a number over a control. open fills and shows
 * the field, then Return or loss of focus commits and Escape cancels. Visibility is the state that
 * matters: a hidden field commits nothing.
 */
#include "panel/widgets/GripEditor.h"

#include "panel/shell/Theme.h"

#include <cmath>

namespace selvaneamp::meterrail
{
juce::String formatDb(float v)
{
    // 3.04 gives "+3", 3.06 gives "+3.1" and 0.04 gives "0". The cast to int also turns a negative
    // zero into a plain "0".
    const float nearest = std::round(v);
    const juce::String body =
        std::abs(v - nearest) <= 0.05f ? juce::String(static_cast<int>(nearest)) : juce::String(v, 1);
    return v > 0.05f ? "+" + body : body;
}

juce::String committableText(const juce::String& typed)
{
    // "4:1" gives "4" and "-6 dB" gives "-6", while "dB" gives an empty string that commit
    // ignores.
    const auto kept = typed.upToFirstOccurrenceOf(":", false, false).retainCharacters("0123456789.+-");
    return kept.containsAnyOf("0123456789") ? kept : juce::String();
}

GripEditor::GripEditor() = default;

void GripEditor::open(juce::Component& parent, juce::Rectangle<int> bounds, float value, juce::Colour colour,
                      std::function<void(float)> done, int decimals, float fontHeight)
{
    onDone = std::move(done);
    // Runs on the first open only, so the field stays a child of the parent passed then; bounds,
    // colour, font and text are renewed each time.
    if (! setUp)
    {
        setUp = true;
        setJustification(juce::Justification::centred);
        setColour(juce::TextEditor::backgroundColourId, palette::bezel);
        setColour(juce::TextEditor::textColourId, juce::Colours::white);
        setColour(juce::TextEditor::highlightColourId, palette::violet.withAlpha(0.35f));
        parent.addChildComponent(this);
        onReturnKey = [this] { commit(); };
        onFocusLost = [this] { commit(); };
        onEscapeKey = [this] { cancel(); };
    }
    setColour(juce::TextEditor::outlineColourId, colour);
    setColour(juce::TextEditor::focusedOutlineColourId, colour);
    setBounds(bounds);
    setFont(theme::font(fontHeight));
    setText(decimals < 1 ? juce::String(juce::roundToInt(value)) : juce::String(value, decimals), false);
    setVisible(true);
    toFront(false);
    selectAll();
    if (isShowing())
        grabKeyboardFocus();
}

void GripEditor::commit()
{
    if (! isVisible())
        return;
    const auto text = committableText(getText());
    // Hiding comes before onDone, because the focus loss that follows calls commit again and must
    // find the field hidden. Otherwise one entry could be handed over twice.
    setVisible(false);
    if (text.isNotEmpty() && onDone)
        onDone(text.getFloatValue());
}

void GripEditor::cancel()
{
    // The commit caused by the lost focus finds the field hidden and returns, so the typed text is
    // dropped.
    setVisible(false);
}
} // namespace selvaneamp::meterrail
