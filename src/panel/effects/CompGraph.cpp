/*
 * Draws the compressor's recent levels and gain reduction and lets the threshold line be dragged.
 * A 30 Hz timer copies meter frames into history and asks for a repaint only when new ones have
 * come; paint then folds them into pixel columns and strokes the traces. held, total and history
 * belong together and are set in copyHistory, and columns and the readout rely on them. Mouse
 * edits go through attachments inside a workspace gesture and also switch the compressor on.
 */
#include "panel/effects/CompGraph.h"

#include "panel/shell/Theme.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
constexpr float kSilentLevel = 1.0e-6f;
constexpr float kSilentDb = -120.0f;
constexpr float kReductionScaleDb = 24.0f;
constexpr float kShownReductionDb = -0.05f;
const juce::Colour kWell{0xff121218};
const juce::Colour kPreGain{0xff8e8e9c};

float toDb(float linear)
{
    // The logarithm of 0 is minus infinity, so quiet levels stop at -120 dB. That is exactly what
    // 1e-6 converts to, so there is no jump at the limit.
    return linear <= kSilentLevel ? kSilentDb : 20.0f * std::log10(linear);
}

juce::Colour reductionColour(float g)
{
    const auto start = palette::violet.brighter(0.3f);
    // Fades from violet at 0 dB to orange at -12 dB: -6 is halfway, and deeper reductions stay
    // orange.
    return start.interpolatedWith(palette::orange, juce::jlimit(0.0f, 1.0f, -g / 12.0f)).brighter(0.3f);
}
} // namespace

CompGraph::CompGraph(juce::AudioProcessorValueTreeState& tree, const EffectLink& l)
    : link(l), mix(tree.getParameter("comp")), character(tree.getParameter("comp_character")),
      threshold(tree.getParameter("comp_threshold")), on(tree.getParameter("comp_on"))
{
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    // The mix and the character are not edited here; their attachments serve only to redraw the
    // graph.
    for (auto* p : {mix, character})
        if (p != nullptr)
            repaintAttachments.push_back(std::make_unique<FrameAttachment>(*p, [this](float) { repaint(); }));
    if (threshold != nullptr)
        thresholdAttachment = std::make_unique<FrameAttachment>(*threshold, [this](float) { repaint(); });
    // Needs no redraw, but the attachment must exist because the threshold gestures write comp_on
    // through it.
    if (on != nullptr)
        onAttachment = std::make_unique<FrameAttachment>(*on, [](float) {});
    startTimerHz(kTimerHz);
}

CompGraph::~CompGraph()
{
    stopTimer();
    // Closes a drag still open when the graph is destroyed mid-gesture, while the attachments it
    // was begun with still exist.
    drag.end();
    // The flag lives outside the graph and would otherwise go on reporting a graph that is gone.
    if (link.compGraphShowing != nullptr)
        link.compGraphShowing->store(false);
}

juce::Rectangle<int> CompGraph::plotArea() const
{
    const auto reduced = getLocalBounds().reduced(1);
    // A graph 200 high has a plot from y 34 with height 198 - 33 - 12 = 153; one too short for the
    // insets gets height 0, not a negative one.
    return {reduced.getX(), reduced.getY() + kPlotTopInset, reduced.getWidth(),
            juce::jmax(0, reduced.getHeight() - kPlotTopInset - kPlotBottomInset)};
}

int CompGraph::bandHeight() const
{
    return juce::jmin(getLocalBounds().reduced(1).getHeight(), kBand);
}

float CompGraph::yOfDb(float db) const
{
    const auto plot = plotArea().toFloat();
    // 0 dB is the plot's top and -48 its bottom. With the plot at 34 and 153 high, -24 gives
    // 110.5; levels outside the range are pinned to the edges.
    const float y = plot.getY() + (-db / kRangeDb) * plot.getHeight();
    return juce::jlimit(plot.getY(), plot.getBottom(), y);
}

float CompGraph::yOfLevel(float linear) const
{
    return yOfDb(toDb(linear));
}

float CompGraph::thresholdY() const
{
    // getValue is normalised and must be converted to dB first. Without the parameter the line
    // sits at 0 dB, the top.
    return yOfDb(threshold != nullptr ? threshold->convertFrom0to1(threshold->getValue()) : 0.0f);
}

void CompGraph::copyHistory()
{
    const bool showing = isShowing();
    // Stored before the early return, so that hiding the graph is reported as well as showing it.
    if (link.compGraphShowing != nullptr)
        link.compGraphShowing->store(showing);
    if (! showing || link.compMeter == nullptr)
        return;
    // The meter leaves out the frames its writer may have overwritten during the copy.
    const auto span = link.compMeter->read(0, history->frames.data(), kHistory);
    held = span.count;
    // The running number just past the newest frame: first 1000 with 500 frames gives 1500. It
    // grows even when held no longer does, so it is what tells new data from old.
    total = span.first + static_cast<std::uint32_t>(span.count);
    if (total != lastSeen)
    {
        lastSeen = total;
        repaint();
    }
}

