#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace selvaneamp
{
// The block timing the processor publishes for the footer and the load breakdown: per timing slot
// (slot 0 is the whole chunk) the mean and worst load in percent of the chunk's real-time budget,
// an overrun count and a ring of recent total loads. The audio thread stores, the editor reads.
struct StageLoad
{
    static constexpr int kSlots = 16;
    static constexpr int kHistory = 360;

    std::array<std::atomic<float>, kSlots> average{};
    std::array<std::atomic<float>, kSlots> peak{};
    std::atomic<std::int32_t> overruns{0};
    std::array<std::atomic<float>, kHistory> history{};
    std::atomic<std::int32_t> historyIndex{0};
    float periodPeak = 0.0f;        // audio thread only
    std::int32_t periodSamples = 0; // audio thread only
    std::atomic<float> cpuPercent{0.0f};
};
} // namespace selvaneamp
