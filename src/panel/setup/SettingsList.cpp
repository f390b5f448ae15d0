/*
 * Draws and operates a column of settings whose values live elsewhere, behind the functions in
 * each Row. The cache holds one byte per row and is all that paint looks at; setRows fills it, and
 * mouseDown and the timer refresh it. Rows and cache share their indices, so they must change
 * together. A click writes through the row's function and reads the value back, while changes made
 * elsewhere arrive by polling.
 */
#include "panel/setup/SettingsList.h"

#include "panel/shell/Theme.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
constexpr float kFontHeight = 13.0f;
const juce::Colour kWell{0xff17171d};
const juce::Colour kLit = palette::tx;
// The largest share of the free width a choice bar may take from the title and help text.
constexpr float kMostBarShare = 0.55f;
constexpr int kPillWidth = 34, kPillHeight = 18, kKnob = 12, kTextLeft = 12, kTextGap = 24, kDot = 7;
} // namespace

SettingsList::Row SettingsList::Row::toggle(juce::String title, juce::String help, std::function<bool()> read,
                                            std::function<void(bool)> write)
{
    Row r;
    r.title = std::move(title);
    r.help = std::move(help);
    r.readToggle = std::move(read);
    r.writeToggle = std::move(write);
    return r;
}

SettingsList::Row SettingsList::Row::choice(juce::String title, juce::String help, juce::StringArray labels,
                                            std::function<int()> read, std::function<void(int)> write)
{
    Row r;
    r.title = std::move(title);
    r.help = std::move(help);
    r.isToggle = false;
    r.labels = std::move(labels);
    r.readChoice = std::move(read);
    r.writeChoice = std::move(write);
    return r;
}

SettingsList::SettingsList()
{
    startTimerHz(kTimerHz);
}

SettingsList::~SettingsList()
{
    stopTimer();
}

// Packs a row's state into one byte: 0 or 1 for a toggle, the label index for a choice. An index
// outside the labels becomes kNone, so with three labels both -1 and 3 give 255 and no segment
// lights up. A row without a read function counts as off or as kNone.
std::uint8_t SettingsList::read(const Row& row) const
{
    if (row.isToggle)
        return row.readToggle && row.readToggle() ? 1 : 0;
    const int index = row.readChoice ? row.readChoice() : -1;
    return index >= 0 && index < row.labels.size() && index < kNone ? static_cast<std::uint8_t>(index) : kNone;
}

// Calls each row's read function at once, so whatever those functions capture must be ready by
// now. The cache is filled before the repaint because paint indexes it by row.
void SettingsList::setRows(std::vector<Row> newRows)
{
    rows = std::move(newRows);
    cache.clear();
    for (const auto& row : rows)
        cache.push_back(read(row));
    // The old index could point at a different row in the new list or past its end.
    hovered = -1;
    setSize(getWidth(), kRowHeight * static_cast<int>(rows.size()));
    repaint();
}

void SettingsList::resized()
{
    // The row count alone sets the height, whatever the parent asks for. The setSize call comes
    // back here once, finds the heights equal and stops.
    const int height = kRowHeight * static_cast<int>(rows.size());
    if (getHeight() != height)
        setSize(getWidth(), height);
}

int SettingsList::rowAt(int y) const
{
    // Integer division rounds towards zero, so without this test a y of -5 would count as row 0.
    if (y < 0)
        return -1;
    const int row = y / kRowHeight;
    return row < static_cast<int>(rows.size()) ? row : -1;
}

int SettingsList::barWidth(const Row& row) const
{
    const auto font = theme::font(kFontHeight);
    float widest = 0.0f;
    for (const auto& label : row.labels)
        widest = juce::jmax(widest, font.getStringWidthFloat(label));
    // All segments are as wide as the longest label plus 12 px. Four labels with a widest of 40.2
    // px give 4 * (41 + 12) = 212, while three give 159 and are raised to the minimum of 168.
    const int natural = juce::jmax(kMinimumBarWidth, row.labels.size() * (static_cast<int>(std::ceil(widest)) + 12));
    // Long labels are shortened rather than pushing the title and help out of the row.
    const int room = juce::roundToInt(static_cast<float>(getWidth() - kTextLeft - kTextGap) * kMostBarShare);
    // In a list 520 wide, room is (520 - 12 - 24) * 0.55, about 266 px. The minimum width wins
    // over room when the list is narrow.
    return juce::jmin(natural, juce::jmax(kMinimumBarWidth, room));
}

juce::Rectangle<int> SettingsList::barBounds(int index) const
{
    const auto& row = rows[static_cast<std::size_t>(index)];
    const int w = barWidth(row);
    return {getWidth() - kBarRight - w, index * kRowHeight + kBarTop, w, kBarHeight};
}

juce::Rectangle<int> SettingsList::toggleBounds(int index) const
{
    return {getWidth() - kBarRight - kPillWidth, index * kRowHeight + (kRowHeight - kPillHeight) / 2, kPillWidth,
            kPillHeight};
}

