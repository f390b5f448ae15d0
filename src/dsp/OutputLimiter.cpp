/*
 * Limits peaks at a raised sample rate, with look-ahead, so that the gain has already dropped when
 * a peak leaves the delay. process cuts the audio into chunks, upsamples them, finds the largest
 * level over the window, applies one gain to the delayed samples of all channels and downsamples.
 * The delay length and the peak window length are set together in prepare and must stay matched. A
 * falling threshold glides during process, while a rising one applies in setParameters.
 */
#include "dsp/OutputLimiter.h"

#include "foundation/Math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace selvaneamp::core
{
namespace
{
constexpr double kCeilingMarginDb = 1.0; // room for the decimator's overshoot
constexpr double kDefaultThresholdDb = -1.0;
constexpr double kProcessorReleaseMs = 60.0;
constexpr double kDefaultReleaseMs = 100.0;
constexpr double kGlideSeconds = 0.002;
constexpr double kGlideSnapDb = 1e-9;
constexpr double kPeakFloor = 1e-12;
constexpr float kInputLimit = 1.0e6f;
constexpr float kFlushDb = 1.0e-15f;
constexpr float kLargestBelowOne = 0.99999994f;
} // namespace

int msToSamples(double ms, double sampleRate, int factor)
{
    return factor * std::max(static_cast<int>(std::lround(ms * 0.001 * sampleRate)), 1);
}

// The margin is taken off the ceiling, so a ceiling of 0 dB gives a threshold of -1 dB.
LimiterParams OutputLimiter::paramsForCeiling(double ceilingDb)
{
    LimiterParams p;
    p.thresholdDb = std::isfinite(ceilingDb) ? ceilingDb - kCeilingMarginDb : kDefaultThresholdDb;
    p.releaseMs = kProcessorReleaseMs;
    return p;
}

float OutputLimiter::timeConstant(double ms) const
{
    // At least 8 base-rate samples, however short the request. For 60 ms at 48000 Hz and factor 4
    // this is 11520 raised samples.
    const double samples = std::max(8.0 * factor, ms * 0.001 * sampleRate * factor);
    const float c = static_cast<float>(std::exp(-1.0 / samples));
    // A very long time can round to 1 as a float, and the gain would then never recover.
    return c < 1.0f ? c : kLargestBelowOne;
}

void OutputLimiter::prepareWindow(PeakWindow& window, int capacity)
{
    window.capacity = std::max(capacity, 1);
    window.values.assign(static_cast<std::size_t>(window.capacity), 0.0f);
    window.stamps.assign(static_cast<std::size_t>(window.capacity), 0);
    window.length = window.capacity;
    window.head = window.tail = window.count = 0;
    window.clock = 0;
}

bool OutputLimiter::prepare(double rate, int channelCount, int block, const OversamplerSettings& settings)
{
    prepared = false;
    // Mono setups still get storage for two channels, so process may later be called with one or
    // two.
    const int ch = std::max(channelCount, 2);
    // Written as a negated condition so that a NaN rate is rejected too. These checks come before
    // the stored sizes change.
    if (! (rate > 0.0 && std::isfinite(rate) && rate <= kMaxRate) || settings.tapsPerPhase < 4 ||
        settings.tapsPerPhase > 1024 || ! std::isfinite(settings.lookaheadMs) || settings.lookaheadMs < 0.0 ||
        ch > kMaxChannels || settings.factor > kMaxFactor)
        return false;
    const int f = std::max(settings.factor, 2);
    const int window20 = static_cast<int>(std::ceil(kWindowSeconds * rate));
    OversamplerSizes sizes;
    if (window20 <= 1 || ! Oversampler::sizesFor(false, rate, f, ch, settings.tapsPerPhase, sizes))
        return false;

    // A block below one sample would never advance the chunk loop.
    maxBlock = std::clamp(block, 1, kMaxBlock);
    sampleRate = rate;
    channels = ch;
    tapsPerPhase = settings.tapsPerPhase;
    factor = f;
    if (! oversampler.prepare(factor, channels, tapsPerPhase))
        return false;

    work.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(factor) * maxBlock));
    channelTable.assign(static_cast<std::size_t>(channels), nullptr);
    for (int c = 0; c < channels; ++c)
        channelTable[static_cast<std::size_t>(c)] = work[static_cast<std::size_t>(c)].data();

    // Storage is sized for the longest look-ahead. A ring has one slot more than its longest
    // delay, because process writes the new sample before it reads the delayed one.
    const int ringCapacity = factor * window20;
    delayRings.assign(static_cast<std::size_t>(channels), {});
    for (auto& ring : delayRings)
    {
        ring.samples.assign(static_cast<std::size_t>(ringCapacity) + 1, 0.0f);
        ring.capacity = ringCapacity;
        ring.delay = 0;
        ring.writeIndex = 0;
    }
    prepareWindow(peakWindow, ringCapacity + 1);

    const double ms = std::min(std::max(settings.lookaheadMs, 0.0), kWindowSeconds * 1000.0);
    lookahead = std::min(window20, std::max(static_cast<int>(std::lround(ms * 0.001 * rate)), 1));
    for (auto& ring : delayRings)
        ring.delay = std::min(ringCapacity, lookahead * factor);
    // One more than the delay, so the window still holds the sample that is just leaving the ring.
    // With a delay of 4 at clock 10, stamps 6 to 10 remain and sample 6 comes out.
    peakWindow.length = std::min(ringCapacity + 1, lookahead * factor + 1);

    glideCoef = std::exp(-1.0 / (factor * rate * kGlideSeconds));
    // Lets setParameters apply even a lower threshold at once, as no audio has run yet. The call
    // must follow the rate and factor, which its release time depends on.
    fresh = true;
    setParameters(params);
    reset();
    prepared = true;
    return true;
}

