#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp
{
// A row of evenly spaced slots with a marker on the chosen one: pressing and dragging previews each
// slot passed, the release chooses the last one.
class CabinetSlots : public juce::Component
{
public:
    static constexpr float kInset = 6.0f;

    CabinetSlots();

    int count = 12;
    std::function<int()> currentIndex;
    std::function<void(int)> onHover;
    std::function<void(int)> onClick;

    // Takes the owner's current index unless a slot is being previewed.
    void refreshCurrent();
    int shownIndex() const { return hover >= 0 ? hover : current; }
    int getCurrent() const { return current; }
    int getHover() const { return hover; }
    float slotX(int i) const;
    // The slot nearest to x; -1 when there is no slot or no width to spread them over.
    int slotAt(float x) const;

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    float usableWidth() const;
    void press(float x);

    int current = -1;
    int hover = -1;
};
} // namespace selvaneamp
