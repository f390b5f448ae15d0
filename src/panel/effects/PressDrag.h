#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp
{
// The vertical grab of the compressor's pictures: a right click goes to the menu callback, a left
// press arms with the offset between the grabbed line and the pointer, and the drag begins only
// once the pointer has moved more than 3 px.
struct PressDrag
{
    static constexpr float kThreshold = 3.0f;

    // True when the press armed a drag.
    bool press(const juce::MouseEvent& e, float grabbedY, const std::function<void(juce::Point<int>)>& onRightClick)
    {
        armed = dragging = false;
        if (e.mods.isPopupMenu())
        {
            if (onRightClick)
                onRightClick(e.getScreenPosition());
            return false;
        }
        if (! e.mods.isLeftButtonDown())
            return false;
        armed = true;
        offset = grabbedY - e.position.y;
        return true;
    }
    // True once, on the move that begins the drag.
    bool begins(const juce::MouseEvent& e)
    {
        if (! armed || dragging || e.getDistanceFromDragStart() <= kThreshold)
            return false;
        dragging = true;
        return true;
    }
    // The grabbed line's y for the pointer's.
    float target(const juce::MouseEvent& e) const { return e.position.y + offset; }
    // True when a drag ends.
    bool release()
    {
        armed = false;
        const bool was = dragging;
        dragging = false;
        return was;
    }

    bool armed = false;
    bool dragging = false;
    float offset = 0.0f;
};
} // namespace selvaneamp