void SettingsList::paint(juce::Graphics& g)
{
    const auto font = theme::font(kFontHeight);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    {
        const auto& row = rows[static_cast<std::size_t>(i)];
        const auto area = juce::Rectangle<int>(0, i * kRowHeight, getWidth(), kRowHeight);
        const auto value = cache[static_cast<std::size_t>(i)];
        if (i == hovered)
        {
            g.setColour(palette::panel2);
            g.fillRoundedRectangle(area.toFloat().reduced(2.0f, 1.0f), 5.0f);
        }

        int controlLeft;
        if (row.isToggle)
        {
            const bool on = value == 1;
            const auto pill = toggleBounds(i).toFloat();
            g.setColour(kWell);
            g.fillRoundedRectangle(pill, 9.0f);
            g.setColour(on ? palette::lilac : palette::hair2);
            g.drawRoundedRectangle(pill.reduced(0.5f), 9.0f, 1.0f);
            // The knob keeps 3 px from either end of the 34 px pill, so its left edge moves from
            // offset 3 when off to 19 when on.
            const float knobX = on ? pill.getRight() - 3.0f - kKnob : pill.getX() + 3.0f;
            g.setColour(on ? kLit : palette::txDim);
            g.fillEllipse(knobX, pill.getCentreY() - kKnob / 2.0f, kKnob, kKnob);
            // The pill and its right margin use 41 of these 48 px, which leaves a further 7 px
            // before the text gap.
            controlLeft = getWidth() - kToggleRoom;
        }
        else
        {
            const auto bar = barBounds(i).toFloat();
            g.setColour(kWell);
            g.fillRoundedRectangle(bar, 11.0f);
            const int n = row.labels.size();
            const float segment = n > 0 ? bar.getWidth() / static_cast<float>(n) : 0.0f;
            g.setFont(font);
            for (int k = 0; k < n; ++k)
            {
                const auto cell = juce::Rectangle<float>(bar.getX() + segment * static_cast<float>(k), bar.getY(),
                                                         segment, bar.getHeight());
                const bool selected = value == k;
                if (selected)
                {
                    g.setColour(palette::violet.withAlpha(0.85f));
                    g.fillRoundedRectangle(cell.reduced(2.0f), 9.0f);
                }
                g.setColour(selected ? kLit : palette::txDim);
                g.drawText(row.labels[k], cell, juce::Justification::centred, true);
            }
            controlLeft = static_cast<int>(bar.getX());
        }

        // The text ends 24 px before the control: with a toggle in a list 400 wide, controlLeft is
        // 352 and the text runs from 12 to 328.
        auto text = juce::Rectangle<int>(kTextLeft, area.getY(), controlLeft - kTextGap - kTextLeft, kRowHeight);
        if (row.hasDot)
        {
            g.setColour(row.dotColour);
            g.fillEllipse(static_cast<float>(text.getX()), static_cast<float>(text.getY() + 10), kDot, kDot);
            text.removeFromLeft(kDot + 6);
        }
        g.setFont(font);
        g.setColour(palette::tx);
        g.drawText(row.title, text.withTrimmedTop(3).withHeight(17), juce::Justification::centredLeft, true);
        g.setColour(palette::txDim);
        g.setFont(juce::Font(kFontHeight));
        g.drawText(row.help, text.withTrimmedTop(21).withHeight(16), juce::Justification::centredLeft, true);
    }
}

void SettingsList::mouseMove(const juce::MouseEvent& e)
{
    const int row = rowAt(e.y);
    // Moves within one row change nothing on screen, so only crossing into another row repaints.
    if (row != hovered)
    {
        hovered = row;
        repaint();
    }
}

void SettingsList::mouseExit(const juce::MouseEvent&)
{
    if (hovered >= 0)
    {
        hovered = -1;
        repaint();
    }
}

void SettingsList::mouseDown(const juce::MouseEvent& e)
{
    const int index = rowAt(e.y);
    if (index < 0)
        return;
    auto& row = rows[static_cast<std::size_t>(index)];
    if (row.isToggle)
    {
        // Inverts a fresh reading and not the cached one, which can lag behind a change made
        // elsewhere since the last tick.
        if (row.writeToggle)
            row.writeToggle(! (row.readToggle && row.readToggle()));
    }
    else
    {
        const auto bar = barBounds(index);
        const int y = e.y - index * kRowHeight;
        const int n = row.labels.size();
        // Clicks on the title or beside the bar are ignored, and the test on n also guards the
        // range given to jlimit below.
        if (n <= 0 || e.x < bar.getX() || e.x >= bar.getRight() || y < kBarTop || y > kBarTop + kBarHeight)
            return;
        // Maps the click to a segment in proportion: 100 px into a bar 168 wide with three labels
        // gives 100 * 3 / 168 = 1, the middle one.
        const int choice = juce::jlimit(0, n - 1, (e.x - bar.getX()) * n / bar.getWidth());
        if (row.writeChoice)
            row.writeChoice(choice);
    }
    // Reads back what was really stored, so a write that was refused or altered shows its true
    // result. The write function must not call setRows, because row refers into the vector and is
    // used again here.
    cache[static_cast<std::size_t>(index)] = read(row);
    repaint();
}

void SettingsList::timerCallback()
{
    // A hidden list is not polled. Clearing the flag makes the next visible tick refresh every
    // row.
    if (! isShowing())
    {
        wasShowing = false;
        return;
    }
    // The first tick on screen catches up with whatever changed while hidden, so stale values last
    // about a tenth of a second at 10 Hz.
    if (! wasShowing)
    {
        wasShowing = true;
        for (std::size_t i = 0; i < rows.size(); ++i)
            cache[i] = read(rows[i]);
        repaint();
        return;
    }
    // Later ticks repaint only the strip of a row whose byte changed, so an idle list costs reads
    // but no drawing.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (const auto value = read(rows[i]); value != cache[i])
        {
            cache[i] = value;
            repaint(0, static_cast<int>(i) * kRowHeight, getWidth(), kRowHeight);
        }
}
} // namespace selvaneamp
