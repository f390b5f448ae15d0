/*
 * Copies the newest input and octave samples from a shared tap, looks for the octave's pitch in
 * them and draws both signals in one window. Each timer tick with new data resets the lock,
 * collects the octave's rising zero crossings, lets findLock choose a window at one of them, or
 * falls back to the newest samples, and then asks for a repaint. Painting works from the samples,
 * start, length and peak that the last such tick left behind, so those members have to be settled
 * before the repaint is requested. The scope also reports through an atomic flag in the link
 * whether it is on screen.
 */
#include "panel/effects/OctaveScope.h"

#include "foundation/Preferences.h"
#include "panel/shell/Theme.h"

#include <algorithm>
#include <cmath>

namespace selvaneamp
{
namespace
{
constexpr double kArmFraction = 0.2;
// An octave peak at or below this level gets no crossing search, so near silence cannot produce a
// lock.
constexpr float kLiveOctave = 1.0e-4f;
constexpr int kIntervals = 4;
constexpr int kCandidates = 4;
constexpr double kScoreShare = 0.9;
constexpr int kPreRollDivisor = 16;
constexpr float kPeakFall = 0.8f;
constexpr float kBandMinPx = 1.4f;
constexpr float kBandScale = 0.44f;
const juce::Colour kWell{0xff121218};
const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
} // namespace

OctaveScope::OctaveScope(const Product& p, const EffectLink& l) : product(p), link(l)
{
    crossings.reserve(512);
    setInterceptsMouseClicks(false, false);
    startTimerHz(kTimerHz);
}

OctaveScope::~OctaveScope()
{
    // The timer stops before the flag is cleared, since a tick runs updateShowing and could raise
    // it again.
    stopTimer();
    if (link.octaveScopeShowing != nullptr)
        link.octaveScopeShowing->store(false);
}

// The frequency must be positive, because its logarithm is taken. With a 440 Hz reference, 440 Hz
// gives note 69: 69 % 12 = 9 is "A" and floor(5.75) - 1 = 4, hence "A4".
juce::String OctaveScope::noteName(double hz, double referenceHz)
{
    const int note = static_cast<int>(std::lround(12.0 * std::log2(hz / referenceHz) + 69.0));
    const int octaveNumber = static_cast<int>(std::floor(note / 12.0)) - 1;
    // The remainder of a negative note is negative in C++, so 12 is added before the second
    // modulo: note -1 gives index 11, "B", instead of reading before the table.
    return juce::String(kNoteNames[((note % 12) + 12) % 12]) + juce::String(octaveNumber);
}

// Whether a component is showing also depends on its parents, so the tick calls this too, beside
// the two component callbacks. The flag is stored on a change only.
void OctaveScope::updateShowing()
{
    const bool now = isShowing();
    if (now == showing)
        return;
    showing = now;
    if (link.octaveScopeShowing != nullptr)
        link.octaveScopeShowing->store(showing);
}

// Position 2.25 gives three quarters of sample 2 and one quarter of sample 3. Positions outside
// the copied samples take the nearest end, and with no samples the result is element 0, which the
// fixed-size array always has.
float OctaveScope::at(const Trace& trace, double position) const
{
    const int last = juce::jmax(count - 1, 0);
    const double p = juce::jlimit(0.0, static_cast<double>(last), position);
    const int i = static_cast<int>(p);
    const int j = juce::jmin(i + 1, last);
    const auto& s = trace.samples;
    return s[static_cast<size_t>(i)] +
           (s[static_cast<size_t>(j)] - s[static_cast<size_t>(i)]) * static_cast<float>(p - i);
}

void OctaveScope::timerCallback()
{
    updateShowing();
    if (! showing || link.octaveTap == nullptr || ! (link.octaveStageActive && link.octaveStageActive()))
        return;

    const auto& tap = *link.octaveTap;
    const std::uint32_t end = tap.written();
    // Until the ring has filled once, fewer than kRing samples exist. The minimum is taken while
    // the value is still unsigned, so a large write count never reaches the int.
    const int wanted = static_cast<int>(std::min<std::uint32_t>(end, kRing));
    // The tap leaves out whatever its writer may have overwritten while it copied.
    const auto span =
        tap.read(end - static_cast<std::uint32_t>(wanted), input->samples.data(), octave->samples.data(), wanted);
    const int n = span.count;

    const bool on = link.octaveOn && link.octaveOn();
    // With no new samples the last picture stays as it is. The on state is compared as well, so
    // switching the octave redraws even when the tap stands still.
    if (end == lastEnd && on == lastOn && n == lastCount)
        return;
    lastEnd = end;
    lastOn = on;
    lastCount = n;
    count = n;
    rate = tap.scopeRate();
    locked = false;
    crossing = -1.0;
    // Without a lock the view keeps the length of the last one. Before any lock it spans four
    // periods of 41.2 Hz, about 4660 samples at 48 kHz, or the whole copy when the rate is
    // unknown.
    length = keptLength > 0.0 ? keptLength : (rate > 0.0 ? rate * 4.0 / kDefaultViewHz : n - 1.0);
    if (n >= kMinSamples && rate > 0.0)
    {
        float v = 0.0f;
        for (int i = 0; i < n; ++i)
            v = std::max(v, std::fabs(octave->samples[static_cast<size_t>(i)]));
        if (on && v > kLiveOctave)
        {
            crossings.clear();
            // A crossing counts only after the signal has dipped below a fifth of its peak on the
            // negative side, -0.1 for a peak of 0.5. Small ripples around zero therefore add no
            // crossings.
            const float arm = static_cast<float>(-kArmFraction) * v;
            bool armed = false;
            for (int j = 1; j < n; ++j)
            {
                const float prev = octave->samples[static_cast<size_t>(j - 1)];
                const float cur = octave->samples[static_cast<size_t>(j)];
                if (prev < arm)
                    armed = true;
                if (armed && prev < 0.0f && cur >= 0.0f)
                {
                    // The position lies between the two samples: -0.3 at index 9 and 0.1 at index
                    // 10 give 9 + 0.3 / 0.4 = 9.75. The divisor is above zero because prev is
                    // negative and cur is not.
                    crossings.push_back((j - 1) + (-prev / (cur - prev)));
                    armed = false;
                }
            }
            findLock(rate);
        }
    }
    if (! locked)
    {
        // The unlocked view ends at the newest sample. With no samples, length becomes -1 and
        // start 0, so the peak loop below runs over nothing and paint returns before it draws a
        // trace.
        length = std::min(static_cast<double>(n - 1), length);
        start = n - 1 - length;
        period = 0.0;
        pitch = 0.0;
    }

    float w = 0.0f;
    const int from = std::max(0, static_cast<int>(start));
    // The bound is exclusive and takes in the sample just past a fractional right edge, which the
    // interpolation in at() also reads.
    const int to = std::min(static_cast<int>(start + length) + 2, n);
    for (int i = from; i < to; ++i)
    {
        w = std::max(w, std::fabs(input->samples[static_cast<size_t>(i)]));
        if (locked)
            w = std::max(w, std::fabs(octave->samples[static_cast<size_t>(i)]));
    }
    // The scale follows a louder signal at once but shrinks by a fifth per update, from 1.0 to 0.8
    // to 0.64. The floor kMinPeak keeps the division in paint away from zero.
    displayPeak = std::max(kPeakFall * displayPeak, w > kMinPeak ? w : kMinPeak);
    repaint();
}

// The median crossing gap is one octave period, and half of it is the input's period. At 48 kHz a
// gap of 960 samples gives w = 480, a pitch of 100 Hz, a window of 1920 samples and a pre-roll of
// 120. Each early return leaves locked false, and the caller then sets the fallback view.
void OctaveScope::findLock(double scopeRate)
{
    const int c = static_cast<int>(crossings.size());
    if (c < 3)
        return;
    std::vector<double> gaps;
    for (int k = std::max(1, c - kIntervals); k < c; ++k)
        gaps.push_back(crossings[static_cast<size_t>(k)] - crossings[static_cast<size_t>(k - 1)]);
    std::sort(gaps.begin(), gaps.end());
    const size_t m = gaps.size();
    // The median keeps one missed or extra crossing from moving the pitch: gaps of 950, 960, 962
    // and 1900 give 961.
    const double median = m % 2 == 1 ? gaps[m / 2] : (gaps[m / 2 - 1] + gaps[m / 2]) / 2.0;
    const double w = median / 2.0;
    const double hz = scopeRate / w;
    // The negated test also refuses a pitch that is not a number.
    if (! (hz >= kLowestHz && hz <= kHighestHz))
        return;
    const double l = 4.0 * w;
    const double preRoll = l / kPreRollDivisor;
    const int n = count;

    struct Candidate
    {
        double x;
        float score;
    };
    std::array<Candidate, kCandidates> candidates{};
    int gathered = 0;
    float best = 0.0f;
    for (int k = c - 1; k >= 0 && gathered < kCandidates; --k)
    {
        const double x = crossings[static_cast<size_t>(k)];
        // Crossings are visited newest first, so once the pre-roll would start before the first
        // sample, the older ones cannot fit either. A window that runs past the end is merely
        // skipped, because an older one may still fit.
        if (x - preRoll < 0.0)
            break;
        if (x - preRoll + l > n - 1)
            continue;
        float score = 0.0f;
        const int last = std::min(static_cast<int>(x + w), n - 1);
        for (int i = static_cast<int>(x); i <= last; ++i)
            score = std::max(score, octave->samples[static_cast<size_t>(i)]);
        candidates[static_cast<size_t>(gathered++)] = {x, score};
        best = std::max(best, score);
    }
    // The newest crossing within 90% of the best score wins, not the highest one. Scores of 0.5,
    // 0.8 and 0.85 set the limit at 0.765 and pick the second, so near-equal peaks do not pull the
    // view to older samples.
    for (int k = 0; k < gathered; ++k)
        if (candidates[static_cast<size_t>(k)].score >= kScoreShare * best)
        {
            crossing = candidates[static_cast<size_t>(k)].x;
            start = crossing - preRoll;
            length = l;
            keptLength = l;
            period = 2.0 * w;
            pitch = hz;
            locked = true;
            return;
        }
}

void OctaveScope::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float strip = juce::jmin(static_cast<float>(kStripHeight), bounds.getHeight());
    if (locked && pitch > 0.0)
    {
        const double reference = prefs::tunerReferenceHz(product);
        const auto upper = noteName(pitch, reference), lower = noteName(pitch / 2.0, reference);
        const auto f = theme::font(13.0f);
        const float wu = theme::trackedWidth(upper, f, 0.04f) + 2.0f, wl = theme::trackedWidth(lower, f, 0.04f) + 2.0f;
        const bool tight = bounds.getWidth() < wu + wl + 30.0f;
        const float gap = tight ? 3.0f : 6.0f, arrow = tight ? 10.0f : 18.0f;
        float x = bounds.getCentreX() - (wu + gap + arrow + gap + wl) / 2.0f;
        const float mid = strip / 2.0f;
        g.setColour(palette::orange);
        theme::drawTracked(g, upper, {x, 0.0f, wu, strip}, f, 0.04f, juce::Justification::centredLeft);
        x += wu + gap;
        g.setColour(palette::txDim);
        juce::Path head;
        head.addArrow({x, mid, x + arrow, mid}, 1.4f, 6.0f, 6.0f);
        g.fillPath(head);
        x += arrow + gap;
        g.setColour(palette::violet.brighter(0.4f));
        theme::drawTracked(g, lower, {x, 0.0f, wl, strip}, f, 0.04f, juce::Justification::centredLeft);
    }