// Folds the held frames into count columns, newest at the right. Columns older than the history
// keep hasData false, and a count below 1 still returns one column.
std::vector<CompGraph::Column> CompGraph::columns(int count) const
{
    std::vector<Column> out(static_cast<size_t>(juce::jmax(count, 1)));
    if (held <= 0 || total == 0)
        return out;
    const int n = static_cast<int>(out.size());
    // Spreads about 500 frames over the width: 250 columns take 2 frames each, and very wide
    // graphs stay at 1 and show more history.
    const std::int64_t perColumn = juce::jmax(1, juce::roundToInt(static_cast<float>(kVisibleEntries) / n));
    const std::int64_t t = total;
    const std::int64_t oldest = t - held;
    // Blocks are counted from frame 0, not from the newest frame, so a frame keeps its block as
    // data arrives and the picture moves by whole columns without flicker. With 2 per column and
    // total 1501, the last block is 750 and holds only frame 1500 so far.
    const std::int64_t lastBlock = (t - 1) / perColumn;
    for (int i = 0; i < n; ++i)
    {
        const std::int64_t block = lastBlock - (n - 1 - i);
        // Trims the partly filled blocks at both ends; a block wholly before the oldest frame ends
        // up with from above to and is skipped.
        const std::int64_t from = juce::jmax(block * perColumn, oldest);
        const std::int64_t to = juce::jmin(block * perColumn + perColumn - 1, t - 1);
        auto& column = out[static_cast<size_t>(i)];
        for (std::int64_t k = from; k <= to; ++k)
        {
            const auto& e = entry(static_cast<int>(k - oldest));
            // The first frame is taken as it is and later ones by maximum, so hasData may only be
            // set after all three levels.
            column.input = column.hasData ? juce::jmax(column.input, e.dry) : e.dry;
            column.blend = column.hasData ? juce::jmax(column.blend, e.wet) : e.wet;
            column.preGain = column.hasData ? juce::jmax(column.preGain, e.compressed) : e.compressed;
            column.grDb = juce::jmin(column.grDb, e.reductionDb);
            // One discontinuous frame is enough to break the whole column's traces.
            column.breaks = column.breaks || e.continuous == 0;
            column.hasData = true;
        }
    }
    return out;
}

float CompGraph::newestReductionDb() const
{
    if (held <= 0)
        return 0.0f;
    const float g = entry(held - 1).reductionDb;
    // Reductions smaller than 0.05 dB count as none, which keeps the readout and its colour at
    // rest.
    return g < kShownReductionDb ? g : 0.0f;
}

juce::String CompGraph::readoutText() const
{
    return juce::String(juce::roundToInt(newestReductionDb())) + " dB";
}

