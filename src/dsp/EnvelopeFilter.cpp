/*
 * Sweeps a resonant filter with the level of the input or of a separate detector signal.
 * setSettings mostly writes targets; process moves the smoothed values toward them sample by
 * sample and retunes what depends on those that moved. A low-pass path and a band-pass path both
 * run for each processed sample, and the counters wetRamp and morph crossfade between them by way
 * of a gliding all-pass. Once mix is zero and both counters have run down, the filter goes idle
 * and leaves the audio untouched until mix rises. process refuses to run until prepare has
 * succeeded.
 */
#include "dsp/EnvelopeFilter.h"

#include "dsp/EffectMath.h"
#include "dsp/FilterDesign.h"
#include "foundation/Math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kNewEngineRate = 44100.0;
constexpr double kConstructedAttackMs = 10.0;
constexpr double kConstructedReleaseMs = 100.0;
constexpr float kMinSensitivityDb = -24.0f, kMaxSensitivityDb = 36.0f;
constexpr float kMinAttackMs = 0.1f, kMaxAttackMs = 100.0f;
constexpr float kMinReleaseMs = 5.0f, kMaxReleaseMs = 2000.0f;
constexpr float kMinSweepHz = 20.0f, kMaxSweepHz = 12000.0f;
constexpr float kMinResonance = 0.5f, kMaxResonance = 12.0f;
constexpr float kMinKeepHz = 80.0f, kMaxKeepHz = 300.0f;
// The level range, in dB, that covers the whole sweep.
constexpr double kSpanDb = 30.0;
constexpr double kDbPerOctave = 6.020599913279624; // 20 log10(2)
constexpr double kParamSeconds = 0.02;
constexpr double kSweepSeconds = 0.004;
constexpr double kWetRampSeconds = 0.01;
constexpr double kMorphFadeSeconds = 0.025;
constexpr double kGlideSeconds = 0.2;
// Stays below half the sample rate, where the tangent in retuneSweep would grow without bound.
constexpr double kMaxCutoffFraction = 0.45;
constexpr double kKeepQ = 0.5;
constexpr double kButterworthQ = 0.7071067811865476;
constexpr double kGlideCurve = 4.0;
constexpr int kFlushInterval = 64;
constexpr float kFlushBelow = 1e-15f;

// Rounds to whole samples, 480 for 0.01 s at 48000 Hz, and returns at least 1 because the results
// are used as divisors.
std::int32_t samplesFor(double seconds, double rate)
{
    const auto n = static_cast<std::int32_t>(seconds * rate + 0.5);
    return n < 2 ? 1 : n;
}

// One trapezoidal step of the sweep filter; returns the band output, low output through `low`.
double sweepStep(double a1, double a2, double a3, float& ic1, float& ic2, double u, double& low)
{
    const double s1 = ic1;
    const double s2 = ic2;
    const double w = u - s2;
    const double band = a1 * s1 + a2 * w;
    low = s2 + a2 * s1 + a3 * w;
    // Trapezoidal update: each new state is twice the output minus the old state. The arithmetic
    // runs in double and only the stored state is float.
    ic1 = static_cast<float>(2.0 * band - s1);
    ic2 = static_cast<float>(2.0 * low - s2);
    return band;
}

void clearPairIfNotFinite(float& a, float& b)
{
    // The two states feed each other, so one bad value clears both.
    if (! std::isfinite(a) || ! std::isfinite(b))
        a = b = 0.0f;
}

void flushPair(float& a, float& b)
{
    clearPairIfNotFinite(a, b);
    if (std::fabs(a) < kFlushBelow)
        a = 0.0f;
    if (std::fabs(b) < kFlushBelow)
        b = 0.0f;
}
} // namespace

// Moves y a fraction c of the way to t and tells whether it changed. Close to the target, or when
// the step is too small to alter y, it lands exactly on t, so a settled value reports no movement
// and its coefficients are no longer recomputed.
bool smoothToward(double& y, double t, double c)
{
    double next = y + (t - y) * c;
    if (std::fabs(t - next) <= 1e-9 * std::max(std::fabs(t), 1.0) || next == y)
        next = t;
    const bool moved = next != y;
    y = next;
    return moved;
}

