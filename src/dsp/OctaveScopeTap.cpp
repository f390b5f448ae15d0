/*
 * Averages the input and the output-minus-input difference over groups of samples and stores each
 * group as a frame in a ring that another thread can read without a lock. push announces the
 * highest frame it may reach, stores the frames and then moves the write index; read copies first
 * and then drops the frames that the announcement says may have been overwritten. Storing stops
 * after a quarter second of quiet frames. prepare sets the group size and quiet limit that push
 * works with.
 */
#include "dsp/OctaveScopeTap.h"

#include <algorithm>
#include <cmath>

namespace selvaneamp::core
{
namespace
{
constexpr double kScopeRate = 48000.0;
constexpr double kHoldSeconds = 0.25;

float finiteOrZero(float x)
{
    return std::isfinite(x) ? x : 0.0f;
}
} // namespace

OctaveScopeTap::OctaveScopeTap()
{
    for (int i = 0; i < kFrames; ++i)
    {
        traceInput[i].store(0.0f, std::memory_order_relaxed);
        traceDifference[i].store(0.0f, std::memory_order_relaxed);
    }
}

void OctaveScopeTap::prepare(double sampleRate)
{
    // 44100 gives 1, 96000 gives 2, and 88200 gives 2 with 44100 frames per second. The small
    // subtraction stops a ratio that rounding left just above a whole number from adding a step.
    decimation = std::max(1, static_cast<int>(std::ceil(sampleRate / kScopeRate - 1.0e-9)));
    rate = static_cast<float>(sampleRate / decimation);
    hold = std::max(1, static_cast<int>(std::lround(sampleRate / decimation * kHoldSeconds)));
    sumIn = sumDiff = 0.0f;
    count = 0;
    clock.store(0, std::memory_order_relaxed);
    writeIndex.store(0, std::memory_order_release);
    // Starts in the paused state, so silence stores no frames until the first loud one.
    quiet = hold + 1;
}

void OctaveScopeTap::push(const float* input, const float* output, int numSamples) noexcept
{
    const std::uint32_t start = writeIndex.load(std::memory_order_relaxed);
    // An upper bound, since quiet frames may not be stored: with decimation 2 and one sample
    // carried over, 5 new samples can finish 3 frames.
    clock.store(start + static_cast<std::uint32_t>((numSamples + count) / decimation), std::memory_order_relaxed);

    std::uint32_t index = start;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = finiteOrZero(input[i]);
        const float y = finiteOrZero(output[i]);
        sumIn += x;
        sumDiff += y - x;
        if (++count < decimation)
            continue;
        const float meanIn = sumIn / static_cast<float>(decimation);
        const float meanDiff = sumDiff / static_cast<float>(decimation);
        sumIn = sumDiff = 0.0f;
        count = 0;
        // Saturates at hold + 1, so long silence cannot overflow it; the first hold quiet frames
        // after a loud one are still stored.
        if (std::fabs(meanIn) < kQuietLevel && std::fabs(meanDiff) < kQuietLevel)
            quiet = std::min(hold, quiet) + 1;
        else
            quiet = 0;
        if (quiet <= hold)
        {
            const int slot = static_cast<int>(index % kFrames);
            // Release stores: a reader that sees this frame also sees the clock that covers it.
            traceInput[slot].store(meanIn, std::memory_order_release);
            traceDifference[slot].store(meanDiff, std::memory_order_release);
            ++index;
        }
    }
    if (index != start)
        writeIndex.store(index, std::memory_order_release);
}

FrameSpan OctaveScopeTap::read(std::uint32_t position, float* meanInput, float* meanDifference,
                               int capacity) const noexcept
{
    const FrameSpan span = newestFrames(writeIndex.load(std::memory_order_acquire), position, capacity, kFrames);
    for (int k = 0; k < span.count; ++k)
    {
        const int slot = static_cast<int>((span.first + static_cast<std::uint32_t>(k)) % kFrames);
        meanInput[k] = traceInput[slot].load(std::memory_order_acquire);
        meanDifference[k] = traceDifference[slot].load(std::memory_order_acquire);
    }
    // The writer may be filling every slot up to the clock.
    const int skip = overwrittenFrames(span, clock.load(std::memory_order_relaxed), kFrames);
    if (skip > 0)
    {
        std::copy(meanInput + skip, meanInput + span.count, meanInput);
        std::copy(meanDifference + skip, meanDifference + span.count, meanDifference);
    }
    return {span.first + static_cast<std::uint32_t>(skip), span.count - skip};
}
} // namespace selvaneamp::core
