/*
 * Draws one of several pictures of an audio device: waveform shape, envelope, transfer curve,
 * tone, scrolling level history, a device card or a photo. A timer drives it: while the component
 * is showing, each tick takes a spectrum frame if the tone picture is up and then requests a
 * repaint. Paint copies the shared input and output ring once and passes control to the method for
 * the current mode. That method draws from the copy, the column history, the spectrum analysis, or
 * the text and image given to the setters. Writers on the audio side are read through atomics.
 */
#include "panel/amp/DeviceScope.h"

#include "panel/shell/Theme.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
constexpr float kCorner = 9.0f;
constexpr float kInset = 6.0f;
constexpr float kFloorDb = -80.0f;
constexpr float kOwnFloorDb = -78.0f;
constexpr float kSpectrumFloorDb = -90.0f;
constexpr float kToneRangeDb = 20.0f;
constexpr float kTiltDbPerOctave = 4.5f;
constexpr int kEnvelopeColumns = 128;
constexpr int kLabelMinWidth = 360;
constexpr int kLabelMinHeight = 120;
constexpr float kMinPeak = 0.02f;
constexpr float kFill = 0.92f;
constexpr int kShapeSpan = 600;
constexpr int kPhotoRoom = 150;
constexpr double kPi = juce::MathConstants<double>::pi;

// Both arrays are indexed by the kind constant, so their order must match those constants. A new
// kind needs an entry in each, and parseDeviceKinds searches from 1 up to tape.
const char* const kKindNames[] = {"", "tube", "bjt", "fet", "dsp", "diode", "ic", "transformer", "tape"};
const char* const kKindLabels[] = {"", "TUBE", "BJT", "FET", "DSP", "DIODE", "IC", "XFMR", "TAPE"};

float xOfHz(double hz, float x0, float w)
{
    // Logarithmic axis over three decades: 20 Hz lands on x0, 20 kHz on x0 + w, and 200 Hz one
    // third of the way across. The spectra and the response curve use the same range, which keeps
    // them aligned with the grid.
    return x0 + static_cast<float>(std::log(hz / 20.0) / std::log(1000.0)) * w;
}

float levelOf(float v)
{
    const float a = std::abs(v);
    // Zero is handled apart because its logarithm is minus infinity. The result runs from 0 at -80
    // dB to 1 at full scale; an amplitude of 0.1 is -20 dB and gives 60 / 80 = 0.75.
    const float db = a > 0.0f ? std::max(20.0f * std::log10(a), kFloorDb) : kFloorDb;
    return juce::jlimit(0.0f, 1.0f, (db - kFloorDb) / -kFloorDb);
}

void label(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float height, int just)
{
    g.setColour(palette::txFaint);
    theme::drawTracked(g, text, box, theme::font(height), height < 11.0f ? 0.06f : 0.08f, just);
}
} // namespace

// Three transform sizes for the detailed spectrum: the large one for the lows, the small one for
// the highs, each with its power per bin smoothed over frames.
struct DeviceScope::MultiResolution
{
    static constexpr int kSizes[3] = {16384, 4096, 1024};
    // Band edges between the transforms: below 300 Hz the 16384-point one answers, below 2400 Hz
    // the 4096-point one, and above that the 1024-point one. Long transforms separate close low
    // notes, short ones average more slices.
    static constexpr double kSplitHz[2] = {300.0, 2400.0};
    // Number of consecutive ticks without a frame before the smoothed power starts to fall. Frames
    // may arrive less often than the timer ticks, and the curve would flicker if it dropped in
    // each gap.
    static constexpr int kIdleTicks = 16;

    struct Resolution
    {
        int n = 0;
        vantrel::rigplayer::Radix2Fft fft;
        std::vector<float> window, scratch, spectrum;
        std::vector<double> power, fresh;
        std::vector<float> peakDb;
        double amplitudeNorm = 1.0, powerNorm = 1.0;
    };

