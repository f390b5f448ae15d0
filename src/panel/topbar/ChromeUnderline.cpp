/*
 * Strokes one hairline across the component at bar height, with a detour down one side of the
 * plate, along its foot and up the other. watch() registers this object as a listener on the
 * plate, whose moves and resizes then cause a repaint. The path is not cached: painting rebuilds
 * it from the plate's current bounds.
 */
#include "panel/topbar/ChromeUnderline.h"

#include "panel/topbar/BrandBlister.h"

namespace vantrel::appkit::chrome
{
ChromeUnderline::ChromeUnderline(const ChromeTheme& t, float bar, float plateH, bool curved)
    : barHeight(bar), plateHeight(plateH), curvedPlate(curved), theme(t)
{
    setInterceptsMouseClicks(false, false);
}

ChromeUnderline::~ChromeUnderline()
{
    watch(nullptr);
}

void ChromeUnderline::watch(juce::Component* newPlate)
{
    // The old plate must drop this listener before the pointer changes, or it would go on calling
    // an object that no longer tracks it.
    if (plate != nullptr)
        plate->removeComponentListener(this);
    plate = newPlate;
    if (plate != nullptr)
        plate->addComponentListener(this);
    repaint();
}

void ChromeUnderline::componentBeingDeleted(juce::Component& c)
{
    if (&c == plate)
    {
        // The plate is not owned, so the pointer has to go before the plate does; linePath() and
        // the destructor would otherwise use a dead component.
        c.removeComponentListener(this);
        plate = nullptr;
    }
}

juce::Path ChromeUnderline::linePath() const
{
    juce::Path line;
    if (plate == nullptr)
        return line;
    // The plate's bounds are in its parent's coordinates, hence the conversion from the parent.
    const auto b = getLocalArea(plate->getParentComponent(), plate->getBounds()).toFloat();
    // The foot runs one pixel above the plate's bottom edge: y 0 and height 60 give 59, so a
    // stroke 1 wide covers 58.5 to 59.5 and stays inside.
    const float x = b.getX(), w = b.getWidth(), a = barHeight, e = b.getY() + b.getHeight() - 1.0f;
    // A plate pushed past the left edge starts the line at its own negative x; otherwise the line
    // starts at 0 and runs up to the plate.
    line.startNewSubPath(juce::jmin(x, 0.0f), a);
    if (x > 0.0f)
        line.lineTo(x, a);
    if (curvedPlate)
    {
        line.lineTo(x + BrandBlister::kCurveStart, a);
        BrandBlister::addSlope(line, x + BrandBlister::kCurveStart, a, e, true);
    }
    else
        line.lineTo(x, e);
    line.lineTo(x + w - BrandBlister::kCurveInset, e);
    BrandBlister::addSlope(line, x + w - BrandBlister::kCurveInset, a, e, false);
    line.lineTo(x + w, a);
    line.lineTo(static_cast<float>(getWidth()), a);
    return line;
}

void ChromeUnderline::paint(juce::Graphics& g)
{
    if (plate == nullptr)
        return;
    g.setColour(theme.hairline);
    g.strokePath(linePath(), juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}
} // namespace vantrel::appkit::chrome
