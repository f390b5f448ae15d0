/*
 * Checks a tap that averages groups of input and output samples into frames at a lower rate and
 * stores, for each frame, the mean input and the mean of output minus input. push adds samples,
 * written counts the frames stored so far and read copies them out from a given frame. Silence is
 * stored only for a quarter of a second after sound, then skipped until something differs from
 * zero.
 */
#include "dsp/OctaveScopeTap.h"

#include "support/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

using selvaneamp::core::OctaveScopeTap;

namespace
{
void push(OctaveScopeTap& tap, const std::vector<float>& in, const std::vector<float>& out)
{
    tap.push(in.data(), out.data(), static_cast<int>(in.size()));
}
} // namespace

TEST(OctaveScopeTap, DecimatesToTheScopeRate)
{
    const struct
    {
        double rate;
        int decimation;
        float scopeRate;
    } cases[] = {{44100.0, 1, 44100.0f},  {48000.0, 1, 48000.0f}, {96000.0, 2, 48000.0f},
                 {192000.0, 4, 48000.0f}, {88200.0, 2, 44100.0f}, {50000.0, 2, 25000.0f}};
    // In these rows the decimation is the rate over 48000, rounded up: 50000 / 48000 is 1.04,
    // which gives 2 and a scope rate of 25000.
    for (const auto& c : cases)
    {
        auto tap = std::make_unique<OctaveScopeTap>();
        tap->prepare(c.rate);
        EXPECT_EQ(tap->scopeRate(), c.scopeRate) << c.rate;
        // Frames are the means of D samples: input 1, 2, 3, ... and output twice the input.
        std::vector<float> in(static_cast<std::size_t>(c.decimation * 8)), out(in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            in[i] = static_cast<float>(i + 1);
            out[i] = 2.0f * in[i];
        }
        push(*tap, in, out);
        ASSERT_EQ(tap->written(), 8u) << c.rate;
        std::vector<float> meanIn(8), meanDiff(8);
        const auto r = tap->read(0, meanIn.data(), meanDiff.data(), 8);
        ASSERT_EQ(r.count, 8);
        for (int f = 0; f < 8; ++f)
        {
            // Frame f averages the inputs f * D + 1 to f * D + D. For D = 4 and f = 1 these are 5
            // to 8, with mean 6.5 = 4 + 2.5. The output is twice the input, so the difference has
            // the same mean.
            const float expected = static_cast<float>(f * c.decimation) + (c.decimation + 1) / 2.0f;
            EXPECT_FLOAT_EQ(meanIn[static_cast<std::size_t>(f)], expected) << c.rate;
            EXPECT_FLOAT_EQ(meanDiff[static_cast<std::size_t>(f)], expected) << c.rate;
        }
    }
}

TEST(OctaveScopeTap, KeepsWritingAQuarterSecondOfSilenceThenStops)
{
    auto tap = std::make_unique<OctaveScopeTap>();
    tap->prepare(96000.0);
    const std::vector<float> silence(96000, 0.0f);
    // Silence straight after prepare writes nothing.
    push(*tap, silence, silence);
    EXPECT_EQ(tap->written(), 0u);

    push(*tap, std::vector<float>(2, 0.5f), std::vector<float>(2, 0.5f));
    EXPECT_EQ(tap->written(), 1u);
    push(*tap, silence, silence);
    // At 96 kHz two samples make a frame, so a quarter second is 12000 frames at 48 kHz, after the
    // one frame of sound.
    EXPECT_EQ(tap->written(), 1u + 12000u);

    // A frame whose output differs from the input is not silent: writing restarts.
    std::vector<float> in(4, 0.0f), out(4, 0.0f);
    out[3] = 0.001f;
    push(*tap, in, out);
    // The four samples make two frames. The first is still silent and is skipped; the second holds
    // the 0.001 and brings 12001 to 12002.
    EXPECT_EQ(tap->written(), 12002u);
}

TEST(OctaveScopeTap, NonFiniteSamplesCountAsZeroAndPushDoesNotAllocate)
{
    auto tap = std::make_unique<OctaveScopeTap>();
    tap->prepare(48000.0);
    std::vector<float> in(512, 0.25f), out(512, 0.5f);
    in[7] = std::nanf("");
    out[9] = std::numeric_limits<float>::infinity();
    {
        selvaneamp::test::AllocationScope scope;
        push(*tap, in, out);
        EXPECT_TRUE(scope.counts().none());
    }
    std::vector<float> meanIn(512), meanDiff(512);
    const auto r = tap->read(0, meanIn.data(), meanDiff.data(), 512);
    ASSERT_EQ(r.count, 512);
    // At 48 kHz each sample is its own frame, so the indices match. Only the bad side becomes 0:
    // frame 7 gives 0.5 - 0 and frame 9 gives 0 - 0.25.
    EXPECT_EQ(meanIn[7], 0.0f);
    EXPECT_EQ(meanDiff[7], 0.5f);
    EXPECT_EQ(meanDiff[9], -0.25f);
    EXPECT_EQ(meanDiff[10], 0.25f);
}
