#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp
{
// A picture whose drawing and mouse behaviour its block gives as callbacks. A left press that the
// hit test accepts starts a drag: phase 0 on the press, 1 per move, 2 on release.
class PictureView : public juce::Component
{
public:
    enum Phase
    {
        press = 0,
        move = 1,
        release = 2
    };

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;

    bool isDragging() const { return dragging; }
    bool isHovering() const { return hovering; }

    std::function<void(juce::Graphics&, juce::Rectangle<float>)> onPaint;
    std::function<bool(juce::Point<float>)> onHitTest;
    std::function<void(float x, int phase)> onDrag;
    std::function<void()> onRightClick;
    // Told when the pointer comes onto or leaves what the hit test accepts.
    std::function<void(bool)> onHover;

private:
    void setHovering(bool h);

    bool dragging = false;
    bool hovering = false;
};
} // namespace selvaneamp
