#pragma once

#include "dsp/Smoother.h"
#include "dsp/SvfState.h"

#include <cstdint>

namespace selvaneamp::core
{
struct EnvelopeFilterSettings
{
    float sensitivityDb = 6.0f;
    float attackMs = 3.0f;
    float releaseMs = 120.0f;
    float sweepLowHz = 150.0f;
    float sweepHighHz = 3000.0f;
    std::uint32_t directionDown = 0; // 1: the cut-off falls as the level rises
    std::uint32_t bandPass = 0;      // 1: band-pass response, else low-pass
    float resonance = 4.0f;
    float keepLows = 1.0f;
    float keepHz = 150.0f;
    float mix = 1.0f; // 0 switches the pedal off
};

// y' = y + (t - y) c, landing on t once within 1e-9 of it; true when y changed.
bool smoothToward(double& y, double t, double c);

// The playing level sweeps a resonant state-variable filter between two frequencies, low-pass or
// band-pass, optionally leaving the lows below a keep frequency dry. Switching response or the
// pedal itself morphs over counted ramps. Audio thread.
class EnvelopeFilter
{
public:
    static constexpr int kMaxChannels = 2;

    EnvelopeFilter();

    bool prepare(double sampleRate, int maxBlockSize);
    void setSettings(const EnvelopeFilterSettings& s);
    bool process(float* const* channels, int numChannels, int numSamples, const float* const* detector,
                 int numDetector) noexcept;
    void resetState();

    double sweepTarget(float level) const;

    // The cut-off at the end of the last processed block, for the display.
    float cutoffHz = 150.0f;

    bool isIdle() const { return idle != 0; }
    double currentCutoff() const { return currentCutoffHz; }
    int morphPosition() const { return morph; }
    int wetRampPosition() const { return wetRamp; }
    int morphFadeLength() const { return morphFadeSamples; }
    int glideLength() const { return glideSamples; }
    int wetRampLength() const { return wetRampSamples; }

private:
    // The eight smoothed values, in this order.
    enum Value
    {
        mixValue,
        sensitivityValue,
        keepLowsValue,
        resonanceValue,
        directionValue,
        lowLog2Value,
        highLog2Value,
        keepLog2Value,
        valueCount
    };

    void initialise();
    void retuneThreshold();
    void retuneResonance();
    void retuneSweep();
    void retuneKeep();
    void retuneAllPass();
    void updateGains();
    bool stepMorph();
    void clearChannel(int channel);

    double target[valueCount] = {1.0, 6.0, 1.0, 4.0, 0.0, 0.0, 0.0, 0.0};
    float attackMs = 3.0f;
    float releaseMs = 120.0f;
    float sweepLowHz = 150.0f;
    float sweepHighHz = 3000.0f;
    float keepHz = 150.0f;
    bool lowPass = true;
    double smoothed[valueCount] = {1.0, 6.0, 1.0, 4.0, 0.0, 0.0, 0.0, 0.0};
    double inverseQ = 0.25;
    double gainCompensation = 0.5;
    double sweep = 0.0; // log2 Hz
    double currentCutoffHz = 150.0;
    float threshold = 0.0f;
    std::int32_t wetRamp = 1;
    std::int32_t morph = 0;
    std::int32_t wetRampSamples = 1;
    std::int32_t morphFadeSamples = 1;
    std::int32_t glideSamples = 1;
    double wetGain = 1.0;
    double allPassGain = 0.0;
    double bandPassGain = 0.0;
    double log2MaxHz = 14.4;
    double sampleRate = 48000.0;
    double maxCutoffHz = 21600.0;
    double paramCoefficient = 1.0;
    double sweepCoefficient = 1.0;
    Smoother follower;
    SvfState keepHighPass;
    float crossoverHz = 1000.0f;
    SvfState lowA, lowB, highA, highB;
    SvfState allPass;
    double a1 = 1.0, a2 = 0.0, a3 = 0.0; // sweep filter
    float lowIc1[kMaxChannels] = {}, bandIc1[kMaxChannels] = {};
    float lowIc2[kMaxChannels] = {}, bandIc2[kMaxChannels] = {};
    std::int32_t flushCounter = 0;
    std::uint8_t channelActive[kMaxChannels] = {};
    std::uint8_t initialised = 0;
    std::uint8_t idle = 0;
    std::uint8_t prepared = 0;
    std::int32_t maxBlockSize = 0;
    std::int32_t channels = 0;
};
} // namespace selvaneamp::core