    MultiResolution()
    {
        for (int r = 0; r < 3; ++r)
        {
            auto& res = resolutions[static_cast<std::size_t>(r)];
            res.n = kSizes[r];
            res.fft.setup(res.n);
            res.window.resize(static_cast<std::size_t>(res.n));
            res.scratch.resize(static_cast<std::size_t>(res.n));
            res.spectrum.resize(static_cast<std::size_t>(res.n));
            double sum = 0.0, squares = 0.0;
            for (int i = 0; i < res.n; ++i)
            {
                // A Hann window, zero at both ends, which reduces leakage from tones that do not
                // fit the transform length exactly. Its sum and sum of squares feed the two scale
                // factors below.
                const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / (res.n - 1));
                res.window[static_cast<std::size_t>(i)] = static_cast<float>(w);
                sum += w;
                squares += w * w;
            }
            // The two factors multiply to 4 / (sum * sum). With an unscaled transform, a sine of
            // amplitude A centred on a bin has power (A * sum / 2) squared, so the product gives A
            // squared and a full-scale sine reads 0 dB at each transform size.
            res.amplitudeNorm = res.n * squares / (sum * sum);
            res.powerNorm = 4.0 / (res.n * squares);
            res.power.assign(static_cast<std::size_t>(res.n / 2 + 1), 0.0);
            res.fresh.assign(static_cast<std::size_t>(res.n / 2 + 1), 0.0);
            // Starts the peaks at -200 dB, the same floor that analyse and decay use, so the first
            // real frame lifts them at once.
            res.peakDb.assign(static_cast<std::size_t>(res.n / 2 + 1), 10.0f * std::log10(1e-20f));
        }
    }

    // Splits the newest end of one frame into slices for each transform size and averages their
    // power. A frame of 16384 samples gives 1, 4 and 16 slices. It then updates the smoothed power
    // and the falling peaks that dbBetween reads.
    void analyse(const float* frame, int frameSize, float fallDb)
    {
        idle = 0;
        for (auto& res : resolutions)
        {
            std::fill(res.fresh.begin(), res.fresh.end(), 0.0);
            const int slices = std::max(1, frameSize / res.n);
            for (int s = 0; s < slices; ++s)
            {
                // Slices are counted back from the end of the frame, so slice 0 is the newest. The
                // check below stops before a slice would begin ahead of the frame's first sample.
                const float* x = frame + frameSize - (s + 1) * res.n;
                if (x < frame)
                    break;
                for (int i = 0; i < res.n; ++i)
                    res.scratch[static_cast<std::size_t>(i)] = x[i] * res.window[static_cast<std::size_t>(i)];
                res.fft.forwardReal(res.scratch.data(), res.spectrum.data());
                for (int k = 0; k <= res.n / 2; ++k)
                {
                    // The transform packs its real-input result: entry 0 holds the DC term and
                    // entry 1 the term at half the sample rate. Both are purely real, so their
                    // imaginary part stays 0. The bins between are stored as real and imaginary
                    // pairs.
                    float re, im = 0.0f;
                    if (k == 0)
                        re = res.spectrum[0];
                    else if (k == res.n / 2)
                        re = res.spectrum[1];
                    else
                    {
                        re = res.spectrum[static_cast<std::size_t>(2 * k)];
                        im = res.spectrum[static_cast<std::size_t>(2 * k + 1)];
                    }
                    res.fresh[static_cast<std::size_t>(k)] +=
                        (static_cast<double>(re) * re + static_cast<double>(im) * im) / slices;
                }
            }
            for (std::size_t k = 0; k < res.power.size(); ++k)
            {
                const double p = res.fresh[k] * res.powerNorm * res.amplitudeNorm;
                // Exponential smoothing of power, before the conversion to dB. A tone that appears
                // suddenly reaches 1 - 0.8^5, about 67 percent of its power, after five frames.
                res.power[k] = 0.8 * res.power[k] + 0.2 * p;
                const float db = 10.0f * static_cast<float>(std::log10(std::max(res.power[k], 1e-20)));
                // A peak rises to the new level at once and otherwise sinks by fallDb per call, so
                // its speed depends on how often frames arrive.
                res.peakDb[k] = std::max(db, res.peakDb[k] - fallDb);
            }
        }
    }

    // Called on ticks that bring no frame. Peaks keep sinking on each call, while the smoothed
    // power is held for 15 calls and halved from the 16th on, about 3 dB each time. A new frame
    // resets the idle count in analyse.
    void decay(float fallDb)
    {
        idle = std::min(idle + 1, kIdleTicks);
        for (auto& res : resolutions)
            for (std::size_t k = 0; k < res.power.size(); ++k)
            {
                if (idle >= kIdleTicks)
                    res.power[k] *= 0.5;
                res.peakDb[k] = std::max(res.peakDb[k] - fallDb, -200.0f);
            }
    }

    // The largest level between two frequencies, from the resolution that owns the band.
    float dbBetween(double lowHz, double highHz, double rate, bool peak) const
    {
        // The geometric mean is the middle of the band on a logarithmic axis. It decides which
        // transform answers, so a narrow band is read from one transform even when it straddles a
        // split frequency.
        const double centre = std::sqrt(lowHz * highHz);
        const int r = centre < kSplitHz[0] ? 0 : (centre < kSplitHz[1] ? 1 : 2);
        const auto& res = resolutions[static_cast<std::size_t>(r)];
        const int last = res.n / 2;
        // Starts at bin 1 to leave out DC. The upper bin is clamped to at least the lower one, so
        // a band narrower than a bin still reads one: at 48 kHz, 100 to 101 Hz in the large
        // transform gives bin 34 for both ends.
        const int a = std::clamp(static_cast<int>(lowHz * res.n / rate), 1, last);
        const int b = std::clamp(static_cast<int>(highHz * res.n / rate), a, last);
        float best = -200.0f;
        for (int k = a; k <= b; ++k)
            best = std::max(best, peak ? res.peakDb[static_cast<std::size_t>(k)]
                                       : 10.0f * static_cast<float>(std::log10(
                                                     std::max(res.power[static_cast<std::size_t>(k)], 1e-20))));
        return best;
    }

    std::array<Resolution, 3> resolutions;
    int idle = 0;
};

DeviceScope::DeviceScope(core::ScopeTap* r, core::ScopeHistory* h, std::function<double(double)> eq)
    : analyser(std::make_unique<Analyser>()), ring(r), history(h), eqResponse(std::move(eq))
{
    // The held levels of the fallback spectrum start at its floor, so the first paint draws them
    // rising from the bottom edge.
    ownDb.fill(kOwnFloorDb);
    // Mouse events pass through to whatever lies beneath, for this component and its children.
    setInterceptsMouseClicks(false, false);
    startTimerHz(kTimerHz);
}

DeviceScope::~DeviceScope()
{
    // Stops the callbacks before the members they use, such as the analyser, are destroyed.
    stopTimer();
}

void DeviceScope::setMode(int newMode)
{
    newMode = std::clamp(newMode, 0, modeCount - 1);
    if (newMode == mode)
        return;
    mode = newMode;
    repaint();
}

void DeviceScope::setSpectrumSource(core::SpectrumFeed* source, int order)
{
    // The source is stored before the early return, so a new feed with the same order still takes
    // effect.
    spectrumSource = source;
    if (order == spectrumOrder)
        return;
    spectrumOrder = order;
    // The three transforms and their buffers are built on first need, for orders of 14 and up.
    // They are kept when the order drops again; the order checks elsewhere then route the work to
    // the plain analyser.
    if (order > 13 && multi == nullptr)
        multi = std::make_unique<MultiResolution>();
}

void DeviceScope::setDeviceKinds(std::vector<DeviceKind> kinds)
{
    if (kinds == deviceKinds)
        return;
    deviceKinds = std::move(kinds);
    repaint();
}

void DeviceScope::setLines(const juce::StringArray& l)
{
    if (l == lines)
        return;
    lines = l;
    repaint();
}

void DeviceScope::setSecondLines(const juce::StringArray& l)
{
    if (l == secondLines)
        return;
    secondLines = l;
    repaint();
}

void DeviceScope::setPhoto(const juce::Image& image)
{
    photoImage = image;
    // paintPhoto recognises its scaled copy by size alone. Without this reset, a new photo that
    // needs the same size would show the previous picture.
    photoCache = {};
    repaint();
}

// Affects the wave picture: when on, levels grow from the bottom edge over the full height; when
// off, they are mirrored around the centre line.
void DeviceScope::setFullHeight(bool on)
{
    if (on == fullHeight)
        return;
    fullHeight = on;
    repaint();
}

