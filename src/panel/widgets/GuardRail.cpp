/*
 * Turns mouse input on a vertical strip into changes of one parameter and an optional on/off
 * parameter, and paints the strip from their current values. trackTop, trackBottom, yOfValue and
 * valueAtY define the link between pixels and values that painting, hit testing and dragging
 * share. A press arms the rail, movement past a threshold opens one gesture that mouseUp or the
 * destructor closes, and a plain click is scheduled so that a double click can still cancel it.
 * The lamp below polls its sources from a timer and repaints only when something it shows has
 * changed.
 */
#include "panel/widgets/GuardRail.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
// Half of kHandleHeight, so insetting the track by this much plus 2 keeps the whole handle inside
// the well at both ends.
constexpr float kHandleHitRadius = 11.0f;
constexpr float kValueStripHeight = 16.0f;
constexpr float kLabelStripHeight = 16.0f;
} // namespace

// offAtBottom survives only together with a power parameter. mouseDrag relies on this when it uses
// powerAttachment without a null check in its off branch.
GuardRail::GuardRail(juce::RangedAudioParameter& valueParameter, juce::RangedAudioParameter* powerParameter,
                     float minimumValue, float maximumValue, bool switchesOffAtBottom)
    : value(valueParameter), power(powerParameter), minimum(minimumValue), maximum(maximumValue),
      offAtBottom(switchesOffAtBottom && powerParameter != nullptr),
      valueAttachment(valueParameter, [this](float) { repaint(); })
{
    if (power != nullptr)
        powerAttachment = std::make_unique<FrameAttachment>(*power, [this](float) { repaint(); });
}

GuardRail::GuardRail(juce::RangedAudioParameter& valueParameter, float minimumValue, float maximumValue)
    : GuardRail(valueParameter, nullptr, minimumValue, maximumValue, false)
{
}

GuardRail::~GuardRail()
{
    // A click still waiting must not run on a rail that is going away. A drag cut short is then
    // closed like a normal release, so a listener that got onGesture(true) also gets its
    // onGesture(false).
    deferredClick.cancel();
    if (drag.isOpen())
    {
        drag.end();
        if (onGesture)
            onGesture(false);
    }
}

void GuardRail::setReadout(bool shouldRead)
{
    readout = shouldRead;
    repaint();
}

// The y of the highest value. A handle rail gives 13; a readout gives 10 without a label, or 26
// with one in a component at least 16 high, which leaves room for the slot that paint starts 6
// above the track.
float GuardRail::trackTop() const
{
    if (! readout)
        return 2.0f + kHandleHitRadius;
    const float labelHeight =
        label.isNotEmpty() ? juce::jmin(static_cast<float>(getHeight()), kLabelStripHeight) : 0.0f;
    return labelHeight + 4.0f + 6.0f;
}

// The y of the lowest value; a readout 120 high gives 120 - 16 - 8 - 12 = 84. In a component too
// short for a track it falls back to trackTop, so the length becomes zero and never negative.
float GuardRail::trackBottom() const
{
    const float h = static_cast<float>(getHeight());
    if (! readout)
        return juce::jmax(trackTop(), h - 2.0f - kHandleHitRadius);
    return juce::jmax(trackTop(), h - kValueStripHeight - 8.0f - 12.0f);
}

float GuardRail::yOfValue(float v) const
{
    // A value that is no number would place the handle nowhere: it sits at the bottom.
    const float c = std::isnan(v) ? minimum : juce::jlimit(minimum, maximum, v);
    // The fraction stays 0, the bottom of the track, when maximum does not exceed minimum on the
    // linear path, which also avoids dividing by zero.
    float p = 0.0f;
    // The logarithm needs a positive minimum, so logScale is ignored without one, here and in
    // valueAtY alike. From 100 to 10000, a value of 1000 gives log 10 / log 100 = 0.5, the middle
    // of the track.
    if (logScale && minimum > 0.0f)
        p = std::log(c / minimum) / std::log(maximum / minimum);
    else if (maximum > minimum)
        p = (c - minimum) / (maximum - minimum);
    return trackBottom() - p * (trackBottom() - trackTop());
}

