/*
 * Turns wheel, click and drag gestures into a channel index and animates a handle that follows it.
 * The base lever keeps the index, a target and a spring that a timer steps until the handle rests
 * on the target. The derived lever adds pixel mapping, labels and dragging, and writes the
 * spring's state directly while the pointer holds the handle. Releasing it hands control back to
 * the spring through setIndex.
 */
#include "panel/amp/ChannelLever.h"

#include "panel/shell/Theme.h"

#include <cmath>

namespace selvaneamp
{
namespace face
{
namespace
{
constexpr float kStep = 1.0f / DetentLever::kAnimationHz;
constexpr float kSettledDistance = 1e-4f;
constexpr float kSettledVelocity = 0.001f;
} // namespace

DetentLever::DetentLever() = default;

// Jumps without animation and without onChange. A count of zero or less becomes 1, so detentCount
// - 1 stays a valid upper index.
void DetentLever::setDetentCount(int count)
{
    detentCount = juce::jmax(1, count);
    index = juce::jlimit(0, detentCount - 1, index);
    position = target = static_cast<float>(index);
    velocity = 0.0f;
    repaint();
}

void DetentLever::setIndex(int newIndex)
{
    const int clamped = juce::jlimit(0, detentCount - 1, newIndex);
    const bool changed = clamped != index;
    index = clamped;
    target = static_cast<float>(index);
    // The timer starts even when the index is unchanged, because a handle released between detents
    // still has to spring back to its own one.
    startTimerHz(kAnimationHz);
    if (changed && onChange)
        onChange(index);
}

bool DetentLever::stepSpring()
{
    // Velocity is updated before position, so the move uses the new speed. With stiffness 260 and
    // damping 22, below the critical 2 * sqrt(260) = 32.2, the handle overshoots slightly before
    // it rests.
    velocity += ((target - position) * stiffness - velocity * damping) * kStep;
    position += velocity * kStep;
    if (std::abs(target - position) < kSettledDistance && std::abs(velocity) < kSettledVelocity)
    {
        position = target;
        velocity = 0.0f;
        return true;
    }
    return false;
}

void DetentLever::timerCallback()
{
    if (stepSpring())
        stopTimer();
    repaint();
    if (onMove)
        onMove(position);
}

void DetentLever::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    float dy = wheel.deltaY;
    if (wheel.isReversed)
        dy = -dy;
    if (dy == 0.0f)
        return;
    // A negative delta raises the index, which moves the handle down. At either end the clamp
    // returns the same index, so no callback fires.
    const int next = juce::jlimit(0, detentCount - 1, dy < 0.0f ? index + 1 : index - 1);
    if (next != index)
        setIndex(next);
}
} // namespace face

namespace
{
constexpr float kSlotWidth = 14.0f;
constexpr float kHandleHeight = 14.0f;
constexpr float kLabelHeight = 14.0f;
} // namespace

ChannelLever::ChannelLever()
{
    stiffness = 260.0f;
    damping = 22.0f;
}

void ChannelLever::setChannels(const juce::StringArray& channelNames, int current)
{
    names = channelNames;
    setDetentCount(names.size());
    // setDetentCount has already clamped the old index to the new count; this replaces it with the
    // requested one. Position and target are set together, so a timer still running settles on its
    // next tick. onChange is not called.
    index = juce::jlimit(0, detentCount - 1, current);
    position = target = draggedPosition = static_cast<float>(index);
    layoutLabels();
    repaint();
}

float ChannelLever::detentToPosition(float detent)
{
    // Detents sit at the centres of equal slices: with a height of 200 and 4 detents, detent 1 is
    // at 50 * 1.5 = 75. positionToDetent inverts this.
    return static_cast<float>(getHeight()) / static_cast<float>(detentCount) * (detent + 0.5f);
}

float ChannelLever::positionToDetent(float pixels)
{
    const float pitch = static_cast<float>(getHeight()) / static_cast<float>(detentCount);
    if (detentCount <= 1 || pitch <= 0.0f)
        return 0.0f;
    return juce::jlimit(0.0f, static_cast<float>(detentCount - 1), pixels / pitch - 0.5f);
}

void ChannelLever::resized()
{
    layoutLabels();
}