// Reads a comma-separated list of name and optional count: "tube:2, npn" gives two tubes and one
// bjt. Names are case-sensitive. Unknown names are dropped, as are counts of zero or less,
// including text that does not parse as a number. Larger counts are cut to kMaxKindCount.
std::vector<DeviceScope::DeviceKind> DeviceScope::parseDeviceKinds(const juce::String& text)
{
    std::vector<DeviceKind> kinds;
    for (const auto& item : juce::StringArray::fromTokens(text, ",", ""))
    {
        const auto name = item.upToFirstOccurrenceOf(":", false, false).trim();
        const int count =
            item.containsChar(':') ? item.fromFirstOccurrenceOf(":", false, false).trim().getIntValue() : 1;
        int kind = unknownKind;
        for (int k = 1; k <= tape; ++k)
            if (name == kKindNames[k])
                kind = k;
        if (name == "pnp" || name == "npn")
            kind = bjt;
        if (kind == unknownKind || count <= 0)
            continue;
        kinds.push_back({kind, std::min(count, kMaxKindCount)});
    }
    return kinds;
}

bool DeviceScope::copyRing()
{
    // Cleared first, so the paint methods skip their traces when there is no ring or nothing has
    // been published to it yet.
    ringValid = false;
    if (ring == nullptr || ring->sequence.load(std::memory_order_acquire) == 0)
        return false;
    // One copy per paint; a copy that overlaps a block write mixes two blocks, which a picture tolerates.
    const int w = ring->writeIndex.load(std::memory_order_relaxed);
    double inSum = 0.0, outSum = 0.0;
    for (int i = 0; i < kRing; ++i)
    {
        // The copies run from oldest to newest: the slot at the write index comes first and the
        // latest sample ends up at kRing - 1. The mask wraps the index correctly only while kRing
        // is a power of two.
        const int j = (w + i) & (kRing - 1);
        const float x = ring->input[static_cast<std::size_t>(j)].load(std::memory_order_relaxed);
        const float y = ring->output[static_cast<std::size_t>(j)].load(std::memory_order_relaxed);
        inputCopy[static_cast<std::size_t>(i)] = x;
        outputCopy[static_cast<std::size_t>(i)] = y;
        inSum += static_cast<double>(x) * x;
        outSum += static_cast<double>(y) * y;
    }
    // Scales the output copy to the input's RMS level, so the pictures compare shape rather than
    // loudness. An input of 0.1 and an output of 0.4 RMS give a gain of 0.25. Near silence the
    // scaling is skipped, which also avoids dividing by zero.
    if (inSum > 1e-12 && outSum > 1e-12)
    {
        const auto gain = static_cast<float>(std::sqrt(inSum / outSum));
        for (auto& y : outputCopy)
            y *= gain;
    }
    ringValid = true;
    return true;
}

void DeviceScope::timerCallback()
{
    // A hidden component takes no spectrum frames and requests no repaints, although its timer
    // keeps running.
    if (! isShowing())
        return;
    ++count.ticks;
    if (spectrumSource != nullptr && mode == tone)
    {
        int order = 0;
        // The frame goes into the analyser's own buffer even when the three-size analysis will
        // read it, so the buffer must be large enough for the biggest order.
        const int taken = spectrumSource->takeFrame(analyser->frame(), Analyser::kMaxSize, &order);
        if (taken > 0)
        {
            ++count.framesTaken;
            // A frame is analysed only when its order matches the one now requested. One left over
            // from an earlier setting is taken but not analysed, and the plain analyser's peaks
            // decay instead.
            if (spectrumOrder >= 14 && multi != nullptr && order == spectrumOrder)
            {
                multi->analyse(analyser->frame(), taken, 0.25f);
                ++count.analysed;
            }
            else if (order == spectrumOrder)
            {
                analyser->analyseFrame(order);
                ++count.analysed;
            }
            else
                analyser->decayPeaks();
        }
        else if (spectrumOrder >= 14 && multi != nullptr)
            multi->decay(0.25f);
        else
            analyser->decayPeaks();
    }
    repaint();
}

void DeviceScope::paint(juce::Graphics& g)
{
    ++count.paints;
    const auto b = getLocalBounds().toFloat();
    // The tone background comes from a cached image with its own rounded clip; the other modes get
    // a plain rounded plate.
    if (mode == tone)
        paintToneBackground(g);
    else
    {
        g.setColour(palette::bezel);
        g.fillRoundedRectangle(b, kCorner);
    }
    {
        // The clip lives only inside this block, so traces cannot spill over the rounded corners
        // while the outline drawn afterwards keeps its full width.
        juce::Graphics::ScopedSaveState save(g);
        juce::Path clip;
        clip.addRoundedRectangle(b, kCorner);
        g.reduceClipRegion(clip);
        copyRing();
        // The 12 is twice kInset. deviceShowsPhoto shrinks the bounds by the same inset, so both
        // must change together. The maximum with 0 keeps a tiny component from producing a
        // negative size.
        const juce::Rectangle<float> inner(b.getX() + kInset, b.getY() + kInset, std::max(0.0f, b.getWidth() - 12.0f),
                                           std::max(0.0f, b.getHeight() - 12.0f));
        switch (mode)
        {
        case shape:
            paintShape(g, inner);
            break;
        case envelope:
            paintEnvelope(g, inner);
            break;
        case transfer:
            paintTransfer(g, inner);
            break;
        case tone:
            paintTone(g, inner);
            break;
        case wave:
            paintWave(g, inner);
            break;
        case device:
            paintDevice(g, inner);
            break;
        default:
            paintPhoto(g, inner);
            break;
        }
    }
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(b.getX() + 0.5f, b.getY() + 0.5f, b.getWidth() - 1.0f, b.getHeight() - 1.0f, kCorner, 1.0f);
}

