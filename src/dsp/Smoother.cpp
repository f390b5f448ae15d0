/*
 * Computes the coefficients and keeps the state of the level follower whose per-sample step is
 * inline in the header. The stored level is a square in mode 1 and a magnitude otherwise, so
 * setMode and flush must both respect the mode.
 */
#include "dsp/Smoother.h"

namespace selvaneamp::core
{
namespace
{
constexpr float kLargestBelowOne = 0.99999994f;
constexpr double kSmallestCoefficient = 1e-15;
constexpr float kFlushSquares = 1e-30f;
constexpr float kFlushMagnitudes = 1e-15f;
} // namespace

float Smoother::coefficientFor(double ms, double rate)
{
    const double seconds = ms * 0.001;
    // The negated comparisons also catch NaN, which a plain "<= 0" would let through.
    if (! (seconds > 0.0) || ! std::isfinite(seconds) || ! (rate > 0.0) || ! std::isfinite(rate))
        return 0.0f;
    const float c = static_cast<float>(std::exp(-1.0 / (rate * seconds)));
    if (c < kSmallestCoefficient)
        return 0.0f;
    // For very long times exp() rounds to 1 as a float, which would freeze the level.
    return c >= 1.0f ? kLargestBelowOne : c;
}

void Smoother::prepare(double rate)
{
    sampleRate = rate;
    setTimes(attackMs, releaseMs);
    level = 0.0f;
}

void Smoother::setTimes(double attack, double release)
{
    attackMs = attack;
    releaseMs = release;
    attackCoefficient = coefficientFor(attackMs, sampleRate);
    releaseCoefficient = coefficientFor(releaseMs, sampleRate);
}

void Smoother::setMode(int newMode)
{
    // Only 1 follows squares; every other mode follows magnitudes, so the root only undoes a square.
    if (newMode == mode)
        return;
    const bool wasSquares = mode == 1;
    mode = newMode;
    if (mode == 1)
    {
        const float squared = level * level;
        level = std::isfinite(squared) ? squared : 0.0f;
    }
    else if (wasSquares)
    {
        level = level > 0.0f ? std::sqrt(level) : 0.0f;
    }
}

void Smoother::flush()
{
    if (! std::isfinite(level))
        level = 0.0f;
    else if (mode == 1 ? level < kFlushSquares : std::fabs(level) < kFlushMagnitudes)
        level = 0.0f;
}
} // namespace selvaneamp::core
