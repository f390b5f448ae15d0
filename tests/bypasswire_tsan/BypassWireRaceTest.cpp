/*
 * Runs a BypassWire on two threads at once: one keeps requesting longer lengths while the other
 * processes blocks and checks each output sample exactly. The two share the wanted length, a stop
 * flag and the wire itself. A requested growth takes effect inside process(), so the checking
 * thread compares the carried length before and after that call to know what history survived.
 */
#include "cabinet/impulse/BypassWire.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using selvaneamp::core::BypassWire;

TEST(BypassWireRace, GrowthWhileTheAudioThreadDelays)
{
    BypassWire wire;
    wire.setLength(16);
    std::atomic<int> required{16};
    std::atomic<bool> done{false};
    constexpr int kTarget = 4096;

    std::thread message(
        [&]
        {
            while (! done.load(std::memory_order_acquire))
            {
                const int want = required.load(std::memory_order_acquire);
                // Only this thread writes the wanted length, so a separate load and store lose no
                // update. It is raised before the wire is asked to grow, so a block may want more
                // delay than the wire carries.
                if (want < kTarget)
                    required.store(want + 16, std::memory_order_release);
                wire.requestLength(required.load(std::memory_order_acquire));
                std::this_thread::yield();
            }
        });

    // The audio thread checks every output sample against the stream it fed, delayed by what the
    // wire could serve in that block; a growth carries only what the shorter wire held.
    constexpr int kBlock = 32;
    std::vector<float> in(kBlock), out(kBlock);
    long long t = 0;
    long long silentBefore = 0;
    int mismatches = 0;
    for (int block = 0; block < 20000 && mismatches == 0; ++block)
    {
        // The 640000 samples fed get the values 1 to 640000, all exact in a float and none zero,
        // so a wrong sample or false silence can't pass as right.
        for (int i = 0; i < kBlock; ++i)
            in[i] = static_cast<float>((t + i) % 1000000 + 1);
        const float* ins[1]{in.data()};
        float* outs[1]{out.data()};
        const int delay = required.load(std::memory_order_acquire);
        const int before = wire.carriedLength();
        wire.process(ins, outs, 1, kBlock, delay);
        const int served = std::min(delay, wire.carriedLength());
        // Example: at t = 320 a wire of 16 grows to 32 and serves 32. Samples before 304 are lost,
        // so outputs 0 to 15 are zero and output 16 is sample 304, value 305. The maximum keeps an
        // earlier loss in force when a longer wire reaches back past it.
        if (wire.carriedLength() != before)
            silentBefore = std::max(silentBefore, t - before);
        for (int i = 0; i < kBlock; ++i)
        {
            const long long from = t + i - served;
            const float expected = from < silentBefore ? 0.0f : static_cast<float>(from % 1000000 + 1);
            mismatches += out[i] != expected;
        }
        t += kBlock;
    }
    done.store(true, std::memory_order_release);
    message.join();
    EXPECT_EQ(mismatches, 0);
}