void DeviceScope::drawTrace(juce::Graphics& g, const float* values, int n, float scale, juce::Rectangle<float> r,
                            juce::Colour colour, float thickness) const
{
    // One point makes no line, and n - 1 divides below, so at least two values are needed. Scaled
    // values are clamped to the rectangle's top and bottom edges.
    if (n < 2)
        return;
    juce::Path p;
    for (int i = 0; i < n; ++i)
    {
        const float x = r.getX() + static_cast<float>(i) / static_cast<float>(n - 1) * r.getWidth();
        const float y =
            r.getY() + r.getHeight() / 2.0f - juce::jlimit(-1.0f, 1.0f, scale * values[i]) * r.getHeight() / 2.0f;
        if (i == 0)
            p.startNewSubPath(x, y);
        else
            p.lineTo(x, y);
    }
    g.setColour(colour);
    g.strokePath(p, juce::PathStrokeType(thickness));
}

void DeviceScope::paintShape(juce::Graphics& g, juce::Rectangle<float> r)
{
    if (! ringValid)
        return;
    // Looks back from the newest sample, through the newer half of the ring, for the last place
    // where the input crosses zero upward. Ending the window there holds a periodic wave still
    // between paints. Without a crossing, the window ends at the newest sample.
    int j = kRing - 1;
    for (int k = kRing - 2; k >= kRing / 2; --k)
        if (inputCopy[static_cast<std::size_t>(k)] <= 0.0f && inputCopy[static_cast<std::size_t>(k + 1)] > 0.0f)
        {
            j = k;
            break;
        }
    // With a crossing at 3000 and a span of 600, the window covers samples 2401 to 3000. Input and
    // output share this window and one scale, so their differences stay visible.
    const int n = std::min(j, kShapeSpan);
    const int start = j - n + 1;
    float peak = kMinPeak;
    for (int i = start; i <= j; ++i)
        peak = std::max({peak, std::abs(inputCopy[static_cast<std::size_t>(i)]),
                         std::abs(outputCopy[static_cast<std::size_t>(i)])});
    const float scale = kFill / peak;
    drawTrace(g, inputCopy.data() + start, n, scale, r, palette::lilac.withAlpha(0.75f), 1.0f);
    drawTrace(g, outputCopy.data() + start, n, scale, r, palette::orange, 1.6f);
}

void DeviceScope::paintLevelGrid(juce::Graphics& g, juce::Rectangle<float> r, bool mirrored)
{
    const bool labels = r.getWidth() >= kLabelMinWidth && r.getHeight() >= kLabelMinHeight;
    for (const float db : {-20.0f, -40.0f, -60.0f})
    {
        // The same mapping as levelOf, so the lines agree with the curves: -20 dB lies at 0.75 of
        // the height, or of each half when mirrored.
        const float t = (db - kFloorDb) / -kFloorDb;
        juce::Array<float> ys;
        if (mirrored)
        {
            const float half = r.getHeight() / 2.0f;
            ys.add(r.getCentreY() - t * half);
            ys.add(r.getCentreY() + t * half);
        }
        else
            ys.add(r.getBottom() - t * r.getHeight());
        for (const float y : ys)
        {
            g.setColour(palette::hair);
            g.fillRect(juce::Rectangle<float>(r.getX(), y, r.getWidth(), 1.0f));
            if (labels)
                label(g, juce::String(static_cast<int>(db)), {r.getX() + 4.0f, y - 12.0f, 34.0f, 11.0f}, 10.0f,
                      juce::Justification::centredLeft);
        }
    }
}

void DeviceScope::paintEnvelope(juce::Graphics& g, juce::Rectangle<float> r)
{
    // The grid is drawn before the validity check, so it stays visible when there is no signal to
    // show.
    paintLevelGrid(g, r, false);
    if (! ringValid)
        return;
    const int span = kRing / kEnvelopeColumns;
    // Reduces the ring to 128 columns, each the largest magnitude in its span, so short transients
    // survive. The path starts and ends on the bottom edge, which lets the same shape be both
    // filled and outlined.
    auto shapeOf = [&](const std::array<float, kRing>& x)
    {
        juce::Path p;
        p.startNewSubPath(r.getX(), r.getBottom());
        for (int k = 0; k < kEnvelopeColumns; ++k)
        {
            float peak = 0.0f;
            for (int i = k * span; i < (k + 1) * span; ++i)
                peak = std::max(peak, std::abs(x[static_cast<std::size_t>(i)]));
            p.lineTo(r.getX() + static_cast<float>(k) / (kEnvelopeColumns - 1) * r.getWidth(),
                     r.getBottom() - levelOf(peak) * r.getHeight());
        }
        p.lineTo(r.getRight(), r.getBottom());
        p.closeSubPath();
        return p;
    };
    const auto in = shapeOf(inputCopy), out = shapeOf(outputCopy);
    g.setColour(palette::violet.withAlpha(0.15f));
    g.fillPath(in);
    g.setColour(palette::violet);
    g.strokePath(in, juce::PathStrokeType(1.2f));
    g.setColour(palette::orange.withAlpha(0.22f));
    g.fillPath(out);
    g.setColour(palette::orange);
    g.strokePath(out, juce::PathStrokeType(1.2f));
}

void DeviceScope::paintTransfer(juce::Graphics& g, juce::Rectangle<float> r)
{
    const float s = std::min(r.getWidth(), r.getHeight());
    // A centred square gives both axes the same scale, so the diagonal stands for output equal to
    // input. Because copyRing matches the levels, a device that applies plain positive gain
    // without delay traces this line, and bends away from it show distortion.
    const auto square = juce::Rectangle<float>(s, s).withCentre(r.getCentre());
    g.setColour(palette::hair);
    g.drawLine(square.getX(), square.getBottom(), square.getRight(), square.getY(), 1.0f);
    if (! ringValid)
        return;
    float peak = kMinPeak;
    // Uses only the newer half of the ring. Both signals share one peak, since separate scales
    // would change the slope of the curve.
    for (int i = kRing / 2; i < kRing; ++i)
        peak = std::max({peak, std::abs(inputCopy[static_cast<std::size_t>(i)]),
                         std::abs(outputCopy[static_cast<std::size_t>(i)])});
    const float scale = kFill / peak;
    juce::Path p;
    for (int i = kRing / 2; i < kRing; ++i)
    {
        const float x =
            square.getCentreX() + juce::jlimit(-1.0f, 1.0f, scale * inputCopy[static_cast<std::size_t>(i)]) * s / 2.0f;
        const float y =
            square.getCentreY() - juce::jlimit(-1.0f, 1.0f, scale * outputCopy[static_cast<std::size_t>(i)]) * s / 2.0f;
        if (i == kRing / 2)
            p.startNewSubPath(x, y);
        else
            p.lineTo(x, y);
    }
    g.setColour(palette::orange.withAlpha(0.85f));
    g.strokePath(p, juce::PathStrokeType(1.0f));
}

