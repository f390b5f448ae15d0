#include "dsp/TunerTap.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using selvaneamp::core::TunerTap;

namespace
{
// Sample number n carries the value n mod 2^20, exact in a float.
float valueOf(std::uint32_t n)
{
    return static_cast<float>(n & 0xFFFFFu);
}
} // namespace

TEST(TunerTapRace, ReadsAgainstAWriterNeverReturnAnOverwrittenSample)
{
    auto tap = std::make_unique<TunerTap>();
    std::atomic<bool> running{true};
    std::atomic<bool> pushed{false};
    std::thread writer(
        [&]
        {
            std::vector<float> block(512);
            std::uint32_t next = 0;
            int size = 17;
            while (running.load(std::memory_order_relaxed))
            {
                size = size * 7 % 509 + 3; // uneven block sizes, some wrapping the ring
                for (int i = 0; i < size; ++i)
                    block[static_cast<std::size_t>(i)] = valueOf(next++);
                tap->push(block.data(), size);
                pushed.store(true, std::memory_order_release);
            }
        });

    std::vector<float> out(TunerTap::kMaxRead);
    std::vector<float> window(TunerTap::kSize);
    std::uint32_t position = 0;
    long samples = 0, skipped = 0, wrong = 0;
    // A loaded machine may start the writer late: read until both enough reads and enough samples went by.
    while (! pushed.load(std::memory_order_acquire))
        std::this_thread::yield();
    constexpr long kMinSamples = 100000;
    for (long i = 0; (i < 20000 || samples < kMinSamples) && i < 20000000; ++i)
    {
        const std::uint32_t from = position;
        int lost = 0;
        const int capacity = (i % 3 == 0) ? 300 : TunerTap::kMaxRead; // small reads fall behind
        const int n = tap->read(position, out.data(), capacity, lost);
        for (int k = 0; k < n; ++k)
            if (out[static_cast<std::size_t>(k)] != valueOf(from + static_cast<std::uint32_t>(lost + k)))
                ++wrong;
        samples += n;
        skipped += lost;
        if (i % 50 == 0 && tap->hasData())
            tap->copyWindow(window.data());
    }
    running.store(false);
    writer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(samples, 0);
    RecordProperty("samplesRead", std::to_string(samples));
    RecordProperty("samplesSkipped", std::to_string(skipped));
}
