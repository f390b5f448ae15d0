#pragma once

#include "dsp/Oversampler.h"

#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
struct LimiterParams
{
    double thresholdDb = -1.0;
    double releaseMs = 100.0;
    // Optional hold and clip stages after the gain computer: not offered, the processor leaves
    // them off.
    bool holdOn = false;
    double holdMs = 200.0;
    bool clipOn = false;
    double clipValues[2] = {1.0, 0.0};
};

// Look-ahead peak limiter at a raised rate: the peak over all channels in a window reaching from
// the delayed sample to the newest one sets a gain with instant attack and exponential release,
// so the raised-rate output never exceeds the threshold. Audio thread except prepare.
class OutputLimiter
{
public:
    static constexpr double kMaxRate = 3000000.0;
    static constexpr int kMaxChannels = 16;
    static constexpr int kMaxFactor = 16;
    static constexpr int kMaxBlock = 1048576;
    static constexpr double kWindowSeconds = 0.02; // look-ahead limit and ring size
    static constexpr double kMinThresholdDb = -200.0;
    static constexpr double kMaxThresholdDb = 60.0;

    // The record the processor builds from the limiter_ceiling parameter.
    static LimiterParams paramsForCeiling(double ceilingDb);

    // Leaves the limiter unprepared (latency 0, process refused) on bad arguments.
    bool prepare(double sampleRate, int channels, int maxBlock, const OversamplerSettings& settings);
    void setParameters(const LimiterParams& p);
    void reset();
    bool process(float* const* channels, int numChannels, int numSamples) noexcept;

    int latencySamples() const;
    bool isPrepared() const { return prepared; }
    // Current gain state and threshold in use, in dB.
    float gainStateDb() const { return gainDb; }
    double thresholdInUseDb() const { return currentDb; }
    // The raised-rate samples of the last chunk after the gain, before they were brought down.
    const float* raisedChunk(int channel) const { return work[static_cast<std::size_t>(channel)].data(); }

    float timeConstant(double ms) const;

private:
    struct DelayRing
    {
        std::vector<float> samples; // capacity + 1
        std::int32_t capacity = 0;
        std::int32_t delay = 0;
        std::int32_t writeIndex = 0;
    };

    // Sliding maximum over the last `length` samples as a monotonic queue in two rings.
    struct PeakWindow
    {
        std::int32_t capacity = 1;
        std::int32_t length = 1;
        std::vector<float> values;
        std::vector<std::int64_t> stamps;
        std::int32_t head = 0, tail = 0, count = 0;
        std::int64_t clock = 0;
    };

    static void prepareWindow(PeakWindow& window, int capacity);
    void clearSignalState();
    void glideStep() noexcept;
    float pushPeak(float e) noexcept;

    double sampleRate = 48000.0;
    std::int32_t channels = 0;
    std::int32_t tapsPerPhase = 64;
    std::int32_t factor = 4;
    std::int32_t maxBlock = 0;
    bool prepared = false;
    LimiterParams params;
    Oversampler oversampler;
    std::vector<std::vector<float>> work;
    std::vector<float*> channelTable;
    std::vector<DelayRing> delayRings;
    PeakWindow peakWindow;
    double targetDb = -1.0;
    float releaseCoef = 0.0f;
    std::int32_t lookahead = 0;
    std::int32_t lastChannels = 0;
    float gainDb = 0.0f;
    double currentDb = -1.0;
    double glideCoef = 0.0;
    bool fresh = true;
};

// factor * max(round(ms * 0.001 * sampleRate), 1)
int msToSamples(double ms, double sampleRate, int factor);
} // namespace selvaneamp::core
