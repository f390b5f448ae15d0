/*
 * Adds a modulated, delayed copy of the high-passed input to the dry signal. setPedal stores
 * clamped settings and update turns them into targets, which renderVoices approaches sample by
 * sample. process cuts a block into pieces for renderVoices, tracks which channels are in use and
 * goes idle once the wet mix has faded to zero; while idle it leaves the audio alone. It returns
 * false until prepare has succeeded. The delay lines share one write index and one LFO phase.
 */
#include "dsp/Chorus.h"

#include "dsp/EffectMath.h"
#include "dsp/FilterDesign.h"
#include "foundation/Math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr int kMinRing = 64;
constexpr double kRingSeconds = 0.035;
constexpr int kRingGuard = 8;
constexpr int kReadGuard = 4;
constexpr double kMixRampSeconds = 0.02;
constexpr double kFadeSeconds = 0.01;
constexpr double kDepthSeconds = 0.075;
constexpr double kCentreSeconds = 0.08;
constexpr double kRateSeconds = 0.05;
constexpr double kCrossoverSeconds = 0.03;
constexpr double kButterworthQ = 0.7071067811865476;
constexpr double kMinDelay = 2.0;
constexpr int kFlushInterval = 64;
constexpr float kFlushBelow = 1e-15f;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kLargest = std::numeric_limits<float>::max();

// Moves v one step toward t; true when it moved.
bool onePole(double& v, double t, double coef, double snap)
{
    const double off = (v - t) * coef;
    double next = t + off;
    // A remaining distance below snap lands on the target, and so does a step that rounds back to
    // v, which would otherwise stall just short of it.
    if (std::fabs(off) < snap || next == v)
        next = t;
    const bool moved = next != v;
    v = next;
    return moved;
}

bool twoStage(double& now, double& stage1, double t, double coef, double snap)
{
    const bool first = onePole(stage1, t, coef, snap);
    const bool second = onePole(now, stage1, coef, snap);
    return first || second;
}

double cosine(double x)
{
    int quadrant = 0;
    const double r = math::reduceQuarterTurns(x, quadrant);
    switch (quadrant & 3)
    {
    case 0:
        return math::cosKernel(r);
    case 1:
        return -math::sinKernel(r);
    case 2:
        return -math::cosKernel(r);
    default:
        return math::sinKernel(r);
    }
}

double coefficientFor(double seconds, double rate)
{
    return std::exp(-1.0 / (seconds * rate));
}
} // namespace

bool Chorus::prepare(double rate, int block, int channelCount)
{
    prepared = false;
    if (! pedalRateSupported(rate) || block < 1 || channelCount < 1 || channelCount > 2)
        return false;
    sampleRate = rate;
    maxBlock = block;
    channels = channelCount;
    const int needed = static_cast<int>(std::ceil(kRingSeconds * rate)) + kRingGuard;
    // A power of two lets & mask wrap the index, even below zero. At 48 kHz, 1680 + 8 samples
    // round up to 2048 and maxDelay is 2044, so the interpolator's oldest read, two samples
    // further back, still lies within the ring.
    int size = kMinRing;
    while (size < needed)
        size *= 2;
    for (int i = 0; i < 2; ++i)
        line[i].assign(i < channels ? static_cast<std::size_t>(size) : 0u, 0.0f);
    mask = size - 1;
    maxDelay = size - kReadGuard;
    // Each channel uses two filter states, i and channels + i: two Butterworth high-passes in
    // series form a fourth-order crossover, 6 dB down at its frequency.
    crossover.prepare(rate, 2 * channels);
    depthCoef = coefficientFor(kDepthSeconds, rate);
    centreCoef = coefficientFor(kCentreSeconds, rate);
    rateCoef = coefficientFor(kRateSeconds, rate);
    crossoverCoef = coefficientFor(kCrossoverSeconds, rate);
    depthNow = depthStage1 = depthTarget = 0.0;
    centreNow = centreStage1 = centreTarget = 0.0;
    rateNow = rateTarget = 0.0;
    crossoverNow = crossoverTarget = 0.0;
    margin = softWidth = rate / 1000.0;
    mixRampLength = std::max(1, roundedHalfUp(rate * kMixRampSeconds));
    fadeLength = std::max(1, roundedHalfUp(rate * kFadeSeconds));
    fadeStep = 1.0f / static_cast<float>(fadeLength);
    // update needs sampleRate and mixRampLength, and it sets the targets that resetVoices then
    // jumps to, so this order matters.
    update();
    dirty = true;
    resetVoices();
    prepared = true;
    return true;
}

