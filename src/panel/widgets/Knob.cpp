/*
 * Draws a rotary slider with its own label, ring, pointer and value, and a pill that picks one
 * item from a popup menu. Dragging is left to the slider base class, whose start and stop
 * callbacks bracket it with a workspace gesture, while typed text goes from the value field to
 * applyTypedText, which opens its own gestures. The knob's paint derives ring, notches and pointer
 * from valueAngle, so they agree on one position. In the selector a menu choice reports through
 * onChange, whereas setIndex and setItems change the state silently.
 */
#include "panel/widgets/Knob.h"

#include "panel/shell/Theme.h"
#include "panel/widgets/GripEditor.h"
#include "panel/widgets/MenuHelpers.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
// Angles are in radians, clockwise from the top, as in the rotary parameters of the slider.
juce::Path arc(juce::Point<float> c, float r, float from, float to)
{
    juce::Path p;
    p.addCentredArc(c.x, c.y, r, r, 0.0f, from, to, true);
    return p;
}
} // namespace

Knob::Knob(juce::String label, juce::Colour accentColour, int stepCount)
    : juce::Slider(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox), labelText(std::move(label)),
      accent(accentColour), steps(stepCount)
{
    // The slider gets the same angles that paint uses, and true makes it stop at the ends instead
    // of wrapping round.
    setRotaryParameters(kStartAngle, kEndAngle, true);
    addAndMakeVisible(valueField);
}

Knob::~Knob()
{
    // The slider's attachment began the host gesture of a drag but does not end it when it goes.
    if (drag.isOpen() && parameter != nullptr)
        parameter->endChangeGesture();
    drag.end();
    // The attachment refers to this slider, so it goes here, before any member is destroyed.
    attachment.reset();
}

void Knob::attach(juce::RangedAudioParameter& p)
{
    // Kept beside the attachment because typing and the destructor send gesture calls to the
    // parameter directly.
    parameter = &p;
    attachment = std::make_unique<FrameSliderAttachment>(p, *this);
}

void Knob::startedDragging()
{
    // This opens just the workspace gesture; the host's gesture for a drag comes from the
    // attachment.
    drag.begin(findWorkspaceGestures(this), {});
}

void Knob::stoppedDragging()
{
    drag.end();
}

void Knob::setSteps(int count)
{
    if (count == steps)
        return;
    steps = count;
    repaint();
}

double Knob::snapValue(double attempted, DragMode)
{
    // Fewer than two steps leave no interval, and exactly one would divide by zero below.
    if (! snap || steps < 2)
        return attempted;
    const double lo = getMinimum(), hi = getMaximum();
    const double step = (hi - lo) / (steps - 1);
    // With a range from 0 to 10 and 5 steps the step is 2.5, so 6.0 becomes round(2.4) = 2 steps,
    // or 5.0. The limit catches rounding just past either end.
    return juce::jlimit(lo, hi, lo + std::round((attempted - lo) / step) * step);
}

double Knob::getValueFromText(const juce::String& text)
{
    // Dropping every other character lets text with a unit through: "4.5 dB" reads as 4.5.
    return text.retainCharacters("+-.0123456789").getDoubleValue();
}

juce::String Knob::getTextFromValue(double v)
{
    return juce::String(v, 1);
}

void Knob::applyTypedText(const juce::String& text)
{
    // Text without a digit would be read as 0 and make the knob jump, so it leaves the value
    // alone.
    if (! text.containsAnyOf("0123456789"))
        return;
    const double typed = getValueFromText(text);
    OpenGesture gesture;
    gesture.begin(findWorkspaceGestures(this), {});
    // Typing starts no slider drag, so the host gesture has to be opened and closed here.
    if (parameter != nullptr)
        parameter->beginChangeGesture();
    // The synchronous notification lets listeners run before endChangeGesture; an asynchronous one
    // would reach them after the gesture had closed.
    setValue(typed, juce::sendNotificationSync);
    if (parameter != nullptr)
        parameter->endChangeGesture();
}

// Goes through the slider's proportion rather than the raw value, so a skewed range is drawn where
// the slider itself would place it.
float Knob::valueAngle()
{
    const double proportion = valueToProportionOfLength(getValue());
    return kStartAngle + static_cast<float>(proportion) * (kEndAngle - kStartAngle);
}

