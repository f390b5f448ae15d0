#pragma once

#include "dsp/FrameRing.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace selvaneamp::core
{
// Decimated two-trace ring of the octave-down stage for its scope: the mean input and the mean of
// output minus input per frame. Written by the audio thread; read by the scope's timer.
class OctaveScopeTap
{
public:
    static constexpr int kFrames = 16384;
    static constexpr float kQuietLevel = 1.0e-4f;

    OctaveScopeTap();

    void prepare(double rate);
    void push(const float* input, const float* output, int numSamples) noexcept;

    // Any thread. Copies the frames from position on (at most capacity of the newest) into the two
    // traces and leaves out any frame the writer may overwrite while it copies.
    FrameSpan read(std::uint32_t position, float* meanInput, float* meanDifference, int capacity) const noexcept;
    std::uint32_t written() const noexcept { return writeIndex.load(std::memory_order_acquire); }
    float scopeRate() const noexcept { return rate; }

private:
    std::array<std::atomic<float>, kFrames> traceInput;
    std::array<std::atomic<float>, kFrames> traceDifference;
    // Frames the current push may reach, published before it writes any.
    std::atomic<std::uint32_t> clock{0};
    std::atomic<std::uint32_t> writeIndex{0};
    float rate = 48000.0f;
    float sumIn = 0.0f, sumDiff = 0.0f;
    int decimation = 1;
    int count = 0;
    int hold = 1;
    int quiet = 2;
};
} // namespace selvaneamp::core
