/*
 * Draws a single chevron, pointing right or left by the forward flag, with a colour that follows
 * the hover and pressed state.
 */
#include "panel/topbar/StepArrow.h"

namespace vantrel::appkit::chrome
{
namespace
{
constexpr float kHalfWidth = 2.6f;
constexpr float kHalfHeight = 4.5f;
} // namespace

StepArrow::StepArrow(const ChromeTheme& t, bool isForward)
    : juce::Button(isForward ? "Next preset" : "Previous preset"), theme(t), forward(isForward)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void StepArrow::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    // The sign of d mirrors the shape. Forward puts the tip 2.6 right of the centre and both ends
    // 2.6 left of it; backward swaps the sides.
    const float d = forward ? kHalfWidth : -kHalfWidth;
    juce::Path chevron;
    chevron.startNewSubPath(centre.x - d, centre.y - kHalfHeight);
    chevron.lineTo(centre.x + d, centre.y);
    chevron.lineTo(centre.x - d, centre.y + kHalfHeight);
    g.setColour(down ? theme.accent : (highlighted ? theme.text : theme.dimText));
    g.strokePath(chevron, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace vantrel::appkit::chrome
