/*
 * Checks that a ScopeTap hands out consistent copies of its ring of recent samples. A writer
 * pushes blocks of counting values, and read either copies the ring with its write index or
 * refuses while a write is under way. Because the values count up, a copy can be verified from its
 * newest sample alone, even when taken on another thread.
 */
#include "capture/core/ScopeTap.h"

#include "support/AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

using selvaneamp::core::ScopeTap;

namespace
{
// Blocks whose samples count up from 1 (output = -input), so every slot of a consistent copy is
// determined by the newest value and the write index.
struct CountingWriter
{
    // Carried over from block to block, so the values run on without a gap.
    float next = 1.0f;
    std::vector<float> in, out;

    void writeBlock(ScopeTap& tap, int n)
    {
        in.resize(static_cast<std::size_t>(n));
        out.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            in[i] = next;
            out[i] = -next;
            next += 1.0f;
        }
        tap.write(in.data(), out.data(), n);
    }
};

// Number of slots that do not fit the newest value before the write index (0 = consistent).
int inconsistentSlots(const ScopeTap::Picture& p)
{
    const int newestSlot = (p.writeIndex + ScopeTap::kSize - 1) % ScopeTap::kSize;
    const float newest = p.input[newestSlot];
    int bad = 0;
    for (int j = 0; j < ScopeTap::kSize; ++j)
    {
        const int slot = (newestSlot - j + ScopeTap::kSize) % ScopeTap::kSize;
        // Going back j slots must give a value j lower. Slots not yet written hold 0: after five
        // samples the walk reads 5, 4, 3, 2, 1 and then zeros. For those the output is compared
        // with -0.0, which equals 0.0.
        const float expected = std::max(newest - static_cast<float>(j), 0.0f);
        if (p.input[slot] != expected || p.output[slot] != -expected)
            ++bad;
    }
    return bad;
}
} // namespace

TEST(ScopeTapTest, LongBlockWrapsTheRingAndKeepsTheNewestSamples)
{
    ScopeTap tap;
    CountingWriter writer;
    writer.writeBlock(tap, 3000);

    ScopeTap::Picture picture;
    ASSERT_TRUE(tap.read(picture));
    // 3000 samples in a ring of 2048 end at 3000 - 2048 = 952. That slot is the next to be
    // overwritten, so it holds the oldest value, 953.
    EXPECT_EQ(picture.writeIndex, 952);
    EXPECT_EQ(tap.sequence.load(), 2);
    EXPECT_EQ(picture.input[951], 3000.0f);
    EXPECT_EQ(picture.input[952], 3000.0f - 2047.0f);
    EXPECT_EQ(inconsistentSlots(picture), 0);
}

TEST(ScopeTapTest, ReadDuringAWriteIsRefusedAndLeavesThePictureAlone)
{
    ScopeTap tap;
    ScopeTap::Picture picture;
    picture.input[0] = 7.0f;
    // An odd sequence marks a write in progress; a finished write leaves it even, as the 2 after
    // one block shows.
    tap.sequence.store(1); // a writer in the middle of a block
    EXPECT_FALSE(tap.read(picture));
    EXPECT_EQ(picture.input[0], 7.0f);
}

TEST(ScopeTapTest, ReaderOnAnotherThreadNeverAcceptsATornCopy)
{
    ScopeTap tap;
    std::atomic<bool> done{false};
    int accepted = 0, torn = 0;

    std::thread reader(
        [&]
        {
            ScopeTap::Picture picture;
            while (! done.load(std::memory_order_acquire))
            {
                if (tap.read(picture))
                {
                    ++accepted;
                    if (inconsistentSlots(picture) != 0)
                        ++torn;
                }
            }
        });

    CountingWriter writer;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> blockSize(1, 700);
    // Below 2^24 samples in all, so the counting values stay exact in float.
    while (writer.next < 12.0e6f && (accepted < 2000 || writer.next < 2.0e6f))
        writer.writeBlock(tap, blockSize(random));
    done.store(true, std::memory_order_release);
    // The counters are checked after the join, when the reader can no longer change them.
    reader.join();

    // Without an accepted copy the check for torn ones would pass on nothing.
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(torn, 0) << "of " << accepted << " accepted copies";
}

TEST(ScopeTapTest, WriteAllocatesNothing)
{
    ScopeTap tap;
    // Ten blocks of 512 go round the 2048-slot ring two and a half times, so wrapping is covered
    // too.
    std::vector<float> in(512, 0.5f), out(512, -0.5f);
    selvaneamp::test::AllocationScope scope;
    for (int i = 0; i < 10; ++i)
        tap.write(in.data(), out.data(), 512);
    EXPECT_TRUE(scope.counts().none());
}
