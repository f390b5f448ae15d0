#include "cabinet/impulse/CabIr.h"
#include "support/ImpulseFiles.h"
#include "support/Signals.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using selvaneamp::core::CabIr;
using selvaneamp::core::CabShaping;

namespace
{
constexpr int kInstalls = 2000;
constexpr int kBlock = 128;

std::vector<float> cabinetLike(int length, unsigned seed)
{
    return selvaneamp::test::decayingNoise(length, seed, 0.5f);
}
} // namespace

TEST(CabIrRace, InstallsAndShapingWhileTheAudioThreadPlaysDrainsAndMutes)
{
    CabIr cab;
    ASSERT_TRUE(cab.prepare(48000.0, kBlock, 2));
    cab.useDefault();
    const std::vector<std::uint8_t> files[] = {
        selvaneamp::test::monoWav(cabinetLike(1200, 1), 48000),
        selvaneamp::test::monoWav(cabinetLike(3000, 2), 48000),
        selvaneamp::test::monoWav(cabinetLike(1100, 3), 44100), // resampled on install
        selvaneamp::test::wavFile({cabinetLike(9000, 4), cabinetLike(9000, 5)}, 48000,
                                  selvaneamp::test::SampleFormat::pcm24),
    };

    // Every impulse is brought to a weighted power of 1 and gains at most 30 dB, so a DC input of
    // 0.01 can never give more than this, however the switches fall.
    constexpr float kBound = 0.01f * 9000.0f * 0.5f * 31.7f;
    std::atomic<bool> running{true}, failed{false};
    std::atomic<long> blocks{0};
    std::thread audio(
        [&]
        {
            std::vector<float> left(kBlock), right(kBlock);
            float* p[2] = {left.data(), right.data()};
            for (long b = 0; running.load(std::memory_order_acquire); ++b)
            {
                if (b % 400 >= 380)
                {
                    cab.flush(kBlock); // the cabinet switched off for a while
                    continue;
                }
                // Now and then a block so loud that the convolution overflows and the stage mutes;
                // until its tail has passed the output is finite but not bounded.
                const bool loud = b % 997 == 0;
                const bool settled = b % 997 > 100;
                const float level = loud ? 3e38f : 0.01f;
                std::fill(left.begin(), left.end(), level);
                std::fill(right.begin(), right.end(), -level);
                cab.process(p, b % 3 == 0 ? 1 : 2, kBlock, true);
                for (const float y : left)
                    if (! std::isfinite(y) || (settled && std::abs(y) > kBound))
                        failed.store(true);
                blocks.fetch_add(1, std::memory_order_relaxed);
            }
        });

    CabShaping shaping;
    for (int i = 0; i < kInstalls; ++i)
    {
        switch (i % 5)
        {
        case 0:
        case 1:
        case 2:
        {
            const auto& file = files[static_cast<std::size_t>(i) % std::size(files)];
            EXPECT_TRUE(cab.loadFromMemory(file.data(), file.size()));
            break;
        }
        case 3:
            shaping.hpfOn = (i / 5) % 2 == 0;
            shaping.hpfHz = 60.0f + static_cast<float>(i % 200);
            shaping.trimOn = i % 7 == 0;
            shaping.trim = 0.5f;
            shaping.invert = i % 11 == 0;
            cab.setShaping(shaping);
            break;
        default:
            if (i % 10 == 4)
                cab.useDefault();
            else
                cab.setBassWeighting(i % 20 == 9);
            break;
        }
        if (i % 4 == 0)
            EXPECT_TRUE(cab.waitUntilInstalled(60.0)); // most installs reach the convolver, the rest coalesce
    }
    EXPECT_TRUE(cab.waitUntilInstalled(60.0));
    for (int tries = 0; cab.impulseWaiting() && tries < 10000; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(cab.impulseWaiting());
    running.store(false, std::memory_order_release);
    audio.join();
    EXPECT_FALSE(failed.load());
    EXPECT_GT(blocks.load(), 100);
}
