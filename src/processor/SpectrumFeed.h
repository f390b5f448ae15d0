#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace selvaneamp::core
{
// The audio side of a spectrum display: the newest samples of one point of the chain in a ring,
// and now and then a frame of them handed to the editor. The audio thread writes and offers; the
// editor takes a frame when one is ready, and the writer never touches a frame until it is taken.
class SpectrumFeed
{
public:
    static constexpr int kMaxOrder = 14;
    static constexpr int kSize = 1 << kMaxOrder;

    // Audio stopped.
    void reset() noexcept;

    // Audio thread.
    void write(const float* samples, int numSamples) noexcept;
    void writeSilence(int numSamples) noexcept;
    // Hands over the newest 2^order samples unless fewer were ever written, the reader still
    // holds the last frame, or the order is unchanged and fewer than hop samples came since.
    void offerFrame(int order, int hop) noexcept;

    // Editor. Copies a waiting frame (oldest sample first) into out and frees the slot; returns
    // its size, 0 when no frame waits or it does not fit.
    int takeFrame(float* out, int capacity, int* order = nullptr, int* hop = nullptr) noexcept;
    bool frameReady() const noexcept { return ready.load(std::memory_order_acquire); }
    std::uint64_t samplesWritten() const noexcept { return written.load(std::memory_order_relaxed); }

private:
    std::array<float, kSize> ring{};
    std::array<float, kSize> frame{};
    std::atomic<std::uint64_t> written{0}; // audio thread writes; read for display only
    std::uint64_t frameAt = 0;
    std::int32_t lastOrder = -1;
    std::atomic<bool> ready{false};
    std::atomic<std::int32_t> frameSize{0}, frameOrder{0}, frameHop{0};
};
} // namespace selvaneamp::core
