#pragma once

#include "foundation/RealFft.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vantrel::rigplayer
{
// Zero-latency convolution of one or two channels: a 128-tap direct head, then FFT stages whose
// partition size doubles from 128 to 2048, each one block late, which is exactly the offset of its
// first tap. A new impulse is transformed off the audio thread into the idle partition set and
// replaces the playing one by a 50 ms smoothstep crossfade. Every channel uses the impulse's first
// channel.
class PartitionedConvolver
{
public:
    static constexpr int kHeadLength = 128;
    static constexpr int kMaxStages = 16;
    static constexpr int kMaxImpulseLength = 16777216;

    PartitionedConvolver();
    ~PartitionedConvolver();
    PartitionedConvolver(const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

    // Message thread. Allocates everything; drops any impulse.
    bool prepare(double sampleRate, int maxBlock, int channels, double maxImpulseSeconds);

    // Message or worker thread: converts, scales and stages the impulse, or keeps it pending.
    void setImpulse(float** impulse, int numChannels, int length, double impulseRate);
    bool preparePending();
    bool stageImpulse(const float* const* channels, int numPointers, int length);

    // Audio thread, in place.
    bool process(float** channels, int numChannels, int numSamples);
    void clearState();

    float impulseGain() const { return gainLinear; }
    float impulseGainDb() const { return gainDb; }
    int stageCount() const { return numStages; }
    int partitionSize(int stage) const { return plan[static_cast<std::size_t>(stage)].size; }
    int partitionCount(int stage) const { return plan[static_cast<std::size_t>(stage)].count; }
    int partitionOffset(int stage) const { return plan[static_cast<std::size_t>(stage)].offset; }
    int crossfadeSamples() const { return crossfadeLength; }
    int spreadStageIndex() const { return spreadStage; }
    bool hasPending() const { return pendingFlag; }

private:
    using Buffer = dsp::RealFft::Buffer;

    struct GrowableBuffer
    {
        Buffer data;
        std::size_t capacity = 0;
        bool reserve(std::size_t count);
    };

    struct PlanEntry
    {
        int size = 0, count = 0, offset = 0, spectrumLength = 0, fftSize = 0;
    };

    struct Stage
    {
        dsp::RealFft audioFft, stagingFft;
        std::array<Buffer, 2> input, ring;
        int counter = 0, slot = 0;
    };

    struct SetStage
    {
        std::array<GrowableBuffer, 2> partitions;
        std::array<int, 2> used{};
        std::array<Buffer, 2> output;
    };

    struct PartitionSet
    {
        int channels = 0;
        int headUsed = 0;
        std::array<std::array<float, kHeadLength>, 2> head{};
        std::array<SetStage, kMaxStages> stages;
        std::array<Buffer, 2> spreadAccumulator;
        int spreadCount = 0, done = 0, remainder = 0;
    };

    enum : std::uint32_t
    {
        kIdle = 0,
        kStaged = 1,
        kSwapping = 2
    };
    static std::uint32_t packWord(std::uint32_t state, int set)
    {
        return state | (static_cast<std::uint32_t>(set) << 4);
    }

    bool buildPartitions();
    void computeGain(const float* impulse, int length, bool converted, double impulseRate);

    void reserveChannel(PartitionSet& set, int channel, int length);
    void transformChannel(PartitionSet& set, int channel, const float* impulse, int length);

    void inputSamples(float** channels, int offset, int count);
    void mixStages(const PartitionSet& set, int count, std::array<float*, 2> out);
    void advanceStages(int count, bool both);
    void processStage(PartitionSet& set, int stage, int slot);
    void accumulatePartitions(const PartitionSet& set, int stage, int channel, int slot, float* accumulator);
    void multiplyAccumulate(PartitionSet& set, int partition, int slot, std::array<Buffer, 2>& accumulators);
    void scheduleStage(PartitionSet& set, int samples, int& done, int& remainder, int spreadCount, int fromSlot,
                       std::array<Buffer, 2>& accumulators);
    void clearStage(PartitionSet& set);
    void inverseToOutput(int stage, float* accumulator, float* output);
    void startSwap();
    void completePriming();
    int wrapSlot(int slot, int count) const { return slot < 0 ? slot + count : slot; }

    // Settings, written by the message thread.
    double sampleRate = 48000.0;
    int channelCount = 2;
    int maxBlock = 512;
    float gainLinear = 1.0f;
    float gainDb = 0.0f;
    bool normalise = true;
    bool prepared = false;
    std::vector<float> pendingImpulse;
    int pendingLength = 0;
    bool pendingFlag = false;

    std::array<PlanEntry, kMaxStages> plan{};
    int numStages = 0;
    int spreadStage = -1;
    std::vector<Stage> stages;
    std::array<PartitionSet, 2> sets;

    // Head history: the previous 127 samples followed by the samples of the current stretch.
    std::array<std::array<float, 2 * kHeadLength>, 2> headLine{};
    std::array<std::array<float, kHeadLength>, 2> mixOld{}, mixNew{};

    std::array<Buffer, 2> primingAccumulator;
    bool priming = false, newSetSpreading = false;
    int primingDone = 0, primingRemainder = 0, savedSlot = 0, primingLeft = 0;
    bool spreadIdle = true;

    Buffer audioAccumulator, audioInverse, stagingWork;
    int largestSpectrum = 0;

    // Staging state and current set in one word: the staging side writes only while the state is idle,
    // the audio thread moves it on from staged.
    std::atomic<std::uint32_t> swapWord{0};
    int crossfadePosition = 0, crossfadeLengthInUse = 1, crossfadeLength = 1;
    bool partitionsBuilt = false;
    int maxImpulseLength = 0;
};
} // namespace vantrel::rigplayer