EnvelopeFilter::EnvelopeFilter()
{
    for (SvfState* f : {&keepHighPass, &lowA, &lowB, &highA, &highB, &allPass})
        f->prepare(kNewEngineRate, 2);
    follower.sampleRate = sampleRate;
    follower.mode = 1;
    follower.setTimes(kConstructedAttackMs, kConstructedReleaseMs);
    follower.setMode(0);
    follower.setTimes(attackMs, releaseMs);
    // Frequencies are held as log2 so that smoothing and sweeping move in octaves: halfway between
    // 100 and 400 Hz is 200 Hz.
    target[lowLog2Value] = smoothed[lowLog2Value] = math::log2(sweepLowHz);
    target[highLog2Value] = smoothed[highLog2Value] = math::log2(sweepHighHz);
    target[keepLog2Value] = smoothed[keepLog2Value] = math::log2(keepHz);
    sweep = math::log2(150.0);
    retuneThreshold();
}

bool EnvelopeFilter::prepare(double rate, int maxBlock)
{
    // Cleared first, so a refused rate or block size leaves process returning false.
    prepared = 0;
    if (! pedalRateSupported(rate) || maxBlock <= 0)
        return false;
    sampleRate = rate;
    maxBlockSize = maxBlock;
    // process compares its channel count with this and refuses more.
    channels = 1;
    follower.prepare(rate);
    follower.setTimes(attackMs, releaseMs);
    for (SvfState* f : {&keepHighPass, &lowA, &lowB, &highA, &highB, &allPass})
        f->prepare(rate, channels);
    designBiquad(lowA, SvfType::lowPass, crossoverHz, kButterworthQ, 0.0);
    designBiquad(lowB, SvfType::lowPass, crossoverHz, kButterworthQ, 0.0);
    designBiquad(highA, SvfType::highPass, crossoverHz, kButterworthQ, 0.0);
    designBiquad(highB, SvfType::highPass, crossoverHz, kButterworthQ, 0.0);
    // Covers about 63 percent of the remaining distance in 0.02 s; at 48000 Hz that is 960 samples
    // and a coefficient near 0.00104.
    paramCoefficient = 1.0 - exponential(-1.0 / (kParamSeconds * rate));
    sweepCoefficient = 1.0 - exponential(-1.0 / (kSweepSeconds * rate));
    wetRampSamples = samplesFor(kWetRampSeconds, rate);
    morphFadeSamples = samplesFor(kMorphFadeSeconds, rate);
    glideSamples = samplesFor(kGlideSeconds, rate);
    maxCutoffHz = kMaxCutoffFraction * rate;
    log2MaxHz = math::log2(maxCutoffHz);
    // Makes the next process call jump to the targets instead of gliding from old values.
    initialised = 0;
    resetState();
    flushCounter = 0;
    prepared = 1;
    return true;
}

