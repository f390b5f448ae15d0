#pragma once

#include "dsp/Smoother.h"

#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
struct NoiseGateSettings
{
    float hysteresisDb = 6.0f;
    float detectorAttackMs = 0.5f;
    float detectorReleaseMs = 20.0f;
    float holdMs = 40.0f;
    float openMs = 0.3f;
    float closeMs = 100.0f;
    float floorDb = -90.0f;
    float enableRampMs = 25.0f;
    float detectorHighPassHz = 75.0f;
    float detectorClip = 16.0f;
    std::int32_t rmsDetector = 0; // with two channels: 1 the RMS of both, 0 the larger magnitude
};

// Silences the guitar between notes. process computes one gain per sample from the input where
// the detector listens; applyGain multiplies a block by them wherever the gate sits in the chain.
// Audio thread only.
class NoiseGate
{
public:
    static constexpr int kMaxChannels = 16;
    static constexpr int kDetectorChannels = 2;

    // Close times of the gate_decay choices: "Normal", "Metal".
    static constexpr float kDecayCloseMs[] = {100.0f, 35.0f};
    static float closeMsForDecay(double choiceIndex);

    NoiseGate();

    bool prepare(double sampleRate, int maxBlockSize, int channels);
    void configure(const NoiseGateSettings& newSettings);
    void setEnabled(bool on);
    bool process(const float* const* channels, int numChannels, int numSamples, bool enabled,
                 float thresholdDb) noexcept;
    bool applyGain(float* const* channels, int numChannels, int numSamples) const noexcept;

    float step(float value, float openLevel, float closeLevel, bool enabled) noexcept;
    void advanceIdle(int numSamples, bool enabled, float thresholdDb) noexcept;

    // Gain applied to the last sample of the last block, the enable crossfade included (the meter).
    float appliedGain() const { return effectiveGain; }
    float gateGain() const { return lastGain; }
    bool isOpen() const { return open != 0; }
    float detectorLevel() const { return detector.level; }
    const float* gainBuffer() const { return gains.data(); }
    const NoiseGateSettings& currentSettings() const { return settings; }

private:
    struct Levels
    {
        float open, close;
    };
    Levels levelsFor(float thresholdDb) const;

    NoiseGateSettings settings;
    double sampleRate = 48000.0;
    float highPassCoefficient = 0.0f;
    float floorGain = 0.0f;
    float openStep = 0.0f;
    float closeFactor = 0.0f;
    float enableStep = 0.0f;
    std::int32_t holdSamples = 0;
    Smoother detector;
    std::int32_t usedChannels = 0;
    float previousInput[kDetectorChannels] = {};
    float previousOutput[kDetectorChannels] = {};
    float gain = 0.0f;
    float lastGain = 0.0f;
    float effectiveGain = 1.0f;
    float enable = 0.0f;
    std::uint8_t open = 0;
    std::int32_t holdCounter = 0;
    std::vector<float> gains;
    std::int32_t channels = 0;
    std::int32_t validGains = 0;
    std::uint8_t prepared = 0;
};
} // namespace selvaneamp::core
