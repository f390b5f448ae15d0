#pragma once

#include <cmath>

namespace vantrel::rigplayer
{
// Once per sub-block of n samples a value moves 10 ms of the way towards its target; within the
// sub-block it is ramped linearly.
inline float smoothedEnd(float current, float target, int n, double rate)
{
    const float term = (current - target) * std::exp(-static_cast<float>(n) / static_cast<float>(0.01 * rate));
    const float end = target + term;
    if (std::abs(term) < 1e-30f || end == current)
        return target;
    return end;
}

struct SmoothedGain
{
    float current = 1.0f;

    // Audio thread: ramps the channels from the current value to this block's end value.
    void apply(float target, float** channels, int numChannels, int n, double rate)
    {
        if (n <= 0)
            return;
        if (current == 1.0f && target == 1.0f)
            return;
        const float end = smoothedEnd(current, target, n, rate);
        const float step = (end - current) / static_cast<float>(n);
        for (int c = 0; c < numChannels; ++c)
        {
            float* x = channels[c];
            if (step == 0.0f)
                for (int i = 0; i < n; ++i)
                    x[i] *= current;
            else
                for (int i = 0; i < n; ++i)
                    x[i] *= current + static_cast<float>(i + 1) * step;
        }
        current = end;
    }
};
} // namespace vantrel::rigplayer