// A value that is not finite leaves its earlier setting in place, and finite ones are clamped to
// their range.
void EnvelopeFilter::setSettings(const EnvelopeFilterSettings& s)
{
    if (std::isfinite(s.sensitivityDb))
        target[sensitivityValue] = std::clamp(s.sensitivityDb, kMinSensitivityDb, kMaxSensitivityDb);

    const float attack = std::isfinite(s.attackMs) ? std::clamp(s.attackMs, kMinAttackMs, kMaxAttackMs) : attackMs;
    const float release =
        std::isfinite(s.releaseMs) ? std::clamp(s.releaseMs, kMinReleaseMs, kMaxReleaseMs) : releaseMs;
    if (settingChanged(attack, attackMs) || settingChanged(release, releaseMs))
    {
        attackMs = attack;
        releaseMs = release;
        follower.setTimes(attackMs, releaseMs);
    }

    const float a = std::isfinite(s.sweepLowHz) ? std::clamp(s.sweepLowHz, kMinSweepHz, kMaxSweepHz) : sweepLowHz;
    const float b = std::isfinite(s.sweepHighHz) ? std::clamp(s.sweepHighHz, kMinSweepHz, kMaxSweepHz) : sweepHighHz;
    // The two ends may arrive in either order: 2000 and 200 become low 200 and high 2000. The
    // sweep direction comes from directionDown alone.
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    if (settingChanged(low, sweepLowHz) || settingChanged(high, sweepHighHz))
    {
        sweepLowHz = low;
        sweepHighHz = high;
        target[lowLog2Value] = math::log2(sweepLowHz);
        target[highLog2Value] = math::log2(sweepHighHz);
    }

    // Stored as 0 or 1 but smoothed like the other values, so a change of direction blends over.
    target[directionValue] = s.directionDown == 1u ? 1.0 : 0.0;
    // Takes effect at once as a flag; stepMorph turns the switch into a crossfade.
    lowPass = s.bandPass != 1u;
    if (std::isfinite(s.resonance))
        target[resonanceValue] = std::clamp(s.resonance, kMinResonance, kMaxResonance);
    if (std::isfinite(s.keepLows))
        target[keepLowsValue] = std::clamp(s.keepLows, 0.0f, 1.0f);
    if (std::isfinite(s.keepHz))
    {
        const float k = std::clamp(s.keepHz, kMinKeepHz, kMaxKeepHz);
        if (settingChanged(k, keepHz))
        {
            keepHz = k;
            target[keepLog2Value] = math::log2(keepHz);
        }
    }
    if (std::isfinite(s.mix))
        target[mixValue] = std::clamp(s.mix, 0.0f, 1.0f);
}

// Clears the signal memory only; coefficients, targets and smoothed values stay.
void EnvelopeFilter::resetState()
{
    follower.level = 0.0f;
    for (SvfState* f : {&keepHighPass, &lowA, &lowB, &highA, &highB, &allPass})
        f->reset();
    for (int c = 0; c < kMaxChannels; ++c)
    {
        lowIc1[c] = lowIc2[c] = bandIc1[c] = bandIc2[c] = 0.0f;
        channelActive[c] = 0;
    }
}

// Silences one channel's filters and leaves the others running, for a channel that drops out of a
// process call.
void EnvelopeFilter::clearChannel(int c)
{
    for (SvfState* f : {&keepHighPass, &lowA, &lowB, &highA, &highB, &allPass})
        f->ic1eq[c] = f->ic2eq[c] = 0.0f;
    lowIc1[c] = lowIc2[c] = bandIc1[c] = bandIc2[c] = 0.0f;
}

double EnvelopeFilter::sweepTarget(float level) const
{
    double a = 0.0;
    // At sensitivity 0 a level of 1.0 gives 1, a level of 0.1 (-20 dB) gives one third, and -30 dB
    // or less gives 0. Testing the threshold first also keeps a zero level away from the
    // logarithm.
    if (level > threshold)
        a = std::clamp((kDbPerOctave * math::log2(level) + smoothed[sensitivityValue]) / kSpanDb + 1.0, 0.0, 1.0);
    const double lo = smoothed[lowLog2Value];
    const double hi = smoothed[highLog2Value];
    const double up = lo + (hi - lo) * a;
    const double down = hi - (hi - lo) * a;
    // Halfway through a change of direction the result is the middle of the range, whatever the
    // level.
    return up + (down - up) * smoothed[directionValue];
}

void EnvelopeFilter::retuneThreshold()
{
    // The level at which the sweep starts to open: 10^(-30/20), about 0.032, at sensitivity 0. It
    // has to follow each move of the smoothed sensitivity, or it would disagree with the formula
    // in sweepTarget.
    threshold = static_cast<float>(math::exp10(-(smoothed[sensitivityValue] + kSpanDb) / 20.0));
}

void EnvelopeFilter::retuneResonance()
{
    const double q = smoothed[resonanceValue];
    inverseQ = 1.0 / q;
    // Takes back part of the resonant peak: q 4 scales the filter output by 0.5, and q up to 1
    // leaves it alone.
    gainCompensation = q > 1.0 ? 1.0 / std::sqrt(q) : 1.0;
}

