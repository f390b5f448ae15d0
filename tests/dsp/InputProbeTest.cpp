/*
 * Checks a probe that gathers a peak and a ratio of short to long mean square over the samples fed
 * since the last reading. Feeding adds to the current reading, and take returns it and starts a
 * new one, while the running averages carry on between readings.
 */
#include "dsp/InputProbe.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

using selvaneamp::core::InputProbe;

TEST(InputProbe, SteadyToneReadsNearOneAndAPickAttackReadsHigh)
{
    InputProbe probe;
    probe.prepare(48000.0);
    const auto tone = selvaneamp::test::sine(5000.0, 48000.0, 72000, 0.3f);
    probe.feed(tone.data(), 48000);
    EXPECT_EQ(probe.take().peak, *std::max_element(tone.begin(), tone.begin() + 48000));
    probe.feed(tone.data() + 48000, 24000);
    const auto steady = probe.take();
    EXPECT_GE(steady.ratio, 1.0f);
    EXPECT_LT(steady.ratio, 1.05f);

    // A quiet second of hiss, then a pick: the 5 ms mean square jumps far above the 150 ms one.
    const auto hiss = selvaneamp::test::noise(48000, 11, 1e-3f);
    probe.feed(hiss.data(), 48000);
    // Discards the reading of the hiss, so the next one covers the pick alone.
    probe.take();
    const auto pick = selvaneamp::test::noise(480, 12, 0.8f);
    probe.feed(pick.data(), 480);
    EXPECT_GT(probe.take().ratio, 20.0f);

    // Nothing fed: ratio 1, peak 0.
    const auto none = probe.take();
    EXPECT_EQ(none.ratio, 1.0f);
    EXPECT_EQ(none.peak, 0.0f);
}

TEST(InputProbe, NonFiniteInputIsIgnoredAndFeedDoesNotAllocate)
{
    InputProbe probe;
    probe.prepare(0.0); // not above 0: runs at 48 kHz
    auto x = selvaneamp::test::sine(3000.0, 48000.0, 48000, 0.2f);
    x[1000] = std::nanf("");
    x[2000] = std::numeric_limits<float>::infinity();
    {
        selvaneamp::test::AllocationScope scope;
        probe.feed(x.data(), 48000);
        EXPECT_TRUE(scope.counts().none());
    }
    const auto r = probe.take();
    EXPECT_LE(r.peak, 0.2f);
    EXPECT_TRUE(std::isfinite(r.ratio));
    // A 3000 Hz cycle is 16 samples, so this half second continues the tone without a jump.
    // Averages spoiled by the NaN or infinity would still show here.
    probe.feed(x.data() + 24000, 24000);
    EXPECT_LT(probe.take().ratio, 1.05f);
}
