/*
 * Declares a fixed-size grid of inputs that draws itself from a style and a set of callbacks, so
 * it knows nothing of devices or settings. The style supplies colours, meter limits and
 * replaceable text functions; the callbacks are queried while painting and called on a click.
 */
#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::appkit
{
struct InputListStyle
{
    // These fields have no defaults and callers may fill them by position, so their order matters.
    juce::uint32 background, title, text, selected, selectedFill, meterTrack, meterFill, meterHotFill;
    // The floor must be below 0 dB: the meter divides by its distance from 0.
    float meterFloorDb, hotThresholdDb, fontHeight;
    std::function<juce::Font(float)> font = [](float height) { return juce::Font(height); };
    std::function<void(juce::Graphics&, const juce::String&, juce::Rectangle<float>, const juce::Font&,
                       juce::Justification)>
        drawText = [](juce::Graphics& g, const juce::String& s, juce::Rectangle<float> area, const juce::Font& f,
                      juce::Justification j)
    {
        g.setFont(f);
        g.drawText(s, area, j, false);
    };
    std::function<float(const juce::String&, const juce::Font&)> textWidth =
        [](const juce::String& s, const juce::Font& f)
    {
        // The bounds cover all glyphs (-1), whitespace included. The constructor uses this width
        // to make room for the title.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(f, s, 0.0f, 0.0f);
        return glyphs.getBoundingBox(0, -1, true).getWidth();
    };
};

// A grid of device inputs, eight to a column, each with its number, a badge and a live level meter.
class InputList : public juce::Component, private juce::Timer
{
public:
    // These run on the message thread, the first three for each cell at every paint, so they
    // should be quick.
    struct Callbacks
    {
        std::function<bool(int)> isSelected;
        std::function<juce::String(int)> label; // the badge
        std::function<float(int)> level;        // linear peak
        std::function<void(int, juce::ModifierKeys)> click;
    };

    static constexpr int kCellWidth = 156;
    static constexpr int kCellHeight = 28;
    static constexpr int kRowsPerColumn = 8;
    static constexpr int kTitleHeight = 38;

    InputList(const juce::String& title, int count, InputListStyle style, Callbacks callbacks);

    int getCount() const { return count; }
    int getColumns() const { return columns; }
    int getRows() const { return rows; }
    juce::Rectangle<int> cellBounds(int index) const;
    // The cell under a point, or -1.
    int cellAt(juce::Point<int> point) const;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

private:
    void timerCallback() override { repaint(); }

    juce::String title;
    // Set once in the constructor; count is at least 1, so columns and rows are never zero as
    // divisors.
    int count, columns, rows, margin;
    InputListStyle style;
    Callbacks callbacks;
};
} // namespace vantrel::appkit
