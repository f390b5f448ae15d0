/*
 * Draws a titled plate whose top border runs through the middle of the header, and keeps its
 * on/off state. An attached parameter or setPower feeds applyPowerValue, which stores the state,
 * fades the children, calls powerChanged and may show the shield, a component held in front that
 * takes the mouse while the frame is off. The shield hands clicks back to the frame's own
 * mouseDown, so the power switch still works. When children come or go, childrenChanged applies
 * the fading and the stacking order again.
 */
#include "panel/shell/BlockFrame.h"

#include "panel/shell/Theme.h"
#include "panel/shell/WorkspaceGestures.h"

namespace selvaneamp
{
namespace
{
constexpr float kPlateRadius = 9.0f;
constexpr float kBorderWidth = 1.5f;
constexpr float kTitleTracking = 0.15f;
constexpr int kTitleLeft = 18;
constexpr int kSwitchRight = 60;
constexpr float kKnobDiameter = 17.0f;
constexpr int kPowerItem = 1;
} // namespace

BlockFrame::BlockFrame(juce::String titleText, int frameStyle) : title(std::move(titleText)), style(frameStyle)
{
    addChildComponent(shield);
}

BlockFrame::~BlockFrame()
{
    // The listener and the attachments, whose callbacks capture this frame, are detached while the
    // members they use still exist.
    if (rightClicksRegistered)
        removeMouseListener(&rightClicks);
    dimTarget = nullptr;
    dimAttachment.reset();
    powerAttachment.reset();
}

juce::Colour BlockFrame::accent() const
{
    if (hasCustomAccent)
        return customAccent;
    return style == 0 ? palette::orange : palette::violet;
}

juce::Colour BlockFrame::titleColour() const
{
    if (hasCustomAccent)
        return customAccent;
    return style == 0 ? palette::orange : palette::lilac;
}

void BlockFrame::setAccent(juce::Colour c)
{
    customAccent = c;
    hasCustomAccent = true;
    repaint();
}

void BlockFrame::setShowPowerSwitch(bool show)
{
    // The switch narrows headerSlot(), so the layout hooks have to run again as well as the
    // painting.
    showPowerSwitch = show;
    resized();
    repaint();
}

void BlockFrame::setShowTitle(bool show)
{
    showTitle = show;
    resized();
    repaint();
}

float BlockFrame::trackedTitleWidth() const
{
    return theme::trackedWidth(title, theme::font(titleFontHeight), kTitleTracking);
}

juce::Rectangle<int> BlockFrame::titleBounds() const
{
    if (! showTitle)
        return {};
    // The box is at least 6 px taller than the font and is centred on the border line, even if the
    // header is shallower than the text.
    const int m = static_cast<int>(juce::jmax(static_cast<float>(headerHeight), titleFontHeight + 6.0f));
    const int borderY = headerHeight / 2 + 1;
    return {kTitleLeft, borderY - m / 2, juce::roundToInt(trackedTitleWidth()) + 1, m};
}

juce::Rectangle<int> BlockFrame::powerSwitchBounds() const
{
    // Both paint() and the click test in mouseDown() use this rectangle, so the drawn switch and
    // its active area stay the same.
    return {getWidth() - kSwitchRight, 1, powerSwitchWidth, headerHeight};
}

juce::Rectangle<int> BlockFrame::headerSlot() const
{
    const int left = showTitle ? juce::roundToInt(trackedTitleWidth()) + kTitleLeft + 1 : kTitleLeft;
    const int right = showPowerSwitch ? getWidth() - kSwitchRight : getWidth() - kTitleLeft;
    // Leaves 9 px free on either side. In a frame 400 wide with a 100 px title and a switch, left
    // is 119, right is 340, the width is 203 and the slot starts at 128.
    const int width = juce::jmax(0, right - left - kTitleLeft);
    if (width < 1)
        return {};
    return {left + (right - left - width) / 2, 1, width, headerHeight};
}

void BlockFrame::resized()
{
    shield.setBounds(getLocalBounds());
    const int w = getWidth(), h = getHeight();
    const int half = headerHeight / 2;
    // A strip height below 1 means no strip, and the body then takes the whole area.
    const int t = topStripHeight(h - 12);
    if (t >= 1)
    {
        layoutTopStrip({12, half + 12, juce::jmax(0, w - 24), juce::jmin(juce::jmax(0, h - 12 - 22), t)});
        // The body ends at the same y with or without a strip. For h = 200 and t = 40 it starts at
        // half + 64 and is 114 high; without a strip it starts at half + 12 and is 166 high. Both
        // end at half + 178.
        const int bodyHeight = h - 12 - 22 < 1 ? 0 : juce::jmax(0, h - 12 - 10 - t - 24);
        layoutBody({12, half + t + 24, juce::jmax(0, w - 24), bodyHeight});
    }
    else
    {
        layoutBody({12, half + 12, juce::jmax(0, w - 24), juce::jmax(0, h - 12 - 22)});
    }
}

void BlockFrame::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const float half = static_cast<float>(headerHeight) / 2.0f;
    const float borderY = half + 1.0f;
    const auto plateTopColour = style == 0 ? palette::capTop : palette::plateTop;
    const auto plateBottomColour = style == 0 ? palette::capBottom : palette::plateBottom;
    const float borderFactor = style == 0 ? 0.85f : 0.8f;

