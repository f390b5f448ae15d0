/*
 * Shows one cell per stage and maps clicks back to stage numbers. Painting and hit testing both go
 * through rowBounds, so a cell is clicked where it is drawn. A click changes nothing here: it
 * calls onRowToggle, and the cell lights or dims once the owner answers with setRowOn.
 */
#include "panel/shell/LayoutStrip.h"

#include "panel/shell/Theme.h"

#include <algorithm>

namespace selvaneamp
{
LayoutStrip::LayoutStrip(std::vector<Row> r) : rows(std::move(r))
{
}

void LayoutStrip::setRowOn(int stage, bool on)
{
    for (auto& row : rows)
        if (row.stage == stage && row.on != on)
        {
            row.on = on;
            repaint();
        }
}

std::vector<int> LayoutStrip::order() const
{
    std::vector<int> stages;
    for (const auto& row : rows)
        stages.push_back(row.stage);
    return stages;
}

void LayoutStrip::setOrder(const std::vector<int>& stages)
{
    std::vector<Row> sorted;
    for (int stage : stages)
        for (const auto& row : rows)
            if (row.stage == stage)
                sorted.push_back(row);
    // Stages without a row add nothing, and a row whose stage is left out is not copied. A list
    // that ends up with another size is dropped and the old order stays.
    if (sorted.size() == rows.size())
        rows = std::move(sorted);
    repaint();
}

void LayoutStrip::setRowsEnd(int x)
{
    rowsEnd = x;
    repaint();
}

juce::Rectangle<int> LayoutStrip::rowBounds(int index) const
{
    // A negative rowsEnd means the full width.
    const int end = rowsEnd >= 0 ? juce::jmin(rowsEnd, getWidth()) : getWidth();
    if (rows.empty() || end <= 0)
        return {};
    const int n = static_cast<int>(rows.size());
    // Multiplying before dividing leaves no gaps: 100 pixels over three rows split at 0, 33, 66
    // and 100.
    const int x0 = end * index / n, x1 = end * (index + 1) / n;
    return {x0, 0, x1 - x0, getHeight()};
}

void LayoutStrip::paint(juce::Graphics& g)
{
    const auto f = theme::font(10.0f);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto r = rowBounds(static_cast<int>(i)).toFloat().reduced(1.5f, 5.0f);
        const auto colour = row.accent ? palette::orange : palette::violet;
        g.setColour(colour.withAlpha(row.on ? 0.18f : 0.05f));
        g.fillRoundedRectangle(r, 4.0f);
        g.setColour(colour.withAlpha(row.on ? 0.8f : 0.25f));
        g.drawRoundedRectangle(r, 4.0f, 1.0f);
        g.setColour(row.on ? palette::tx : palette::txFaint);
        theme::drawTracked(g, row.label, r, f, 0.08f, juce::Justification::centred);
    }
}

void LayoutStrip::mouseDown(const juce::MouseEvent& e)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rowBounds(static_cast<int>(i)).contains(e.getPosition()) && onRowToggle)
        {
            onRowToggle(rows[i].stage);
            return;
        }
}
} // namespace selvaneamp
