#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace selvaneamp::core
{
// Peak meters of up to 64 host input channels and the router that folds them into up to three
// outputs, with gain ramps so a change of routing never clicks. measure runs on the audio thread;
// peaks are taken by the editor; the routing word may be set from any thread.
class ChannelMeters
{
public:
    static constexpr int kMeters = 64;
    static constexpr int kOutputs = 3;

    // Routing word: bits 16-23 mode (1 or 2, anything else is mode 0), bits 8-15 the first
    // channel, bits 0-7 the second.
    static constexpr std::uint32_t routingWord(int mode, int first, int second)
    {
        return (static_cast<std::uint32_t>(mode & 0xff) << 16) | (static_cast<std::uint32_t>(first & 0xff) << 8) |
               static_cast<std::uint32_t>(second & 0xff);
    }

    ChannelMeters();

    // Audio thread (or while audio is stopped).
    void reset(double rate, std::uint64_t channelMask);
    // inputs holds the channels present in the mask, in order; outputs must not alias the inputs.
    void measure(const float* const* inputs, int inputCount, float* const* outputs, int outputCount,
                 int numSamples) noexcept;
    void setRouting(int mode, int first, int second) noexcept;
    void mixOutput(int output, float* out, const float* const* inputs, int inputCount, int numSamples) noexcept;

    // Any thread.
    void setRoutingWord(std::uint32_t word) noexcept { routing.store(word, std::memory_order_relaxed); }
    // The largest magnitude of meter i since the last take.
    float takePeak(int meter) noexcept;
    // Index among the present inputs of host channel meter, or -1.
    int inputOf(int meter) const noexcept { return map[static_cast<std::size_t>(meter)]; }
    float gain(int output, int meter) const noexcept { return gains[output][meter]; }
    float target(int output, int meter) const noexcept { return targets[output][meter]; }

private:
    void setTargets(int routedMode, int routedFirst, int routedSecond, bool ignoreFirst, bool ignoreSecond) noexcept;

    std::array<int, kMeters> map{};
    std::atomic<std::uint32_t> routing{0};
    std::array<std::atomic<float>, kMeters> peaks;
    float gains[kOutputs][kMeters] = {};
    float targets[kOutputs][kMeters] = {};
    std::uint8_t mode = 0;
    int first = 0, second = 0;
    int rampRemaining = 0;
    float step = 0.0f;
};
} // namespace selvaneamp::core
