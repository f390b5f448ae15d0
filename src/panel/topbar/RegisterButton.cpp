/*
 * Draws one register as a lettered button and turns its mouse events into a click, a menu request
 * or a drag. A press reaches the base class only when it is not a right press, and once a drag has
 * begun the base sees no more events until release. The register number travels as text built by
 * descriptionOf, and the receiving button reads it back with registerOf. The button copies nothing
 * itself: it hands source and target to onDrop.
 */
#include "panel/topbar/RegisterButton.h"

#include "panel/widgets/ChromeFont.h"

namespace vantrel::appkit::chrome
{
namespace
{
constexpr float kCorner = 4.0f;
constexpr float kDot = 4.0f;
} // namespace

RegisterButton::RegisterButton(const ChromeTheme& t, int registerIndex)
    : juce::TextButton(juce::String::charToString(static_cast<juce::juce_wchar>('A' + registerIndex))), theme(t),
      index(registerIndex)
{
    // A click leaves the toggle state alone. paintButton reads that state as "current register",
    // so it has to be set from outside.
    setClickingTogglesState(false);
}

juce::String RegisterButton::descriptionOf(int i)
{
    return kDragPrefix + juce::String(i);
}

// The prefix tells a register drag from other drags, and at most three digits may follow, so the
// result is -1 or 0 to 999. The prefix followed by "2" gives 2; followed by "-1" it gives -1
// because the minus sign is not a digit.
int RegisterButton::registerOf(const juce::var& description)
{
    const auto text = description.toString();
    if (! text.startsWith(kDragPrefix))
        return -1;
    const auto number = text.substring(juce::String(kDragPrefix).length());
    if (number.isEmpty() || ! number.containsOnly("0123456789") || number.length() > 3)
        return -1;
    return number.getIntValue();
}

void RegisterButton::setHasHistory(bool has)
{
    if (has != hasHistory)
    {
        hasHistory = has;
        repaint();
    }
}

void RegisterButton::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick();
        // The base class never sees a right press, so it cannot become a click that selects the
        // register.
        return;
    }
    juce::TextButton::mouseDown(e);
}

void RegisterButton::mouseDrag(const juce::MouseEvent& e)
{
    // The drag is started once; later moves must not start another or put the button back into its
    // pressed look.
    if (dragging)
        return;
    // The distance must exceed kDragThreshold, so a move of 6 pixels is still a click and 7 starts
    // a drag. With no container above the button, the move falls through to the normal button
    // handling.
    if (! e.mods.isRightButtonDown() && e.getDistanceFromDragStart() > kDragThreshold)
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this))
        {
            dragging = true;
            setState(juce::Button::buttonNormal);
            container->startDragging(descriptionOf(index), this);
            return;
        }
    juce::TextButton::mouseDrag(e);
}

void RegisterButton::mouseUp(const juce::MouseEvent& e)
{
    if (dragging)
    {
        dragging = false;
        setState(juce::Button::buttonNormal);
        // The release that ends a drag is kept from the base class so that it does not count as a
        // click.
        return;
    }
    if (e.mods.isRightButtonDown())
        return;
    juce::TextButton::mouseUp(e);
}

bool RegisterButton::isInterestedInDragSource(const SourceDetails& details)
{
    const int source = registerOf(details.description);
    // Foreign drags give -1 and are refused, as is the button's own register.
    return source >= 0 && source != index;
}

void RegisterButton::itemDragEnter(const SourceDetails&)
{
    if (! dropHover)
    {
        dropHover = true;
        repaint();
    }
}

void RegisterButton::itemDragExit(const SourceDetails&)
{
    if (dropHover)
    {
        dropHover = false;
        repaint();
    }
}

void RegisterButton::itemDropped(const SourceDetails& details)
{
    // A drop may come without a later itemDragExit, so the hover mark is cleared here too.
    dropHover = false;
    repaint();
    if (onDrop)
        onDrop(registerOf(details.description), index);
}

void RegisterButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool current = getToggleState();
    if (current)
    {
        g.setColour(theme.accent.withAlpha(down ? 0.7f : 1.0f));
        g.drawRoundedRectangle(bounds.reduced(1.5f), kCorner, 1.5f);
    }
    else if (highlighted || down)
    {
        g.setColour(theme.text.withAlpha(down ? 0.16f : 0.08f));
        g.fillRoundedRectangle(bounds.reduced(1.0f), kCorner);
    }

    // Current wins over highlighted, and each optional colour falls back to its theme colour when
    // unset.
    juce::Colour colour = current       ? currentTextColour.value_or(theme.bright)
                          : highlighted ? highlightedTextColour.value_or(theme.text)
                                        : normalTextColour.value_or(theme.dimText);
    g.setColour(colour);
    g.setFont(kitFont(theme, fontHeight, true));
    g.drawFittedText(getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 1.0f);

    if (hasHistory)
    {
        g.setColour(theme.warmAccent.withAlpha(isEnabled() ? 0.95f : 0.4f));
        // The dot is 4 wide and starts 7 from the right edge, which leaves 3 free on the right to
        // match the 3 above it.
        g.fillEllipse(bounds.getRight() - 7.0f, bounds.getY() + 3.0f, kDot, kDot);
    }
    if (dropHover)
    {
        g.setColour(theme.warmAccent.withAlpha(0.9f));
        g.drawRoundedRectangle(bounds.reduced(1.0f), kCorner, 2.0f);
    }
}
} // namespace vantrel::appkit::chrome
