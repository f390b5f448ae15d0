/*
 * Records audio into a ring and copies its newest stretch into a single frame slot for another
 * thread. The ready flag passes ownership of that slot: the writer fills it only while the flag is
 * false, the reader empties it only while it is true.
 */
#include "processor/SpectrumFeed.h"

#include <algorithm>

namespace selvaneamp::core
{
void SpectrumFeed::reset() noexcept
{
    ring.fill(0.0f);
    written.store(0, std::memory_order_relaxed);
    frameAt = 0;
    lastOrder = -1;
    ready.store(false, std::memory_order_release);
}

void SpectrumFeed::write(const float* samples, int numSamples) noexcept
{
    std::uint64_t w = written.load(std::memory_order_relaxed);
    // The count keeps growing and only the index wraps: sample 16387 lands in cell 3.
    for (int i = 0; i < numSamples; ++i)
        ring[static_cast<std::size_t>(w++ % kSize)] = samples[i];
    written.store(w, std::memory_order_relaxed);
}

void SpectrumFeed::writeSilence(int numSamples) noexcept
{
    std::uint64_t w = written.load(std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
        ring[static_cast<std::size_t>(w++ % kSize)] = 0.0f;
    written.store(w, std::memory_order_relaxed);
}

void SpectrumFeed::offerFrame(int order, int hop) noexcept
{
    const int o = std::clamp(order, 0, kMaxOrder);
    const auto size = static_cast<std::uint64_t>(1) << o;
    const std::uint64_t w = written.load(std::memory_order_relaxed);
    if (w < size || ready.load(std::memory_order_acquire))
        return;
    if (o == lastOrder && w - frameAt < static_cast<std::uint64_t>(std::max(hop, 1)))
        return;
    // With w = 20000 and order 11 the frame covers samples 17952 to 19999, read from cells 1568 to
    // 3615.
    const std::uint64_t first = w - size;
    for (std::uint64_t i = 0; i < size; ++i)
        frame[static_cast<std::size_t>(i)] = ring[static_cast<std::size_t>((first + i) % kSize)];
    frameSize.store(static_cast<std::int32_t>(size), std::memory_order_relaxed);
    frameOrder.store(o, std::memory_order_relaxed);
    // The reported hop is the distance to the previous frame, capped at the ring size.
    frameHop.store(static_cast<std::int32_t>(std::min<std::uint64_t>(w - frameAt, kSize)), std::memory_order_relaxed);
    frameAt = w;
    lastOrder = o;
    // Set last, with release order, so a reader that sees true also sees the finished frame and
    // its fields.
    ready.store(true, std::memory_order_release);
}

int SpectrumFeed::takeFrame(float* out, int capacity, int* order, int* hop) noexcept
{
    if (! ready.load(std::memory_order_acquire))
        return 0;
    const int size = frameSize.load(std::memory_order_relaxed);
    // A frame that does not fit stays in the slot and holds back new ones until a large enough
    // buffer takes it.
    if (size > capacity)
        return 0;
    std::copy_n(frame.begin(), size, out);
    if (order != nullptr)
        *order = frameOrder.load(std::memory_order_relaxed);
    if (hop != nullptr)
        *hop = frameHop.load(std::memory_order_relaxed);
    ready.store(false, std::memory_order_release);
    return size;
}
} // namespace selvaneamp::core