// Gives the highest level in a frequency band from whichever analysis is active, as the held peak
// or the smoothed value. As in dbBetween, the bin range skips DC and holds at least one bin, so
// narrow pixel columns at the low end still get a value.
float DeviceScope::spectrumDbAt(double lowHz, double highHz, bool peak) const
{
    if (spectrumOrder >= 14 && multi != nullptr)
        return multi->dbBetween(lowHz, highHz, spectrumRate, peak);
    const int bins = analyser->binCount();
    const double perHz = analyser->currentSize() / spectrumRate;
    const int a = std::clamp(static_cast<int>(lowHz * perHz), 1, bins - 1);
    const int b = std::clamp(static_cast<int>(highHz * perHz), a, bins - 1);
    const float* db = peak ? analyser->peaks() : analyser->smoothed();
    float best = -200.0f;
    for (int k = a; k <= b; ++k)
        best = std::max(best, db[k]);
    return best;
}

void DeviceScope::paintOwnSpectrum(juce::Graphics& g, juce::Rectangle<float> r)
{
    if (! ringValid)
        return;
    // Stands in when the external spectrum has no source or is switched off: it transforms the
    // ring's output copy, which copyRing has already scaled to the input's level. The window fades
    // both ends to zero.
    for (int i = 0; i < kOwnFftSize; ++i)
        ownScratch[static_cast<std::size_t>(i)] =
            outputCopy[static_cast<std::size_t>(i)] *
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * i / (kOwnFftSize - 1)));
    ownFft.forwardReal(ownScratch.data(), ownSpectrum.data());
    for (int k = 1; k < kOwnFftSize / 2; ++k)
    {
        const float re = ownSpectrum[static_cast<std::size_t>(2 * k)],
                    im = ownSpectrum[static_cast<std::size_t>(2 * k + 1)];
        const float magnitude = 2.0f * std::sqrt(re * re + im * im) / kOwnFftSize;
        const float db = magnitude > 0.0f ? std::max(20.0f * std::log10(magnitude), kOwnFloorDb) : kOwnFloorDb;
        auto& held = ownDb[static_cast<std::size_t>(k)];
        // Rises at once and otherwise closes 15 percent of the gap per paint: a held -20 dB over a
        // new -78 dB becomes -28.7 dB. The fall therefore follows the paint rate, not the clock.
        held = db > held ? db : held * 0.85f + db * 0.15f;
    }
    const int n = std::max(static_cast<int>(r.getWidth()), 2);
    const double binHz = historyRate / kOwnFftSize;
    juce::Path line;
    for (int i = 0; i < n; ++i)
    {
        // f0 and f1 are the edges of one pixel column on the logarithmic axis. At the high end a
        // column spans many bins, and taking the largest keeps a narrow peak from vanishing
        // between pixels.
        const double f0 = 20.0 * std::pow(1000.0, static_cast<double>(i) / n);
        const double f1 = 20.0 * std::pow(1000.0, static_cast<double>(i + 1) / n);
        const int a = std::clamp(static_cast<int>(f0 / binHz), 1, kOwnFftSize / 2 - 1);
        const int b = std::clamp(static_cast<int>(f1 / binHz), a, kOwnFftSize / 2 - 1);
        float best = kOwnFloorDb;
        for (int k = a; k <= b; ++k)
            best = std::max(best, ownDb[static_cast<std::size_t>(k)]);
        // Maps the floor of -78 dB to the bottom edge and 0 dB to the top, so -39 dB sits at half
        // height.
        const float y = r.getBottom() - (best - kOwnFloorDb) / -kOwnFloorDb * r.getHeight();
        const float x = r.getX() + static_cast<float>(i) / (n - 1) * r.getWidth();
        if (i == 0)
            line.startNewSubPath(x, y);
        else
            line.lineTo(x, y);
    }
    auto area = line;
    area.lineTo(r.getRight(), r.getBottom());
    area.lineTo(r.getX(), r.getBottom());
    area.closeSubPath();
    g.setColour(palette::violet.withAlpha(0.14f));
    g.fillPath(area);
    g.setColour(palette::violet.withAlpha(0.4f));
    g.strokePath(line, juce::PathStrokeType(1.0f));
}