void Chorus::update()
{
    // Only a changed mix starts a ramp, so repeating the same setting does not stretch one under
    // way.
    if (static_cast<double>(mix) != mixTarget)
    {
        mixTarget = mix;
        mixCountdown = mixRampLength;
        mixStep = (mix - mixNow) / mixRampLength;
    }
    depthTarget = depthMs * sampleRate / 1000.0;
    centreTarget = centreMs * sampleRate / 1000.0;
    rateTarget = rateHz;
    crossoverTarget = crossoverHz;
}

void Chorus::setPedal(float amount, bool on, float rate, float crossoverAt)
{
    // Switching off counts as amount 0, so the mix fades out instead of being cut.
    const float a = on ? amount : 0.0f;
    if (std::isfinite(a))
    {
        depthMs = std::clamp(kDepthMsPerAmount * a, 0.0f, kMaxDepthMs);
        mix = std::clamp(a, 0.0f, 1.0f);
    }
    if (std::isfinite(rate))
        rateHz = std::clamp(rate, kMinRateHz, kMaxRateHz);
    if (std::isfinite(crossoverAt))
        crossoverHz = std::clamp(crossoverAt, kMinCrossoverHz, kMaxCrossoverHz);
    centreMs = kCentreMs;
    update();
}

void Chorus::designCrossover()
{
    designBiquad(crossover, SvfType::highPass, crossoverNow, kButterworthQ, 0.0);
}

void Chorus::resetVoices()
{
    if (dirty)
        for (auto& l : line)
            std::fill(l.begin(), l.end(), 0.0f);
    dirty = false;
    channelUsed[0] = channelUsed[1] = false;
    fadeCounter[0] = fadeCounter[1] = 0;
    flushCounter = 0;
    crossover.reset();
    depthNow = depthStage1 = depthTarget;
    centreNow = centreStage1 = centreTarget;
    mixNow = mixTarget;
    mixCountdown = 0;
    crossoverNow = crossoverTarget;
    rateNow = rateTarget;
    writeIndex = 0;
    lfoPhase = 0.0;
    designCrossover();
    idle = ! (mixTarget > 0.0);
}

bool Chorus::process(float** ch, int numChannels, int numSamples) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > channels)
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels >= 1 && ch == nullptr)
        return false;

    if (idle)
    {
        if (! (mixTarget > 0.0))
        {
            flushCounter = (flushCounter + numSamples) % kFlushInterval;
            return true;
        }
        // Waking starts with empty lines and the smoothed values already on target. The mix has no
        // ramp here; the fade on the input of each line avoids the click.
        resetVoices();
    }
    for (int i = numChannels; i < channels; ++i)
    {
        if (! channelUsed[i])
            continue;
        // A channel missing from this block is cleared once, so old audio does not sound when it
        // returns; its zeroed counter then fades it in afresh.
        std::fill(line[i].begin(), line[i].end(), 0.0f);
        crossover.ic1eq[i] = crossover.ic2eq[i] = 0.0f;
        crossover.ic1eq[channels + i] = crossover.ic2eq[channels + i] = 0.0f;
        fadeCounter[i] = 0;
        channelUsed[i] = false;
    }
    for (int i = 0; i < numChannels; ++i)
        channelUsed[i] = true;
    dirty = true;

    int offset = 0;
    while (offset < numSamples)
    {
        const int remaining = numSamples - offset;
        // Pieces end where the counter reaches 64: starting from 50, a block of 100 samples splits
        // into 14, 64 and 22.
        const int piece = std::min(remaining, kFlushInterval - flushCounter);
        const int rendered = renderVoices(ch, numChannels, offset, piece);
        // A short count means the mix reached zero inside the piece. The samples left over stay as
        // they are, which is the dry signal.
        if (rendered < piece)
        {
            flushCounter = (flushCounter + remaining) % kFlushInterval;
            crossover.scrub();
            idle = true;
            return true;
        }
        offset += piece;
        flushCounter += piece;
        if (flushCounter == kFlushInterval)
        {
            flushCounter = 0;
            crossover.flushDenormals();
        }
    }
    crossover.scrub();
    idle = ! (mixCountdown > 0 || mixTarget > 0.0);
    return true;
}

