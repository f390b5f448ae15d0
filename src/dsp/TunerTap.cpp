/*
 * Passes samples from one writer to its readers without locks, through a ring of atomic floats and
 * two running totals. push() announces its new total before overwriting slots and publishes it
 * afterwards. read() copies first and then consults the announced total, to drop whatever may have
 * been replaced meanwhile, while copyWindow() takes the ring as it stands.
 */
#include "dsp/TunerTap.h"

#include <algorithm>

namespace selvaneamp::core
{
namespace
{
// Wraps by masking, which needs kSize to be a power of two.
constexpr std::uint32_t kMask = TunerTap::kSize - 1;
}

TunerTap::TunerTap()
{
    for (auto& slot : ring)
        slot.store(0.0f, std::memory_order_relaxed);
}

void TunerTap::push(const float* samples, int n) noexcept
{
    if (samples == nullptr || n <= 0)
        return;
    sequence.fetch_add(1, std::memory_order_relaxed);
    const std::uint32_t newTotal = total.load(std::memory_order_relaxed) + static_cast<std::uint32_t>(n);
    pendingTotal.store(newTotal, std::memory_order_relaxed);

    // Release stores (plain moves on x86): a reader that sees one of these samples also sees the
    // pending total stored above.
    auto index = static_cast<std::uint32_t>(writeIndex.load(std::memory_order_relaxed));
    for (int i = 0; i < n; ++i)
    {
        ring[index].store(samples[i], std::memory_order_release);
        index = (index + 1) & kMask;
    }
    writeIndex.store(static_cast<std::int32_t>(index), std::memory_order_release);
    total.store(newTotal, std::memory_order_release);
    sequence.fetch_add(1, std::memory_order_release);
}

void TunerTap::copyWindow(float* out) const noexcept
{
    const auto start = static_cast<std::uint32_t>(writeIndex.load(std::memory_order_acquire));
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kSize); ++i)
        out[i] = ring[(start + i) & kMask].load(std::memory_order_relaxed);
}

int TunerTap::read(std::uint32_t& position, float* out, int capacity, int& skipped) const noexcept
{
    const std::uint32_t newest = total.load(std::memory_order_acquire);
    const std::uint32_t available = newest - position;
    const auto limit = static_cast<std::uint32_t>(std::clamp(capacity, 0, kMaxRead));
    // Keeps the newest samples: 30000 waiting with a limit of 24576 skips 5424.
    const std::uint32_t skip = available > limit ? available - limit : 0u;
    // A sample's number also gives its slot, because push() advances total and writeIndex together
    // from zero.
    const std::uint32_t start = position + skip;
    auto n = static_cast<std::int64_t>(available - skip);

    // Acquire loads: a sample of a newer push seen here implies its pending total below.
    for (std::int64_t i = 0; i < n; ++i)
        out[i] = ring[(start + static_cast<std::uint32_t>(i)) & kMask].load(std::memory_order_acquire);

    // Sample s shares its slot with s + 32768, so a pending total of start + 32868 means the first
    // 100 copies may be newer data. Usually the result is negative and nothing is dropped.
    const auto overrun = static_cast<std::int32_t>(pendingTotal.load(std::memory_order_relaxed) - start -
                                                   static_cast<std::uint32_t>(kSize));
    std::int64_t dropped = 0;
    if (overrun > 0)
    {
        dropped = std::min<std::int64_t>(overrun, n);
        std::copy(out + dropped, out + n, out);
        n -= dropped;
    }
    skipped = static_cast<int>(skip + static_cast<std::uint32_t>(dropped));
    position = newest;
    return static_cast<int>(n);
}
} // namespace selvaneamp::core