    const juce::Rectangle<float> box(bounds.getX() + 1.0f, strip + 1.0f, bounds.getWidth() - 2.0f,
                                     juce::jmax(0.0f, bounds.getHeight() - strip - 2.0f));
    g.setColour(kWell);
    g.fillRoundedRectangle(box, 3.0f);
    const float centre = box.getCentreY();
    g.setColour(palette::hair);
    g.fillRect(bounds.getX() + 3.0f, std::round(centre), box.getWidth() - 4.0f, 1.0f);
    if (count <= 1 || length <= 1.0)
        return;

    const int columns = std::max(static_cast<int>(box.getWidth()) - 4, 1);
    const float scale = box.getHeight() * kBandScale / displayPeak;
    tops.resize(static_cast<size_t>(columns));
    bottoms.resize(static_cast<size_t>(columns));
    const int last = count - 1;
    // Each column starts from the last sample of the one before, so neighbouring columns share a
    // value and the band has no breaks on steep slopes.
    float previous = at(*input, start);
    for (int i = 0; i < columns; ++i)
    {
        const int a = juce::jlimit(0, last, static_cast<int>(std::floor(i * length / columns + start)));
        const int b = juce::jlimit(0, last, static_cast<int>(std::ceil((i + 1) * length / columns + start)));
        float hi = previous, lo = previous;
        for (int k = a; k <= b; ++k)
        {
            hi = std::max(hi, input->samples[static_cast<size_t>(k)]);
            lo = std::min(lo, input->samples[static_cast<size_t>(k)]);
        }
        previous = input->samples[static_cast<size_t>(b)];
        float top = centre - hi * scale, bottom = centre - lo * scale;
        // A flat or silent stretch would collapse to nothing, so the band is widened around its
        // middle to 1.4 px.
        if (bottom - top < kBandMinPx)
        {
            const float middle = (top + bottom) / 2.0f;
            top = middle - kBandMinPx / 2.0f;
            bottom = middle + kBandMinPx / 2.0f;
        }
        tops[static_cast<size_t>(i)] = top;
        bottoms[static_cast<size_t>(i)] = bottom;
    }
    const float x0 = bounds.getX() + 3.0f;
    juce::Path band;
    band.startNewSubPath(x0, tops[0]);
    for (int i = 1; i < columns; ++i)
        band.lineTo(x0 + static_cast<float>(i), tops[static_cast<size_t>(i)]);
    // The outline runs back along the lower edge, right to left, so that closing it joins the two
    // edges into one shape.
    for (int i = columns - 1; i >= 0; --i)
        band.lineTo(x0 + static_cast<float>(i), bottoms[static_cast<size_t>(i)]);
    band.closeSubPath();
    g.setColour(palette::orange.withAlpha(0.8f));
    g.strokePath(band, juce::PathStrokeType(0.5f));

    if (! locked)
        return;
    juce::Path line;
    for (int i = 0; i <= columns; ++i)
    {
        const float y = centre - at(*octave, i * length / columns + start) * scale;
        if (i == 0)
            line.startNewSubPath(x0, y);
        else
            line.lineTo(x0 + static_cast<float>(i), y);
    }
    g.setColour(palette::violet.withAlpha(0.9f));
    g.strokePath(line, juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace selvaneamp