float GuardRail::valueAtY(float y) const
{
    // Inverse of yOfValue: with the track from 13 to 87, y = 50 gives 0.5, which is -30 on a
    // linear rail from -60 to 0. The divisor is at least 1 so a collapsed track cannot divide by
    // zero, and a y beyond either end gives that end's value.
    const float p = juce::jlimit(0.0f, 1.0f, (trackBottom() - y) / juce::jmax(trackBottom() - trackTop(), 1.0f));
    const float v =
        logScale && minimum > 0.0f ? minimum * std::pow(maximum / minimum, p) : minimum + (maximum - minimum) * p;
    return value.getNormalisableRange().snapToLegalValue(v);
}

float GuardRail::shownValue() const
{
    return value.convertFrom0to1(value.getValue());
}

// A power value of exactly 0.5 counts as off. A rail without a power parameter is never off.
bool GuardRail::isOff() const
{
    return power != nullptr && power->getValue() <= 0.5f;
}

// "OFF" replaces the number only where the bottom of the rail is the switch; a rail that merely
// has a power parameter keeps showing its value while off. The formatter receives the plain
// parameter value, without displayScale.
juce::String GuardRail::valueText() const
{
    if (offAtBottom && isOff())
        return "OFF";
    if (formatter)
        return formatter(shownValue());
    return meterrail::formatDb(shownValue());
}

juce::Rectangle<float> GuardRail::valueStrip() const
{
    return {0.0f, static_cast<float>(getHeight()) - kValueStripHeight, static_cast<float>(getWidth()),
            kValueStripHeight};
}

// Limits to the rail's own range first and the parameter's second, because the two may differ. On
// a rail from 0 to 30 over a parameter from 0 to 20, 25 passes the first limit and becomes 20 at
// the second.
float GuardRail::clampToRanges(float v) const
{
    const auto range = value.getNormalisableRange();
    return range.snapToLegalValue(juce::jlimit(range.start, range.end, juce::jlimit(minimum, maximum, v)));
}

// Used for changes that are finished at once, typed values and the double-click reset. gesture
// stays in scope until after both writes, so value and power belong to the same step, and writing
// 1 to power means that setting a value also switches the rail on.
void GuardRail::setWholeGesture(float v)
{
    OpenGesture gesture;
    gesture.begin(findWorkspaceGestures(this), {});
    if (onGesture)
        onGesture(true);
    valueAttachment.setValueAsCompleteGesture(v);
    if (powerAttachment != nullptr)
        powerAttachment->setValueAsCompleteGesture(1.0f);
    if (onGesture)
        onGesture(false);
}