void OutputLimiter::setParameters(const LimiterParams& p)
{
    params = p;
    const double asked = std::isfinite(p.thresholdDb) ? p.thresholdDb : kDefaultThresholdDb;
    targetDb = std::clamp(asked, kMinThresholdDb, kMaxThresholdDb);
    // A rising threshold applies at once; a falling one glides.
    if (fresh || targetDb >= currentDb)
        currentDb = targetDb;
    releaseCoef = timeConstant(std::isfinite(p.releaseMs) ? p.releaseMs : kDefaultReleaseMs);
}

// Keeps the threshold and its glide, so a change in channel count clears the old audio without a
// jump in the limit.
void OutputLimiter::clearSignalState()
{
    oversampler.reset();
    for (auto& w : work)
        std::fill(w.begin(), w.end(), 0.0f);
    for (auto& ring : delayRings)
    {
        std::fill(ring.samples.begin(), ring.samples.end(), 0.0f);
        ring.writeIndex = 0;
    }
    peakWindow.head = peakWindow.tail = peakWindow.count = 0;
    peakWindow.clock = 0;
    gainDb = 0.0f;
}

void OutputLimiter::reset()
{
    clearSignalState();
    lastChannels = 0;
    if (currentDb != targetDb)
        currentDb = targetDb;
    fresh = true;
}

// In base-rate samples: a look-ahead of 72 with 32 taps per phase gives 72 + 31 = 103.
int OutputLimiter::latencySamples() const
{
    if (! prepared)
        return 0;
    return lookahead + (tapsPerPhase > 0 ? tapsPerPhase - 1 : 0);
}

void OutputLimiter::glideStep() noexcept
{
    if (targetDb < currentDb)
    {
        const double d = (currentDb - targetDb) * glideCoef;
        currentDb = d < kGlideSnapDb ? targetDb : targetDb + d;
    }
}

// Returns the maximum of the last length peaks. The queue holds falling values from head to tail,
// so the head is the answer, and each entry is added and removed at most once, which keeps the
// average cost constant.
float OutputLimiter::pushPeak(float e) noexcept
{
    PeakWindow& w = peakWindow;
    const int cap = w.capacity;
    // Expired entries go first, which also makes room: the live stamps never outnumber the
    // capacity.
    while (w.count > 0 && w.stamps[static_cast<std::size_t>(w.head)] <= w.clock - w.length)
    {
        w.head = w.head + 1 == cap ? 0 : w.head + 1;
        --w.count;
    }
    while (w.count > 0)
    {
        const int back = w.tail == 0 ? cap - 1 : w.tail - 1;
        // Smaller or equal older values can never be the maximum again. After 0.5 and 0.3, pushing
        // 0.4 removes 0.3 and leaves 0.5 and 0.4.
        if (w.values[static_cast<std::size_t>(back)] > e)
            break;
        w.tail = back;
        --w.count;
    }
    w.values[static_cast<std::size_t>(w.tail)] = e;
    w.stamps[static_cast<std::size_t>(w.tail)] = w.clock;
    w.tail = w.tail + 1 == cap ? 0 : w.tail + 1;
    ++w.count;
    ++w.clock;
    return w.values[static_cast<std::size_t>(w.head)];
}

