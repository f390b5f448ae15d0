#pragma once

#include "dsp/BypassRamp.h"
#include "dsp/CharacterEngine.h"
#include "dsp/Dynamics.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
// One block of the compressor's traces for its meter: views into the compressor's own buffers,
// valid until its next process call.
struct CompressorMeterBlock
{
    const float* dry = nullptr;
    const float* wetMix = nullptr;
    const float* compressed = nullptr;
    const float* reductionDb = nullptr;
    std::int32_t numSamples = 0; // 0: nothing published this block
    bool rmsDetector = false;
    bool firstBlock = false;
};

// The compressor pedal: a soft-knee dynamics engine for every character, crossfaded with a
// character engine for "Opto", "FET" and "Squash"; automatic make-up; one mono channel.
class Compressor
{
public:
    enum Character
    {
        smooth = 0,
        punchy = 1,
        opto = 2,
        fet = 3,
        squash = 4
    };
    enum Release
    {
        releaseAuto = 0,
        releaseFast = 1,
        releaseSlow = 2
    };

    static constexpr double kMinThresholdDb = -48.0;
    static constexpr double kMaxThresholdDb = 0.0;
    static constexpr double kMinRatio = 1.5;
    static constexpr double kMaxRatio = 10.0;

    // A rate not above 0 becomes 48000. False when the dynamics engine refuses the rate: then
    // process never changes the audio.
    bool prepare(double sampleRate, int maxBlockSize);
    void reset();
    // Sets the current mix at once; above 0 the instance counts as newly active with no fade-in.
    void setMix(float mix);
    // Audio thread, in place. False, leaving the audio as it was, when not prepared, without
    // samples or with a block larger than prepared.
    bool process(float* samples, int numSamples, float mix, const RampSegment& stageRamp, int attackIndex,
                 int releaseIndex, int character, float thresholdDb, float ratio);

    void setMeterEnabled(bool enabled) { meterEnabled = enabled; }
    const CompressorMeterBlock& meterBlock() const { return meter; }
    // Gain reduction in dB (0 or negative) at the end of the last block, for the meters.
    float reductionDb() const { return publishedReduction.load(std::memory_order_relaxed); }

    double currentThresholdDb() const { return threshold; }
    double currentRatio() const { return ratioCurrent; }
    double currentMix() const { return mixCurrent; }
    double currentBlend() const { return blend; }

private:
    void controlStep(int character, int attackIndex, int releaseIndex);
    void runPiece(int from, int count, int numSamples, const RampSegment& stageRamp, bool audible);
    void flushStates();

    double sampleRate = 48000.0;
    int maxBlock = 1;
    int samplesPerStep = 48;
    bool prepared = false;

    double thresholdTarget = 0.0, threshold = 0.0, thresholdSlew = 0.0;
    double ratioTarget = kMinRatio, ratioCurrent = kMinRatio, ratioSlew = 0.0;
    double mixTarget = 0.0, mixCurrent = 0.0, mixStep = 0.0;
    std::int64_t fadeInDelay = 0, fadeInLength = 1;
    double programCoefficient = 0.0, averageCoefficient = 0.0, peakDecay = 0.0;
    double makeupAttack = 0.0, makeupRelease = 0.0;
    double programMemory = 0.0, averageReduction = 0.0, makeup = 0.0, inputPeak = 0.0;
    double blend = 0.0, blendTarget = 0.0, blendStep = 0.0;

    // Side-chain high-pass, transposed direct form II.
    double hb0 = 1.0, hb1 = 0.0, hb2 = 0.0, ha1 = 0.0, ha2 = 0.0;
    double hs1 = 0.0, hs2 = 0.0;

    Dynamics dynamics;
    DynamicsSettings lastSettings;
    CharacterEngine character;
    bool characterRunning = false;

    std::vector<float> dry, sidechain, dynamicsOut, characterOut, dynamicsReduction, characterReduction, meterWetMix,
        meterCompressed;

    std::int64_t runningSamples = 0;
    std::int64_t samplesSinceReset = 0;
    bool configured = false;
    bool active = false;
    bool newlyActive = false;

    bool meterEnabled = false;
    bool publishedLastBlock = false;
    CompressorMeterBlock meter;
    std::atomic<float> publishedReduction{0.0f}; // read by the meters
};
} // namespace selvaneamp::core
