/*
 * Lays out and paints a strip of two history arrows followed by the compare registers. State comes
 * in through show(), which stores it and pushes it to the buttons, while clicks, right clicks and
 * drops go out through the callbacks. A click does not alter the shown state here, so the owner
 * has to answer it with another show().
 */
#include "panel/topbar/CompareCell.h"

#include <cmath>

namespace vantrel::appkit::chrome
{
namespace detail
{
HistoryArrowButton::HistoryArrowButton(const ChromeTheme& t, bool redo) : theme(t), isRedo(redo)
{
}

void HistoryArrowButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    if ((highlighted || down) && isEnabled())
    {
        g.setColour(theme.text.withAlpha(down ? 0.16f : 0.08f));
        g.fillRoundedRectangle(bounds.reduced(1.0f), 4.0f);
    }
    const auto c = bounds.getCentre();
    const float r = juce::jmin(bounds.getWidth(), bounds.getHeight()) * 0.26f;
    // Angles are in radians with y pointing down, so the arc starts at the upper left, passes over
    // the top and ends at the lower right, drawn as 24 straight pieces.
    constexpr float from = -2.4f, to = 1.0f;
    juce::Path arc;
    for (int i = 0; i <= 24; ++i)
    {
        const float a = from + (to - from) * static_cast<float>(i) / 24.0f;
        const juce::Point<float> p(c.x + r * std::cos(a), c.y + r * std::sin(a));
        if (i == 0)
            arc.startNewSubPath(p);
        else
            arc.lineTo(p);
    }
    // The head points along (cos 1, sin 1) from the arc's end, its base across that direction.
    const juce::Point<float> end(c.x + r * std::cos(to), c.y + r * std::sin(to));
    const juce::Point<float> along(std::cos(to), std::sin(to)), across(-std::sin(to), std::cos(to));
    juce::Path head;
    head.addTriangle(end + along * (0.85f * r), end + across * (0.55f * r), end - across * (0.55f * r));
    if (! isRedo)
    {
        // The shape is built as the redo arrow; undo is the same shape flipped about the vertical
        // line through the centre, so it stays in place.
        const auto mirror = juce::AffineTransform::scale(-1.0f, 1.0f, c.x, c.y);
        arc.applyTransform(mirror);
        head.applyTransform(mirror);
    }
    g.setColour((highlighted ? theme.text : theme.dimText).withMultipliedAlpha(isEnabled() ? 1.0f : 0.35f));
    g.strokePath(arc, juce::PathStrokeType(1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillPath(head);
}
} // namespace detail

// The count is held between 1 and kMaxRegisters, so 0 gives one register and 12 gives eight. That
// keeps each register index inside the fixed hasHistory array that show() reads.
CompareCell::CompareCell(int count, const ChromeTheme& t)
    : registerCount(juce::jlimit(1, kMaxRegisters, count)), theme(t), undoButton(t, false), redoButton(t, true)
{
    addAndMakeVisible(undoButton);
    addAndMakeVisible(redoButton);
    // The callback is looked up at click time, so the owner may assign it after construction; the
    // test matters because calling an empty std::function throws.
    undoButton.onClick = [this]
    {
        if (onUndo)
            onUndo();
    };
    redoButton.onClick = [this]
    {
        if (onRedo)
            onRedo();
    };
    for (int i = 0; i < registerCount; ++i)
    {
        auto button = std::make_unique<RegisterButton>(theme, i);
        // The index is captured by value, since the loop variable is gone by the time of a click.
        button->onClick = [this, i]
        {
            if (onSelect)
                onSelect(i);
        };
        button->onRightClick = [this, i]
        {
            if (onRegisterMenu)
                onRegisterMenu(i);
        };
        button->onDrop = [this](int source, int target)
        {
            if (onCopy)
                onCopy(source, target);
        };
        addAndMakeVisible(*button);
        registers.push_back(std::move(button));
    }
    // Applies the default state, so before the first refresh no register is active and both arrows
    // are disabled but already have tooltips.
    show(state);
}

CompareCell::~CompareCell() = default;

juce::String CompareCell::arrowTooltip(bool redo, bool enabled, const juce::String& label)
{
    auto text = juce::String(redo ? "Redo" : "Undo");
    // With the label "Gain", an enabled undo arrow reads "Undo Gain" before the key; a disabled
    // one reads just "Undo", whatever label is stored.
    if (enabled && label.isNotEmpty())
        text << " " << label;
    const auto mods =
        redo ? juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier : juce::ModifierKeys::ctrlModifier;
    return text + " (" + juce::KeyPress('z', mods, 0).getTextDescription() + ")";
}

void CompareCell::show(const Shown& shownState)
{
    state = shownState;
    for (int i = 0; i < registerCount; ++i)
    {
        auto& button = *registers[static_cast<std::size_t>(i)];
        // Without notification, so a refresh by the owner is not reported back as if the user had
        // picked a register.
        button.setToggleState(i == state.active, juce::dontSendNotification);
        button.setHasHistory(state.hasHistory[static_cast<std::size_t>(i)]);
    }
    undoButton.setEnabled(state.canUndo);
    redoButton.setEnabled(state.canRedo);
    undoButton.setTooltip(arrowTooltip(false, state.canUndo, state.undoLabel));
    redoButton.setTooltip(arrowTooltip(true, state.canRedo, state.redoLabel));
}

void CompareCell::resized()
{
    // Buttons keep 5 px free above and below. The arrows fill x 0 to 44 and the registers start at
    // 56, so the third one sits at 56 + 2 * 26 = 108. With four registers the last ends at 160,
    // which is what widthFor(4) returns.
    const int h = getHeight() - 10;
    undoButton.setBounds(0, 5, kArrowWidth, h);
    redoButton.setBounds(kArrowWidth, 5, kArrowWidth, h);
    for (int i = 0; i < registerCount; ++i)
        registers[static_cast<std::size_t>(i)]->setBounds(kFirstRegisterX + kRegisterWidth * i, 5, kRegisterWidth, h);
}
} // namespace vantrel::appkit::chrome