void Knob::resized()
{
    juce::Slider::resized();
    // paint reserves space just for the label at the top, so this field lies over the lower edge
    // of the area in which the dial is centred.
    valueField.setBounds(0, getHeight() - kValueFieldHeight, getWidth(), kValueFieldHeight);
}

void Knob::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float areaHeight = juce::jmax(0.0f, static_cast<float>(getHeight() - kLabelStrip));
    // The side of the largest square that fits; ring, notches, body and pointer are sized as
    // shares of it and scale together.
    const float s = juce::jmin(w, areaHeight);
    const juce::Point<float> c(w / 2.0f, static_cast<float>(kLabelStrip) + areaHeight / 2.0f);

    g.setColour(palette::txDim);
    theme::drawTracked(g, labelText, {0.0f, 0.0f, w, static_cast<float>(kLabelStrip)}, theme::font(knobLook::labelPx),
                       knobLook::labelTracking, juce::Justification::centred);

    const float angle = valueAngle();
    const float trackRadius = knobLook::ring * s;
    if (steps > 1)
        for (int i = 0; i < steps; ++i)
        {
            // Notches include both ends: 5 steps put them at 0, 0.25, 0.5, 0.75 and 1 of the
            // sweep. The check for more than one step keeps the divisor above zero.
            const float a = kStartAngle + (kEndAngle - kStartAngle) * static_cast<float>(i) / (steps - 1);
            const float r0 = trackRadius + knobLook::notchOffset * s, r1 = r0 + knobLook::notchLength * s;
            const auto dir = juce::Point<float>(std::sin(a), -std::cos(a));
            // The small tolerance keeps the notch at the current value lit when float rounding
            // puts its angle slightly past the pointer's.
            g.setColour(a <= angle + 0.0001f ? accent.withAlpha(knobLook::notchLitAlpha) : palette::hair2);
            g.drawLine(juce::Line<float>(c + dir * r0, c + dir * r1), knobLook::notchWidth * s);
        }

    const juce::PathStrokeType stroke(knobLook::ringStroke * s, juce::PathStrokeType::curved,
                                      juce::PathStrokeType::rounded);
    g.setColour(palette::hair2);
    g.strokePath(arc(c, trackRadius, kStartAngle, kEndAngle), stroke);

    if (angle > kStartAngle)
    {
        if (! heat)
        {
            g.setColour(accent);
            g.strokePath(arc(c, trackRadius, kStartAngle, angle), stroke);
        }
        else
        {
            // The pieces have flat ends, because rounded ones would spill each colour over its
            // neighbour.
            const juce::PathStrokeType piece(knobLook::ringStroke * s, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::butt);
            const float span = angle - kStartAngle;
            const float fullSpan = kEndAngle - kStartAngle;
            for (int i = 0; i < knobLook::heatPieces; ++i)
            {
                const float a0 = kStartAngle + span * static_cast<float>(i) / knobLook::heatPieces;
                const float a1 = kStartAngle + span * static_cast<float>(i + 1) / knobLook::heatPieces;
                // The colour comes from the piece's midpoint measured against the full sweep, not
                // the lit part, so turning the knob up extends the colours instead of stretching
                // them.
                g.setColour(theme::heatColourAt(((a0 + a1) / 2.0f - kStartAngle) / fullSpan));
                // Each piece runs slightly into the next to hide the seam between them.
                g.strokePath(arc(c, trackRadius, a0, a1 + 0.002f), piece);
            }
            const float capRadius = 0.0275f * s;
            // Two circles give the heat arc the round ends that its flat pieces lack, each in the
            // colour of its own position.
            for (const float a : {kStartAngle, angle})
            {
                g.setColour(theme::heatColourAt((a - kStartAngle) / fullSpan));
                const auto p = c + juce::Point<float>(std::sin(a), -std::cos(a)) * trackRadius;
                g.fillEllipse(p.x - capRadius, p.y - capRadius, capRadius * 2.0f, capRadius * 2.0f);
            }
        }
    }

    const float bodyRadius = knobLook::body * s;
    g.setGradientFill(juce::ColourGradient(juce::Colour(knobLook::bodyTop), 0.0f, c.y - bodyRadius,
                                           juce::Colour(knobLook::bodyBottom), 0.0f, c.y + bodyRadius, false));
    g.fillEllipse(c.x - bodyRadius, c.y - bodyRadius, bodyRadius * 2.0f, bodyRadius * 2.0f);
    g.setColour(palette::hair2);
    g.drawEllipse(c.x - bodyRadius, c.y - bodyRadius, bodyRadius * 2.0f, bodyRadius * 2.0f, 1.0f);

    const auto dir = juce::Point<float>(std::sin(angle), -std::cos(angle));
    // The same fraction that valueAngle is built on, so the pointer's heat colour matches the end
    // of the arc, slightly brightened.
    const float fraction = static_cast<float>(valueToProportionOfLength(getValue()));
    g.setColour(heat ? theme::heatColourAt(fraction).brighter(0.15f) : accent.brighter(knobLook::pointerBrighter));
    g.drawLine(
        juce::Line<float>(c + dir * (knobLook::pointerFrom * bodyRadius), c + dir * (knobLook::pointerTo * bodyRadius)),
        knobLook::pointerWidth * s);

    g.setColour(juce::Colour(knobLook::value));
    theme::drawTracked(g, getTextFromValue(getValue()),
                       juce::Rectangle<float>(bodyRadius * 2.0f, bodyRadius * 2.0f).withCentre(c),
                       theme::font(knobLook::valuePx * s), knobLook::valueTracking, juce::Justification::centred);
}

