/*
 * Draws an impulse response as a waveform and lets the mouse set its trim point and two filter
 * cutoffs. Loading reduces the audio to one peak per frame; rebuildEnvelope then condenses the
 * visible part of those peaks into a fixed number of bins, which paint draws. The zoom has a
 * wanted span (targetMs) and a displayed one (shownMs), where 0 stands for the whole file, and the
 * timer moves the second towards the first. Mouse handlers pick a target with hitTarget, pass its
 * movement through dragStep and report changes through callbacks. Trim is stored as a fraction of
 * the loaded length, so zooming leaves it untouched.
 */
#include "panel/cabinet/IrWaveView.h"

#include "panel/widgets/LogAxis.h"

#include <algorithm>
#include <cmath>

namespace vantrel::appkit
{
namespace
{
// Levels in dB at which paint draws grid lines, mirrored above and below the centre; which set
// applies follows dbScale.
constexpr std::array<float, 3> kDbGrid{-12.0f, -24.0f, -36.0f};
constexpr std::array<float, 3> kLinearGrid{-6.0f, -12.0f, -18.0f};
// A full-scale peak reaches 46% of the height on either side of the centre, which leaves a 4%
// margin at the top and bottom.
constexpr float kAmplitudeShare = 0.46f;
// A distance between natural logarithms: the zoom counts as arrived once the two spans differ by
// about 1%.
constexpr double kSameSpanLog = 0.01;
// Trim changes smaller than this fraction are dropped, so tiny mouse movements cause no callbacks.
constexpr float kMinTrimStep = 0.0001f;
// Frames read per pass, across all channels: reading never needs a buffer of the whole file.
constexpr int kReadChunkSamples = 262144;

bool sameSpan(double a, double b)
{
    return juce::approximatelyEqual(a, b);
}

// The compact form drops the decimal when the rate is within 0.05 of a whole kilohertz: 48000
// gives "48" but 44100 gives "44.1". The long form keeps one decimal, as in "48.0".
juce::String kilohertzText(double rate, bool compact)
{
    const double khz = rate / 1000.0;
    if (compact && std::abs(khz - std::round(khz)) < 0.05)
        return juce::String(juce::roundToInt(khz));
    return juce::String(khz, 1);
}
} // namespace

IrWaveView::IrWaveView()
{
    formats.registerBasicFormats();
}

IrWaveView::~IrWaveView() = default;

// The stream reads the caller's bytes without copying them. The reader is gone by the time this
// returns, so the data has to stay alive just for the call.
void IrWaveView::loadFromMemory(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
    {
        loadFromReader(nullptr);
        return;
    }
    auto* reader = formats.createReaderFor(std::make_unique<juce::MemoryInputStream>(data, size, false));
    // A header may promise more frames than the bytes hold; only what is there is read.
    if (reader != nullptr && reader->bitsPerSample > 0)
    {
        // 24-bit stereo takes 2 * 3 = 6 bytes a frame, so 600 bytes cap the length at 100 frames.
        // Both factors are kept at 1 or more so the division below can't be by zero.
        const auto frameBytes = static_cast<juce::int64>(std::max(1u, reader->numChannels)) *
                                std::max<juce::int64>(1, reader->bitsPerSample / 8);
        reader->lengthInSamples = std::min(reader->lengthInSamples, static_cast<juce::int64>(size) / frameBytes);
    }
    loadFromReader(reader);
}

// Drops the file along with its trim and zoom, but keeps the filter and display settings. It does
// not repaint; that is left to the caller.
void IrWaveView::clear()
{
    envelope.clear();
    peaks.clear();
    infoLong.clear();
    infoShort.clear();
    trimFraction = 1.0f;
    lengthMs = 0.0;
    targetMs = 0.0;
    shownMs = 0.0;
    stopTimer();
}

// Takes ownership of the reader, and a null or empty one clears the view. A successful load resets
// the trim to the full length without calling onTrimChanged, and keeps the zoom span, so the next
// file opens at the same view length.
void IrWaveView::loadFromReader(juce::AudioFormatReader* readerToOwn)
{
    std::unique_ptr<juce::AudioFormatReader> reader(readerToOwn);
    if (reader == nullptr || reader->lengthInSamples < 1)
    {
        clear();
        repaint();
        return;
    }
    const double rate = reader->sampleRate > 0.0 ? reader->sampleRate : kFallbackRate;
    // Files longer than kMaxSeconds are cut here, and the length in the info text is that of the
    // part kept.
    const auto frames = static_cast<juce::int64>(
        std::min(static_cast<double>(reader->lengthInSamples), std::floor(rate * kMaxSeconds)));
    const int channels = static_cast<int>(std::max(1u, reader->numChannels));

    std::vector<float> newPeaks(static_cast<std::size_t>(std::max<juce::int64>(frames, 0)), 0.0f);
    // The sample budget is shared between the channels: stereo reads 131072 frames a pass, mono
    // 262144.
    const int chunk = std::max(1, kReadChunkSamples / channels);
    juce::AudioBuffer<float> buffer(channels, chunk);
    for (juce::int64 start = 0; start < frames; start += chunk)
    {
        const int n = static_cast<int>(std::min<juce::int64>(chunk, frames - start));
        buffer.clear();
        reader->read(&buffer, 0, n, start, true, true);
        for (int c = 0; c < channels; ++c)
        {
            const float* x = buffer.getReadPointer(c);
            for (int i = 0; i < n; ++i)
            {
                const float a = std::abs(x[i]);
                auto& peak = newPeaks[static_cast<std::size_t>(start + i)];
                // Each frame keeps the loudest absolute value of its channels. Infinite and NaN
                // samples are skipped, because one of them would spoil the scaling by the largest
                // bin in rebuildEnvelope.
                if (std::isfinite(a) && a > peak)
                    peak = a;
            }
        }
    }

    peaks = std::move(newPeaks);
    trimFraction = 1.0f;
    lengthMs = static_cast<double>(frames) / rate * 1000.0;
    // Needs peaks and lengthMs to be set already, since it works out the visible share of the
    // frames from both.
    rebuildEnvelope();

    const auto channelText = channels == 1   ? juce::String("mono")
                             : channels == 2 ? juce::String("stereo")
                                             : juce::String(channels) + "ch";
    const auto ms = juce::String(juce::roundToInt(lengthMs));
    const auto bits = juce::String(reader->bitsPerSample);
    infoLong = ms + "ms  |  " + kilohertzText(rate, false) + "kHz  |  " + bits + "-bit  |  " + channelText;
    infoShort = ms + "ms " + kilohertzText(rate, true) + "/" + bits;
    repaint();
}

// The span on screen now, possibly in mid-zoom. It never exceeds the file, so a 500 ms setting on
// a 300 ms file shows 300 ms.
double IrWaveView::visibleSpanMs() const
{
    return shownMs > 0.0 ? std::min(shownMs, lengthMs) : lengthMs;
}

// The span the zoom is heading for. Decisions about zooming use this one, so they don't shift
// while the animation runs.
double IrWaveView::targetSpanMs() const
{
    return targetMs > 0.0 ? std::min(targetMs, lengthMs) : lengthMs;
}

// The shortest trim is 2 ms or 0.01% of the file, whichever is longer: 2 / 500 = 0.004 for a 500
// ms file.
float IrWaveView::minimumTrim() const
{
    return lengthMs > 0.0 ? static_cast<float>(std::max(0.0001, 2.0 / lengthMs)) : 0.001f;
}

// Has to run after each change to the peaks or to the visible span. The view starts at the first
// frame, so zooming moves just the right-hand end.
void IrWaveView::rebuildEnvelope()
{
    if (peaks.empty() || lengthMs <= 0.0)
    {
        envelope.clear();
        return;
    }
    const auto count = static_cast<juce::int64>(peaks.size());
    const auto n = std::clamp(static_cast<juce::int64>(static_cast<double>(count) * visibleSpanMs() / lengthMs),
                              juce::int64{1}, count);
    envelope.assign(kBins, 0.0f);
    float largest = 0.0f;
    for (int i = 0; i < kBins; ++i)
    {
        const auto from = n * i / kBins;
        // When fewer frames than bins are visible, from + 1 still gives each bin one frame, so
        // neighbouring bins repeat a frame instead of leaving gaps.
        const auto to = std::min(std::max(n * (i + 1) / kBins, from + 1), n);
        float value = 0.0f;
        for (auto k = from; k < to; ++k)
            value = std::max(value, peaks[static_cast<std::size_t>(k)]);
        envelope[static_cast<std::size_t>(i)] = value;
        largest = std::max(largest, value);
    }
    // The loudest visible bin becomes 1, so the wave fills the height at any zoom. Silence stays
    // at zero, which avoids dividing by zero, and still counts as a loaded file because the
    // envelope isn't empty.
    if (largest > 0.0f)
        for (auto& v : envelope)
            v /= largest;
}

// Zero or less asks for the whole file. The call sets the goal and the timer does the zooming.
void IrWaveView::setViewLength(double ms)
{
    targetMs = std::max(ms, 0.0);
    // Nothing visible would change, so no animation or new envelope is needed. This is also the
    // path without a file, where both spans are 0: the wish is stored and applies to the next
    // load.
    if (sameSpan(targetSpanMs(), visibleSpanMs()))
    {
        shownMs = targetMs;
        repaint();
        return;
    }
    if (! isTimerRunning())
        startTimerHz(kZoomHz);
}

void IrWaveView::timerCallback()
{
    const double v = visibleSpanMs();
    const double t = targetSpanMs();
    if (v <= 0.0 || t <= 0.0 || lengthMs <= 0.0)
    {
        shownMs = targetMs;
        stopTimer();
    }
    else
    {
        // Equal ratios instead of equal steps make the zoom look even at any scale. With a
        // zoomEase of 0.5, going from 400 ms to 100 ms would pass through 200 and then about 141.
        const double next = v * std::pow(t / v, zoomEase);
        if (std::abs(std::log(t / next)) < kSameSpanLog)
        {
            // The approach alone would never quite arrive, so the last 1% is a jump to the exact
            // target.
            shownMs = targetMs;
            stopTimer();
        }
        else
        {
            shownMs = next >= lengthMs ? 0.0 : next;
        }
    }
    rebuildEnvelope();
    repaint();
}

// Shows twice the trimmed length, which puts the trim line in the middle: a trim of 0.2 on a 1000
// ms file asks for 400 ms. The span is held between kMinSpanMs and the file length, and the full
// length is passed on as 0.
void IrWaveView::zoomToTrim()
{
    if (lengthMs <= 0.0)
        return;
    const double v = std::min(std::max(2.0 * trimFraction * lengthMs, kMinSpanMs), lengthMs);
    setViewLength(v >= lengthMs ? 0.0 : v);
}

// Pulls the trim back when it lies beyond the wanted view and never lengthens it. With a 200 ms
// view of a 1000 ms file the ratio is 0.2, so a trim of 0.5 becomes 0.2 and is reported. A view of
// the whole file changes nothing.
void IrWaveView::clampTrimToView()
{
    if (targetMs <= 0.0 || lengthMs <= 0.0)
        return;
    const auto ratio = static_cast<float>(std::min(lengthMs, targetMs) / lengthMs);
    if (trimFraction - ratio > kMinTrimStep)
    {
        trimFraction = std::clamp(ratio, minimumTrim(), 1.0f);
        if (onTrimChanged)
            onTrimChanged(trimFraction);
    }
}

// Butterworth magnitude with slopes in dB per octave. At the cutoff a filter gives 0.707; with a
// slope of 12 the exponent is 4, so one octave into the cut gives 1 / sqrt(17), about 0.24. With
// both filters on, the two factors multiply.
float IrWaveView::filterResponse(float hz) const
{
    double response = 1.0;
    if (hpfOn)
        response *= 1.0 / std::sqrt(1.0 + std::pow(static_cast<double>(hpfHz) / hz, hpfSlope / 3.0));
    if (lpfOn)
        response *= 1.0 / std::sqrt(1.0 + std::pow(static_cast<double>(hz) / lpfHz, lpfSlope / 3.0));
    // A cutoff that is no number draws the curve flat rather than through undefined points.
    return std::isnan(response) ? 1.0f : static_cast<float>(response);
}

float IrWaveView::xOfHz(float hz) const
{
    return static_cast<float>(selvaneamp::logAxisFraction(hz, 20.0, 1000.0)) * static_cast<float>(getWidth());
}

// Maps the width to 20 Hz to 20 kHz on a log scale, so the middle is 20 * sqrt(1000), about 632
// Hz. Positions outside the view are held at the ends.
float IrWaveView::hzAtX(float x) const
{
    const float t = std::clamp(x / static_cast<float>(std::max(getWidth(), 1)), 0.0f, 1.0f);
    return 20.0f * std::pow(1000.0f, t);
}

// Distance from the centre line for a gain. On the dB scale, floorDb maps to 0 and 0 dB to the
// full amplitude: with a floor of -48, a gain of -12 dB would reach 0.75 of it. The grid and the
// wave both use this, which keeps them aligned.
float IrWaveView::levelOffset(float gain, float amplitude) const
{
    if (! dbScale)
        return amplitude * gain;
    // A gain of zero has no logarithm, so it goes straight to the floor.
    const float db = gain > 0.0f ? 20.0f * std::log10(gain) : floorDb;
    return amplitude * std::clamp((std::max(db, floorDb) - floorDb) / -floorDb, 0.0f, 1.0f);
}

// Cutoff markers win when the pointer is close to one, the low cut first if they overlap. Anywhere
// else the whole area acts as the trim handle, so a click need not hit the line.
int IrWaveView::hitTarget(float x) const
{
    if (envelope.empty())
        return none;
    if (filtersShown)
    {
        if (hpfOn && std::abs(x - xOfHz(hpfHz)) < kMarkerGrabPx)
            return lowCut;
        if (lpfOn && std::abs(x - xOfHz(lpfHz)) < kMarkerGrabPx)
            return highCut;
    }
    return trimEditable && trimShown ? trim : none;
}

// Later layers cover earlier ones: grid and time marks, the caller's overlay, wave, trim, filter
// curves, readout and info text, with the veil of a disabled view over it all.
void IrWaveView::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float left = bounds.getX(), top = bounds.getY(), width = bounds.getWidth(), height = bounds.getHeight();
    const float right = bounds.getRight(), bottom = bounds.getBottom();
    const float mid = top + height * 0.5f;
    const float amplitude = height * kAmplitudeShare;

    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xff191920), 0.0f, top, juce::Colour(0xff101013), 0.0f, bottom, false));
    g.fillRect(bounds);

    if (envelope.empty())
    {
        g.setColour(juce::Colour(0xff3a3a40));
        g.setFont(juce::Font(14.0f));
        g.drawText("No IR", bounds, juce::Justification::centred, false);
        if (! isEnabled())
        {
            g.setColour(juce::Colour(0xa8141417));
            g.fillRect(bounds);
        }
        return;
    }

    g.setColour(juce::Colour(0x14ffffff));
    g.drawHorizontalLine(juce::roundToInt(mid), left, right);

    const auto& grid = dbScale ? kDbGrid : kLinearGrid;
    for (const float db : grid)
    {
        const float offset = levelOffset(std::pow(10.0f, db / 20.0f), amplitude);
        g.setColour(juce::Colour(0x12ffffff));
        g.drawLine(left, mid - offset, right, mid - offset, 1.0f);
        g.drawLine(left, mid + offset, right, mid + offset, 1.0f);
        g.setColour(juce::Colour(0x55b0b0b0));
        g.setFont(juce::Font(9.0f));
        g.drawText(juce::String(juce::roundToInt(db)),
                   juce::Rectangle<float>(right - 26.0f, mid - offset - 6.0f, 24.0f, 12.0f),
                   juce::Justification::centredRight, false);
    }

    const double v = visibleSpanMs();
    if (lengthMs > 0.0)
    {
        for (const double mark : kMarksMs)
        {
            // Marks show between a tenth of the span and the span itself, so one at 100 ms appears
            // in views of more than 100 and less than 1000 ms. trimDrag uses the same range, so it
            // snaps just to marks that are drawn.
            if (! (mark < v && mark > v / 10.0))
                continue;
            const float x = left + static_cast<float>(mark / v) * width;
            g.setColour(juce::Colour(0x30ffffff));
            g.drawLine(x, top, x, bottom, 1.0f);
            g.setColour(juce::Colour(0xaab2b2ba));
            g.setFont(juce::Font(9.5f, juce::Font::bold));
            g.drawText(juce::String(juce::roundToInt(mark)), juce::Rectangle<float>(x + 2.0f, top + 1.0f, 32.0f, 11.0f),
                       juce::Justification::topLeft, false);
        }
    }

    if (paintOverlay && isEnabled())
        paintOverlay(g, bounds);

    // Converts the trim from a share of the file to a place in the visible span: 0.25 of 1000 ms
    // is 250 ms, the middle of a 500 ms view. A trim beyond the view sits at the right edge.
    const float trimX = left + width * std::min(1.0f, static_cast<float>(trimFraction * lengthMs / std::max(v, 1.0)));
    // A fully transparent waveColour counts as not set and falls back to the accent.
    const auto wave = (waveColour.getAlpha() == 0 ? accent : waveColour).withAlpha(0.85f);
    const auto count = static_cast<float>(envelope.size());
    for (std::size_t i = 0; i < envelope.size(); ++i)
    {
        const float x = left + static_cast<float>(i) * width / count;
        const float value = levelOffset(envelope[i], 1.0f) * amplitude;
        g.setColour(x <= trimX ? wave : juce::Colour(0x33ffffff));
        g.drawLine(x, mid - value, x, mid + value, 1.0f);
    }

    // The line and handle stay 4 px inside the edges so they remain visible at full trim, while
    // the shading below uses the true position. The inner max keeps the clamp limits in order when
    // the view is very narrow.
    const float lineX = std::clamp(trimX, left + 4.0f, std::max(left + 4.0f, right - 4.0f));
    if (trimShown)
    {
        if (trimFraction < 0.999f)
        {
            g.setColour(juce::Colour(0x73000000));
            g.fillRect(juce::Rectangle<float>(trimX, top, std::max(0.0f, right - trimX), height));
        }
        g.setColour(accent.withAlpha(0.8f));
        g.drawLine(lineX, top, lineX, bottom, 1.5f);
        if (trimEditable)
        {
            g.setColour(accent);
            g.fillRoundedRectangle(juce::Rectangle<float>(12.0f, 40.0f).withCentre({lineX, mid}), 3.0f);
            g.setColour(juce::Colour(0xcc141417));
            for (const float dx : {-2.5f, 0.0f, 2.5f})
                g.drawLine(lineX + dx, mid - 8.0f, lineX + dx, mid + 8.0f, 1.0f);
        }
    }

    // An unfiltered level lies at 62% of the height and full cut at 130%, below the view, so steep
    // cuts run off the bottom. At a height of 100, the 0.707 at a cutoff is drawn at about y = 82.
    const float level = top + height * 0.62f;
    const float base = top + height * 1.3f;
    const auto curveY = [&](float hz) { return base - (base - level) * filterResponse(hz); };
    const bool overlay = filtersShown && (hpfOn || lpfOn);
    if (overlay)
    {
        juce::Path curve;
        const int columns = static_cast<int>(width);
        for (int i = 0; i <= columns; ++i)
        {
            const float hz = 20.0f * std::pow(1000.0f, static_cast<float>(i) / std::max(width, 1.0f));
            const juce::Point<float> p(left + static_cast<float>(i), curveY(hz));
            if (i == 0)
                curve.startNewSubPath(p);
            else
                curve.lineTo(p);
        }
        // Closing the curve along the unfiltered level tints the area between the two, which is
        // what the filters take away.
        auto fill = curve;
        fill.lineTo(right, level);
        fill.lineTo(left, level);
        fill.closeSubPath();
        g.setGradientFill(juce::ColourGradient(cutFillColour.withAlpha(0.0f), 0.0f, bottom,
                                               cutFillColour.withAlpha(0.4f), 0.0f, level, false));
        g.fillPath(fill);
        g.setColour(accent.withAlpha(0.12f));
        g.strokePath(curve, juce::PathStrokeType(5.0f));
        g.setColour(accent.withAlpha(0.22f));
        g.strokePath(curve, juce::PathStrokeType(2.5f));
        g.setColour(accent);
        g.strokePath(curve, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        const auto marker = [&](bool on, float hz, juce::Colour colour, int target)
        {
            if (! on)
                return;
            const bool lit = dragTarget == target || hoverTarget == target;
            const float x = left + xOfHz(hz);
            juce::Path line;
            line.startNewSubPath(x, top + 2.0f);
            line.lineTo(x, bottom - 2.0f);
            juce::Path dashed;
            const float dashes[] = {5.0f, 4.0f};
            const float thickness = lit ? 2.2f : 1.4f;
            juce::PathStrokeType(thickness).createDashedStroke(dashed, line, dashes, 2);
            g.setColour(lit ? colour : colour.withAlpha(0.65f));
            g.fillPath(dashed);
        };
        marker(hpfOn, hpfHz, hpfColour, lowCut);
        marker(lpfOn, lpfHz, lpfColour, highCut);
    }

    // A running drag keeps its own readout even when the pointer passes over another target.
    const int key = dragTarget != none ? dragTarget : hoverTarget;
    juce::String readout;
    juce::Point<float> anchor;
    if (key == lowCut && hpfOn && filtersShown)
    {
        readout = juce::String(juce::roundToInt(hpfHz)) + " Hz";
        anchor = {left + xOfHz(hpfHz), curveY(hpfHz)};
    }
    else if (key == highCut && lpfOn && filtersShown)
    {
        readout = juce::String(lpfHz / 1000.0f, 1) + " kHz";
        anchor = {left + xOfHz(lpfHz), curveY(lpfHz)};
    }
    else if (key == trim && trimShown)
    {
        readout = juce::String(juce::roundToInt(trimFraction * lengthMs)) + " ms";
        anchor = {lineX, mid - 8.0f};
    }
    if (readout.isNotEmpty())
    {
        // The width is estimated at 7 px a character plus padding instead of being measured: "120
        // Hz" gets 6 * 7 + 12 = 54 px.
        const float boxWidth = static_cast<float>(readout.length()) * 7.0f + 12.0f;
        const float cx =
            std::clamp(anchor.x, left + boxWidth / 2.0f, std::max(left + boxWidth / 2.0f, right - boxWidth / 2.0f));
        const float cy = std::clamp(anchor.y - 16.0f, top + 9.0f, std::max(top + 9.0f, bottom - 9.0f));
        const auto box = juce::Rectangle<float>(boxWidth, 16.0f).withCentre({cx, cy});
        g.setColour(juce::Colour(0xdd0e0e12));
        g.fillRoundedRectangle(box, 3.0f);
        g.setColour(accent.withAlpha(0.95f));
        g.setFont(juce::Font(11.0f, juce::Font::bold));
        g.drawText(readout, box, juce::Justification::centred, false);
    }

    auto info = bounds.reduced(8.0f);
    info = info.removeFromBottom(std::min(18.0f, info.getHeight()));
    g.setColour(juce::Colour(0xffb0b0b0));
    g.setFont(juce::Font(12.0f));
    g.drawText(compactInfo ? infoShort : infoLong, info, juce::Justification::bottomLeft, false);

    if (! isEnabled())
    {
        g.setColour(juce::Colour(0xa8141417));
        g.fillRect(bounds);
    }
}

