#include "panel/cabinet/CabLook.h"

#include "panel/shell/Theme.h"

namespace cabir
{
// The letter-spacing rule is the theme's own, so the defaults differ from the program's look only in
// the face and the colours.
Look::Look()
    : font([](float height) { return juce::Font(height); }), drawText(&Look::trackedText),
      textWidth(&Look::trackedWidth)
{
}

void Look::trackedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                       float tracking, juce::Justification justification)
{
    selvaneamp::theme::drawTracked(g, text, area, font, tracking, justification.getFlags());
}

float Look::trackedWidth(const juce::String& text, const juce::Font& font, float tracking)
{
    return selvaneamp::theme::trackedWidth(text, font, tracking);
}

Look& Look::get()
{
    static Look look;
    return look;
}
} // namespace cabir