bool OutputLimiter::process(float* const* io, int numChannels, int numSamples) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > channels)
        return false;
    if (numSamples == 0)
        return true;
    // Delayed samples and filter history belong to the old channel layout and would otherwise leak
    // into the new one.
    if (lastChannels != 0 && lastChannels != numChannels)
        clearSignalState();
    lastChannels = numChannels;
    fresh = false;

    if (numChannels == 0)
    {
        // The threshold glide keeps its timing even when there is no audio to limit.
        for (long long j = 0; j < static_cast<long long>(factor) * numSamples; ++j)
            glideStep();
        return true;
    }

    float* chunkIn[kMaxChannels];
    for (int done = 0; done < numSamples;)
    {
        // The work buffers hold maxBlock base samples, so longer calls are handled in pieces.
        const int n = std::min(maxBlock, numSamples - done);
        for (int c = 0; c < numChannels; ++c)
        {
            float* x = io[c] + done;
            // A NaN would spread through the filters and the peak search, so the caller's buffer
            // is cleaned before upsampling.
            for (int i = 0; i < n; ++i)
                x[i] = std::isfinite(x[i]) ? std::clamp(x[i], -kInputLimit, kInputLimit) : 0.0f;
            chunkIn[c] = x;
        }
        oversampler.upsample(chunkIn, numChannels, n, channelTable.data());

        const int raised = factor * n;
        // The window's maximum and the gain state often stay put for many samples (the gain sits at
        // 0 dB whenever nothing is limited): their conversions are only redone when they change.
        float lastPeak = -1.0f;
        // Peaks are never negative, so the -1 above forces a calculation on the first sample. A
        // starting gain of 0 dB matches the factor 1, and a gain carried over from the last chunk
        // differs and is converted.
        double lastThreshold = 0.0;
        float attenuation = 0.0f;
        float lastGainDb = 0.0f;
        float g = 1.0f;
        for (int j = 0; j < raised; ++j)
        {
            glideStep();
            float e = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                e = std::max(e, std::fabs(channelTable[static_cast<std::size_t>(c)][j]));
            const float peak = pushPeak(e);
            if (peak != lastPeak || currentDb != lastThreshold)
            {
                // With a threshold of -1 dB a peak of 2.0 needs about -7.02 dB. A peak of 0.5
                // would allow +5.02 dB, which the next line cuts to 0, so the limiter never
                // boosts. The floor avoids the logarithm of 0.
                const double needed = currentDb - 20.0 * math::log10(std::max(static_cast<double>(peak), kPeakFloor));
                attenuation = static_cast<float>(std::min(0.0, needed));
                lastPeak = peak;
                lastThreshold = currentDb;
            }
            // Instant attack to what the look-ahead peak needs, exponential recovery toward 0 dB.
            gainDb = std::min(releaseCoef * gainDb, attenuation);
            if (gainDb != lastGainDb)
            {
                g = static_cast<float>(math::exp10(gainDb / 20.0));
                lastGainDb = gainDb;
            }
            for (int c = 0; c < numChannels; ++c)
            {
                DelayRing& ring = delayRings[static_cast<std::size_t>(c)];
                const int size = ring.capacity + 1;
                float* x = channelTable[static_cast<std::size_t>(c)];
                ring.samples[static_cast<std::size_t>(ring.writeIndex)] = x[j];
                // Writing came first, so a delay equal to the capacity reads the oldest slot and
                // not the sample just stored.
                int readIndex = ring.writeIndex - ring.delay;
                if (readIndex < 0)
                    readIndex += size;
                x[j] = ring.samples[static_cast<std::size_t>(readIndex)] * g;
                ring.writeIndex = ring.writeIndex + 1 == size ? 0 : ring.writeIndex + 1;
            }
        }

        // chunkIn still points into the caller's buffers, so the result replaces the input there.
        oversampler.downsample(channelTable.data(), numChannels, n, chunkIn);
        // The release only approaches 0 dB, so a tiny remainder is cut off here, as is a
        // non-finite gain that would carry into the next chunk.
        if (! std::isfinite(gainDb) || std::fabs(gainDb) < kFlushDb)
            gainDb = 0.0f;
        done += n;
    }
    return true;
}
} // namespace selvaneamp::core