void ChannelLever::layoutLabels()
{
    labels.clear();
    const float left = kSlotWidth + 6.0f;
    const float width = juce::jmax(0.0f, static_cast<float>(getWidth()) - left);
    for (int i = 0; i < names.size(); ++i)
        labels.emplace_back(left, detentToPosition(static_cast<float>(i)) - kLabelHeight / 2.0f, width, kLabelHeight);
}

void ChannelLever::dragTo(float pixels)
{
    float d = positionToDetent(pixels + grabOffset);
    const float nearest = std::round(d);
    // Within the snap window the handle locks to the detent and the index follows; between detents
    // it moves freely. With a window of 0.22, d = 1.8 snaps to 2, while 1.7 stays put and leaves
    // the index alone.
    if (std::abs(d - nearest) <= kSnapWindow)
        d = nearest;
    draggedPosition = d;
    position = target = d;
    velocity = 0.0f;
    if (d == nearest && static_cast<int>(nearest) != index)
    {
        index = static_cast<int>(nearest);
        if (onChange)
            onChange(index);
    }
    repaint();
    if (onDrag)
        onDrag(draggedPosition);
}

void ChannelLever::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i].contains(e.position))
        {
            setIndex(juce::jmin(static_cast<int>(i), detentCount - 1));
            return;
        }
    dragging = true;
    stopTimer();
    const float handle = detentToPosition(position);
    // Keeps the handle from jumping when it is pressed off centre. With the handle at 75 and a
    // press at 80 the offset is -5, so dragTo maps back to 75. Beyond kGrabReach the offset is 0
    // and the handle goes to the pointer.
    grabOffset = std::abs(handle - e.position.y) <= kGrabReach ? handle - e.position.y : 0.0f;
    dragTo(e.position.y);
}

void ChannelLever::mouseDrag(const juce::MouseEvent& e)
{
    if (dragging)
        dragTo(e.position.y);
}

void ChannelLever::mouseUp(const juce::MouseEvent&)
{
    if (! dragging)
        return;
    // Cleared before setIndex, so an onChange handler already sees isDragging() as false.
    // onRelease comes last, once the index is final.
    dragging = false;
    const int settled = juce::jlimit(0, detentCount - 1, juce::roundToInt(draggedPosition));
    setIndex(settled);
    if (onRelease)
        onRelease();
}

void ChannelLever::mouseMove(const juce::MouseEvent& e)
{
    int over = -1;
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i].contains(e.position))
            over = static_cast<int>(i);
    setMouseCursor(over >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::UpDownResizeCursor);
    if (over != hoveredLabel)
    {
        hoveredLabel = over;
        repaint();
    }
}

void ChannelLever::mouseExit(const juce::MouseEvent&)
{
    hoveredLabel = -1;
    repaint();
}

void ChannelLever::paint(juce::Graphics& g)
{
    const float h = static_cast<float>(getHeight());
    const juce::Rectangle<float> slot(2.0f, 2.0f, kSlotWidth - 4.0f, juce::jmax(0.0f, h - 4.0f));
    g.setColour(palette::bezel);
    g.fillRoundedRectangle(slot, 5.0f);
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(slot, 5.0f, 1.0f);

    const auto f = theme::font(11.0f);
    for (int i = 0; i < names.size() && i < static_cast<int>(labels.size()); ++i)
    {
        const auto& r = labels[static_cast<size_t>(i)];
        g.setColour(i == index ? palette::orange : i == hoveredLabel ? palette::tx : palette::txDim);
        theme::drawTracked(g, names[i], r, f, 0.08f, juce::Justification::centredLeft);
        g.setColour(palette::hair2);
        g.fillRect(slot.getRight() + 1.0f, r.getCentreY() - 0.5f, 4.0f, 1.0f);
    }

    const float y = detentToPosition(position);
    const juce::Rectangle<float> handle(0.0f, y - kHandleHeight / 2.0f, kSlotWidth, kHandleHeight);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a3644), 0.0f, handle.getY(), juce::Colour(0xff15141c),
                                           0.0f, handle.getBottom(), false));
    g.fillRoundedRectangle(handle, 3.0f);
    g.setColour(dragging ? palette::orange.brighter(0.25f) : palette::orange);
    g.drawRoundedRectangle(handle.reduced(0.5f), 3.0f, 1.2f);
    g.fillRect(handle.getX() + 3.0f, y - 0.75f, kSlotWidth - 6.0f, 1.5f);
}
} // namespace selvaneamp