void DeviceScope::paintToneBackground(juce::Graphics& g)
{
    // The cached image is built in physical pixels so that it stays sharp on high-density screens;
    // the limit of 4 bounds its memory.
    const float scale = juce::jlimit(1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = juce::roundToInt(static_cast<float>(getWidth()) * scale);
    const int h = juce::roundToInt(static_cast<float>(getHeight()) * scale);
    if (w <= 0 || h <= 0)
        return;
    // Rebuilt only when the pixel size or the scale changes. The equalizer curve is not part of
    // the image, so it can move without a rebuild.
    if (toneBackground.getWidth() != w || toneBackground.getHeight() != h || toneBackgroundScale != scale)
    {
        // Opaque, so that each frame copies it instead of blending every pixel.
        toneBackground = juce::Image(juce::Image::RGB, w, h, true);
        toneBackgroundScale = scale;
        juce::Graphics bg(toneBackground);
        // Lets the gradient and grid code draw in component coordinates while the image holds
        // scaled pixels.
        bg.addTransform(juce::AffineTransform::scale(scale));
        const auto b = getLocalBounds().toFloat();
        bg.setGradientFill(juce::ColourGradient(palette::bezel.brighter(0.18f), b.getCentreX(),
                                                b.getCentreY() - 0.06f * b.getHeight(), palette::bezel.darker(0.55f),
                                                b.getX(), b.getBottom(), true));
        bg.fillRect(b);
        if (eqResponse)
            paintToneGrid(bg, {b.getX() + kInset, b.getY() + kInset, std::max(0.0f, b.getWidth() - 12.0f),
                               std::max(0.0f, b.getHeight() - 12.0f)});
    }
    juce::Graphics::ScopedSaveState save(g);
    juce::Path plate;
    plate.addRoundedRectangle(getLocalBounds().toFloat(), kCorner);
    g.reduceClipRegion(plate);
    // At scale 1 the image matches the component pixel for pixel and is copied directly; otherwise
    // it is fitted back to the component's bounds.
    if (scale == 1.0f)
        g.drawImageAt(toneBackground, 0, 0);
    else
        g.drawImage(toneBackground, getLocalBounds().toFloat());
}

void DeviceScope::paintToneGrid(juce::Graphics& g, juce::Rectangle<float> r) const
{
    const float x0 = r.getX(), w = r.getWidth(), h = r.getHeight();
    const bool labels = w >= kLabelMinWidth && h >= kLabelMinHeight;
    auto yOfDb = [&](double db) { return r.getCentreY() - static_cast<float>(db) / kToneRangeDb * h / 2.0f; };
    // Steps through 1 to 9 times each decade and keeps 20 Hz to 20 kHz. The 1, 2 and 5 lines are
    // stronger, matching the frequencies that carry text.
    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0)
        for (int k = 1; k <= 9; ++k)
        {
            const double f = k * decade;
            if (f < 20.0 || f > 20000.0)
                continue;
            const bool major = k == 1 || k == 2 || k == 5;
            g.setColour(major ? palette::hair2.withAlpha(0.2f) : palette::hair.withAlpha(0.07f));
            g.fillRect(juce::Rectangle<float>(xOfHz(f, x0, w), r.getY() + 4.0f, 1.0f, h - 8.0f));
        }
    for (const int db : {-12, -6, 0, 6, 12})
    {
        g.setColour(db == 0 ? palette::hair2 : palette::hair);
        g.fillRect(juce::Rectangle<float>(x0 + 4.0f, yOfDb(db), w - 8.0f, 1.0f));
        if (labels && db != 0)
            label(g, (db > 0 ? "+" : "") + juce::String(db), {x0 + 6.0f, yOfDb(db) - 15.0f, 40.0f, 13.0f}, 12.0f,
                  juce::Justification::centredLeft);
    }
    if (labels)
    {
        const std::pair<const char*, double> marks[] = {{"100", 100.0}, {"200", 200.0}, {"500", 500.0},  {"1K", 1000.0},
                                                        {"2K", 2000.0}, {"5K", 5000.0}, {"10K", 10000.0}};
        for (const auto& [text, hz] : marks)
            label(g, text,
                  juce::Rectangle<float>(48.0f, 13.0f).withCentre({xOfHz(hz, x0, w), r.getBottom() - 18.0f + 6.5f}),
                  12.0f, juce::Justification::centred);
    }
}

// Draws a spectrum first and the equalizer response on top. Without a response function nothing is
// drawn here, and the background omits its grid in the same case.
void DeviceScope::paintTone(juce::Graphics& g, juce::Rectangle<float> r)
{
    if (! eqResponse)
        return;
    const float x0 = r.getX(), w = r.getWidth(), h = r.getHeight();
    auto yOfDb = [&](double db) { return r.getCentreY() - static_cast<float>(db) / kToneRangeDb * h / 2.0f; };
    // A null pointer counts as on, so the spectrum shows unless a flag exists and is false.
    const bool spectraOn = showSpectra == nullptr || *showSpectra;
    if (spectrumSource != nullptr && spectraOn)
    {
        const int n = std::max(static_cast<int>(w), 2);
        juce::Path smooth, peak;
        for (int i = 0; i < n; ++i)
        {
            const double f0 = 20.0 * std::pow(1000.0, static_cast<double>(i) / n);
            const double f1 = 20.0 * std::pow(1000.0, static_cast<double>(i + 1) / n);
            // Tilts the picture by 4.5 dB per octave around 1 kHz: 4 kHz is raised by 9 dB and 250
            // Hz lowered by 9 dB. Material that falls off at that rate appears level. This changes
            // only the drawing, not the analysis.
            const float tilt = kTiltDbPerOctave * static_cast<float>(std::log2(std::sqrt(f0 * f1) / 1000.0));
            const float x = x0 + static_cast<float>(i) / (n - 1) * w;
            auto yOf = [&](float db)
            { return r.getY() + juce::jlimit(0.0f, 1.0f, (db + tilt) / kSpectrumFloorDb) * h; };
            const float ys = yOf(spectrumDbAt(f0, f1, false)), yp = yOf(spectrumDbAt(f0, f1, true));
            if (i == 0)
            {
                smooth.startNewSubPath(x, ys);
                peak.startNewSubPath(x, yp);
            }
            else
            {
                smooth.lineTo(x, ys);
                peak.lineTo(x, yp);
            }
        }
        auto area = smooth;
        area.lineTo(r.getRight(), r.getBottom());
        area.lineTo(x0, r.getBottom());
        area.closeSubPath();
        g.setGradientFill(juce::ColourGradient(palette::spectrum.withAlpha(0.22f), x0, r.getY() + 0.3f * h,
                                               palette::spectrum.withAlpha(0.03f), x0, r.getBottom(), false));
        g.fillPath(area);
        g.setColour(palette::spectrum.withAlpha(0.75f));
        g.strokePath(peak, juce::PathStrokeType(1.3f));
        g.setColour(palette::spectrum.withAlpha(0.55f));
        g.strokePath(smooth, juce::PathStrokeType(1.0f));
    }
    else
        paintOwnSpectrum(g, r);

    const int n = std::max(static_cast<int>(w), 2);
    juce::Path response;
    for (int i = 0; i < n; ++i)
    {
        // Dividing by n - 1 puts the first point at 20 Hz and the last at 20 kHz. The response
        // function is called once per pixel column on each paint, so it has to be cheap. It
        // returns dB, cut here to the 20 dB range of the axis.
        const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / (n - 1));
        const double db =
            std::clamp(eqResponse(f), -static_cast<double>(kToneRangeDb), static_cast<double>(kToneRangeDb));
        const float x = x0 + static_cast<float>(i);
        if (i == 0)
            response.startNewSubPath(x, yOfDb(db));
        else
            response.lineTo(x, yOfDb(db));
    }
    g.setColour(palette::orange);
    g.strokePath(response, juce::PathStrokeType(1.6f));
}

