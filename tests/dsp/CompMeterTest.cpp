/*
 * Feeds hand-made dry, wet, compressed and reduction traces to a CompMeter and checks the frames
 * it stores, one per 240-sample hop at 48 kHz. Each test prepares the meter before measuring.
 * Frames are read back by a running index that keeps counting across clear(), while written()
 * tells stored hops from skipped quiet ones.
 */
#include "dsp/CompMeter.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

using selvaneamp::core::CompMeter;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kHop = 240; // 5 ms at 48 kHz

// The four traces have to be equally long, because measure() takes its sample count from dry
// alone. Wet and compressed are copied from dry in the initialiser list, so dry has to stay
// declared before them.
struct Traces
{
    std::vector<float> dry, wet, compressed, reduction;
    explicit Traces(int n, float level = 0.0f, float reductionDb = 0.0f)
        : dry(static_cast<std::size_t>(n), level), wet(dry), compressed(dry),
          reduction(static_cast<std::size_t>(n), reductionDb)
    {
    }
};

void measure(CompMeter& meter, const Traces& t, bool rms = false)
{
    meter.measure(t.dry.data(), t.wet.data(), t.compressed.data(), t.reduction.data(), static_cast<int>(t.dry.size()),
                  rms);
}

// Asks for up to kFrames frames starting at index from and trims the result to what came back. The
// check on first requires that frame from is still held, so this does not suit a meter that has
// already overwritten it.
std::vector<CompMeter::Frame> readAll(const CompMeter& meter, std::uint32_t from)
{
    std::vector<CompMeter::Frame> frames(CompMeter::kFrames);
    const auto r = meter.read(from, frames.data(), CompMeter::kFrames);
    EXPECT_EQ(r.first, from);
    frames.resize(static_cast<std::size_t>(r.count));
    return frames;
}
} // namespace

TEST(CompMeter, WritesOneFramePerHopWithPeaksReductionAndContinuity)
{
    auto meter = std::make_unique<CompMeter>();
    meter->prepare(kRate);
    meter->clear();
    Traces t(kHop * 3);
    // Each hop has one outlier per level trace: dry at offset 17, wet at 30, compressed at 99. The
    // dry one is negative, so reading 0.5 shows that peaks are taken on magnitudes. The single -6
    // dB sample is number 245, inside hop 1, so only frame 1 may report it.
    for (int i = 0; i < kHop * 3; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        t.dry[k] = (i % kHop == 17) ? -0.5f : 0.1f;
        t.wet[k] = (i % kHop == 30) ? 0.7f : 0.0f;
        t.compressed[k] = (i % kHop == 99) ? 0.25f : 0.05f;
        t.reduction[k] = (i == kHop + 5) ? -6.0f : -1.0f;
    }
    // This is the last sample of the third hop, after its peak at offset 17, so frame 2 must still
    // read 0.5.
    t.dry[kHop * 3 - 1] = std::nanf("");
    measure(*meter, t);
    // A partial hop writes nothing yet.
    meter->measure(t.dry.data(), t.wet.data(), t.compressed.data(), nullptr, kHop - 1, false);
    ASSERT_EQ(meter->written(), 3u);

    const auto frames = readAll(*meter, 0);
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f)
    {
        EXPECT_EQ(frames[f].dry, 0.5f);
        EXPECT_EQ(frames[f].wet, 0.7f);
        EXPECT_EQ(frames[f].compressed, 0.25f);
        EXPECT_EQ(frames[f].reductionDb, f == 1 ? -6.0f : -1.0f);
        EXPECT_EQ(frames[f].continuous, f == 0 ? 0 : 1);
    }

    // A clear restarts the continuity flag.
    meter->clear();
    measure(*meter, Traces(kHop, 0.3f));
    // Index 3, not 0: clear() leaves the running count at the three frames already written.
    EXPECT_EQ(readAll(*meter, 3)[0].continuous, 0);
}

