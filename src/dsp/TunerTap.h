#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace selvaneamp::core
{
// The newest input samples, written by the audio thread and read by the tuner on the message
// thread. Readers never retry: they skip whatever the writer may have overwritten during a copy.
class TunerTap
{
public:
    static constexpr int kSize = 32768;
    static constexpr int kMaxRead = 24576; // three quarters of the ring

    TunerTap();
    TunerTap(const TunerTap&) = delete;
    TunerTap& operator=(const TunerTap&) = delete;

    // Audio thread only; never blocks or allocates.
    void push(const float* samples, int n) noexcept;

    // Message thread: all slots, oldest first, into kSize floats. Call only once hasData().
    void copyWindow(float* out) const noexcept;

    // Message thread: the samples that arrived since position (same numbering as total), at most
    // capacity of them; lost samples are counted in skipped. Moves position to the newest total.
    int read(std::uint32_t& position, float* out, int capacity, int& skipped) const noexcept;

    bool hasData() const noexcept { return sequence.load(std::memory_order_acquire) != 0; }
    std::uint32_t totalPushed() const noexcept { return total.load(std::memory_order_acquire); }

    // Written only by push; public so a test can stand in for a push under way.
    std::array<std::atomic<float>, kSize> ring;
    std::atomic<std::int32_t> writeIndex{0};
    std::atomic<std::int32_t> sequence{0};      // odd while a push is under way
    std::atomic<std::uint32_t> total{0};        // published after the samples
    std::atomic<std::uint32_t> pendingTotal{0}; // published before the samples
};
} // namespace selvaneamp::core