    // While off, the plate, title and body are faded together as one layer. Children are not part
    // of it; applyDimming() sets their alpha.
    if (! on)
        g.beginTransparencyLayer(palette::offAlpha);

    const juce::Rectangle<float> plate(0.75f, borderY + 0.75f, juce::jmax(0.0f, w - 1.5f),
                                       juce::jmax(0.0f, juce::jmax(0.0f, h - half - 1.0f) - 1.5f));
    g.setGradientFill(
        juce::ColourGradient(plateTopColour, 0.0f, plate.getY(), plateBottomColour, 0.0f, plate.getBottom(), false));
    g.fillRoundedRectangle(plate, kPlateRadius);
    g.setColour(accent().withMultipliedAlpha(borderFactor * borderAlpha));
    g.drawRoundedRectangle(plate, kPlateRadius, kBorderWidth);

    if (showTitle)
    {
        const auto tb = titleBounds().toFloat();
        g.setColour(plateTopColour);
        // Paints over the border behind the title in the plate's top colour, 6 px beyond the text
        // on both sides. It must follow the border and precede the text.
        g.fillRect(tb.getX() - 6.0f, borderY - 1.75f, tb.getWidth() + 12.0f, 3.5f);
        g.setColour(titleColour());
        theme::drawTracked(g, title, tb, theme::font(titleFontHeight), kTitleTracking,
                           juce::Justification::centredLeft);
    }
    if (! headerGap.isEmpty())
    {
        g.setColour(plateTopColour);
        g.fillRect(static_cast<float>(headerGap.getX()) - 6.0f, borderY - 1.75f,
                   static_cast<float>(headerGap.getWidth()) + 12.0f, 3.5f);
    }

    paintBody(g);

    if (! on)
        g.endTransparencyLayer();

    // Drawn after the layer has ended, so the switch keeps its full strength while the frame is
    // off.
    if (showPowerSwitch)
    {
        const auto sw = powerSwitchBounds().toFloat();
        const float radius = static_cast<float>(headerHeight) / 2.0f;
        g.setColour(juce::Colour(0xff26262f));
        g.fillRoundedRectangle(sw, radius);
        g.setColour(accent().withMultipliedAlpha(borderAlpha));
        g.drawRoundedRectangle(sw.reduced(0.5f), radius, kBorderWidth);
        const float cy = 1.0f + radius;
        const float cx = on ? sw.getRight() - 2.0f - kKnobDiameter / 2.0f : sw.getX() + 2.0f + kKnobDiameter / 2.0f;
        g.setColour(on ? juce::Colours::white : juce::Colour(0xff8a8a96));
        g.fillEllipse(cx - kKnobDiameter / 2.0f, cy - kKnobDiameter / 2.0f, kKnobDiameter, kKnobDiameter);
    }
}

void BlockFrame::attachPower(juce::RangedAudioParameter& parameter)
{
    power = &parameter;
    powerAttachment = std::make_unique<FrameAttachment>(parameter, [this](float value) { applyPowerValue(value); });
    // Brings the frame to the parameter's current value; if that matches the present state,
    // applyPowerValue() returns early and powerChanged() is not called.
    powerAttachment->sendInitialUpdate();
}

void BlockFrame::applyPowerValue(float value)
{
    // Exactly 0.5 counts as off, as it does in togglePower().
    const bool newOn = value > 0.5f;
    if (newOn == on)
        return;
    // Stored first, because applyDimming() and the shield's visibility below read it.
    on = newOn;
    applyDimming();
    powerChanged(on);
    shield.setVisible(! on && shieldEnabled);
    raiseShield();
    repaint();
}

void BlockFrame::setPower(bool newOn, bool notify)
{
    if (newOn == on)
        return;
    // The frame changes before the parameter is written, so an update that reports the same state
    // back ends at the early return in applyPowerValue(). Without notify, neither the parameter
    // nor onPowerToggle is touched.
    applyPowerValue(newOn ? 1.0f : 0.0f);
    if (! notify)
        return;
    if (powerAttachment != nullptr)
        powerAttachment->setValueAsCompleteGesture(newOn ? 1.0f : 0.0f);
    if (onPowerToggle)
        onPowerToggle(newOn);
}

void BlockFrame::dimWhenIdle(juce::Component& child, juce::RangedAudioParameter& parameter)
{
    dimTarget = &child;
    dimAttachment = std::make_unique<FrameAttachment>(parameter,
                                                      [this](float value)
                                                      {
                                                          idle = value <= 0.0f;
                                                          applyDimming();
                                                      });
    dimAttachment->sendInitialUpdate();
}