void GuardRail::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const bool off = isOff();
    // An off rail parks its handle at the bottom although the value parameter still holds its last
    // value, so the two positions can differ.
    const float vy = offAtBottom && off ? trackBottom() : yOfValue(shownValue());
    if (! readout)
    {
        g.setColour(palette::bezel);
        g.fillRoundedRectangle(getLocalBounds().toFloat().reduced(2.0f), 5.0f);
        g.setColour(palette::lilac.withAlpha(0.18f));
        g.fillRect(w / 2.0f - 1.0f, trackTop(), 2.0f, trackBottom() - trackTop());

        auto colour = railColour.withMultipliedAlpha(off ? palette::offAlpha : 1.0f);
        if (! isMouseOver(true) && ! dragging)
            colour = colour.withMultipliedAlpha(0.55f);
        if (dragging)
            colour = colour.brighter(0.25f);
        const juce::Rectangle<float> handle(0.75f, vy - kHandleHeight / 2.0f, juce::jmax(0.0f, w - 1.5f),
                                            kHandleHeight);
        theme::drawGripOutline(g, handle, colour);
        // The typing field opens over the handle, so the text is left out while it is visible. The
        // readout below does the same for its value strip.
        if (! gripEditor.isVisible())
            theme::drawTracked(g, valueText(), handle, theme::font(fontHeight), 0.02f, juce::Justification::centred);
        return;
    }

    if (label.isNotEmpty())
    {
        g.setColour(palette::txDim);
        theme::spreadText(g, label, {0.0f, 0.0f, w, juce::jmin(static_cast<float>(getHeight()), kLabelStripHeight)},
                          0.06f);
    }
    const float top = trackTop(), bottom = trackBottom();
    const float cx = w / 2.0f;
    // The slot reaches 6 past each end of the track, half the height of the 12 high cap, so the
    // cap stays within the slot's ends at both extremes.
    const juce::Rectangle<float> slot(cx - 5.0f, top - 6.0f, 10.0f, bottom - top + 12.0f);
    g.setColour(palette::bezel);
    g.fillRoundedRectangle(slot, 5.0f);
    g.setColour(readoutColour.withAlpha(0.55f));
    g.fillRoundedRectangle(juce::Rectangle<float>(cx - 3.0f, vy, 6.0f, juce::jmax(0.0f, slot.getBottom() - vy)), 3.0f);
    g.setColour(palette::violet.withAlpha(0.45f));
    g.drawRoundedRectangle(slot, 5.0f, 1.2f);
    g.setColour(palette::hair2);
    // Five ticks at equal distances along the track, not at equal value steps: on a log rail from
    // 100 to 10000 the middle tick stands for 1000.
    for (int i = 0; i <= 4; ++i)
        g.fillRect(cx - 9.0f, bottom - (bottom - top) * static_cast<float>(i) / 4.0f - 0.5f, 18.0f, 1.0f);

    const bool highlighted = dragging || hoverValue;
    const float capWidth = juce::jmin(w - 4.0f, 30.0f);
    const juce::Rectangle<float> cap(cx - capWidth / 2.0f, vy - 6.0f, capWidth, 12.0f);
    g.setColour(juce::Colours::black.withAlpha(0.45f));
    g.fillRoundedRectangle(cap.withSizeKeepingCentre(capWidth, 14.0f).translated(0.0f, 1.0f), 7.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff2c2a38), 0.0f, cap.getY(), juce::Colour(0xff111018), 0.0f,
                                           cap.getBottom(), false));
    g.fillRoundedRectangle(cap, 6.0f);
    g.setColour(highlighted ? readoutColour.withAlpha(0.8f) : palette::hair2);
    g.drawRoundedRectangle(cap, 6.0f, 1.0f);
    g.fillRect(cap.getX() + 5.0f, vy - 0.75f, capWidth - 10.0f, 1.5f);

    if (! gripEditor.isVisible())
    {
        g.setColour(hoverValue ? palette::tx : palette::txDim);
        const auto strip = valueStrip();
        const auto f = theme::font(fontHeight);
        const float untracked = theme::trackedWidth(valueText(), f, 0.0f);
        // At least one gap is assumed, so that text of one character or none does not divide by
        // zero below.
        const float gaps = static_cast<float>(juce::jmax(valueText().length() - 1, 1));
        // Letter spacing takes up spare width, up to 0.04 of the font height. With a strip of 40,
        // text of 39, four gaps and a font height of 11 it is 1 / 44, about 0.023; text wider than
        // the strip gets none.
        const float tracking = juce::jlimit(0.0f, 0.04f, (strip.getWidth() - untracked) / (gaps * fontHeight));
        theme::drawTracked(g, valueText(), strip, f, tracking, juce::Justification::centred);
    }
}

void GuardRail::mouseDown(const juce::MouseEvent& e)
{
    // Each press starts from a clean state. A right press returns before arming, and the
    // rightButton flag makes the later drag and release calls return too.
    armed = false;
    dragging = false;
    rightButton = e.mods.isPopupMenu();
    if (rightButton)
    {
        if (onMenu)
            onMenu(e.getScreenPosition());
        return;
    }
    gripEditor.cancel();
    armed = true;
    // In handle mode the offset keeps the handle from jumping to the pointer: a press at 45 with
    // the handle at 50 stores 5, so dragging to 40 puts the handle at 45. A readout has no offset,
    // so its value follows the pointer directly.
    if (readout)
        grabOffset = 0.0f;
    else if (offAtBottom && isOff())
        grabOffset = trackBottom() - e.position.y;
    else
        grabOffset = yOfValue(shownValue()) - e.position.y;
}

