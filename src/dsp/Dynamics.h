#pragma once

#include "dsp/DynamicsChannel.h"

#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
// Feed-forward dynamics: detector and soft-knee gain computer, optional lookahead lines and a
// ramped make-up gain. The owner asks the channel for each sample's gain change and applies it.
class Dynamics
{
public:
    static constexpr double kMaxLookaheadMs = 250.0;
    static constexpr double kMaxRate = 3000000.0;
    static constexpr double kMaxMakeupDb = 1000000.0;
    static constexpr double kMaxTotalDb = 400.0;
    static constexpr int kMaxChannels = 2;

    // False for a rate that is not positive and finite or above 3 MHz, a block below 1 or a
    // channel count outside 1..2.
    bool prepare(double sampleRate, int maxBlock, int channels, double maxLookaheadMs, double makeupRampMs);
    void configure(const DynamicsSettings& settings);
    void reset();

    DynamicsChannel& channel() { return detector; }
    const DynamicsChannel& channel() const { return detector; }

    // Audio thread, once per sample before the channels are applied: moves a running ramp on.
    void advanceMakeup();
    // Audio thread: the sample of this channel lookahead samples ago, times the gain change plus
    // the current make-up.
    float applySample(int channel, float x, float changeDb);

    bool isPrepared() const { return prepared; }
    int lookaheadSamples() const { return lookahead; }
    double currentMakeupDb() const { return makeupCurrent; }
    double makeupTargetDb() const { return makeupTarget; }

private:
    struct Line
    {
        std::vector<float> ring;
        std::int32_t write = 0;
        std::int32_t delay = 0;
    };
    void clearLines();

    double sampleRate = 48000.0;
    DynamicsSettings settings;
    DynamicsChannel detector;
    std::vector<Line> lines;
    std::int32_t lookahead = 0;
    std::int32_t maxLookahead = 0;
    std::int32_t channels = 0;
    double makeupTarget = 0.0, makeupCurrent = 0.0, makeupStep = 0.0, lastMakeupTarget = 0.0;
    std::int32_t rampRemaining = 0, rampLength = 0;
    bool prepared = false;
    bool firstBlock = true;
};
} // namespace selvaneamp::core