void IrWaveView::mouseMove(const juce::MouseEvent& e)
{
    const int target = hitTarget(e.position.x);
    if (target != hoverTarget)
    {
        hoverTarget = target;
        repaint();
    }
}

void IrWaveView::mouseExit(const juce::MouseEvent&)
{
    if (hoverTarget != none)
    {
        hoverTarget = none;
        repaint();
    }
}

// A popup click starts no drag, so dragTarget stays none and the matching mouseUp won't zoom.
// Other clicks run dragStep at once, which moves the target to the pointer before any drag.
void IrWaveView::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onRightClick)
            onRightClick();
        else
            showViewMenu();
        return;
    }
    dragTarget = hitTarget(e.position.x);
    slopeAnchorY = e.position.y;
    dragStep(e);
    repaint();
}

void IrWaveView::mouseDrag(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    dragStep(e);
}

void IrWaveView::mouseUp(const juce::MouseEvent& e)
{
    const int released = dragTarget;
    dragTarget = none;
    hoverTarget = hitTarget(e.position.x);
    // On release the view is centred on the trim again, after trimDrag has widened or narrowed it
    // just enough during the drag.
    if (released == trim && autoZoom)
        zoomToTrim();
    repaint();
}

// Sideways movement sets the trim or the cutoff under the pointer; for a cutoff, vertical movement
// also steps the filter slope. Position comes from the pointer itself, not from the distance moved
// since the last event.
void IrWaveView::dragStep(const juce::MouseEvent& e)
{
    if (dragTarget == trim)
    {
        trimDrag(e.position.x, ! e.mods.isCommandDown());
    }
    else if (dragTarget == lowCut || dragTarget == highCut)
    {
        const bool low = dragTarget == lowCut;
        const float hz = hzAtX(e.position.x);
        float& cutoff = low ? hpfHz : lpfHz;
        cutoff = low ? std::clamp(hz, hpfMinHz, hpfMaxHz) : std::clamp(hz, lpfMinHz, lpfMaxHz);
        const int steps = static_cast<int>((e.position.y - slopeAnchorY) / kSlopeStepPx);
        auto& stepped = low ? onHpfSlopeStep : onLpfSlopeStep;
        if (steps != 0 && stepped)
        {
            // The anchor advances by whole steps, so the remainder counts towards the next one. If
            // a step were 20 px, a 50 px move would report 2 steps and leave 10 px; downward steps
            // are positive.
            slopeAnchorY += static_cast<float>(steps) * kSlopeStepPx;
            stepped(steps);
        }
        repaint();
        if (auto& changed = low ? onHpfChanged : onLpfChanged)
            changed(true, cutoff);
    }
    repaint();
}