void DeviceScope::paintWave(juce::Graphics& g, juce::Rectangle<float> r)
{
    // Asks for about one column per pixel, within what the history can store.
    const int wanted = std::max(
        2, std::clamp(static_cast<int>(r.getWidth()), core::ScopeHistory::kMinColumns, core::ScopeHistory::kStorage));
    if (history == nullptr)
        return;
    // The writer takes the new count at its next block; until then the old columns are not drawn.
    if (history->requestedColumns.load(std::memory_order_relaxed) != wanted)
        history->requestColumns(wanted);
    const bool mirrored = ! fullHeight;
    paintLevelGrid(g, r, mirrored);
    const int columns = history->columnCount.load(std::memory_order_relaxed);
    const int written = history->written.load(std::memory_order_acquire);
    if (columns != wanted || written <= 0)
        return;

    const int current = history->column.load(std::memory_order_relaxed);
    // Copies the circular history so that the oldest column comes first and the one being filled
    // comes last. The band and the lines then draw from the same values even if the writer moves
    // on meanwhile.
    for (int i = 0; i < columns; ++i)
    {
        const int c = (current + 1 + i) % columns;
        auto& col = columnBuffer[static_cast<std::size_t>(i)];
        col[0] = history->inMin[static_cast<std::size_t>(c)].load(std::memory_order_relaxed);
        col[1] = history->inMax[static_cast<std::size_t>(c)].load(std::memory_order_relaxed);
        col[2] = history->outMin[static_cast<std::size_t>(c)].load(std::memory_order_relaxed);
        col[3] = history->outMax[static_cast<std::size_t>(c)].load(std::memory_order_relaxed);
    }
    const int length = std::max(1, history->columnLength.load(std::memory_order_relaxed));
    // Share of the current column already filled. It slides the picture left by that part of a
    // step, so 128 of 512 samples move it a quarter column and scrolling stays smooth between
    // column changes.
    const float shift =
        juce::jlimit(0.0f, 1.0f, static_cast<float>(history->fill.load(std::memory_order_relaxed)) / length);
    const float step = r.getWidth() / static_cast<float>(std::max(1, columns - 1));
    auto xAt = [&](int i) { return r.getX() + (static_cast<float>(i) - shift) * step; };
    auto yAt = [&](float v)
    {
        // levelOf drops the sign, so it is put back here. In the mirrored view 0.1 goes 0.75 of
        // the way up from the centre and -0.1 equally far down; at full height both rise from the
        // bottom.
        const float level = (v < 0.0f ? -1.0f : 1.0f) * levelOf(v);
        return mirrored ? r.getCentreY() - level * r.getHeight() / 2.0f
                        : r.getBottom() - std::abs(level) * r.getHeight();
    };

    juce::Path band, line;
    for (int i = 0; i < columns; ++i)
    {
        const auto& col = columnBuffer[static_cast<std::size_t>(i)];
        const float top = mirrored ? yAt(col[1]) : yAt(std::max(std::abs(col[0]), std::abs(col[1])));
        if (i == 0)
            band.startNewSubPath(xAt(i), top);
        else
            band.lineTo(xAt(i), top);
    }
    // Walks back from right to left along the lower edge, which closes the input band into one
    // shape: the column minima when mirrored, the baseline otherwise.
    for (int i = columns - 1; i >= 0; --i)
    {
        const auto& col = columnBuffer[static_cast<std::size_t>(i)];
        band.lineTo(xAt(i), mirrored ? yAt(col[0]) : r.getBottom());
    }
    band.closeSubPath();
    for (int i = 0; i < columns; ++i)
    {
        const auto& col = columnBuffer[static_cast<std::size_t>(i)];
        // The output is drawn as one line at the larger magnitude of each column. The mirrored
        // view repeats it below the centre with the sign flipped, so that line is symmetric even
        // when the signal is not.
        const float y = yAt(std::max(std::abs(col[2]), std::abs(col[3])));
        if (i == 0)
            line.startNewSubPath(xAt(i), y);
        else
            line.lineTo(xAt(i), y);
    }
    g.setColour(palette::orange.withAlpha(0.5f));
    g.fillPath(band);
    g.strokePath(band, juce::PathStrokeType(1.0f));
    g.setColour(palette::violet);
    g.strokePath(line, juce::PathStrokeType(1.4f));
    if (mirrored)
    {
        juce::Path lower;
        for (int i = 0; i < columns; ++i)
        {
            const auto& col = columnBuffer[static_cast<std::size_t>(i)];
            const float y = yAt(-std::max(std::abs(col[2]), std::abs(col[3])));
            if (i == 0)
                lower.startNewSubPath(xAt(i), y);
            else
                lower.lineTo(xAt(i), y);
        }
        g.strokePath(lower, juce::PathStrokeType(1.4f));
    }
}

// Counts 22 for the first entry of a list and 17 for each further one; with second set, both lists
// are added. Entries are treated as single lines, so the width plays no part.
int DeviceScope::textHeight(int width, bool second) const
{
    const auto& list = second ? secondLines : lines;
    juce::ignoreUnused(width);
    int h = 0;
    for (int i = 0; i < list.size(); ++i)
        h += i == 0 ? 22 : 17;
    if (second)
        for (int i = 0; i < lines.size(); ++i)
            h += i == 0 ? 22 : 17;
    return h;
}

int DeviceScope::kindsWidth(bool second, int height) const
{
    juce::ignoreUnused(second);
    int icons = 0;
    for (const auto& k : deviceKinds)
        icons += k.count;
    icons = std::min(icons, kMaxKindCount);
    if (icons == 0)
        return 0;
    // The icons are stacked and share 80 percent of the height, each between 9 and 46 pixels. Two
    // icons in a height of 100 get 40 each, and the column becomes 54 wide with its margins. No
    // icons take no width.
    const float icon = juce::jlimit(9.0f, 46.0f, 0.8f * static_cast<float>(height) / static_cast<float>(icons));
    return static_cast<int>(std::ceil(icon + 14.0f));
}

