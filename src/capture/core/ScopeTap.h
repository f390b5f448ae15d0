#pragma once

#include <array>
#include <atomic>

namespace selvaneamp::core
{
// A short ring of the captured block's dry input and output, written by the audio thread once
// per block and copied by the device scope's timer. Each block write is bracketed by a sequence
// counter (odd while writing), so a copy taken across a write can be recognised and discarded.
class ScopeTap
{
public:
    static constexpr int kSize = 2048;

    // What a reader copies out of the ring.
    struct Picture
    {
        std::array<float, kSize> input{};
        std::array<float, kSize> output{};
        int writeIndex = 0;
    };

    ScopeTap();
    ScopeTap(const ScopeTap&) = delete;
    ScopeTap& operator=(const ScopeTap&) = delete;

    // Audio thread.
    void write(const float* dry, const float* out, int numSamples) noexcept;

    // Any other thread: fills the picture and returns true only for a copy that no block write
    // overlapped; otherwise the picture is left as it was and the caller keeps its last one.
    bool read(Picture& picture) const noexcept;

    std::array<std::atomic<float>, kSize> input;
    std::array<std::atomic<float>, kSize> output;
    std::atomic<int> writeIndex{0}; // next slot to write
    std::atomic<int> sequence{0};   // even at rest, odd during a write
};
} // namespace selvaneamp::core