// Uses inverseQ, so after a resonance change retuneResonance has to run first.
void EnvelopeFilter::retuneSweep()
{
    const double fc = std::min(math::exp2(sweep), maxCutoffHz);
    currentCutoffHz = fc;
    const double g = tangent(std::numbers::pi * fc / sampleRate);
    a1 = 1.0 / (1.0 + g * (g + inverseQ));
    a2 = g * a1;
    a3 = g * a2;
}

// The keep high-pass and the band-pass path's crossover share one frequency, so they are retuned
// together.
void EnvelopeFilter::retuneKeep()
{
    const double h = math::exp2(smoothed[keepLog2Value]);
    designBiquad(keepHighPass, SvfType::highPass, h, kKeepQ, 0.0);
    crossoverHz = static_cast<float>(h);
    designBiquad(lowA, SvfType::lowPass, crossoverHz, kButterworthQ, 0.0);
    designBiquad(lowB, SvfType::lowPass, crossoverHz, kButterworthQ, 0.0);
    designBiquad(highA, SvfType::highPass, crossoverHz, kButterworthQ, 0.0);
    designBiquad(highB, SvfType::highPass, crossoverHz, kButterworthQ, 0.0);
}

void EnvelopeFilter::retuneAllPass()
{
    // The all-pass waits at the top while the low-pass output fades into it, then glides down to
    // the keep frequency, fast at first.
    const double t = static_cast<double>(std::min(glideSamples, std::max(0, morph - morphFadeSamples))) / glideSamples;
    // Scaled to run from exactly 0 to 1; halfway through the glide s is already about 0.88.
    const double s = (1.0 - exponential(-kGlideCurve * t)) / (1.0 - exponential(-kGlideCurve));
    const double k = smoothed[keepLog2Value];
    designBiquad(allPass, SvfType::allPass, math::exp2(k + std::max(0.0, log2MaxHz - k) * (1.0 - s)), kButterworthQ,
                 0.0);
}

// morph counts through three stages. At 48000 Hz the all-pass fades in over 0 to 1200, glides from
// 1200 to 10800, and the band-pass path fades in from 10800 to 12000.
void EnvelopeFilter::updateGains()
{
    wetGain = static_cast<double>(wetRamp) / wetRampSamples;
    allPassGain = static_cast<double>(std::min(morph, morphFadeSamples)) / morphFadeSamples;
    bandPassGain = static_cast<double>(std::max(0, morph - glideSamples - morphFadeSamples)) / morphFadeSamples;
}

// Jumps to the state the settings ask for, with no fades. The order matters: sweepTarget needs the
// threshold and the smoothed values, retuneSweep needs inverseQ, and updateGains and retuneAllPass
// need the counters.
void EnvelopeFilter::initialise()
{
    for (int v = 0; v < valueCount; ++v)
        smoothed[v] = target[v];
    retuneResonance();
    retuneThreshold();
    const bool on = target[mixValue] > 0.0;
    idle = on ? 0 : 1;
    if (! on)
        wetRamp = morph = 0;
    else if (lowPass)
    {
        wetRamp = wetRampSamples;
        morph = 0;
    }
    else
    {
        wetRamp = 0;
        morph = glideSamples + 2 * morphFadeSamples;
    }
    updateGains();
    retuneKeep();
    retuneAllPass();
    follower.level = 0.0f;
    sweep = sweepTarget(0.0f);
    retuneSweep();
    flushCounter = 0;
    initialised = 1;
}

// Moves each counter by at most one step per sample and tells whether either moved.
bool EnvelopeFilter::stepMorph()
{
    const int full = glideSamples + 2 * morphFadeSamples;
    int morphTarget = 0;
    int wetTarget = 0;
    if (target[mixValue] <= 0.0)
    {
        wetTarget = 0;
        morphTarget = 0;
    }
    else if (lowPass)
    {
        wetTarget = wetRampSamples;
        morphTarget = 0;
    }
    else
    {
        morphTarget = full;
        // On the way to band-pass a full low-pass wet part is held until morph is complete, and
        // then drops unheard behind the band-pass output.
        wetTarget = wetRamp == wetRampSamples && morph < full ? wetRampSamples : 0;
    }
    const int morphBefore = morph;
    const int wetBefore = wetRamp;
    const int fadedIn = glideSamples + morphFadeSamples;
    // On the way back morph waits at full until the low-pass wet part has risen behind the
    // band-pass output. Inside the band-pass fade it counts down regardless, so that fade can't
    // stall halfway.
    if (morph < morphTarget)
        ++morph;
    else if (morph > morphTarget && (wetRamp == wetTarget || (fadedIn < morph && morph < full)))
        --morph;
    // The low-pass wet part moves only while the band-pass path is wholly out or wholly in.
    if (wetRamp != wetTarget && (morph <= fadedIn || morph == full))
        wetRamp += wetRamp < wetTarget ? 1 : -1;
    return morph != morphBefore || wetRamp != wetBefore;
}