bool DeviceScope::fullPictureFits(juce::Rectangle<int> inner) const
{
    int textWidth = 0;
    const auto font = theme::font(13.0f);
    for (const auto* list : {&lines, &secondLines})
        for (const auto& line : *list)
            textWidth = std::max(textWidth, static_cast<int>(std::ceil(theme::trackedWidth(line, font, 0.08f))));
    const int row = kindsWidth(true, inner.getHeight());
    // Asks whether 150 pixels remain beside the widest line, a gap of 14 and the icon column, and
    // whether both text lists fit in height. An inner width of 400 with text of 120 and icons of
    // 54 leaves 212, which is enough.
    return inner.getWidth() - textWidth - 14 - row >= kPhotoRoom &&
           textHeight(inner.getWidth(), true) <= inner.getHeight();
}

// Repeats the layout decision of paintDevice, so callers can learn whether the photo appears
// without painting.
bool DeviceScope::deviceShowsPhoto() const
{
    const auto inner = getLocalBounds().reduced(static_cast<int>(kInset));
    return hasPhoto() && ! inner.isEmpty() && fullPictureFits(inner);
}

void DeviceScope::paintKinds(juce::Graphics& g, juce::Rectangle<float> row, float icon)
{
    float x = row.getX() + 7.0f;
    int drawn = 0;
    for (const auto& k : deviceKinds)
        for (int i = 0; i < k.count && drawn < kMaxKindCount; ++i, ++drawn)
        {
            const auto box = juce::Rectangle<float>(x, row.getY() + 7.0f + drawn * icon, icon, icon).reduced(1.5f);
            g.setColour(palette::orange.withAlpha(0.8f));
            if (k.kind == tube)
            {
                g.drawRoundedRectangle(box, box.getWidth() / 2.0f, 1.2f);
                g.drawLine(box.getX() + box.getWidth() * 0.3f, box.getBottom() - 2.0f, box.getCentreX(),
                           box.getCentreY(), 1.0f);
                g.drawLine(box.getCentreX(), box.getCentreY(), box.getRight() - box.getWidth() * 0.3f,
                           box.getBottom() - 2.0f, 1.0f);
            }
            else
            {
                g.drawRoundedRectangle(box, 3.0f, 1.2f);
                // Below 20 pixels the text would be unreadable, so just the frame is drawn. Tubes
                // have a drawn symbol instead and need no text at any size.
                if (icon >= 20.0f)
                    theme::drawTracked(g, kKindLabels[k.kind], box, theme::font(std::min(10.0f, icon / 3.0f)), 0.02f,
                                       juce::Justification::centred);
            }
        }
}

void DeviceScope::paintDevice(juce::Graphics& g, juce::Rectangle<float> r)
{
    const auto inner = r.toNearestInt();
    const bool full = fullPictureFits(inner);
    int icons = 0;
    for (const auto& k : deviceKinds)
        icons += k.count;
    icons = std::min(icons, kMaxKindCount);
    // The compact layout halves the largest icon size to leave more width for text. The icon
    // column is then cut off the left of the area, so the text starts beside it.
    const float icon = icons > 0 ? juce::jlimit(9.0f, full ? 46.0f : 23.0f, 0.8f * r.getHeight() / icons) : 0.0f;
    auto area = r;
    if (icons > 0)
    {
        paintKinds(g, area.removeFromLeft(icon + 14.0f), icon);
    }
    float y = area.getY() + 6.0f;
    // Advances the shared y as it draws, which is how the second list continues beneath the first.
    // Only the first entry of the first list gets the large, bright style.
    auto drawList = [&](const juce::StringArray& list, bool first)
    {
        for (int i = 0; i < list.size(); ++i)
        {
            const float hgt = first && i == 0 ? 22.0f : 17.0f;
            g.setColour(first && i == 0 ? palette::tx : (first ? palette::txDim : palette::txFaint));
            theme::drawTracked(g, list[i], {area.getX() + 8.0f, y, area.getWidth() - 8.0f, hgt},
                               theme::font(first && i == 0 ? 16.0f : 12.0f), 0.08f, juce::Justification::centredLeft);
            y += hgt;
        }
    };
    drawList(lines, true);
    if (full)
    {
        y += 4.0f;
        drawList(secondLines, false);
        if (hasPhoto())
        {
            int textWidth = 0;
            for (const auto* list : {&lines, &secondLines})
                for (const auto& line : *list)
                    textWidth =
                        std::max(textWidth, static_cast<int>(theme::trackedWidth(line, theme::font(13.0f), 0.08f)));
            // The photo gets the space to the right of the widest line in either list, so it
            // cannot cover the text.
            paintPhoto(g, area.withTrimmedLeft(static_cast<float>(textWidth) + 22.0f));
        }
    }
    if (lines.isEmpty())
    {
        g.setColour(palette::txFaint.withAlpha(0.5f));
        theme::drawTracked(g, "No device loaded", r, theme::font(13.0f), 0.1f, juce::Justification::centred);
    }
}

void DeviceScope::paintPhoto(juce::Graphics& g, juce::Rectangle<float> r)
{
    if (! photoImage.isValid() || r.isEmpty())
        return;
    const float aspect = static_cast<float>(photoImage.getWidth()) / static_cast<float>(photoImage.getHeight());
    // Fits the width first and falls back to the height if the result is too tall. An 800 by 400
    // photo in a space of 300 by 100 would be 150 high, so it becomes 200 by 100, centred.
    float w = r.getWidth(), h = w / aspect;
    if (h > r.getHeight())
    {
        h = r.getHeight();
        w = h * aspect;
    }
    const auto dest = juce::Rectangle<float>(w, h).withCentre(r.getCentre());
    const float scale = juce::jlimit(1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int needW = std::max(1, juce::roundToInt(w * scale)), needH = std::max(1, juce::roundToInt(h * scale));
    const juce::Image* shown = &photoImage;
    // When both dimensions shrink, a high-quality scaled copy is made once and reused until the
    // needed pixel size changes. Otherwise the original is drawn directly, since a larger copy
    // would add no detail.
    if (needW < photoImage.getWidth() && needH < photoImage.getHeight())
    {
        if (! photoCache.isValid() || photoCache.getWidth() != needW || photoCache.getHeight() != needH)
            photoCache = photoImage.rescaled(needW, needH, juce::Graphics::highResamplingQuality);
        shown = &photoCache;
    }
    g.drawImage(*shown, dest);
}
} // namespace selvaneamp
