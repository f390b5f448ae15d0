/*
 * Builds each icon as two vector paths in a square design box, one to be stroked and one to be
 * filled, and fits them into the button when painting. The helpers at the top add shapes to a path
 * given by the caller, and iconPaths combines them by number without touching any button state.
 * paintButton draws the background first and the icon over it, turning the strokes into an outline
 * before scaling so that line width grows with the button.
 */
#include "panel/widgets/IconButton.h"

#include <array>
#include <cmath>
#include <initializer_list>

namespace vantrel::appkit
{
namespace
{
constexpr float kStroke = 2.0f;
constexpr float kArm = 4.5f;

// Each call starts its own sub-path, so several separate lines can share one path without being
// joined.
void polyline(juce::Path& p, std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    bool first = true;
    for (const auto& pt : points)
    {
        if (first)
            p.startNewSubPath(pt);
        else
            p.lineTo(pt);
        first = false;
    }
    if (closed)
        p.closeSubPath();
}

void tray(juce::Path& p)
{
    polyline(p, {{5, 14}, {5, 21}, {19, 21}, {19, 14}});
}

// Clockwise arc around the centre from 60 to 345 degrees (clockwise from the top) with its head.
void clockwiseArrow(juce::Path& strokes, juce::Path& fills)
{
    constexpr float cx = 12.0f, cy = 12.0f, r = 6.6f;
    const float start = juce::degreesToRadians(60.0f), end = juce::degreesToRadians(345.0f);
    strokes.addCentredArc(cx, cy, r, r, 0.0f, start, end, true);
    // Angles run clockwise from the top, hence sine for x and minus cosine for y. At 345 degrees
    // the arc ends near (10.3, 5.6), just left of the top.
    const juce::Point<float> tip(cx + r * std::sin(end), cy - r * std::cos(end));
    // Along the clockwise tangent, then across it.
    const juce::Point<float> along(std::cos(end), std::sin(end)), across(-std::sin(end), std::cos(end));
    juce::Path head;
    // The head's point lies 3 units beyond the end of the arc and its base is 6 units wide across
    // that end.
    head.addTriangle(tip + along * 3.0f, tip - across * 3.0f, tip + across * 3.0f);
    fills.addPath(head);
}

void corners(juce::Path& p, bool inwards)
{
    constexpr float lo = 4.0f, hi = 20.0f;
    // Each entry is a corner with the direction from it towards the centre, so one formula serves
    // all four. At the top left, outwards gives (4, 8.5), (4, 4), (8.5, 4), while inwards moves
    // the elbow to (8.5, 8.5).
    for (const auto& [x, y, dx, dy] : {std::array<float, 4>{lo, lo, 1, 1}, std::array<float, 4>{hi, lo, -1, 1},
                                       std::array<float, 4>{lo, hi, 1, -1}, std::array<float, 4>{hi, hi, -1, -1}})
    {
        if (inwards)
        {
            const float cxIn = x + dx * kArm, cyIn = y + dy * kArm;
            polyline(p, {{x, cyIn}, {cxIn, cyIn}, {cxIn, y}});
        }
        else
            polyline(p, {{x, y + dy * kArm}, {x, y}, {x + dx * kArm, y}});
    }
}
} // namespace

IconButton::IconButton(int iconNumber) : juce::Button("icon"), icon(iconNumber)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void IconButton::iconPaths(int number, juce::Path& strokes, juce::Path& fills)
{
    switch (number)
    {
    case exportTray:
        tray(strokes);
        polyline(strokes, {{12, 16}, {12, 4}});
        polyline(strokes, {{8, 8}, {12, 4}, {16, 8}});
        break;
    case undoArrow:
        clockwiseArrow(strokes, fills);
        // The undo arrow is the redo arrow mirrored about x = 12. Both paths need the same flip,
        // or the head would come away from its arc.
        strokes.applyTransform(juce::AffineTransform::scale(-1.0f, 1.0f, 12.0f, 12.0f));
        fills.applyTransform(juce::AffineTransform::scale(-1.0f, 1.0f, 12.0f, 12.0f));
        break;
    case redoArrow:
        clockwiseArrow(strokes, fills);
        break;
    case gear:
        fills.addStar({12, 12}, 16, 8.0f, 10.5f);
        fills.addEllipse(12.0f - 3.7f, 12.0f - 3.7f, 7.4f, 7.4f);
        // With even-odd filling the circle, which lies inside the star, becomes a hole in the
        // gear.
        fills.setUsingNonZeroWinding(false);
        break;
    case bin:
        polyline(strokes, {{4, 7}, {20, 7}});
        polyline(strokes, {{9.5f, 7}, {9.5f, 4.5f}, {14.5f, 4.5f}, {14.5f, 7}});
        polyline(strokes, {{6.5f, 7}, {7.6f, 21}, {16.4f, 21}, {17.5f, 7}});
        for (const float x : {10.0f, 12.0f, 14.0f})
            polyline(strokes, {{x, 10}, {x, 18}});
        break;
    case save:
    // Both share the outline and the top notch; after that, save gets a lower panel and saveAs a
    // plus sign.
    case saveAs:
        polyline(strokes, {{4, 4}, {15, 4}, {20, 9}, {20, 20}, {4, 20}}, true);
        polyline(strokes, {{8, 4}, {8, 8.5f}, {14, 8.5f}, {14, 4}});
        if (number == save)
            polyline(strokes, {{7, 20}, {7, 13}, {17, 13}, {17, 20}});
        else
        {
            polyline(strokes, {{12, 12.5f}, {12, 18.5f}});
            polyline(strokes, {{9, 15.5f}, {15, 15.5f}});
        }
        break;
    case enterFullScreen:
        corners(strokes, false);
        break;
    case leaveFullScreen:
        corners(strokes, true);
        break;
    default:
        tray(strokes);
        polyline(strokes, {{12, 4}, {12, 16}});
        polyline(strokes, {{8, 12}, {12, 16}, {16, 12}});
        break;
    }
}

void IconButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    // The cast selects the overload of withAlpha that takes 0 to 255; the one taking a float
    // expects 0 to 1.
    const auto hover = juce::Colours::white.withAlpha(static_cast<juce::uint8>(down ? 0x1e : 0x14));
    if (boxed)
    {
        const auto box = bounds.reduced(0.5f);
        g.setColour(boxColour);
        g.fillRoundedRectangle(box, 4.0f);
        if (highlighted || down)
        {
            g.setColour(hover);
            g.fillRoundedRectangle(box, 4.0f);
        }
        g.setColour(iconColour.withMultipliedAlpha(isEnabled() ? 0.85f : 0.4f));
        g.drawRoundedRectangle(box, 4.0f, 1.0f);
    }
    else if (highlighted || down)
    {
        g.setColour(hover);
        g.fillRoundedRectangle(bounds.reduced(1.0f), 4.0f);
    }

    // The margin is a share of the shorter side. A 40 x 40 button leaves an icon of 17.6 when
    // boxed and 24 when not.
    const float inset = (boxed ? 0.28f : 0.2f) * juce::jmin(bounds.getWidth(), bounds.getHeight());
    const auto area = bounds.reduced(inset);
    // A button with no room left for the icon keeps just its background, and no fit is computed
    // for an empty area.
    if (area.isEmpty())
        return;
    const auto fit = juce::RectanglePlacement(juce::RectanglePlacement::centred)
                         .getTransformToFit({0.0f, 0.0f, kDesignSide, kDesignSide}, area);

    juce::Path strokes, fills;
    iconPaths(icon, strokes, fills);
    // Disabled is tested first, so a disabled button stays dim even under the pointer.
    const float alpha = ! isEnabled() ? 0.35f : (highlighted ? 1.0f : 0.82f);
    g.setColour(iconColour.withMultipliedAlpha(alpha));
    juce::Path outline;
    juce::PathStrokeType(kStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(outline, strokes);
    g.fillPath(outline, fit);
    g.fillPath(fills, fit);
}
} // namespace vantrel::appkit
