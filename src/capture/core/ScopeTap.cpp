#include "capture/core/ScopeTap.h"

namespace selvaneamp::core
{
ScopeTap::ScopeTap()
{
    for (int i = 0; i < kSize; ++i)
    {
        input[i].store(0.0f, std::memory_order_relaxed);
        output[i].store(0.0f, std::memory_order_relaxed);
    }
}

void ScopeTap::write(const float* dry, const float* out, int numSamples) noexcept
{
    const int start = sequence.load(std::memory_order_relaxed);
    sequence.store(start + 1, std::memory_order_relaxed);
    // Orders the odd sequence before any sample store.
    std::atomic_thread_fence(std::memory_order_release);

    int index = writeIndex.load(std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
    {
        input[index].store(dry[i], std::memory_order_relaxed);
        output[index].store(out[i], std::memory_order_relaxed);
        index = (index + 1) % kSize;
    }
    writeIndex.store(index, std::memory_order_relaxed);

    sequence.store(start + 2, std::memory_order_release);
}

bool ScopeTap::read(Picture& picture) const noexcept
{
    const int before = sequence.load(std::memory_order_acquire);
    if ((before & 1) != 0)
        return false;

    // Copied aside first so that a rejected copy leaves the caller's picture untouched.
    Picture scratch;
    for (int i = 0; i < kSize; ++i)
    {
        scratch.input[i] = input[i].load(std::memory_order_relaxed);
        scratch.output[i] = output[i].load(std::memory_order_relaxed);
    }
    scratch.writeIndex = writeIndex.load(std::memory_order_relaxed);

    // Orders the copy before the second look at the sequence.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence.load(std::memory_order_relaxed) != before)
        return false;

    picture = scratch;
    return true;
}
} // namespace selvaneamp::core
