#pragma once

#include "dsp/FrameRing.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace selvaneamp::core
{
// Level and gain-reduction history of the compressor stage: one frame per 5 ms hop into a ring
// that the editor's timer reads. Written by the audio thread only.
class CompMeter
{
public:
    static constexpr int kFrames = 1024;
    static constexpr int kQuietHopsBeforeStop = 41;
    static constexpr float kQuietLevel = 1.0e-4f;
    static constexpr float kQuietReductionDb = -0.05f;

    struct Frame
    {
        float dry = 0.0f;
        float compressed = 0.0f;
        float reductionDb = 0.0f;
        float wet = 0.0f;
        std::int32_t continuous = 0; // 1 when a frame was written before it since the last clear
    };

    CompMeter();

    void prepare(double rate);
    void clear();
    // reductionDb may be null; the dry, wet and compressed traces may not.
    void measure(const float* dry, const float* wet, const float* compressed, const float* reductionDb, int numSamples,
                 bool rmsMode) noexcept;

    // Any thread. Copies the frames from position on (at most capacity of the newest) and leaves
    // out any frame the writer may have overwritten while it copied: at most kFrames - 1 come back,
    // since the writer's next slot holds the oldest frame.
    FrameSpan read(std::uint32_t position, Frame* out, int capacity) const noexcept;
    std::uint32_t written() const noexcept { return framesWritten.load(std::memory_order_acquire); }

private:
    void writeFrame() noexcept;

    std::array<std::atomic<float>, kFrames> dryPlane;
    std::array<std::atomic<float>, kFrames> compressedPlane;
    std::array<std::atomic<float>, kFrames> reductionPlane;
    std::array<std::atomic<float>, kFrames> wetPlane;
    std::array<std::atomic<std::int32_t>, kFrames> continuityPlane;
    // Counters wrap modulo 2^32, a multiple of the ring, so slots stay in step.
    std::atomic<std::uint32_t> framesWritten{0};
    std::atomic<std::uint32_t> framesAhead{1}; // the frame being written counts too

    float peakDry = 0.0f, peakCompressed = 0.0f, minReduction = 0.0f;
    float msDry = 0.0f, msCompressed = 0.0f;
    float coef = 0.0f;
    float peakWet = 0.0f;
    float msWet = 0.0f;
    int count = 0;
    int hop = 1;
    int quiet = kQuietHopsBeforeStop;
    bool writtenSinceClear = false;
};
} // namespace selvaneamp::core