void CompGraph::paint(juce::Graphics& g)
{
    const auto reduced = getLocalBounds().reduced(1).toFloat();
    const auto plot = plotArea().toFloat();
    const float band = static_cast<float>(bandHeight());
    const float top = reduced.getY();
    g.setColour(kWell);
    g.fillRoundedRectangle(reduced, 3.0f);
    g.setColour(palette::hair);
    g.fillRect(reduced.getX(), top + band + 1.0f, reduced.getWidth(), 1.0f);
    for (const float db : {-12.0f, -24.0f, -36.0f})
        g.fillRect(plot.getX(), std::round(yOfDb(db)), plot.getWidth(), 1.0f);

    // One column per pixel of inner width, so index i maps straight to x.
    const int count = juce::jmax(1, juce::roundToInt(reduced.getWidth()));
    const auto cols = columns(count);
    juce::Path area, input, preGain, blend, reduction;
    bool any = false, open = false;
    juce::Point<float> segmentStart;
    float lastX = 0.0f;
    auto closeArea = [&]
    {
        if (! open)
            return;
        // Drops to the plot's bottom at the last point and runs back under the segment's start, so
        // the fill covers only that segment.
        area.lineTo(lastX, plot.getBottom());
        area.lineTo(segmentStart.x, plot.getBottom());
        area.closeSubPath();
    };
    for (int i = 0; i < count; ++i)
    {
        const auto& c = cols[static_cast<size_t>(i)];
        if (! c.hasData)
            continue;
        const float x = reduced.getX() + static_cast<float>(i) + 0.5f;
        const float yIn = yOfLevel(c.input);
        const float yPre = yOfLevel(c.preGain);
        const float yBlend = yOfLevel(c.blend);
        // Reduction hangs down from three pixels inside the band. In a 30-pixel band, -12 dB lies
        // at top + 15, and -24 or deeper at top + 27.
        const float yGr = top + 3.0f + (band - 6.0f) * juce::jmin(-c.grDb / kReductionScaleDb, 1.0f);
        if (! open || c.breaks)
        {
            // The old area must be closed before segmentStart is overwritten and while lastX still
            // belongs to the old segment. The lines start anew too, so nothing is drawn across a
            // gap.
            closeArea();
            segmentStart = {x, yIn};
            area.startNewSubPath(x, plot.getBottom());
            area.lineTo(x, yIn);
            input.startNewSubPath(x, yIn);
            preGain.startNewSubPath(x, yPre);
            blend.startNewSubPath(x, yBlend);
            reduction.startNewSubPath(x, yGr);
            open = true;
        }
        else
        {
            area.lineTo(x, yIn);
            input.lineTo(x, yIn);
            preGain.lineTo(x, yPre);
            blend.lineTo(x, yBlend);
            reduction.lineTo(x, yGr);
        }
        lastX = x;
        any = true;
    }
    closeArea();

    if (any)
    {
        const juce::PathStrokeType line(1.2f);
        g.setColour(palette::violet.withAlpha(0.15f));
        g.fillPath(area);
        g.setColour(palette::violet);
        g.strokePath(input, line);
        g.setColour(kPreGain);
        g.strokePath(preGain, line);
        g.setColour(palette::orange);
        g.strokePath(blend, line);
        // Ends in the middle of the trace's range, so the line is fully orange from -12 dB down,
        // as in reductionColour.
        g.setGradientFill(juce::ColourGradient(palette::violet.brighter(0.3f), 0.0f, top + 3.0f, palette::orange, 0.0f,
                                               top + 3.0f + (band - 6.0f) / 2.0f, false));
        g.strokePath(reduction, juce::PathStrokeType(1.6f));
    }

    g.setColour(palette::lilac);
    g.fillRect(plot.getX(), thresholdY() - 0.75f, plot.getWidth(), 1.5f);

    const float gr = newestReductionDb();
    const auto text = readoutText();
    const auto f = theme::font(13.0f);
    // Drawn last, over the traces and the divider; the width follows the text, with 12 pixels to
    // spare.
    const juce::Rectangle<float> box(1.0f, band + 1.5f - 7.5f, theme::trackedWidth(text, f, 0.02f) + 12.0f, 18.0f);
    g.setColour(kWell);
    g.fillRoundedRectangle(box, 2.5f);
    g.setColour(reductionColour(gr));
    theme::drawTracked(g, text, box, f, 0.02f, juce::Justification::centred);
}

void CompGraph::mouseDown(const juce::MouseEvent& e)
{
    // Passes the line's height at the moment of the press, which the later drag works from.
    grab.press(e, thresholdY(), onRightClick);
}

void CompGraph::mouseDrag(const juce::MouseEvent& e)
{
    if (thresholdAttachment == nullptr)
        return;
    // The gesture must be open on both attachments before either gets a value as part of it.
    if (grab.begins(e))
        drag.begin(findWorkspaceGestures(this), {thresholdAttachment.get(), onAttachment.get()});
    if (! grab.dragging)
        return;
    const auto plot = plotArea().toFloat();
    // The inverse of yOfDb: y 110.5 in a plot at 34 and 153 high gives -24 dB. The minimum height
    // of 1 avoids dividing by zero in a collapsed plot.
    const float db = -(grab.target(e) - plot.getY()) / juce::jmax(plot.getHeight(), 1.0f) * kRangeDb;
    // Dragging past the plot stops at 0 dB above and -48 dB below.
    thresholdAttachment->setValueAsPartOfGesture(juce::jlimit(-kRangeDb, 0.0f, db));
    if (onAttachment != nullptr)
        onAttachment->setValueAsPartOfGesture(1.0f);
}

void CompGraph::mouseUp(const juce::MouseEvent&)
{
    // Without a drag to finish there is no gesture to end.
    if (! grab.release())
        return;
    drag.end();
    repaint();
}

void CompGraph::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || thresholdAttachment == nullptr)
        return;
    OpenGesture gesture;
    // Begun with no attachments, since the two writes below are complete gestures themselves; this
    // one only groups them.
    gesture.begin(findWorkspaceGestures(this), {});
    // thresholdAttachment exists only when threshold does, so the check above covers this use too.
    // The default is normalised and is converted to dB.
    thresholdAttachment->setValueAsCompleteGesture(threshold->convertFrom0to1(threshold->getDefaultValue()));
    if (onAttachment != nullptr)
        onAttachment->setValueAsCompleteGesture(1.0f);
}
} // namespace selvaneamp
