/*
 * Draws and handles three small panel controls: a lever with any number of positions, a two-halved
 * slot and a latching key. In each, the setters change the state and repaint without a callback,
 * while a mouse action also calls onChange, so a host can push a value in without hearing it back.
 * Geometry comes from shared helpers where both painting and hit testing need it, which keeps
 * clicks in line with what is drawn.
 */
#include "panel/amp/ToggleSwitch.h"

namespace selvaneamp
{
namespace
{
constexpr float kNameHeight = 12.0f;
constexpr float kLeverWidth = 12.0f;
constexpr float kNameFontHeight = 10.0f;
constexpr float kNameTracking = 0.08f;
constexpr float kPositionHeight = 9.0f;
constexpr float kPositionTracking = 0.04f;
} // namespace

ToggleSwitch::ToggleSwitch()
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void ToggleSwitch::setPositions(const juce::String& switchName, const juce::StringArray& positionNames, int newPosition)
{
    name = switchName;
    names = positionNames;
    count = names.size();
    // With no names the upper bound becomes 0 instead of -1, so position stays 0; markerY and
    // paint handle the empty count themselves.
    position = juce::jlimit(0, juce::jmax(0, count - 1), newPosition);
    repaint();
}

juce::String ToggleSwitch::displayName() const
{
    if (compact)
    {
        // Only a two-word name with at least six letters in total is shortened: "Low Cut" becomes
        // "L-Cut", while "Hi Cut" stays whole.
        const auto words = juce::StringArray::fromTokens(name, " ", "");
        if (words.size() == 2 && words[0].length() + words[1].length() >= 6)
            return words[0].substring(0, 1) + "-" + words[1];
    }
    return name;
}

int ToggleSwitch::preferredWidth() const
{
    const auto positionFont = theme::font(kPositionHeight);
    // The fixed 40 px covers the lever and the gaps around the texts. With a single position its
    // name is counted on both sides.
    float w = theme::trackedWidth(displayName(), theme::font(kNameFontHeight), kNameTracking) + 40.0f;
    if (! names.isEmpty())
        w += theme::trackedWidth(names[0], positionFont, kPositionTracking) +
             theme::trackedWidth(names[names.size() - 1], positionFont, kPositionTracking);
    return static_cast<int>(std::ceil(w)) + 2;
}

float ToggleSwitch::shownLabelWidth() const
{
    // A negative labelWidth means measure the name; zero or more is taken as given, so a host can
    // align the levers of several switches.
    if (labelWidth >= 0.0f)
        return labelWidth;
    return theme::trackedWidth(displayName(), theme::font(kNameFontHeight), kNameTracking) + 6.0f;
}

// Shared by paint and markerY. At 44 px high with the name on top, the lever starts at y 13 and is
// 30 px high.
juce::Rectangle<float> ToggleSwitch::leverArea() const
{
    auto b = getLocalBounds().toFloat();
    if (labelBeside)
        b.removeFromLeft(shownLabelWidth());
    else
        b.removeFromTop(kNameHeight);
    return b.withWidth(kLeverWidth).reduced(0.0f, 1.0f);
}

float ToggleSwitch::markerY() const
{
    const auto lever = leverArea();
    if (count < 1)
        return lever.getCentreY();
    // The half step aims at the middle of the position's band: y 13, height 30 and three positions
    // put position 1 at 13 + 30 x 1.5 / 3 = 28.
    return lever.getY() + lever.getHeight() * (static_cast<float>(position) + 0.5f) / static_cast<float>(count);
}

void ToggleSwitch::moveTo(int newPosition)
{
    const int clamped = juce::jlimit(0, juce::jmax(0, count - 1), newPosition);
    // A step past either end clamps back to the current position, so it neither repaints nor
    // notifies.
    if (clamped == position)
        return;
    // Stored before the callback, so getPosition already returns the new value inside onChange.
    position = clamped;
    repaint();
    if (onChange)
        onChange(position);
}

void ToggleSwitch::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto nameArea = labelBeside ? b.withWidth(shownLabelWidth()) : b.withHeight(kNameHeight);
    g.setColour(palette::txDim);
    theme::drawTracked(g, displayName(), nameArea, theme::font(kNameFontHeight), kNameTracking,
                       labelBeside ? juce::Justification::centredLeft : juce::Justification::centred);

    const auto lever = leverArea();
    g.setColour(palette::bezel);
    g.fillRoundedRectangle(lever, 4.0f);
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(lever, 4.0f, 1.0f);
    if (count > 0)
    {
        const float y = markerY();
        const float step = lever.getHeight() / static_cast<float>(count);
        g.setColour(accent);
        // The marker is at most 8 px high and shrinks with the step, so it stays within its own
        // band when positions are crowded.
        g.fillRoundedRectangle(lever.getX() + 2.0f, y - juce::jmin(step, 10.0f) / 2.0f + 1.0f, lever.getWidth() - 4.0f,
                               juce::jmin(step, 10.0f) - 2.0f, 2.5f);
        const auto f = theme::font(kPositionHeight);
        for (int i = 0; i < count; ++i)
        {
            const float cy = lever.getY() + step * (static_cast<float>(i) + 0.5f);
            g.setColour(i == position ? palette::tx : palette::txFaint);
            theme::drawTracked(g, names[i],
                               {lever.getRight() + 4.0f, cy - 6.0f, b.getRight() - lever.getRight() - 4.0f, 12.0f}, f,
                               kPositionTracking, juce::Justification::centredLeft);
        }
    }
}

void ToggleSwitch::mouseDown(const juce::MouseEvent& e)
{
    // Both flags last for the whole press: mouseDrag and mouseUp read them to decide whether the
    // gesture has already been used.
    dragged = false;
    rightClicked = e.mods.isPopupMenu();
    if (rightClicked && onRightClick)
        onRightClick(e);
}

