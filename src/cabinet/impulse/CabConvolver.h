#pragma once

#include "capture/rigplayer/PartitionedConvolver.h"

#include <atomic>
#include <vector>

namespace selvaneamp::core
{
// The cabinet stage's convolution: zero-latency partitioned convolution of one or two channels in
// place, muted for a while after a non-finite output, and drained with silence while the stage is
// off so that switching it on again never replays a stale tail.
class CabConvolver
{
public:
    static constexpr double kMaxImpulseSeconds = 5.0;
    static constexpr double kFallbackRate = 48000.0;
    // Two of the largest partitions and one sample beyond the longest impulse empty the convolver.
    static constexpr int kDrainMargin = 4097;

    CabConvolver() = default;
    CabConvolver(const CabConvolver&) = delete;
    CabConvolver& operator=(const CabConvolver&) = delete;

    // Audio stopped. Channels are clamped to 1..2.
    bool prepare(double sampleRate, int maxBlock, int channels);

    // Audio thread.
    void process(float** channels, int numChannels, int numSamples, bool enabled);
    void flush(int numSamples);
    void feedSilence(int numSamples);
    int tailLength() const;

    bool isPrepared() const { return prepared; }
    bool isIdle() const { return idle; }
    int channelCount() const { return runChannels; }
    double runRate() const { return runRateHz; }
    // Length of the impulse in use, in seconds at the run rate (0 before one is installed); any thread.
    float impulseLengthSeconds() const { return impulseSeconds.load(std::memory_order_acquire); }

protected:
    // Installing thread: a new running impulse went into the convolver.
    void markImpulseChanged() { impulseChanged.store(true, std::memory_order_release); }
    void setImpulseSeconds(float seconds) { impulseSeconds.store(seconds, std::memory_order_release); }
    vantrel::rigplayer::PartitionedConvolver& engine() { return convolver; }
    const vantrel::rigplayer::PartitionedConvolver& engine() const { return convolver; }

private:
    void silence(float** p, int count, int numSamples);

    // Audio thread only.
    bool idle = true;
    int drainRemaining = 0;
    int muteRemaining = 0;

    double runRateHz = kFallbackRate;
    std::vector<float> scratchB;
    std::atomic<bool> impulseChanged{false};
    std::atomic<float> impulseSeconds{0.0f};
    vantrel::rigplayer::PartitionedConvolver convolver;
    bool prepared = false;
    int runChannels = 2;
    std::vector<float> scratchA;
};
} // namespace selvaneamp::core
