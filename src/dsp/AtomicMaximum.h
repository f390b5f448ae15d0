#pragma once

#include <atomic>

namespace selvaneamp::core
{
// A maximum that the audio thread raises and a reader takes and clears, without locks.
inline void raiseAtomicMaximum(std::atomic<float>& maximum, float value) noexcept
{
    float seen = maximum.load(std::memory_order_relaxed);
    while (value > seen && ! maximum.compare_exchange_weak(seen, value, std::memory_order_relaxed))
    {
    }
}

inline float takeAtomicMaximum(std::atomic<float>& maximum) noexcept
{
    return maximum.exchange(0.0f, std::memory_order_relaxed);
}
} // namespace selvaneamp::core
