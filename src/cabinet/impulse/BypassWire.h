#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
// A two-channel sample delay that keeps the dry copy of a stage with latency in time with the
// stage. The message thread grows it through pre-sized spare buffers that the audio thread swaps
// in, so the audio thread never allocates.
class BypassWire
{
public:
    static constexpr int kMaxLength = 262144;
    static constexpr int kChannels = 2;

    // Prepare time, audio stopped: the history becomes `length` zeros, pending growth and overflow clear.
    void setLength(int length);
    // Message thread: when the needed delay exceeds the carried length and no growth is pending,
    // sizes the spares and posts the new length; true when it posted.
    bool requestLength(int required);
    // Audio thread: output (may be null, or the input itself) = input delayed by
    // min(max(delay, 0), length); a longer delay is served at the carried length and raises overflow.
    void process(const float* const* input, float* const* output, int numChannels, int numSamples, int delay);

    int carriedLength() const { return length.load(std::memory_order_acquire); }
    // A delay longer than the carried length was asked for since the last setLength.
    bool overflowed() const { return overflow.load(std::memory_order_acquire); }

private:
    void growIfPosted();
    void advance(std::vector<float>& h, const float* x, float* out, int n, int d);

    // The histories are rings that every channel writes at the same position, so a block costs
    // its own length whatever the wire carries.
    std::atomic<std::int32_t> length{0};        // written by the audio thread, read by the message thread
    std::atomic<std::int32_t> pendingLength{0}; // posted by the message thread, consumed by the audio thread
    std::array<std::vector<float>, kChannels> history;
    std::int32_t writePosition = 0; // audio thread
    std::vector<float> recent;
    std::array<std::vector<float>, kChannels> spareHistory;
    std::vector<float> spareRecent;
    std::atomic<bool> overflow{false};
};
} // namespace selvaneamp::core