void GuardRail::mouseDrag(const juce::MouseEvent& e)
{
    if (rightButton || ! armed)
        return;
    if (! dragging)
    {
        // Up to and including the threshold the press still counts as a click, and no gesture has
        // been opened.
        if (e.getDistanceFromDragStart() <= kDragThreshold)
            return;
        dragging = true;
        deferredClick.cancel();
        // Both attachments join the one gesture because either may be written while the pointer
        // moves; the second entry is null without a power parameter.
        drag.begin(findWorkspaceGestures(this), {&valueAttachment, powerAttachment.get()});
        if (onGesture)
            onGesture(true);
    }
    const float y = e.position.y + grabOffset;
    if (offAtBottom && y >= trackBottom())
    {
        // Only power is written at the bottom, so the value parameter keeps the last value set
        // above it. Moving back up in the same drag writes the value and switches power on again.
        powerAttachment->setValueAsPartOfGesture(0.0f);
    }
    else
    {
        valueAttachment.setValueAsPartOfGesture(clampToRanges(valueAtY(y)));
        if (powerAttachment != nullptr)
            powerAttachment->setValueAsPartOfGesture(1.0f);
    }
    repaint();
}

void GuardRail::mouseUp(const juce::MouseEvent& e)
{
    if (rightButton)
        return;
    if (dragging)
    {
        dragging = false;
        drag.end();
        if (onGesture)
            onGesture(false);
        repaint();
        return;
    }
    // The second release of a double click arrives with a click count of 2 and also cancels what
    // the first release scheduled.
    if (! armed || e.getNumberOfClicks() != 1)
    {
        deferredClick.cancel();
        return;
    }
    // What was hit is decided now and captured, so a value change during the delay cannot turn a
    // click for typing into one for the menu. In readout mode typing also requires decimals of
    // zero or more.
    bool hit;
    if (readout)
        hit = decimals >= 0 && valueStrip().contains(e.position);
    else
        hit = std::abs(e.position.y - yOfValue(shownValue())) <= kHandleHitRadius;
    const auto screen = e.getScreenPosition();
    juce::Component::SafePointer<GuardRail> safe(this);
    deferredClick.schedule(
        [safe, hit, screen]
        {
            auto* rail = safe.getComponent();
            if (rail == nullptr)
                return;
            if (hit)
                rail->openTyping();
            else if (rail->onMenu)
                rail->onMenu(screen);
        });
}

void GuardRail::mouseDoubleClick(const juce::MouseEvent& e)
{
    deferredClick.cancel();
    if (! e.mods.isLeftButtonDown() && e.mods.isPopupMenu())
        return;
    // getDefaultValue is normalised, so it is converted to the parameter's own units before it is
    // written.
    setWholeGesture(value.convertFrom0to1(value.getDefaultValue()));
}

void GuardRail::openTyping()
{
    juce::Component::SafePointer<GuardRail> safe(this);
    const auto bounds = readout ? valueStrip().toNearestInt()
                                : juce::Rectangle<int>(1, juce::roundToInt(yOfValue(shownValue()) - kHandleHitRadius),
                                                       getWidth() - 2, static_cast<int>(kHandleHeight));
    // The field is opened with the value times displayScale, which commitTyped divides out again.
    // With a scale of 100, 0.25 is shown as 25 and a typed 50 is stored as 0.5.
    gripEditor.open(
        *this, bounds, shownValue() * displayScale, readoutColour.withAlpha(0.35f),
        [safe](float typed)
        {
            if (auto* rail = safe.getComponent())
                rail->commitTyped(typed);
        },
        decimals, 13.0f);
    repaint();
}

