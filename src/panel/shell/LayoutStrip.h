#pragma once

#include <array>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace selvaneamp
{
// The chain overview under the top bar: one label per stage in signal order, lit while the stage
// is on; a click asks the owner to toggle that stage.
class LayoutStrip : public juce::Component
{
public:
    struct Row
    {
        int stage;
        juce::String label;
        bool accent;
        bool on = true;
    };

    explicit LayoutStrip(std::vector<Row> rows);

    void setRowOn(int stage, bool on);
    void setOrder(const std::vector<int>& stages);
    std::vector<int> order() const;
    void setRowsEnd(int x);
    juce::Rectangle<int> rowBounds(int index) const;
    const std::vector<Row>& getRows() const { return rows; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

    std::function<void(int stage)> onRowToggle;

private:
    std::vector<Row> rows;
    int rowsEnd = -1;
};
} // namespace selvaneamp
