/*
 * Follows the high-passed input with two mean squares, one settling in 5 ms and one in 150 ms, so
 * an onset lifts their ratio while a steady sound lets it fall back to 1. feed gathers maxima
 * until take returns and clears them; the filter and both averages run on across takes.
 */
#include "dsp/InputProbe.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kDefaultRate = 48000.0;
constexpr double kHighPassHz = 3000.0;
constexpr double kFastSeconds = 0.005;
constexpr double kSlowSeconds = 0.15;
constexpr float kRatioFloor = 1.0e-12f;
constexpr float kFlushLevel = 1.0e-15f;

float flushed(float x)
{
    return std::fabs(x) < kFlushLevel ? 0.0f : x;
}
} // namespace

void InputProbe::prepare(double sampleRate)
{
    // Zero, negative and NaN rates fall back to the default.
    rate = sampleRate > 0.0 ? sampleRate : kDefaultRate;
    hpCoef = static_cast<float>(std::exp(-2.0 * std::numbers::pi * kHighPassHz / rate));
    fastCoef = static_cast<float>(1.0 - std::exp(-1.0 / (kFastSeconds * rate)));
    slowCoef = static_cast<float>(1.0 - std::exp(-1.0 / (kSlowSeconds * rate)));
    previousInput = previousHighPass = fast = slow = 0.0f;
    peak = 0.0f;
    ratio = 1.0f;
    fed = false;
}

void InputProbe::feed(const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // A NaN or infinity let in here would stay in the recursive states for good.
        const float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        const float hp = hpCoef * (previousHighPass + x - previousInput);
        previousInput = x;
        previousHighPass = hp;
        fast += (hp * hp - fast) * fastCoef;
        slow += (hp * hp - slow) * slowCoef;
        // The floor avoids dividing by zero in silence; starting from 1, the maximum cannot drop
        // below it.
        ratio = std::max(ratio, fast / std::max(slow, kRatioFloor));
        peak = std::max(peak, std::fabs(x));
    }
    if (numSamples > 0)
        fed = true;
    // Zeroing tiny leftovers keeps decaying states from lingering as slow denormal numbers.
    previousHighPass = flushed(previousHighPass);
    fast = flushed(fast);
    slow = flushed(slow);
}

InputProbe::Reading InputProbe::take() noexcept
{
    const Reading reading{peak, fed ? ratio : 1.0f};
    ratio = 1.0f;
    peak = 0.0f;
    fed = false;
    return reading;
}
} // namespace selvaneamp::core
