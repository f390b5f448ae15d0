/*
 * Supplies a block frame that gets a power switch only when an enable id is given and the state
 * knows that parameter, and a plain panel painted as one rounded rectangle.
 */
#include "panel/PlaceholderBlock.h"

#include "panel/Theme.h"

namespace selvaneamp
{
PlaceholderBlock::PlaceholderBlock(const juce::String& blockTitle, int frameStyle,
                                   juce::AudioProcessorValueTreeState& state, const char* enableId)
    : BlockFrame(blockTitle, frameStyle)
{
    if (enableId != nullptr)
        if (auto* p = state.getParameter(enableId))
            attachPower(*p);
}

PlaceholderPanel::PlaceholderPanel(const juce::String& name)
{
    setName(name);
}

void PlaceholderPanel::paint(juce::Graphics& g)
{
    g.setColour(palette::panel);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 9.0f);
}
} // namespace selvaneamp