// Turns the pointer position into a fraction of the whole file, using the span visible at that
// moment. Holding the command key switches snapping off.
void IrWaveView::trimDrag(float x, bool snap)
{
    if (! trimEditable || envelope.empty())
        return;
    const double v = visibleSpanMs();
    const float m = minimumTrim();
    float f = std::clamp(x / static_cast<float>(std::max(getWidth(), 1)) * static_cast<float>(v / lengthMs), m, 1.0f);
    if (snap && lengthMs > 0.0)
    {
        // The nearest mark closer than kSnapPx wins. Distance is measured in pixels, so the pull
        // feels the same at any zoom.
        float best = kSnapPx;
        for (const double mark : kMarksMs)
        {
            if (! (v > mark && v < 10.0 * mark))
                continue;
            const float markX = static_cast<float>(mark / v) * static_cast<float>(getWidth());
            const float distance = std::abs(x - markX);
            if (distance < best)
            {
                best = distance;
                f = std::clamp(static_cast<float>(mark / lengthMs), m, 1.0f);
            }
        }
    }
    if (std::abs(f - trimFraction) < kMinTrimStep)
        return;
    trimFraction = f;
    if (autoZoom && lengthMs > 0.0)
    {
        const double t = f * lengthMs;
        const double target = targetSpanMs();
        // Keeps the trim between 20% and 80% of the wanted view. In a 500 ms view, a trim at 50 ms
        // narrows it to 250 and one at 450 ms widens it to 562.5, within the limits set below.
        double span = t < target * 0.2 ? t / 0.2 : t > target * 0.8 ? t / 0.8 : target;
        span = std::min(std::max(span, kMinSpanMs), lengthMs);
        if (! sameSpan(span, target))
            setViewLength(span >= lengthMs ? 0.0 : span);
    }
    repaint();
    if (onTrimChanged)
        onTrimChanged(f);
}