int Chorus::renderVoices(float** ch, int numChannels, int offset, int count) noexcept
{
    int rendered = 0;
    for (; rendered < count; ++rendered)
    {
        if (mixCountdown > 0)
        {
            --mixCountdown;
            mixNow = mixCountdown == 0 ? mixTarget : mixNow + mixStep;
        }
        twoStage(depthNow, depthStage1, depthTarget, depthCoef, depthSnap);
        onePole(rateNow, rateTarget, rateCoef, rateSnap);
        twoStage(centreNow, centreStage1, centreTarget, centreCoef, centreSnap);
        if (onePole(crossoverNow, crossoverTarget, crossoverCoef, crossoverSnap) && numChannels > 0)
            designCrossover();
        lfoPhase += rateNow / sampleRate;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
        if (mixCountdown < 1 && ! (mixTarget > 0.0))
            break;
        if (numChannels == 0)
            continue;

        const double angle = kTwoPi * lfoPhase;
        // Channel 1 takes the cosine and so sweeps a quarter cycle ahead of channel 0.
        const double lfo[2] = {math::sin(angle), numChannels > 1 ? cosine(angle) : 0.0};
        // A smooth minimum that keeps the sweep at least the margin away from zero delay.
        const double c = centreNow - margin;
        const double d = depthNow;
        // At 48 kHz margin and softWidth are 48 samples. Centre 248 and depth 200 give c = d, h =
        // 1 and depthEff = 200 - 12 = 188, so the shortest delay is 60. Once c and d differ by 48
        // or more, h is 0 and the smaller one applies unchanged.
        const double h = std::max(0.0, softWidth - std::fabs(d - c)) / softWidth;
        const double depthEff = std::min(c, d) - h * h * softWidth / 4.0;
        const auto wet = static_cast<float>(mixNow);

        for (int i = 0; i < numChannels; ++i)
        {
            float& sample = ch[i][offset + rendered];
            const float x = sample;
            float v = std::isfinite(x) ? x : 0.0f;
            // A channel that starts fades into its line over 10 ms, 480 samples at 48 kHz, so a
            // start in mid-wave puts no step into the delayed sound.
            if (fadeCounter[i] < fadeLength)
            {
                ++fadeCounter[i];
                if (fadeCounter[i] < fadeLength)
                    v = static_cast<float>(fadeCounter[i]) * fadeStep * v;
            }
            v = crossover.tick(i, v);
            v = crossover.tick(channels + i, v);
            if (! std::isfinite(v))
                v = 0.0f;
            float* ring = line[i].data();
            ring[writeIndex] = std::fabs(v) < kFlushBelow ? 0.0f : v;

            // A delay of at least 2 keeps xm1, the newest sample read, one or more samples old. A
            // delay of 100.25 gives n = 100 and t = 0.25.
            const double delay = std::clamp(depthEff * lfo[i] + centreNow, kMinDelay, maxDelay);
            const auto n = static_cast<int>(delay);
            const double t = delay - n;
            const double x0 = ring[(writeIndex - n) & mask];
            const double x1 = ring[(writeIndex - n - 1) & mask];
            const double x2 = ring[(writeIndex - n - 2) & mask];
            const double xm1 = ring[(writeIndex - n + 1) & mask];
            // This is a Catmull-Rom cubic: t = 0 gives x0 and t = 1 would give x1, so the read
            // stays continuous when n steps to the next sample.
            const double read = x0 + t * (0.5 * (x1 - xm1) + t * ((xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2) +
                                                                  t * (1.5 * (x0 - x1) + 0.5 * (x2 - xm1))));
            if (wet > 0.0f)
                sample = x + wet * std::clamp(static_cast<float>(read), -kLargest, kLargest);
        }
        writeIndex = (writeIndex + 1) & mask;
    }
    // Without channels the loop skips its own increment, so the write position is caught up here.
    if (numChannels == 0)
        writeIndex = (writeIndex + rendered) & mask;
    return rendered;
}
} // namespace selvaneamp::core
