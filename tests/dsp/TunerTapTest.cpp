#include "dsp/TunerTap.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <vector>

using selvaneamp::core::TunerTap;

namespace
{
// Samples numbered from 1 by their push order, so every read can be checked slot by slot.
struct CountingWriter
{
    std::uint32_t next = 1;
    std::vector<float> block;

    void push(TunerTap& tap, int n)
    {
        block.resize(static_cast<std::size_t>(n));
        for (auto& x : block)
            x = static_cast<float>(next++);
        tap.push(block.data(), n);
    }
};

struct ReadResult
{
    int count;
    int skipped;
    std::uint32_t position;
    float first;
    float last;
};

ReadResult readFrom(const TunerTap& tap, std::uint32_t position, int capacity)
{
    std::vector<float> out(TunerTap::kMaxRead, 0.0f);
    int skipped = -1;
    const int n = tap.read(position, out.data(), capacity, skipped);
    return {n, skipped, position, n > 0 ? out[0] : 0.0f, n > 0 ? out[static_cast<std::size_t>(n - 1)] : 0.0f};
}
} // namespace

TEST(TunerTapTest, IncrementalReads)
{
    // Pushed before the read, the reader's position, capacity, then what the read gives.
    const struct
    {
        int pushed;
        std::uint32_t position;
        int capacity;
        int count;
        int skipped;
        float first;
    } cases[] = {
        {0, 0, 24576, 0, 0, 0.0f},                // nothing yet
        {1000, 1000, 24576, 0, 0, 0.0f},          // nothing new
        {1000, 0, 24576, 1000, 0, 1.0f},          // all new
        {1000, 400, 24576, 600, 0, 401.0f},       // the rest since the last read
        {40000, 0, 24576, 24576, 15424, 15425.f}, // more than the capacity: the oldest are skipped
        {40000, 0, 50000, 24576, 15424, 15425.f}, // capacity is at most three quarters of the ring
        {5000, 0, 100, 100, 4900, 4901.0f},       // a small capacity keeps the newest
        {5000, 0, -3, 0, 5000, 0.0f},             // a negative capacity reads nothing
    };
    for (const auto& c : cases)
    {
        auto tap = std::make_unique<TunerTap>();
        CountingWriter writer;
        if (c.pushed > 0)
            writer.push(*tap, c.pushed);
        const auto r = readFrom(*tap, c.position, c.capacity);
        SCOPED_TRACE(testing::Message() << c.pushed << " pushed, read from " << c.position);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.skipped, c.skipped);
        EXPECT_EQ(r.position, static_cast<std::uint32_t>(c.pushed));
        EXPECT_EQ(r.first, c.first);
        if (r.count > 0)
            EXPECT_EQ(r.last, static_cast<float>(c.pushed));
    }
}

TEST(TunerTapTest, TotalWrapsAndReadsFollowIt)
{
    // Read positions and totals are counted modulo 2^32.
    auto tap = std::make_unique<TunerTap>();
    tap->total.store(0xFFFFFF00u);
    tap->pendingTotal.store(0xFFFFFF00u);
    tap->writeIndex.store(0xFFFFFF00u % TunerTap::kSize); // slot = sample number mod ring size
    CountingWriter writer;
    writer.push(*tap, 512);
    EXPECT_EQ(tap->totalPushed(), 0x100u);
    const auto r = readFrom(*tap, 0xFFFFFF00u, 24576);
    EXPECT_EQ(r.count, 512);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_EQ(r.first, 1.0f);
    EXPECT_EQ(r.last, 512.0f);
    EXPECT_EQ(r.position, 0x100u);
}

TEST(TunerTapTest, OverrunByAPushUnderWayDropsTheOverwrittenSamples)
{
    auto tap = std::make_unique<TunerTap>();
    CountingWriter writer;
    writer.push(*tap, 50000);
    // A push of 20000 samples has announced itself but not finished: the oldest samples the
    // reader asks for may already be overwritten.
    tap->pendingTotal.store(50000u + 20000u);
    const auto r = readFrom(*tap, 50000u - 24576u, 24576);
    // The writer may have reached 70000 - 32768 = 37232; the read starts at 25424.
    EXPECT_EQ(r.skipped, 37232 - 25424);
    EXPECT_EQ(r.count, 24576 - (37232 - 25424));
    EXPECT_EQ(r.first, 37233.0f);
    EXPECT_EQ(r.last, 50000.0f);
    EXPECT_EQ(r.position, 50000u);

    // An announced push that overwrites everything the reader wants leaves nothing.
    tap->pendingTotal.store(50000u + 40000u);
    const auto all = readFrom(*tap, 50000u - 1000u, 24576);
    EXPECT_EQ(all.count, 0);
    EXPECT_EQ(all.skipped, 1000);
}

TEST(TunerTapTest, WindowIsOldestFirstAndPushesLongerThanTheRingKeepTheNewest)
{
    auto tap = std::make_unique<TunerTap>();
    EXPECT_FALSE(tap->hasData());
    CountingWriter writer;
    writer.push(*tap, 100);
    EXPECT_TRUE(tap->hasData());
    EXPECT_EQ(tap->sequence.load(), 2);
    writer.push(*tap, TunerTap::kSize + 50); // a block longer than the ring overwrites its own start
    std::vector<float> window(TunerTap::kSize);
    tap->copyWindow(window.data());
    const float newest = static_cast<float>(100 + TunerTap::kSize + 50);
    for (int i = 0; i < TunerTap::kSize; ++i)
        ASSERT_EQ(window[static_cast<std::size_t>(i)], newest - static_cast<float>(TunerTap::kSize - 1 - i)) << i;
    EXPECT_EQ(tap->writeIndex.load(), (100 + TunerTap::kSize + 50) % TunerTap::kSize);
}

TEST(TunerTapTest, PushNeitherAllocatesNorLocks)
{
    auto tap = std::make_unique<TunerTap>();
    std::vector<float> block(4096, 0.25f);
    selvaneamp::test::AllocationScope scope;
    for (int i = 0; i < 100; ++i)
        tap->push(block.data(), static_cast<int>(block.size()));
    EXPECT_TRUE(scope.counts().none());
}
