/*
 * Fades a switchable stage between its dry and its processed signal in a straight line. advance
 * moves the stored wet amount towards on or off and returns the move as a segment; mix applies
 * that segment to the audio and leaves the state alone. So advance has to run once per block,
 * before mix, with the same sample count.
 */
#include "dsp/BypassRamp.h"

#include <algorithm>
#include <cmath>

namespace selvaneamp::core
{
namespace
{
constexpr float kSmallestNormal = 1.17549435e-38f;
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kMinStep = 1e-9f;

bool settled(float v, float t)
{
    // The relative test below means nothing for infinities, so non-finite values are settled only
    // when equal, and NaN never is.
    if (! std::isfinite(v) || ! std::isfinite(t))
        return v == t;
    const float d = std::fabs(v - t);
    return d <= kSmallestNormal || d <= kEpsilon * std::max(std::fabs(v), std::fabs(t));
}
} // namespace

void BypassRamp::prepare(double sampleRate, bool on)
{
    step = sampleRate > 0.0 ? static_cast<float>(1000.0 / (kRampMs * sampleRate)) : 1.0f;
    value = on ? 1.0f : 0.0f;
}

RampSegment BypassRamp::advance(int numSamples, bool on)
{
    const float target = on ? 1.0f : 0.0f;
    const float v = value;
    if (settled(v, target))
        return {v, v, false, 0};
    if (numSamples <= 0)
        return {v, v, true, 0};
    const float needed = std::ceil(std::fabs(target - v) / std::max(step, kMinStep));
    // At 48 kHz step is 1/720: a 512-sample block ramps throughout and ends near 0.711, and the
    // next one needs about 208 samples more.
    const int samples = needed < static_cast<float>(numSamples) ? std::max(static_cast<int>(needed), 1) : numSamples;
    const float travel = static_cast<float>(samples) * step;
    value = target > v ? std::min(v + travel, target) : std::max(v - travel, target);
    return {v, value, true, samples};
}

void BypassRamp::mix(float** wet, float* const* dry, int numChannels, int numSamples, const RampSegment& segment)
{
    if (numSamples < 1)
        return;
    // A segment without ramp samples still starts from its start value, then holds its end.
    const int rampLength = numSamples < segment.rampSamples ? numSamples : std::max(segment.rampSamples, 1);
    const float span = segment.end - segment.start;
    for (int c = 0; c < numChannels; ++c)
    {
        float* w = wet[c];
        const float* d = dry[c];
        for (int j = 0; j < numSamples; ++j)
        {
            // The first ramp sample still gets start, so end is reached on the sample after the
            // ramp.
            const float gain = j < rampLength
                                   ? segment.start + span * static_cast<float>(j) / static_cast<float>(rampLength)
                                   : segment.end;
            w[j] = d[j] + (w[j] - d[j]) * gain;
        }
    }
}
} // namespace selvaneamp::core
