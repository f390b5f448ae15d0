#pragma once

#include "cabinet/impulse/DryDelay.h"
#include "dsp/BypassRamp.h"
#include "dsp/OutputLimiter.h"

#include <atomic>

namespace selvaneamp
{
// The LIMIT row of the chain: the limiter always runs, and while it is off or fading its dry
// path goes through a ring of the limiter's latency, so switching it never shifts the audio in time.
class LimiterRow
{
public:
    // Audio stopped. An unprepared limiter has latency 0 and its ring passes audio straight through.
    bool prepare(double sampleRate, int channels, int maxBlock);
    // Audio thread: reconfigures the limiter only when the ceiling changed since the last call.
    void applyCeiling(float ceilingDb);
    // Audio thread. scratch holds numChannels x numSamples floats, or is null when the chunk does
    // not fit it; without it a fading row switches at once.
    void process(float* const* io, int numChannels, int numSamples, const core::RampSegment& segment, bool on,
                 float* const* scratch) noexcept;

    int latency() const { return latencySamples.load(std::memory_order_acquire); }
    bool isPrepared() const { return limiter.isPrepared(); }
    // Current gain reduction in dB (0 or below).
    float gainReductionDb() const { return limiter.gainStateDb(); }

    core::OutputLimiter limiter;

private:
    static constexpr float kNoCeiling = 1.0e9f;

    core::DryDelay ring;
    float lastCeiling = kNoCeiling;
    std::atomic<int> latencySamples{0}; // read by the message thread's latency report
};
} // namespace selvaneamp
