/*
 * Turns mouse events into the callbacks of a picture. A drag lasts from an accepted press to its
 * release, and moves outside the hit area still count. Hover is left alone when the pointer exits
 * during a drag and is tested again at its end.
 */
#include "panel/widgets/PictureView.h"

namespace selvaneamp
{
void PictureView::paint(juce::Graphics& g)
{
    if (onPaint)
        onPaint(g, getLocalBounds().toFloat());
}

void PictureView::mouseDown(const juce::MouseEvent& e)
{
    dragging = false;
    // A context click is reported anywhere on the picture, without a hit test.
    if (e.mods.isPopupMenu())
    {
        if (onRightClick)
            onRightClick();
        return;
    }
    if (! e.mods.isLeftButtonDown() || ! onHitTest || ! onHitTest(e.position))
        return;
    dragging = true;
    if (onDrag)
        onDrag(e.position.x, press);
}

void PictureView::mouseDrag(const juce::MouseEvent& e)
{
    if (dragging && onDrag)
        onDrag(e.position.x, move);
}

void PictureView::mouseUp(const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // Cleared first, so isDragging() is already false inside the release callback.
    dragging = false;
    if (onDrag)
        onDrag(e.position.x, release);
    setHovering(onHitTest && onHitTest(e.position));
}

void PictureView::mouseMove(const juce::MouseEvent& e)
{
    setHovering(onHitTest && onHitTest(e.position));
}

void PictureView::mouseExit(const juce::MouseEvent&)
{
    if (! dragging)
        setHovering(false);
}

void PictureView::setHovering(bool h)
{
    if (h == hovering)
        return;
    hovering = h;
    if (onHover)
        onHover(h);
}
} // namespace selvaneamp
