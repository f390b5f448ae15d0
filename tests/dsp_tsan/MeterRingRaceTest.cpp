#include "dsp/ChannelMeters.h"
#include "dsp/CompMeter.h"
#include "dsp/OctaveScopeTap.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
constexpr int kWriterBlocks = 20000;
constexpr int kBlock = 64;

// Every frame carries a value that tells which frame of the stream it is, so a reader can tell a
// torn or misplaced frame from a good one (a prime period, so no lap of a ring repeats it).
constexpr std::uint32_t kPeriod = 65521;
float frameValue(std::uint32_t frame)
{
    return 1.0f + static_cast<float>(frame % kPeriod) / static_cast<float>(kPeriod);
}
} // namespace

TEST(MeterRingRace, CompressorFramesAreNeverTorn)
{
    selvaneamp::core::CompMeter meter;
    // At 200 Hz the hop is one sample: a frame per sample, so the writer laps the ring constantly.
    meter.prepare(200.0);
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            std::vector<float> dry(kBlock), wet(kBlock), compressed(kBlock), reduction(kBlock);
            std::uint32_t frame = 0;
            for (int b = 0; b < kWriterBlocks; ++b)
            {
                for (int i = 0; i < kBlock; ++i, ++frame)
                {
                    dry[static_cast<std::size_t>(i)] = frameValue(frame);
                    wet[static_cast<std::size_t>(i)] = frameValue(frame);
                    compressed[static_cast<std::size_t>(i)] = frameValue(frame);
                    reduction[static_cast<std::size_t>(i)] = -frameValue(frame);
                }
                meter.measure(dry.data(), wet.data(), compressed.data(), reduction.data(), kBlock, false);
            }
            done.store(true);
        });

    std::vector<selvaneamp::core::CompMeter::Frame> frames(selvaneamp::core::CompMeter::kFrames);
    long checked = 0, torn = 0;
    std::uint32_t position = 0;
    while (! done.load())
    {
        // Alternately follow the stream and read the whole ring from far behind.
        const std::uint32_t end = meter.written();
        const std::uint32_t from = (checked & 1) != 0 ? position : (end > 5000u ? end - 5000u : 0u);
        const auto r = meter.read(from, frames.data(), static_cast<int>(frames.size()));
        for (int k = 0; k < r.count; ++k)
        {
            const auto& f = frames[static_cast<std::size_t>(k)];
            const float expected = frameValue(r.first + static_cast<std::uint32_t>(k));
            if (f.dry != expected || f.wet != expected || f.compressed != expected || f.reductionDb != -expected)
                ++torn;
        }
        position = r.first + static_cast<std::uint32_t>(r.count);
        ++checked;
    }
    writer.join();
    EXPECT_GT(checked, 0);
    EXPECT_EQ(torn, 0);
}

TEST(MeterRingRace, OctaveScopeFramesAreNeverTorn)
{
    selvaneamp::core::OctaveScopeTap tap;
    tap.prepare(48000.0); // one frame per sample
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            // Pushes of a whole ring straight from a table of the frame values: the writer spends its
            // time inside push, where it overtakes a reader before the frame count moves.
            constexpr std::uint32_t kPush = selvaneamp::core::OctaveScopeTap::kFrames;
            std::vector<float> in(2 * kPeriod), out(in.size());
            for (std::uint32_t i = 0; i < in.size(); ++i)
            {
                in[i] = frameValue(i);
                out[i] = 2.0f * in[i]; // output minus input is the input again
            }
            std::uint32_t frame = 0;
            for (int b = 0; b < kWriterBlocks / 64; ++b, frame += kPush)
                tap.push(in.data() + frame % kPeriod, out.data() + frame % kPeriod, static_cast<int>(kPush));
            done.store(true);
        });

    std::vector<float> meanIn(selvaneamp::core::OctaveScopeTap::kFrames), meanDiff(meanIn.size());
    long checked = 0, torn = 0;
    while (! done.load())
    {
        // From far behind: the reader gets the newest frames that are still intact.
        const std::uint32_t end = tap.written();
        const auto r =
            tap.read(end > 20000u ? end - 20000u : 0u, meanIn.data(), meanDiff.data(), static_cast<int>(meanIn.size()));
        for (int k = 0; k < r.count; ++k)
        {
            const float expected = frameValue(r.first + static_cast<std::uint32_t>(k));
            if (meanIn[static_cast<std::size_t>(k)] != expected || meanDiff[static_cast<std::size_t>(k)] != expected)
                ++torn;
        }
        ++checked;
    }
    writer.join();
    EXPECT_GT(checked, 0);
    EXPECT_EQ(torn, 0);
}

TEST(MeterRingRace, ChannelPeaksAndRoutingAcrossThreads)
{
    selvaneamp::core::ChannelMeters meters;
    meters.reset(48000.0, 3);
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            std::vector<float> left(kBlock, 0.5f), right(kBlock, -0.25f), out(kBlock);
            const float* inputs[2] = {left.data(), right.data()};
            float* outputs[1] = {out.data()};
            for (int b = 0; b < kWriterBlocks; ++b)
                meters.measure(inputs, 2, outputs, 1, kBlock);
            done.store(true);
        });
    float left = 0.0f, right = 0.0f;
    for (std::uint32_t word = 0; ! done.load(); ++word)
    {
        meters.setRoutingWord((word & 1) != 0 ? 65537u : 256u);
        left = std::max(left, meters.takePeak(0));
        right = std::max(right, meters.takePeak(1));
    }
    audio.join();
    left = std::max(left, meters.takePeak(0));
    right = std::max(right, meters.takePeak(1));
    EXPECT_EQ(left, 0.5f);
    EXPECT_EQ(right, 0.25f);
}
