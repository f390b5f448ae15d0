/*
 * Turns a sample into a smoothed gain change in dB: detector level, level in dB, static curve,
 * then attack or release smoothing. Settings wait in pending until applySettings guards them and
 * derives the coefficients, so processSample works only from the guarded copy. reset clears the
 * level and the gain change but keeps the settings.
 */
#include "dsp/DynamicsChannel.h"

#include <algorithm>
#include <cmath>

namespace selvaneamp::core
{
namespace
{
// Equals -240 dB and keeps the logarithm finite in silence.
constexpr double kFloorLevel = 1e-12;
constexpr float kFlushChange = 1e-15f;

double knee(double excess, double width)
{
    // A hard corner, which also keeps a zero width out of the division below.
    if (width <= 0.0)
        return std::max(excess, 0.0);
    const double half = width / 2.0;
    if (excess <= -half)
        return 0.0;
    if (excess >= half)
        return excess;
    // The parabola meets both straight parts: at width 6, excess 0 gives 0.75 and excess 3 gives
    // 3.
    return (excess + half) * (excess + half) / (2.0 * width);
}
} // namespace

double computeGainDb(const GainCurve& c, double levelDb)
{
    double change = 0.0;
    switch (c.gainMode)
    {
    case 0:
        // Threshold -20, ratio 4 and level -8 leave 12 dB of excess and a change of -9 dB.
        change = -knee(levelDb - c.thresholdDb, c.kneeDb) * (1.0 - 1.0 / c.ratio);
        break;
    case 1:
        change = knee(c.thresholdDb - levelDb, c.kneeDb) * (1.0 - 1.0 / c.ratio);
        break;
    case 2:
        change = -(c.ratio - 1.0) * knee(c.thresholdDb - levelDb, c.kneeDb);
        break;
    default:
        return 0.0;
    }
    change = std::clamp(change, -c.rangeDb, c.rangeDb);
    // An infinite ratio in mode 2 multiplies infinity by zero above the threshold; that NaN
    // becomes no change.
    return std::isnan(change) ? 0.0 : change;
}

float timeCoefficient(double sampleRate, double ms)
{
    return Smoother::coefficientFor(ms, sampleRate);
}

void DynamicsChannel::prepare(double rate)
{
    // applySettings derives the coefficients from this rate, so it is stored first.
    sampleRate = rate;
    detector.prepare(rate);
    applySettings();
    reset();
}

void DynamicsChannel::reset()
{
    detector.level = 0.0f;
    change = 0.0f;
}

void DynamicsChannel::applySettings()
{
    const DynamicsSettings& s = pending;
    working.thresholdDb = std::isnan(s.thresholdDb) ? 0.0 : s.thresholdDb;
    working.ratio = s.ratio > 1.0 ? s.ratio : 1.0; // NaN fails the test too
    working.kneeDb = s.kneeDb > 0.0 ? s.kneeDb : 0.0;
    working.rangeDb = s.rangeDb > 0.0 ? std::min(s.rangeDb, kMaxRangeDb) : 0.0;
    working.gainMode = s.gainMode;
    attackMs = static_cast<float>(s.attackMs);
    releaseMs = static_cast<float>(s.releaseMs);
    attackCoefficient = timeCoefficient(sampleRate, s.attackMs);
    releaseCoefficient = timeCoefficient(sampleRate, s.releaseMs);
    detectorMode = s.detectorMode;
    detectorTimeMs = s.detectorTimeMs;
    detector.setMode(detectorMode);
    if (detectorMode == 1)
        detector.setTimes(detectorTimeMs, detectorTimeMs);
    else
        detector.setTimes(0.0, 0.0);
}

float DynamicsChannel::readSample(const float* const* channels, int channel, int index)
{
    const float x = channels[channel][index];
    if (! std::isfinite(x))
        return 0.0f;
    return std::clamp(x, -kMaxSample, kMaxSample);
}

float DynamicsChannel::processSample(const float* const* channels, int channel, int index)
{
    const float level = detector.step(std::fabs(readSample(channels, channel, index)));
    const double levelDb = 20.0 * std::log10(std::max(static_cast<double>(level), kFloorLevel));
    const double target = computeGainDb(working, levelDb);
    // Sizes are compared without sign, so a growing boost uses the attack time just as a growing
    // cut does.
    const float c = std::fabs(target) > std::fabs(change) ? attackCoefficient : releaseCoefficient;
    change = static_cast<float>(target + (change - target) * c);
    return change;
}

void DynamicsChannel::flush()
{
    detector.flush();
    if (! std::isfinite(change) || std::fabs(change) < kFlushChange)
        change = 0.0f;
}
} // namespace selvaneamp::core