bool EnvelopeFilter::process(float* const* ch, int numChannels, int numSamples, const float* const* detector,
                             int numDetector) noexcept
{
    if (! prepared || numChannels < 0 || numSamples < 0 || numChannels > channels)
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels >= 1 && ch == nullptr)
        return false;

    // A channel missing from this call loses its filter memory, so old sound doesn't ring out when
    // it returns.
    for (int c = numChannels; c < std::min(channels, kMaxChannels); ++c)
        if (channelActive[c] != 0)
        {
            clearChannel(c);
            channelActive[c] = 0;
        }
    if (initialised == 0)
        initialise();
    if (idle != 0)
    {
        if (target[mixValue] <= 0.0)
            return true;
        // Waking starts from the dry signal. initialise would set the wet parts fully in, so the
        // counters, gains and smoothed mix are put back to zero after it, and the all-pass is
        // retuned for the new morph.
        resetState();
        initialise();
        wetRamp = morph = 0;
        wetGain = allPassGain = bandPassGain = 0.0;
        retuneAllPass();
        smoothed[mixValue] = 0.0;
        idle = 0;
    }
    for (int c = 0; c < numChannels; ++c)
        channelActive[c] = 1;

    const bool separateDetector = detector != nullptr && numDetector >= 1;
    const float* const* listen = separateDetector ? detector : ch;
    const int listened = separateDetector ? numDetector : numChannels;

    int done = 0;
    while (done < numSamples)
    {
        // Pieces end on flush boundaries that carry over between calls: with the counter at 50, a
        // block of 100 runs as 14, 64 and 22 samples.
        const int length = std::min(numSamples - done, kFlushInterval - flushCounter);
        for (int i = done; i < done + length; ++i)
        {
            float x = 0.0f;
            // Takes the loudest listened channel, skipping values that are not finite. This
            // happens before sample i is overwritten below, so without a separate detector the
            // follower hears the input and not the output.
            for (int c = 0; c < listened; ++c)
            {
                const float v = listen[c][i];
                if (std::isfinite(v))
                    x = std::max(x, std::fabs(v));
            }

            bool moved = false;
            bool resonanceMoved = false;
            bool keepMoved = false;
            for (int v = 0; v < valueCount; ++v)
            {
                const bool m = smoothToward(smoothed[v], target[v], paramCoefficient);
                moved = moved || m;
                if (m && v == resonanceValue)
                    resonanceMoved = true;
                if (m && v == sensitivityValue)
                    retuneThreshold();
                if (m && v == keepLog2Value)
                    keepMoved = true;
            }
            if (resonanceMoved)
                retuneResonance();
            if (keepMoved)
                retuneKeep();

            const int morphBefore = morph;
            if (stepMorph())
            {
                moved = true;
                updateGains();
            }
            if (morph != morphBefore || keepMoved)
                retuneAllPass();

            const float levelBefore = follower.level;
            const float level = follower.step(x);
            // Compared bit by bit, so even the smallest change of level counts as movement for the
            // early exit below.
            moved = moved || std::bit_cast<std::uint32_t>(level) != std::bit_cast<std::uint32_t>(levelBefore);
            const bool sweepMoved = smoothToward(sweep, sweepTarget(level), sweepCoefficient);
            // The sweep coefficients contain inverseQ, so a resonance change retunes them even
            // when the cutoff stands still.
            if (sweepMoved || resonanceMoved)
                retuneSweep();
            moved = moved || sweepMoved;

            // With both counters at zero the output already equals the input, so stopping here
            // makes no jump and the rest of the block stays as it came in.
            if (wetRamp == 0 && morph == 0 && target[mixValue] <= 0.0)
            {
                resetState();
                sweep = sweepTarget(0.0f);
                retuneSweep();
                idle = 1;
                cutoffHz = static_cast<float>(currentCutoffHz);
                return true;
            }
            // With no audio, no detector, nothing moving and a level of exactly zero, the
            // remaining samples would change nothing.
            if (numChannels == 0 && ! separateDetector && ! moved && std::bit_cast<std::uint32_t>(follower.level) == 0u)
            {
                // Both counts still stand at the start of this piece, so each skipped sample is
                // counted once and the flush rhythm is kept.
                flushCounter = (flushCounter + (numSamples - done)) % kFlushInterval;
                cutoffHz = static_cast<float>(currentCutoffHz);
                return true;
            }

            const double k = smoothed[keepLowsValue];
            const double m = smoothed[mixValue];
            const double g = gainCompensation;
            for (int c = 0; c < numChannels; ++c)
            {
                float& sample = ch[c][i];
                const float v = sample;
                // The filters get 0 in place of a value that is not finite; the buffer keeps the
                // original value.
                const double xin = std::isfinite(v) ? v : 0.0f;
                const float xf = static_cast<float>(xin);

                // What the high-pass removes is taken as the lows. A share k of them skips the
                // sweep and is added back unfiltered in y1.
                const double lows = xin - keepHighPass.tick(c, xf);
                const double u = xin - lows * k;
                double low = 0.0;
                sweepStep(a1, a2, a3, lowIc1[c], lowIc2[c], u, low);
                const double y1 = xin + (low * g + lows * k - xin) * m * wetGain;

                // Two Butterworth sections in a row on each side form a crossover whose halves add
                // up to a flat level with shifted phase.
                const double bandLow = lowB.tick(c, lowA.tick(c, xf));
                const double bandHigh = highB.tick(c, highA.tick(c, xf));
                double unused = 0.0;
                const double band =
                    sweepStep(a1, a2, a3, bandIc1[c], bandIc2[c], (1.0 - k) * bandLow + bandHigh, unused);
                const double whole = bandLow + bandHigh;
                // The dry side of this mix is the summed crossover and not the raw input, so dry
                // and wet share the same phase shift.
                const double y2 = whole + (band * g + bandLow * k - whole) * m;

                // At the keep frequency this all-pass has the same phase as the summed crossover,
                // so y1 can fade into y2 without the two cancelling. It is fed even while its gain
                // is zero, so its memory is current when the fade starts.
                const double p = allPass.tick(c, static_cast<float>(y1));
                const double y1p = y1 + (p - y1) * allPassGain;
                const double out = y1p + (y2 - y1p) * bandPassGain;
                if (std::isfinite(v))
                    sample = static_cast<float>(out);
            }
        }
        done += length;
        flushCounter += length;
        if (flushCounter == kFlushInterval)
        {
            flushCounter = 0;
            follower.flush();
            for (int c = 0; c < kMaxChannels; ++c)
            {
                // Clears tiny leftovers before they decay into denormal numbers, which can be slow
                // to compute.
                flushPair(lowIc1[c], lowIc2[c]);
                flushPair(bandIc1[c], bandIc2[c]);
            }
            for (SvfState* f : {&keepHighPass, &lowA, &lowB, &highA, &highB, &allPass})
                f->flushDenormals();
        }
    }
    // Runs at the end of a full pass whatever the flush counter says, so a state that is not
    // finite isn't carried into the next call.
    for (int c = 0; c < kMaxChannels; ++c)
    {
        clearPairIfNotFinite(lowIc1[c], lowIc2[c]);
        clearPairIfNotFinite(bandIc1[c], bandIc2[c]);
    }
    for (SvfState* f : {&keepHighPass, &lowA, &lowB, &highA, &highB, &allPass})
        f->scrub();
    cutoffHz = static_cast<float>(currentCutoffHz);
    return true;
}
} // namespace selvaneamp::core
