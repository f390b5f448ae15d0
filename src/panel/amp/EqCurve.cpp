/*
 * Draws an equaliser's response curve over a log-frequency grid with draggable nodes on it, and
 * turns mouse actions into callbacks. Painting and hit testing share the same pixel conversions
 * (xOfHz, yOfDb and their inverses), so a node is caught where it is drawn. A drag never changes
 * the stored nodes: it reports new values through onBandMove, and the picture follows once the
 * owner hands back a new list with setNodes. The two free functions compute the level of a biquad
 * cascade at one frequency.
 */
#include "panel/amp/EqCurve.h"

#include "panel/shell/Theme.h"
#include "panel/widgets/LogAxis.h"

#include <cmath>
#include <complex>

namespace selvaneamp
{
namespace
{
constexpr float kCorner = 9.0f;
// Pixels kept free above and below the range: +kRangeDb lands at y = 6 and -kRangeDb at height -
// 6.
constexpr float kGainInset = 6.0f;
// Keeps log10 away from zero where a section cancels a frequency completely; one section then
// counts as -240 dB at the lowest.
constexpr double kFloorMagnitude = 1e-12;
// Holds the evaluated frequency just under half the design rate, e.g. 23952 Hz at 48000 Hz.
constexpr double kHighestFraction = 0.499;
constexpr double kFarDb = 1000.0;

struct FrequencyLabel
{
    const char* text;
    double hz;
};
// Tried in this order; a label that would crowd one already drawn is skipped.
constexpr FrequencyLabel kFrequencyLabels[] = {{"20", 20.0},   {"20K", 20000.0}, {"50", 50.0},   {"100", 100.0},
                                               {"200", 200.0}, {"500", 500.0},   {"1K", 1000.0}, {"2K", 2000.0},
                                               {"5K", 5000.0}, {"10K", 10000.0}};
} // namespace

// Evaluates the transfer function on the unit circle, with z1 and z2 as one and two samples of
// delay. The denominator starts at 1, so the coefficients must already be divided by a0. At omega
// 0 the result is |(b0 + b1 + b2) / (1 + a1 + a2)|.
double biquadMagnitude(const Biquad& s, double omega)
{
    const std::complex<double> z1(std::cos(-omega), std::sin(-omega));
    const std::complex<double> z2(std::cos(-2.0 * omega), std::sin(-2.0 * omega));
    const auto numerator = s.b0 + s.b1 * z1 + s.b2 * z2;
    const auto denominator = 1.0 + s.a1 * z1 + s.a2 * z2;
    return std::abs(numerator / denominator);
}

double cascadeResponseDb(const core::PreampEq& eq, double hz, int sections)
{
    const double fs = eq.designRate();
    const double f = std::clamp(hz, 1.0, kHighestFraction * fs);
    const double omega = 2.0 * juce::MathConstants<double>::pi * f / fs;
    double sum = 0.0;
    for (int i = 0; i < std::min(sections, core::PreampEq::kSections); ++i)
        if (eq.isActive(i))
            sum += 20.0 * std::log10(std::max(biquadMagnitude(eq.sectionCoefficients(i), omega), kFloorMagnitude));
    return sum;
}

EqCurve::EqCurve() = default;
EqCurve::~EqCurve() = default;

// hovered and dragged are indices and are not reset here, so after a swap they refer to whatever
// node now holds that place.
void EqCurve::setNodes(juce::Array<Node> newNodes)
{
    nodes = std::move(newNodes);
    repaint();
}

void EqCurve::setMarkers(juce::Array<Marker> newMarkers)
{
    markers = std::move(newMarkers);
    repaint();
}

float EqCurve::xOfHz(double hz) const
{
    return static_cast<float>(getWidth() * logAxisFraction(hz, kLowHz, kDecades));
}

// Here kDecades acts as the ratio of the highest to the lowest frequency, not as a count of
// decades: the middle of the plot gives kLowHz * sqrt(kDecades). Positions outside the component
// are held to its edges, so a drag past the side stays within the axis.
double EqCurve::hzOfX(float x) const
{
    const double t = std::clamp(static_cast<double>(x) / std::max(getWidth(), 1), 0.0, 1.0);
    return kLowHz * std::pow(kDecades, t);
}

// Maps 0 dB to mid-height with louder levels higher up. With a height of 212, half of kRangeDb
// sits at y = 56.
float EqCurve::yOfDb(double dB) const
{
    const float h = static_cast<float>(getHeight());
    // Far outside the plot is as good as infinitely far, and a level that is no number sits at 0 dB.
    const double held = std::isnan(dB) ? 0.0 : std::clamp(dB, -kFarDb, kFarDb);
    return h / 2.0f - (h / 2.0f - kGainInset) * static_cast<float>(held / kRangeDb);
}

// Inverse of yOfDb, but without its limits: a pointer above the plot gives more than kRangeDb, and
// callbacks receive that value as it is. The lower bound of 1 prevents a zero or negative divisor
// at very small heights.
double EqCurve::dbOfY(float y) const
{
    const float h = static_cast<float>(getHeight());
    return static_cast<double>((h / 2.0f - y) / std::max(h / 2.0f - kGainInset, 1.0f)) * kRangeDb;
}

juce::Point<float> EqCurve::pointOf(const Node& n) const
{
    return {xOfHz(n.hz), yOfDb(n.dB)};
}

// Returns the index of the nearest shown node inside the hit radius, or -1. Distances stay
// squared, and on a tie the lower index wins because the comparison is strict.
int EqCurve::nodeAt(juce::Point<float> p) const
{
    int best = -1;
    float bestDistance = kHitRadiusSquared;
    for (int i = 0; i < nodes.size(); ++i)
    {
        const auto& n = nodes.getReference(i);
        if (! n.shown)
            continue;
        const auto q = pointOf(n);
        const float dx = p.x - q.x, dy = p.y - q.y;
        // A pass filter is drawn as a vertical line, so height is ignored and the horizontal
        // distance counts double: 5 pixels beside the line weigh 100, as much as 10 pixels from a
        // dot.
        const float d = n.kind == passFilter ? 4.0f * dx * dx : dx * dx + dy * dy;
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void EqCurve::paintGrid(juce::Graphics& g, juce::Rectangle<float> b) const
{
    // Steps through 1 to 9 times each decade from 10 Hz; the range test drops lines such as 10 Hz
    // or 90 kHz when they lie off the axis.
    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0)
        for (int k = 1; k <= 9; ++k)
        {
            const double f = k * decade;
            if (f < kLowHz || f > kLowHz * kDecades)
                continue;
            const bool major = k == 1 || k == 2 || k == 5;
            g.setColour(major ? palette::hair2.withAlpha(0.2f) : palette::hair.withAlpha(0.07f));
            g.fillRect(juce::Rectangle<float>(b.getX() + xOfHz(f), b.getY() + 4.0f, 1.0f, b.getHeight() - 8.0f));
        }
    g.setColour(palette::hair);
    for (const double dB : {-12.0, -6.0, 6.0, 12.0})
        g.fillRect(juce::Rectangle<float>(b.getX() + 4.0f, b.getY() + yOfDb(dB), b.getWidth() - 8.0f, 1.0f));
    const float zero = b.getY() + yOfDb(0.0);
    g.setColour(palette::lilac.withAlpha(0.05f));
    g.fillRect(juce::Rectangle<float>(b.getX(), zero - 2.5f, b.getWidth(), 5.0f));
    g.setColour(juce::Colour(0x40ffffffu));
    g.fillRect(juce::Rectangle<float>(b.getX(), zero, b.getWidth(), 1.0f));
}

void EqCurve::paintLabels(juce::Graphics& g, juce::Rectangle<float> b) const
{
    const auto font = theme::font(12.0f);
    constexpr float tracking = 0.08f;
    g.setColour(palette::txFaint);
    juce::Array<juce::Rectangle<float>> drawn;
    const float top = b.getY() + b.getHeight() - 18.0f;
    for (const auto& label : kFrequencyLabels)
    {
        const float w = theme::trackedWidth(label.text, font, tracking) + 2.0f;
        float x;
        // The two end labels are pinned inside the edges, since centring them on their frequencies
        // could cut them off. Being first in the table, they also win their space over the inner
        // labels.
        if (label.hz == 20.0)
            x = b.getX() + 6.0f;
        else if (label.hz == 20000.0)
            x = b.getRight() - 6.0f - w;
        else
            x = b.getX() + xOfHz(label.hz) - w / 2.0f;
        const juce::Rectangle<float> box(x, top, w, 13.0f);
        // Only the new box is widened, which leaves at least 5 pixels between neighbours: a box
        // from 100 to 120 is tested as 95 to 125, so a label ending at 96 blocks it.
        const auto widened = box.expanded(5.0f, 0.0f);
        bool crowded = false;
        for (const auto& other : drawn)
            crowded = crowded || widened.intersects(other);
        if (crowded)
            continue;
        drawn.add(box);
        theme::drawTracked(g, label.text, box, font, tracking, juce::Justification::centred);
    }
    for (const int dB : {6, 12})
    {
        const float plusTop = b.getY() + yOfDb(dB) + 2.0f;
        const float minusTop = b.getY() + yOfDb(-dB) - 15.0f;
        // The plus and minus labels of a level are dropped together if either comes too near the
        // top or the row of frequency labels, so the scale never shows half a pair.
        if (plusTop < b.getY() + 26.0f || minusTop + 13.0f > b.getBottom() - 20.0f)
            continue;
        theme::drawTracked(g, "+" + juce::String(dB), {b.getX() + 6.0f, plusTop, 40.0f, 13.0f}, font, tracking,
                           juce::Justification::centredLeft);
        theme::drawTracked(g, "-" + juce::String(dB), {b.getX() + 6.0f, minusTop, 40.0f, 13.0f}, font, tracking,
                           juce::Justification::centredLeft);
    }
}

// Calls response once for each pixel column on every repaint, and hovering alone can cause one, so
// the callback has to be cheap.
void EqCurve::paintResponse(juce::Graphics& g, juce::Rectangle<float> b) const
{
    if (! response)
        return;
    const int columns = std::max(getWidth(), 2);
    const float zero = b.getY() + yOfDb(0.0);
    juce::Path line, fill;
    fill.startNewSubPath(b.getX(), zero);
    for (int i = 0; i < columns; ++i)
    {
        const float x = b.getX() + static_cast<float>(i);
        const float y = b.getY() + yOfDb(response(hzOfX(static_cast<float>(i))));
        if (i == 0)
            line.startNewSubPath(x, y);
        else
            line.lineTo(x, y);
        fill.lineTo(x, y);
    }
    // Closing the path along the 0 dB line lets one shape hold both boosts and cuts. It is filled
    // twice, clipped above and then below that line, so each half fades out towards its own edge.
    fill.lineTo(b.getRight(), zero);
    fill.closeSubPath();

    {
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(juce::Rectangle<float>(b.getX(), b.getY(), b.getWidth(), zero - b.getY()).toNearestInt());
        g.setGradientFill(juce::ColourGradient(palette::violet.withAlpha(0.0f), b.getX(), b.getY(),
                                               palette::violet.withAlpha(0.4f), b.getX(), zero, false));
        g.fillPath(fill);
    }
    {
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(juce::Rectangle<float>(b.getX(), zero, b.getWidth(), b.getBottom() - zero).toNearestInt());
        g.setGradientFill(juce::ColourGradient(palette::violet.withAlpha(0.0f), b.getX(), b.getBottom(),
                                               palette::violet.withAlpha(0.4f), b.getX(), zero, false));
        g.fillPath(fill);
    }
    // Two wide, faint strokes under the thin solid one make the line glow; the solid stroke must
    // come last to stay crisp.
    g.setColour(palette::orange.withAlpha(0.12f));
    g.strokePath(line, juce::PathStrokeType(5.0f));
    g.setColour(palette::orange.withAlpha(0.22f));
    g.strokePath(line, juce::PathStrokeType(2.5f));
    g.setColour(palette::orange);
    g.strokePath(line, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void EqCurve::paintNodes(juce::Graphics& g, juce::Rectangle<float> b) const
{
    for (int i = 0; i < nodes.size(); ++i)
    {
        const auto& n = nodes.getReference(i);
        if (! n.shown)
            continue;
        const bool active = i == hovered || i == dragged;
        const auto p = pointOf(n) + b.getPosition();
        if (n.kind == passFilter)
        {
            juce::Path line, dashed;
            line.startNewSubPath(p.x, b.getY() + 4.0f);
            line.lineTo(p.x, b.getBottom() - 4.0f);
            const float dashes[] = {5.0f, 4.0f};
            juce::PathStrokeType(active ? 2.2f : 1.4f).createDashedStroke(dashed, line, dashes, 2);
            g.setColour(n.colour.withAlpha(active ? 1.0f : 0.65f));
            g.fillPath(dashed);
            continue;
        }
        const float r = active ? 6.25f : 5.0f;
        g.setColour(palette::bezel);
        g.fillEllipse(p.x - r, p.y - r, 2 * r, 2 * r);
        g.setColour(active ? n.colour.brighter(0.4f) : n.colour);
        g.drawEllipse(p.x - r, p.y - r, 2 * r, 2 * r, 1.6f);
    }
    // Markers ride on the curve and take their height from response, so without it there is
    // nowhere to place them.
    if (! response)
        return;
    for (const auto& m : markers)
    {
        const juce::Point<float> p(b.getX() + xOfHz(m.hz), b.getY() + yOfDb(response(m.hz)));
        g.setColour(palette::bezel);
        g.fillEllipse(juce::Rectangle<float>(8.4f, 8.4f).withCentre(p));
        g.setColour(m.colour);
        g.fillEllipse(juce::Rectangle<float>(6.0f, 6.0f).withCentre(p));
    }
}

void EqCurve::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour(palette::bezel);
    g.fillRoundedRectangle(b, kCorner);
    juce::Path rounded;
    rounded.addRoundedRectangle(b, kCorner);
    {
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(rounded);
        g.setGradientFill(juce::ColourGradient(palette::bezel.brighter(0.18f), b.getX() + b.getWidth() / 2.0f,
                                               b.getY() + 0.44f * b.getHeight(), palette::bezel.darker(0.55f), b.getX(),
                                               b.getBottom(), true));
        g.fillRoundedRectangle(b, kCorner);
        paintGrid(g, b);
        paintLabels(g, b);
        // Runs after the grid and labels but before the curve, so whatever it draws covers the
        // former and lies under the latter, clipped to the rounded plate.
        if (paintBackground)
            paintBackground(g, b);
        paintResponse(g, b);
    }
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(b.reduced(0.5f), kCorner, 1.0f);
    // Drawn after the clip is released, so dots near a rounded corner stay whole and lie over the
    // outline.
    paintNodes(g, b);
}

void EqCurve::mouseMove(const juce::MouseEvent& e)
{
    const int n = nodeAt(e.position);
    // Repaints only when the hovered node changes, not on each mouse movement.
    if (n == hovered)
        return;
    hovered = n;
    setMouseCursor(n >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void EqCurve::mouseExit(const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void EqCurve::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        emptyClick.cancel();
        if (onRightClick)
            onRightClick(e.getPosition());
        return;
    }
    // A new press withdraws an empty click still waiting from the last one, so the first half of a
    // double click does not fire onEmptyClick.
    emptyClick.cancel();
    movedSinceDown = false;
    dragged = nodeAt(e.position);
    dragAnchorY = e.position.y;
    if (dragged < 0)
        pendingEmptyClick = e.getNumberOfClicks() == 1;
    else if (onGesture)
        onGesture(dragged, true);
}

void EqCurve::mouseDrag(const juce::MouseEvent& e)
{
    // Recorded before the early return so that a drag starting on empty space also rules out an
    // empty click.
    if (e.mouseWasDraggedSinceMouseDown())
        movedSinceDown = true;
    // The index is checked again because setNodes may have shortened the list since the press.
    if (dragged < 0 || ! onBandMove || ! juce::isPositiveAndBelow(dragged, nodes.size()))
        return;
    const auto& n = nodes.getReference(dragged);
    // Copied before any callback runs: if onSlopeStep leads to setNodes, the reference n no longer
    // holds, and only these copies are used afterwards.
    double hz = n.hz, dB = n.dB;
    if (n.kind == gainOnly)
        dB = dbOfY(e.position.y);
    else if (n.kind == frequencyAndGain)
    {
        hz = hzOfX(e.position.x);
        dB = dbOfY(e.position.y);
    }
    else
    {
        hz = hzOfX(e.position.x);
        if (onSlopeStep)
        {
            // Down the screen steepens the slope.
            const int steps = static_cast<int>((e.position.y - dragAnchorY) / kSlopeStepPixels);
            if (steps != 0)
            {
                // Moves the anchor by whole steps only, so the rest carries over to the next
                // event. If a step were 20 pixels, a 50 pixel move would report 2 steps and keep
                // 10. Upward moves give negative steps.
                dragAnchorY += static_cast<float>(steps) * kSlopeStepPixels;
                onSlopeStep(dragged, steps);
            }
        }
    }
    onBandMove(dragged, hz, dB);
}

void EqCurve::mouseUp(const juce::MouseEvent& e)
{
    if (dragged >= 0 && onGesture)
        onGesture(dragged, false);
    // Only a single, unmoved, non-popup click that began on empty space qualifies.
    const bool fire = pendingEmptyClick && ! movedSinceDown && ! e.mouseWasDraggedSinceMouseDown() &&
                      e.getNumberOfClicks() == 1 && ! e.mods.isPopupMenu();
    pendingEmptyClick = false;
    dragged = -1;
    if (! fire)
        return;
    // Delayed rather than called at once, which leaves time for a second click to cancel it. The
    // lambda holds a bare this, so it must not run after the component is gone.
    emptyClick.schedule(
        [this]
        {
            if (onEmptyClick)
                onEmptyClick();
        });
}

// On empty space only the horizontal position matters: onAddBand gets a frequency and no level.
void EqCurve::mouseDoubleClick(const juce::MouseEvent& e)
{
    emptyClick.cancel();
    const int n = nodeAt(e.position);
    if (n >= 0)
    {
        if (onNodeDoubleClick)
            onNodeDoubleClick(n);
    }
    else if (onAddBand)
        onAddBand(hzOfX(e.position.x));
}

// Away from a node the wheel does nothing, and the event is not passed on to the parent.
void EqCurve::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int n = nodeAt(e.position);
    if (n >= 0 && onWheel)
        onWheel(n, wheel.deltaY);
}
} // namespace selvaneamp