void BlockFrame::keepLitWhenOff(juce::Component& child)
{
    keepLit.addIfNotAlreadyThere(&child);
    // applyDimming() skips this child from now on, so a fade it already has must be undone here.
    child.setAlpha(1.0f);
    applyDimming();
}

void BlockFrame::applyDimming()
{
    for (auto* child : getChildren())
        if (child != &shield && ! keepLit.contains(child))
            child->setAlpha(on ? 1.0f : palette::offAlpha);
    if (auto* target = dimTarget.getComponent())
    {
        // A direct child takes the fade for both reasons, off or idle. A deeper target already
        // sits inside a faded child while the frame is off, so it gets its own fade only when on
        // and idle; otherwise the two alphas would multiply.
        if (target->getParentComponent() == this)
            target->setAlpha(on && ! idle ? 1.0f : palette::offAlpha);
        else
            target->setAlpha(on && idle ? palette::offAlpha : 1.0f);
    }
    raiseShield();
}

void BlockFrame::raiseShield()
{
    // Moving the shield triggers childrenChanged(), which leads back here through applyDimming();
    // the guard stops that recursion.
    if (raisingShield || getChildren().getLast() == &shield)
        return;
    const juce::ScopedValueSetter<bool> guard(raisingShield, true);
    shield.toFront(false);
}

void BlockFrame::childrenChanged()
{
    applyDimming();
}

void BlockFrame::togglePower()
{
    // With a parameter attached, the new value is derived from the parameter, not from the frame's
    // own flag, and the frame follows through the attachment. This path does not call
    // onPowerToggle.
    if (powerAttachment != nullptr && power != nullptr)
    {
        OpenGesture gesture;
        gesture.begin(findWorkspaceGestures(this), {});
        powerAttachment->setValueAsCompleteGesture(power->getValue() > 0.5f ? 0.0f : 1.0f);
        return;
    }
    setPower(! on, true);
}

juce::PopupMenu BlockFrame::buildPowerMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader(title);
    // With a parameter attached the menu holds just the title here, and mouseDown() passes it to
    // onfirst::show instead of handling a result itself.
    if (power == nullptr)
        menu.addItem(kPowerItem, "ON", true, on);
    return menu;
}

void BlockFrame::handlePowerMenuResult(int id)
{
    // A menu dismissed without a choice returns 0 and changes nothing.
    if (id == kPowerItem)
        togglePower();
}

void BlockFrame::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        // A custom handler takes precedence over the power menu and works even when the switch is
        // hidden.
        if (rightClickHandler)
        {
            rightClickHandler(e);
            return;
        }
        if (! showPowerSwitch)
            return;
        const auto options =
            juce::PopupMenu::Options().withTargetScreenArea(juce::Rectangle<int>(e.getScreenX(), e.getScreenY(), 1, 1));
        if (power != nullptr)
        {
            onfirst::show(buildPowerMenu(), this, options, nullptr);
            return;
        }
        // The menu returns at once and the frame may be deleted while it is open, so the callback
        // holds a weak reference.
        juce::WeakReference<BlockFrame> weak(this);
        showMenuAsync(buildPowerMenu(), options,
                      [weak](int id)
                      {
                          if (auto* frame = weak.get())
                              frame->handlePowerMenuResult(id);
                      });
        return;
    }
    if (showPowerSwitch && e.mods.isLeftButtonDown() && powerSwitchBounds().contains(e.getPosition()))
        togglePower();
}

void BlockFrame::setRightClickHandler(std::function<void(const juce::MouseEvent&)> handler)
{
    rightClickHandler = std::move(handler);
}

void BlockFrame::listenToNestedRightClicks()
{
    if (rightClicksRegistered)
        return;
    // The true flag also delivers events from nested children, which would not otherwise reach the
    // frame's mouseDown().
    addMouseListener(&rightClicks, true);
    rightClicksRegistered = true;
}

void BlockFrame::RightClicks::mouseDown(const juce::MouseEvent& e)
{
    // Clicks on the frame and its shield already arrive through BlockFrame::mouseDown(), so
    // letting them through here would run the handler twice. The event passed on keeps the nested
    // component's coordinates.
    if (e.mods.isPopupMenu() && e.eventComponent != &frame && e.eventComponent != &frame.shield &&
        frame.rightClickHandler)
        frame.rightClickHandler(e);
}

bool BlockFrame::OffShield::hitTest(int x, int y)
{
    // Visible children that stay lit are left out of the shield's area, so they still receive the
    // mouse while the frame is off. The shield covers the frame from its origin, so their bounds
    // need no conversion.
    for (auto* lit : frame.keepLit)
        if (lit != nullptr && lit->isVisible() && lit->getBounds().contains(x, y))
            return false;
    return true;
}

void BlockFrame::OffShield::mouseDown(const juce::MouseEvent& e)
{
    frame.mouseDown(e.getEventRelativeTo(&frame));
}
} // namespace selvaneamp