void ToggleSwitch::mouseDrag(const juce::MouseEvent& e)
{
    if (rightClicked || dragged)
        return;
    const int dy = e.getDistanceFromDragStartY();
    if (std::abs(dy) < kDragStep)
        return;
    // Set before the move so that further dragging, and the release, add no second step. Dragging
    // down raises the position because 0 is at the top.
    dragged = true;
    moveTo(position + (dy > 0 ? 1 : -1));
}

void ToggleSwitch::mouseUp(const juce::MouseEvent& e)
{
    if (rightClicked || dragged || count < 2)
        return;
    // The click is compared with the marker, not the lever's middle, so with three positions at
    // position 2 a click anywhere above the marker goes to 1.
    moveTo(position + (e.position.y < markerY() ? -1 : 1));
}

VSwitch::VSwitch()
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void VSwitch::setPositions(const juce::String& switchName, const juce::StringArray& positionNames, int newPosition)
{
    name = switchName;
    names = positionNames;
    position = juce::jlimit(0, juce::jmax(0, names.size() - 1), newPosition);
    repaint();
}

void VSwitch::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour(palette::txDim);
    theme::drawTracked(g, name, b.withHeight(kNameHeight), theme::font(10.0f), 0.08f, juce::Justification::centred);
    const auto slot =
        b.withTrimmedTop(kNameHeight).withSizeKeepingCentre(kLeverWidth, b.getHeight() - kNameHeight - 2.0f);
    g.setColour(palette::bezel);
    g.fillRoundedRectangle(slot, 4.0f);
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(slot, 4.0f, 1.0f);
    // Each half keeps a 2 px margin: a 30 px slot gives a 13 px block, starting 2 px below the top
    // or exactly at the centre.
    const auto half = slot.reduced(2.0f).withHeight(slot.getHeight() / 2.0f - 2.0f);
    g.setColour(accent);
    g.fillRoundedRectangle(position == 0 ? half : half.withY(slot.getCentreY()), 3.0f);
}

void VSwitch::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || names.size() < 2)
        return;
    // The remainder wraps the last position back to 0. The size check above also keeps the divisor
    // from being zero.
    position = (position + 1) % names.size();
    repaint();
    if (onChange)
        onChange(position);
}

LatchKey::LatchKey(juce::String text) : label(std::move(text))
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void LatchKey::setLatched(bool shouldLatch)
{
    latched = shouldLatch;
    repaint();
}

void LatchKey::setSubLabel(const juce::String& text, int textWidth)
{
    // Repeated calls with the same text and width cost no repaint.
    if (text == subLabel && textWidth == subLabelWidth)
        return;
    subLabel = text;
    subLabelWidth = textWidth;
    repaint();
}

int LatchKey::subLabelPart() const
{
    // The minimum of 1 keeps the area from vanishing while a text is set. A width of 40 gives 10 +
    // 4 + 40 + 8 + 7 = 69.
    return subLabel.isNotEmpty() ? 10 + 4 + juce::jmax(1, subLabelWidth) + 8 + 7 : 0;
}

// Leaves out the 10 px gap, so a click there still toggles the key. Without a sub-label the area
// is empty, which paint tests for and which contains no click.
juce::Rectangle<float> LatchKey::subLabelArea() const
{
    const int part = juce::jmin(getWidth(), subLabelPart());
    return getLocalBounds()
        .toFloat()
        .removeFromRight(static_cast<float>(part))
        .withTrimmedLeft(part > 0 ? 10.0f : 0.0f);
}

void LatchKey::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced(0.5f);
    g.setColour(latched ? accent.withAlpha(0.25f) : palette::bezel);
    g.fillRoundedRectangle(b, 3.0f);
    g.setColour(latched ? accent : palette::hair2);
    g.drawRoundedRectangle(b, 3.0f, 1.0f);
    const auto sub = subLabelArea();
    g.setColour(latched ? palette::tx : palette::txDim);
    theme::drawTracked(g, label, sub.isEmpty() ? b : b.withRight(sub.getX() - 4.0f), theme::font(10.0f), 0.08f,
                       juce::Justification::centred);
    if (sub.isEmpty())
        return;
    // A hairline parts the key from its setting; a chevron says that the setting opens a menu.
    g.setColour(palette::hair2);
    g.fillRect(juce::Rectangle<float>(sub.getX(), b.getY() + 5.0f, 1.0f, juce::jmax(0.0f, b.getHeight() - 10.0f)));
    // These trims undo the padding in subLabelPart: of 69 px the area keeps 59, and 59 - 4 - 15
    // leaves the 40 asked for. The chevron sits in the 15 px on the right.
    const auto text = sub.withTrimmedLeft(4.0f).withTrimmedRight(15.0f);
    g.setColour(latched ? accent : palette::txDim);
    theme::drawTracked(g, subLabel, text, theme::font(13.0f), 0.06f, juce::Justification::centred);
    const float cx = text.getRight() + 4.0f, cy = b.getCentreY();
    juce::Path chevron;
    chevron.startNewSubPath(cx - 2.5f, cy - 1.5f);
    chevron.lineTo(cx, cy + 1.5f);
    chevron.lineTo(cx + 2.5f, cy - 1.5f);
    g.strokePath(chevron, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void LatchKey::mouseDown(const juce::MouseEvent& e)
{
    // Menu requests return before the toggle, even with no onMenu set, so opening the menu leaves
    // the latch as it was.
    if (e.mods.isPopupMenu() || subLabelArea().contains(e.position))
    {
        if (onMenu)
            onMenu();
        return;
    }
    setLatched(! latched);
    if (onChange)
        onChange(latched);
}
} // namespace selvaneamp