TEST(CompMeter, StopsAfterFortyQuietHopsUntilSignalOrReductionReturns)
{
    auto meter = std::make_unique<CompMeter>();
    meter->prepare(kRate);
    // Straight after prepare quiet hops write nothing.
    measure(*meter, Traces(kHop * 5));
    EXPECT_EQ(meter->written(), 0u);

    measure(*meter, Traces(kHop, 0.5f));
    EXPECT_EQ(meter->written(), 1u);
    // Of these 100 quiet hops 40 are stored and 60 dropped, so the count goes from 1 to 41.
    measure(*meter, Traces(kHop * 100, 0.0f));
    EXPECT_EQ(meter->written(), 41u);

    // Levels just under 1e-4 are still quiet; a reduction deeper than -0.05 dB is not.
    measure(*meter, Traces(kHop * 3, 0.99e-4f, -0.04f));
    EXPECT_EQ(meter->written(), 41u);
    // The levels are zero, so the reduction alone has to wake the meter. Both hops are stored: 41
    // + 2 = 43.
    measure(*meter, Traces(kHop * 2, 0.0f, -0.06f));
    EXPECT_EQ(meter->written(), 43u);
}

TEST(CompMeter, RmsModeReportsSmoothedLevels)
{
    auto meter = std::make_unique<CompMeter>();
    meter->prepare(kRate);
    // One second gives 48000 / 240 = 200 frames and spans 100 times the 10 ms smoothing, so the
    // start-up and the two bad samples have long faded from the last frame.
    Traces t(48000);
    t.dry = selvaneamp::test::sine(1000.0, kRate, 48000);
    t.wet = selvaneamp::test::sine(1000.0, kRate, 48000, 0.5f);
    t.compressed = selvaneamp::test::sine(1000.0, kRate, 48000, 0.25f);
    // Non-finite samples count as 0 and never poison the smoothed squares.
    t.dry[100] = std::numeric_limits<float>::infinity();
    t.compressed[200] = std::nanf("");
    measure(*meter, t, true);
    const auto frames = readAll(*meter, 0);
    ASSERT_EQ(frames.size(), 200u);
    // A settled 10 ms mean square of a sine of amplitude a reads a / sqrt 2 (ripple below 0.5 %).
    const auto& last = frames.back();
    // The tolerances are about 0.7 % of each expected value, a little above the ripple.
    EXPECT_NEAR(last.dry, 0.70711f, 0.005f);
    EXPECT_NEAR(last.wet, 0.35355f, 0.0025f);
    EXPECT_NEAR(last.compressed, 0.17678f, 0.0013f);
    EXPECT_EQ(last.reductionDb, 0.0f);
}

TEST(CompMeter, ReaderGetsTheNewestFramesAfterFallingBehind)
{
    auto meter = std::make_unique<CompMeter>();
    meter->prepare(kRate);
    // 1500 hops, each with its own level, so a frame tells where it came from.
    for (int h = 0; h < 1500; ++h)
        measure(*meter, Traces(kHop, 0.001f * static_cast<float>(h + 1)));
    std::vector<CompMeter::Frame> frames(CompMeter::kFrames);
    const auto r = meter->read(0, frames.data(), CompMeter::kFrames);
    // The oldest slot is the one the writer fills next, so it never counts as intact.
    EXPECT_EQ(r.first, 1500u - CompMeter::kFrames + 1);
    ASSERT_EQ(r.count, CompMeter::kFrames - 1);
    // Frame i was written by hop i at level 0.001 (i + 1). The same float expression is repeated
    // here, so an exact comparison holds.
    for (int k = 0; k < r.count; ++k)
        ASSERT_EQ(frames[static_cast<std::size_t>(k)].dry, 0.001f * static_cast<float>(r.first + k + 1));

    // Ten frames are new from 1490 on but only four fit, so the read skips ahead to 1500 - 4 =
    // 1496. From 1500 on nothing is new.
    const auto small = meter->read(1490, frames.data(), 4);
    EXPECT_EQ(small.first, 1496u);
    EXPECT_EQ(small.count, 4);
    EXPECT_EQ(meter->read(1500, frames.data(), 4).count, 0);
}

TEST(CompMeter, MeasureDoesNotAllocate)
{
    auto meter = std::make_unique<CompMeter>();
    meter->prepare(kRate);
    const Traces t(4096, 0.5f, -3.0f);
    // Opened once the meter and the traces own their memory, so only the two measure() calls are
    // counted. 4096 samples hold 17 whole hops, so frames are completed within the scope as well.
    selvaneamp::test::AllocationScope scope;
    measure(*meter, t, false);
    measure(*meter, t, true);
    EXPECT_TRUE(scope.counts().none());
}
