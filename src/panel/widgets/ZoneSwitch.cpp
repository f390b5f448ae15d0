/*
 * Draws and runs a two-state switch that works alone or bound to a parameter. Unbound, a click
 * flips the state through setOn; bound, it sets the parameter and leaves setOn to the attachment's
 * callback. Either way onChange fires just when the state really changes.
 */
#include "panel/widgets/ZoneSwitch.h"

#include "panel/shell/Theme.h"
#include "panel/shell/WorkspaceGestures.h"

namespace selvaneamp
{
namespace
{
const juce::Colour kTrack{0xff26262f};
const juce::Colour kKnobOff{0xff8a8a96};
} // namespace

ZoneSwitch::ZoneSwitch() : colour(palette::orange)
{
    setInterceptsMouseClicks(true, false);
}

ZoneSwitch::~ZoneSwitch() = default;

void ZoneSwitch::setOn(bool state)
{
    if (state == on)
        return;
    // Stored before onChange runs, so a callback that calls setOn with the same state returns at
    // once.
    on = state;
    repaint();
    if (onChange)
        onChange(on);
}

void ZoneSwitch::attach(juce::RangedAudioParameter& p)
{
    parameter = &p;
    attachment = std::make_unique<FrameAttachment>(p, [this](float v) { setOn(v > 0.5f); });
    attachment->sendInitialUpdate();
}

void ZoneSwitch::toggle()
{
    // A click is one undo step, as a menu choice is.
    OpenGesture gesture;
    gesture.begin(findWorkspaceGestures(this), {});
    if (attachment != nullptr)
    {
        // Read from the parameter rather than from on, so the flip starts from its value even if
        // the drawn state differs.
        const bool current = parameter != nullptr ? parameter->getValue() > 0.5f : on;
        attachment->setValueAsCompleteGesture(current ? 0.0f : 1.0f);
        return;
    }
    setOn(! on);
}

void ZoneSwitch::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    toggle();
}

void ZoneSwitch::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const juce::Rectangle<float> pill(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f));
    const float corner = (h - 1.0f) / 2.0f;
    g.setColour(on ? kTrack.overlaidWith(colour.withAlpha(0.5f)) : kTrack);
    g.fillRoundedRectangle(pill, corner);
    g.setColour(colour.withAlpha(0.85f));
    g.drawRoundedRectangle(pill, corner, 1.2f);
    const float knob = (h - 1.0f) - 4.0f;
    // At 32 by 18 the knob is 13 wide and starts at 2.5 when off and 16.5 when on, which leaves 2
    // pixels to the pill's edge at either end.
    const float left = on ? 0.5f + (w - 1.0f) - knob - 2.0f : 2.5f;
    g.setColour(on ? juce::Colours::white : kKnobOff);
    g.fillEllipse(left, (h - knob) / 2.0f, knob, knob);
}
} // namespace selvaneamp