// Spans that the file doesn't exceed are greyed out. The tick follows targetMs, so it is right
// while the zoom is still moving.
juce::PopupMenu IrWaveView::buildViewMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader("TRIM");
    const std::array<std::pair<int, double>, 4> spans{
        {{menu50, 50.0}, {menu100, 100.0}, {menu200, 200.0}, {menu500, 500.0}}};
    for (const auto& [id, ms] : spans)
    {
        auto text = juce::String(juce::roundToInt(ms)) + " ms";
        if (id == menu50)
            text << " - DRY";
        else if (id == menu200)
            text << " - WET";
        menu.addItem(id, text, lengthMs > ms, sameSpan(targetMs, ms));
    }
    menu.addItem(menuFull, "FULL", true, targetMs <= 0.0);
    menu.addSeparator();
    menu.addItem(menuManualTrim, "MANUAL TRIM", trimEditable, trimShown);
    return menu;
}

void IrWaveView::handleViewMenuResult(int id)
{
    switch (id)
    {
    case menu50:
    case menu100:
    case menu200:
    case menu500:
    case menuFull:
        // The index skips the first mark. This relies on the four span ids following one another
        // and on marks 1 to 4 matching the lengths listed in buildViewMenu.
        setViewLength(id == menuFull ? 0.0 : kMarksMs[static_cast<std::size_t>(id - menu50 + 1)]);
        // Runs after setViewLength because it compares the trim with the new targetMs.
        if (trimShown)
            clampTrimToView();
        repaint();
        break;
    case menuManualTrim:
        // The view just asks for the change; trimShown isn't altered here, so the listener has to
        // set it.
        if (onManualTrimToggled)
            onManualTrimToggled(! trimShown);
        break;
    default:
        break;
    }
}

void IrWaveView::showViewMenu()
{
    // The menu answers later, when this component may already be deleted; the safe pointer is null
    // by then. An id of 0 means the menu was dismissed without a choice.
    juce::Component::SafePointer<IrWaveView> safe(this);
    buildViewMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this),
                                  [safe](int id)
                                  {
                                      if (safe != nullptr && id > 0)
                                          safe->handleViewMenuResult(id);
                                  });
}
} // namespace vantrel::appkit