Knob::ValueField::ValueField(Knob& k) : knob(k)
{
    // A single or double click starts editing, and losing focus keeps the typed text instead of
    // discarding it.
    setEditable(true, true, false);
    setJustificationType(juce::Justification::centred);
    setMouseCursor(juce::MouseCursor::IBeamCursor);
    setColour(juce::Label::textWhenEditingColourId, palette::tx);
    setColour(juce::Label::backgroundWhenEditingColourId, palette::bezel);
}

void Knob::ValueField::paint(juce::Graphics& g)
{
    // While editing, the text editor shows the number, so just the dashed frame is drawn.
    // Otherwise the text is taken from the knob, as the label's own text is kept empty.
    if (isBeingEdited())
    {
        const float dashes[] = {3.0f, 2.0f};
        const auto b = getLocalBounds().toFloat().reduced(0.5f);
        g.setColour(knob.accent);
        juce::Path outline, dashed;
        outline.addRectangle(b);
        juce::PathStrokeType(1.0f).createDashedStroke(dashed, outline, dashes, 2);
        g.fillPath(dashed);
        return;
    }
    g.setColour(isMouseOver(true) ? palette::tx : palette::txDim);
    theme::drawTracked(g, knob.getTextFromValue(knob.getValue()), getLocalBounds().toFloat(), theme::font(13.0f), 0.04f,
                       juce::Justification::centred);
}

juce::TextEditor* Knob::ValueField::createEditorComponent()
{
    auto* field = juce::Label::createEditorComponent();
    field->setIndents(0, 0);
    field->setJustification(juce::Justification::centred);
    // The editor's own outlines are made transparent so that the dashed frame is the only one
    // seen.
    field->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field->setColour(juce::TextEditor::highlightColourId, knob.accent.withAlpha(0.4f));
    field->setFont(theme::font(13.0f));
    return field;
}

void Knob::ValueField::editorShown(juce::TextEditor* field)
{
    // The label holds no text, so the editor has to be filled with the current value; false sends
    // no change message for it.
    field->setText(knob.getTextFromValue(knob.getValue()), false);
    field->selectAll();
}

void Knob::ValueField::textWasEdited()
{
    const auto typed = getText();
    // The label is emptied again at once, so entering the same number later still counts as an
    // edit.
    setText({}, juce::dontSendNotification);
    knob.applyTypedText(typed);
    knob.repaint();
}

VoicingSelector::VoicingSelector() = default;

void VoicingSelector::setItems(juce::Array<Item> newItems)
{
    items = std::move(newItems);
    // Keeps the selection within the new list: index 4 with three items becomes 2. An empty list
    // gives 0, which shownText treats as no selection.
    index = juce::jlimit(0, juce::jmax(0, items.size() - 1), index);
    repaint();
}

// Not limited to the list, so an index such as -1 can stand for no selection: the text becomes a
// dash and its colour dim. onChange is not called.
void VoicingSelector::setIndex(int newIndex)
{
    index = newIndex;
    repaint();
}

