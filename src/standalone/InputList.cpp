/*
 * Lays out and draws a grid of numbered input cells and reports clicks on them. The constructor
 * fixes the grid and the component's size once, and cellBounds is the one place that maps an index
 * to a rectangle, shared by painting and hit testing. Selection, badge and level are not stored:
 * each paint asks the callbacks for them, and a 30 Hz timer keeps repainting so that changes show.
 */
#include "standalone/InputList.h"

#include <cmath>

namespace vantrel::appkit
{
namespace
{
constexpr int kRefreshHz = 30;
constexpr int kTitleInset = 18;
constexpr int kTitleExtra = 36;
constexpr int kSideMargin = 20;
constexpr int kBottomExtra = 48;
constexpr int kNumberLeft = 10, kNumberWidth = 44;
constexpr int kBadgeWidth = 18, kBadgeRightGap = 12, kBadgeGap = 6;
constexpr int kMeterLeft = 58, kMeterTop = 11, kMeterHeight = 6, kMeterSpan = 86;
constexpr float kMeterCorner = 3.0f, kSelectedCorner = 4.0f;
constexpr float kMinimumBar = 6.0f;
constexpr float kSilentDb = -200.0f;
} // namespace

InputList::InputList(const juce::String& titleText, int countToShow, InputListStyle styleToUse,
                     Callbacks callbacksToUse)
    : title(titleText), count(juce::jlimit(1, 64, countToShow)), style(std::move(styleToUse)),
      callbacks(std::move(callbacksToUse))
{
    // Both divisions round up. For 18 inputs that gives 3 columns and then 6 rows, so the columns
    // are evenly filled instead of 8, 8 and 2; the size is then 3 * 156 + 20 = 488 wide, unless
    // the title needs more, and 6 * 28 + 48 = 216 high.
    columns = (count + kRowsPerColumn - 1) / kRowsPerColumn;
    rows = (count + columns - 1) / columns;
    const auto font = style.font(style.fontHeight);
    const int titleWidth = juce::roundToInt(style.textWidth(title.toUpperCase(), font)) + kTitleExtra;
    const int width = juce::jmax(columns * kCellWidth + kSideMargin, titleWidth);
    // A long title widens the component, and the margin then centres the grid in it.
    margin = (width - columns * kCellWidth) / 2;
    setSize(width, rows * kCellHeight + kBottomExtra);
    startTimerHz(kRefreshHz);
}

// Indices run down a column before moving right: with 5 rows, index 7 is column 1, row 2.
juce::Rectangle<int> InputList::cellBounds(int index) const
{
    const int column = index / rows, row = index % rows;
    return {margin + column * kCellWidth, kTitleHeight + row * kCellHeight, kCellWidth, kCellHeight};
}

int InputList::cellAt(juce::Point<int> point) const
{
    // Scanning real cells, not dividing the coordinates, makes the unused places at the end of the
    // last column return -1.
    for (int i = 0; i < count; ++i)
        if (cellBounds(i).contains(point))
            return i;
    return -1;
}

void InputList::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(style.background));
    const auto font = style.font(style.fontHeight);
    g.setColour(juce::Colour(style.title));
    const auto strip = getLocalBounds().removeFromTop(juce::jmin(kTitleHeight, getHeight())).toFloat();
    style.drawText(g, title.toUpperCase(), strip.reduced(static_cast<float>(kTitleInset), 0.0f), font,
                   juce::Justification::centredLeft);

    for (int i = 0; i < count; ++i)
    {
        const auto cell = cellBounds(i).toFloat();
        // Each callback may be empty; the cell then shows as unselected, without a badge or at
        // level 0.
        const bool selected = callbacks.isSelected && callbacks.isSelected(i);
        if (selected)
        {
            const auto box = cell.reduced(2.0f);
            g.setColour(juce::Colour(style.selectedFill));
            g.fillRoundedRectangle(box, kSelectedCorner);
            g.setColour(juce::Colour(style.selected));
            g.drawRoundedRectangle(box, kSelectedCorner, 1.0f);
        }
        g.setColour(juce::Colour(selected ? style.selected : style.text));
        style.drawText(g, "IN " + juce::String(i + 1),
                       {cell.getX() + kNumberLeft, cell.getY(), static_cast<float>(kNumberWidth), cell.getHeight()},
                       font, juce::Justification::centredLeft);

        const auto badge = callbacks.label ? callbacks.label(i) : juce::String();
        int meterSpan = kMeterSpan;
        if (badge.isNotEmpty())
        {
            style.drawText(g, badge,
                           {cell.getRight() - kBadgeRightGap - kBadgeWidth, cell.getY(),
                            static_cast<float>(kBadgeWidth), cell.getHeight()},
                           font, juce::Justification::centredRight);
            // The meter gives up 24 pixels to the badge: it ends at 58 + 62 = 120 within the cell,
            // 6 short of the badge at 126.
            meterSpan -= kBadgeWidth + kBadgeGap;
        }

        const juce::Rectangle<float> track(cell.getX() + kMeterLeft, cell.getY() + kMeterTop,
                                           static_cast<float>(meterSpan), static_cast<float>(kMeterHeight));
        g.setColour(juce::Colour(style.meterTrack));
        g.fillRoundedRectangle(track, kMeterCorner);
        const float level = callbacks.level ? callbacks.level(i) : 0.0f;
        // Zero has no logarithm, so silence takes a fixed value far down the scale. With a floor
        // of -60 dB, a level of 0.1 is -20 dB and fills two thirds of the track.
        const float db = level > 0.0f ? 20.0f * std::log10(level) : kSilentDb;
        const float fraction = juce::jlimit(0.0f, 1.0f, (db - style.meterFloorDb) / (0.0f - style.meterFloorDb));
        if (fraction > 0.0f)
        {
            g.setColour(juce::Colour(db >= style.hotThresholdDb ? style.meterHotFill : style.meterFill));
            // A bar narrower than its two rounded ends would lose its shape, so any visible level
            // gets at least 6 pixels.
            g.fillRoundedRectangle(track.withWidth(juce::jmax(track.getWidth() * fraction, kMinimumBar)), kMeterCorner);
        }
    }
}

void InputList::mouseDown(const juce::MouseEvent& e)
{
    const int cell = cellAt(e.getPosition());
    if (cell < 0 || ! callbacks.click)
        return;
    // The click handler can run code that deletes this component, so the pointer is checked before
    // repainting.
    juce::Component::SafePointer<InputList> safe(this);
    callbacks.click(cell, e.mods);
    if (safe != nullptr)
        safe->repaint();
}
} // namespace vantrel::appkit
