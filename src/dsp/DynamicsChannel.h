#pragma once

#include "dsp/Smoother.h"

#include <cstdint>

namespace selvaneamp::core
{
struct DynamicsSettings
{
    std::int32_t detectorMode = 0; // 1: mean square read back as RMS; anything else: peak
    double detectorTimeMs = 10.0;
    std::int32_t gainMode = 0; // 0 downward compressor, 1 upward compressor, 2 downward expander
    double thresholdDb = 0.0;
    double ratio = 1.0;
    double kneeDb = 0.0;
    double rangeDb = 60.0;
    double attackMs = 10.0;
    double releaseMs = 100.0;
    double makeupDb = 0.0;
    std::uint8_t autoMakeup = 0;
    double lookaheadMs = 0.0;
};

// The static curve's working parameters, after the settings guards.
struct GainCurve
{
    double thresholdDb = 0.0;
    double ratio = 1.0;
    double kneeDb = 0.0;
    double rangeDb = 0.0;
    std::int32_t gainMode = 0;
};

// Gain change in dB for a level in dB, limited to the range; NaN gives 0.
double computeGainDb(const GainCurve& curve, double levelDb);
// e^(-1 / (ms * 0.001 * rate)) as a float, 0 for times or rates that are not positive and finite.
float timeCoefficient(double sampleRate, double ms);

// Level detector and gain computer with a smoothed gain change.
class DynamicsChannel
{
public:
    static constexpr double kMaxRangeDb = 400.0;
    static constexpr float kMaxSample = 1000000.0f;

    void prepare(double rate);
    void reset();
    // Written by configure, taken over by applySettings.
    void setPending(const DynamicsSettings& settings) { pending = settings; }
    void applySettings();

    static float readSample(const float* const* channels, int channel, int index);
    // Audio thread: the smoothed gain change in dB for one sample.
    float processSample(const float* const* channels, int channel, int index);
    void flush();

    const GainCurve& curve() const { return working; }
    float gainChangeDb() const { return change; }
    float detectorLevel() const { return detector.level; }

private:
    Smoother detector;
    std::int32_t detectorMode = 0;
    double detectorTimeMs = 0.0;
    GainCurve working;
    double sampleRate = 48000.0;
    float attackMs = 0.0f, releaseMs = 0.0f;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    float change = 0.0f;
    DynamicsSettings pending;
};
} // namespace selvaneamp::core
