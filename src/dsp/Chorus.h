#pragma once

#include "dsp/SvfState.h"

#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
// One modulated delay voice per channel, fed only with the part of the signal above a crossover,
// added to the untouched input. Idles, leaving the signal alone, once its level has ramped to 0.
// Audio thread.
class Chorus
{
public:
    static constexpr float kMaxDepthMs = 10.0f;
    static constexpr float kMinRateHz = 0.05f;
    static constexpr float kMaxRateHz = 10.0f;
    static constexpr float kMinCrossoverHz = 100.0f;
    static constexpr float kMaxCrossoverHz = 1000.0f;
    static constexpr float kCentreMs = 8.0f;
    static constexpr float kDepthMsPerAmount = 3.0f;

    // Settings: the owner writes them, then calls update().
    float depthMs = 0.0f;
    float mix = 0.0f;
    float rateHz = 0.5f;
    float crossoverHz = 300.0f;
    float centreMs = kCentreMs;

    bool prepare(double sampleRate, int maxBlock, int channels);
    void update();
    // The pedal's controls mapped onto the settings (amount 0 when switched off), then update().
    void setPedal(float amount, bool on, float rate, float crossoverAt);
    void resetVoices();

    bool process(float** channels, int numChannels, int numSamples) noexcept;
    int renderVoices(float** channels, int numChannels, int offset, int count) noexcept;

    bool isIdle() const { return idle; }
    bool isPrepared() const { return prepared; }
    double phase() const { return lfoPhase; }
    int ringSize() const { return mask + 1; }
    double maximumDelay() const { return maxDelay; }
    double centreSamples() const { return centreNow; }
    double depthSamples() const { return depthNow; }
    double marginSamples() const { return margin; }

private:
    void designCrossover();

    double sampleRate = 48000.0;
    std::int32_t maxBlock = 0;
    std::int32_t channels = 0;
    bool prepared = false;
    double mixNow = 0.0, mixTarget = 0.0, mixStep = 0.0;
    std::int32_t mixCountdown = 0, mixRampLength = 1;
    double depthNow = 0.0, depthStage1 = 0.0, depthTarget = 0.0, depthCoef = 0.0, depthSnap = 1e-9;
    double centreNow = 0.0, centreStage1 = 0.0, centreTarget = 0.0, centreCoef = 0.0, centreSnap = 1e-9;
    double rateNow = 0.0, rateTarget = 0.0, rateCoef = 0.0, rateSnap = 1e-12;
    double crossoverNow = 0.0, crossoverTarget = 0.0, crossoverCoef = 0.0, crossoverSnap = 0.001;
    double margin = 48.0;
    double softWidth = 48.0;
    double maxDelay = 0.0;
    std::vector<float> line[2];
    std::int32_t mask = 0;
    std::int32_t writeIndex = 0;
    double lfoPhase = 0.0;
    SvfState crossover; // slot i: first high-pass of channel i; slot channels + i: the second
    std::int32_t flushCounter = 0;
    std::int32_t fadeLength = 1;
    float fadeStep = 1.0f;
    std::int32_t fadeCounter[2] = {};
    bool channelUsed[2] = {};
    bool idle = true;
    bool dirty = false;
};
} // namespace selvaneamp::core
