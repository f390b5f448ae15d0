#pragma once

#include <algorithm>
#include <cstdint>

namespace selvaneamp::core
{
// Reading a single-writer frame ring from another thread. Frame counters wrap modulo 2^32, a
// multiple of every ring size, so a frame's slot is its number modulo the ring.
struct FrameSpan
{
    std::uint32_t first = 0;
    int count = 0;
};

// The frames from position up to end, but at most capacity (and the ring) of the newest.
inline FrameSpan newestFrames(std::uint32_t end, std::uint32_t position, int capacity, int ringFrames)
{
    const auto limit = static_cast<std::uint32_t>(std::clamp(capacity, 0, ringFrames));
    const std::uint32_t available = end - position;
    if (available > limit)
        return {end - limit, static_cast<int>(limit)};
    return {position, static_cast<int>(available)};
}

// How many of the span's oldest frames share a slot with a frame below reach (the frames the
// writer may have written by now), so their copies may be torn or newer.
inline int overwrittenFrames(const FrameSpan& span, std::uint32_t reach, int ringFrames)
{
    int skip = 0;
    while (skip < span.count &&
           reach - (span.first + static_cast<std::uint32_t>(skip)) > static_cast<std::uint32_t>(ringFrames))
        ++skip;
    return skip;
}
} // namespace selvaneamp::core
