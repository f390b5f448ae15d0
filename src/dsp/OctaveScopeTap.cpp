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
    decimation = std::max(1, static_cast<int>(std::ceil(sampleRate / kScopeRate - 1.0e-9)));
    rate = static_cast<float>(sampleRate / decimation);
    hold = std::max(1, static_cast<int>(std::lround(sampleRate / decimation * kHoldSeconds)));
    sumIn = sumDiff = 0.0f;
    count = 0;
    clock.store(0, std::memory_order_relaxed);
    writeIndex.store(0, std::memory_order_release);
    quiet = hold + 1;
}

void OctaveScopeTap::push(const float* input, const float* output, int numSamples) noexcept
{
    const std::uint32_t start = writeIndex.load(std::memory_order_relaxed);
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

OctaveScopeTap::Readout OctaveScopeTap::read(std::uint32_t position, float* meanInput, float* meanDifference,
                                             int capacity) const noexcept
{
    const std::uint32_t end = writeIndex.load(std::memory_order_acquire);
    const std::uint32_t limit = static_cast<std::uint32_t>(std::min(std::max(capacity, 0), kFrames));
    std::uint32_t available = end - position;
    std::uint32_t first = position;
    if (available > limit)
    {
        first = end - limit;
        available = limit;
    }
    for (std::uint32_t k = 0; k < available; ++k)
    {
        const int slot = static_cast<int>((first + k) % kFrames);
        meanInput[k] = traceInput[slot].load(std::memory_order_acquire);
        meanDifference[k] = traceDifference[slot].load(std::memory_order_acquire);
    }
    // The writer may be filling every slot up to the clock: frames that share one are left out.
    const std::uint32_t reach = clock.load(std::memory_order_relaxed);
    std::uint32_t skip = 0;
    while (skip < available && reach - (first + skip) > static_cast<std::uint32_t>(kFrames))
        ++skip;
    for (std::uint32_t k = skip; k < available; ++k)
    {
        meanInput[k - skip] = meanInput[k];
        meanDifference[k - skip] = meanDifference[k];
    }
    return {first + skip, static_cast<int>(available - skip)};
}
} // namespace selvaneamp::core