void GuardRail::commitTyped(float typed)
{
    // A scale of zero is treated as 1 to keep the division defined.
    const float scale = displayScale != 0.0f ? displayScale : 1.0f;
    setWholeGesture(clampToRanges(typed / scale));
    repaint();
}

void GuardRail::mouseMove(const juce::MouseEvent& e)
{
    const bool over = readout && valueStrip().contains(e.position);
    setMouseCursor(over ? juce::MouseCursor::IBeamCursor : juce::MouseCursor::NormalCursor);
    if (over != hoverValue)
    {
        hoverValue = over;
        repaint();
    }
    else
    {
        // In handle mode hoverValue never changes, yet paint dims the handle by isMouseOver, so
        // this branch is what refreshes the hover look.
        repaint();
    }
}

void GuardRail::mouseExit(const juce::MouseEvent&)
{
    hoverValue = false;
    repaint();
}

GuardLamp::GuardLamp(juce::RangedAudioParameter* powerParameter, juce::String labelText)
    : power(powerParameter), label(std::move(labelText))
{
}

void GuardLamp::timerCallback()
{
    // A lamp without a power parameter counts as lit. An unlit lamp, or one without a level
    // source, aims for level 0.
    const bool isLit = power == nullptr || power->getValue() > 0.5f;
    const float newLevel = isLit && levelSource ? juce::jlimit(0.0f, 1.0f, levelSource()) : 0.0f;
    const bool newFlag = flagSource ? flagSource() : false;
    const auto newText = textSource ? textSource() : juce::String();
    const bool changed = std::abs(newLevel - level) > 0.02f || newFlag != flag || isLit != lit || newText != text;
    // The level is compared with the last one accepted, not the last one read, so slow drift still
    // adds up: from 0.50, a reading of 0.51 is ignored but 0.53 is taken.
    if (std::abs(newLevel - level) > 0.02f)
        level = newLevel;
    flag = newFlag;
    lit = isLit;
    text = newText;
    if (changed)
        repaint();
}

// The text width plus 10, at most 18 high, starting at the vertical centre of the lamp. Painting,
// the cursor and clicks share this box, so the clickable area follows the text.
juce::Rectangle<float> GuardLamp::textBox() const
{
    const float width = theme::trackedWidth(text, theme::font(13.0f), 0.02f) + 10.0f;
    const auto b = getLocalBounds().toFloat();
    return b.withSizeKeepingCentre(juce::jmin(width, b.getWidth()), juce::jmin(18.0f, b.getHeight()))
        .withY(b.getCentreY());
}

void GuardLamp::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced(0.75f);
    g.setColour(juce::Colour(0xff1b1b22).interpolatedWith(palette::violet, level));
    g.fillRoundedRectangle(b, 3.0f);
    g.setColour(palette::violet.withAlpha((lit ? 1.0f : palette::offAlpha) * 0.8f));
    g.drawRoundedRectangle(b, 3.0f, 1.5f);

    const auto top = b.withHeight(b.getHeight() / 2.0f);
    g.setColour(lit ? palette::tx : palette::txDim.interpolatedWith(juce::Colours::white, level));
    theme::drawTracked(g, label, top, theme::font(10.0f), 0.12f, juce::Justification::centred);
    g.setColour(lit ? palette::tx : palette::txDim);
    theme::drawTracked(g, text, textBox(), theme::font(13.0f), 0.02f, juce::Justification::centred);
    if (flag)
    {
        g.setColour(palette::orange);
        g.fillEllipse(b.getRight() - 8.0f, b.getY() + 4.0f, 4.0f, 4.0f);
    }
}

void GuardLamp::mouseDown(const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu() && textBox().contains(e.position) && onValueClick)
        onValueClick();
}

void GuardLamp::mouseMove(const juce::MouseEvent& e)
{
    setMouseCursor(textBox().contains(e.position) ? juce::MouseCursor::IBeamCursor
                                                  : juce::MouseCursor::PointingHandCursor);
}
} // namespace selvaneamp