juce::String VoicingSelector::shownText() const
{
    return juce::isPositiveAndBelow(index, items.size()) ? items[index].label
                                                         : juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));
}

int VoicingSelector::preferredWidth() const
{
    // With the arrow, the 34 equals the 20 of margin and 14 for the arrow that paint takes away,
    // which leaves the text its measured width to the nearest pixel.
    return juce::roundToInt(theme::trackedWidth(shownText(), theme::font(fontHeight), tracking)) + 34 +
           (arrow ? 0 : 20);
}

juce::Colour VoicingSelector::textColour() const
{
    if (! juce::isPositiveAndBelow(index, items.size()))
        return palette::txDim;
    // A fixed colour overrides the item's own colour, but not the dim one used when nothing is
    // selected.
    if (fixedColour.has_value())
        return *fixedColour;
    return theme::heatColour(items[index].colourKey);
}

juce::PopupMenu VoicingSelector::buildMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < items.size(); ++i)
        menu.addItem(i + 1, items[i].label, true, i == index);
    return menu;
}

void VoicingSelector::handleMenuResult(int result)
{
    // Besides dismissal, this catches a result too large for the list if items were removed while
    // the menu was open.
    if (result < 1 || result > items.size())
        return;
    OpenGesture gesture;
    gesture.begin(findWorkspaceGestures(this), {});
    // The index is set before onChange runs, so a callback that reads the selector sees the new
    // choice. Choosing the current item again also calls it.
    index = result - 1;
    repaint();
    if (onChange)
        onChange(index);
}

void VoicingSelector::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    auto colour = textColour();
    g.setColour(juce::Colour(0xff0d0d14));
    if (boxed)
    {
        g.fillRoundedRectangle(b, 5.0f);
        g.setColour(hover ? colour : colour.withMultipliedAlpha(0.45f));
        g.drawRoundedRectangle(b.reduced(0.5f), 5.0f, 1.0f);
    }
    else
    {
        g.fillRoundedRectangle(b, b.getHeight() / 2.0f);
        if (! hover)
            colour = colour.withMultipliedAlpha(0.85f);
    }
    const auto f = theme::font(fontHeight);
    const float room = juce::jmax(0.0f, b.getWidth() - 20.0f - (arrow ? 14.0f : 0.0f));
    // The first pass swaps the last character for the ellipsis, and later passes drop the ellipsis
    // with one more character: "Filter" becomes "Filte…", then "Filt…". The loop stops at one
    // character even if that is still too wide.
    auto text = shownText();
    // Shortened a character at a time, with an ellipsis, until it fits.
    while (text.length() > 1 && theme::trackedWidth(text, f, tracking) > room)
        text = text.dropLastCharacters(text.endsWith(juce::CharPointer_UTF8("\xe2\x80\xa6")) ? 2 : 1) +
               juce::String(juce::CharPointer_UTF8("\xe2\x80\xa6"));
    g.setColour(colour);
    theme::drawTracked(g, text, {10.0f, 0.0f, room, b.getHeight()}, f, tracking, juce::Justification::centredLeft);
    if (arrow)
    {
        const float cx = b.getRight() - 12.0f, cy = b.getCentreY();
        juce::Path chevron;
        chevron.startNewSubPath(cx - 3.0f, cy - 1.5f);
        chevron.lineTo(cx, cy + 1.5f);
        chevron.lineTo(cx + 3.0f, cy - 1.5f);
        g.strokePath(chevron, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void VoicingSelector::mouseEnter(const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void VoicingSelector::mouseExit(const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void VoicingSelector::mouseDown(const juce::MouseEvent&)
{
    // An onPress handler replaces the menu entirely.
    if (onPress)
    {
        onPress();
        return;
    }
    // The result comes back through a callback, by which time the selector may have been deleted,
    // so the callback checks a safe pointer first.
    juce::Component::SafePointer<VoicingSelector> safe(this);
    onfirst::show(buildMenu(), this, juce::PopupMenu::Options().withTargetComponent(this),
                  [safe](int result)
                  {
                      if (auto* selector = safe.getComponent())
                          selector->handleMenuResult(result);
                  });
}
} // namespace selvaneamp
