/*
 * Drives the noise gate through opening, holding, closing and bypass, and checks its gains sample
 * by sample. A gate is prepared, configured and enabled, then process runs a detector over the
 * input and fills a gain buffer, which applyGain multiplies into a block that may be another
 * signal. Most timing checks go through runSamples, which uses blocks of one sample so that the
 * gain, open flag and detector level can be recorded after each. Calls beyond the prepared
 * channels or block size must be refused, and processing must not allocate.
 */
#include "dsp/NoiseGate.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using selvaneamp::core::NoiseGate;
using selvaneamp::core::NoiseGateSettings;

namespace
{
constexpr double kRate = 48000.0;
const float kFloor = static_cast<float>(std::pow(10.0, -90.0 / 20.0));
// The closed gate's applied gain 1 + (floor - 1) * enable, as the gate rounds it in float.
const float kAppliedFloor = 1.0f + (kFloor - 1.0f);

// One sample at a time, so the gate's state can be followed; returns the applied gains.
struct Trace
{
    // The three vectors share one index: entry i holds the values after sample i was processed.
    std::vector<float> gains;
    std::vector<bool> open;
    std::vector<float> level;
};

// A null right runs the gate with one channel. The gate keeps its state afterwards, so the caller
// can still query it.
Trace runSamples(NoiseGate& gate, const std::vector<float>& left, const std::vector<float>* right, bool enabled,
                 float thresholdDb)
{
    Trace t;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        const float* ch[2] = {&left[i], right != nullptr ? &(*right)[i] : nullptr};
        EXPECT_TRUE(gate.process(ch, right != nullptr ? 2 : 1, 1, enabled, thresholdDb));
        t.gains.push_back(gate.gainBuffer()[0]);
        t.open.push_back(gate.isOpen());
        t.level.push_back(gate.detectorLevel());
    }
    return t;
}

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Returns -1 when the value does not occur, which the tests use to show that a gate never opened
// or never closed.
std::ptrdiff_t firstIndex(const std::vector<bool>& v, bool value, std::size_t from = 0)
{
    for (std::size_t i = from; i < v.size(); ++i)
        if (v[i] == value)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// The gate comes back closed, with its applied gain already at the floor and no fade to wait for.
// The 4800 samples and 2 channels set here are the limits that the refusal checks go just past.
NoiseGate preparedGate(bool enabled = true, float closeMs = 100.0f, int channels = 2)
{
    NoiseGate gate;
    EXPECT_TRUE(gate.prepare(kRate, 4800, channels));
    NoiseGateSettings s;
    s.closeMs = closeMs;
    gate.configure(s);
    gate.setEnabled(enabled);
    return gate;
}
} // namespace

TEST(NoiseGate, DerivedValuesAtTheDefaults)
{
    NoiseGate gate = preparedGate();
    EXPECT_EQ(gate.appliedGain(), kAppliedFloor);
    EXPECT_EQ(gate.gateGain(), kFloor);
    EXPECT_EQ(NoiseGate::closeMsForDecay(0.0), 100.0f);
    EXPECT_EQ(NoiseGate::closeMsForDecay(1.0), 35.0f);
    // 0.6 already gives the 35 ms of 1.0, and values outside 0 to 1 give the same result as the
    // nearer end.
    EXPECT_EQ(NoiseGate::closeMsForDecay(0.6), 35.0f);
    EXPECT_EQ(NoiseGate::closeMsForDecay(7.0), 35.0f);
    EXPECT_EQ(NoiseGate::closeMsForDecay(-3.0), 100.0f);
}

TEST(NoiseGate, Scenarios)
{
    const auto tone = [](float amplitude, int n) { return selvaneamp::test::sine(1000.0, kRate, n, amplitude); };
    const std::vector<float> silence(24000, 0.0f);

    struct Scenario
    {
        const char* name;
        // Each scenario builds its own gates, so none depends on another. A failed ASSERT leaves
        // only its own lambda, and the loop goes on to the next scenario.
        std::function<void()> run;
    };
    const Scenario scenarios[] = {
        {"opens and reaches unity on the 15th sample",
         [&]
         {
             NoiseGate gate = preparedGate();
             const auto t = runSamples(gate, concat(silence, tone(0.05f, 4800)), nullptr, true, -40.0f);
             const auto opened = firstIndex(t.open, true);
             // The tone starts at index 24000. This also rules out -1 before the value is used as
             // an index below; -40 dB is the level 0.01.
             ASSERT_GT(opened, 24000);
             EXPECT_GT(t.level[static_cast<std::size_t>(opened)], 0.01f);
             EXPECT_LE(t.level[static_cast<std::size_t>(opened - 1)], 0.01f);
             EXPECT_LT(t.gains[static_cast<std::size_t>(opened + 13)], 1.0f);
             EXPECT_EQ(t.gains[static_cast<std::size_t>(opened + 14)], 1.0f);
             // The gain rises in equal steps of 1/14.4 of the way, which is 0.3 ms at 48 kHz.
             // After 14 steps, at opened + 13, it is about 0.972; the 15th step would pass 1 and
             // is held there.
             EXPECT_NEAR(t.gains[static_cast<std::size_t>(opened)], kFloor + (1.0f - kFloor) / 14.4f, 1e-6f);
         }},
        {"a tone inside the hysteresis band neither opens nor closes",
         [&]
         {
             // Detector level about 0.0072: between 10^(-46/20) = 0.005 and 0.01.
             NoiseGate closed = preparedGate();
             const auto a = runSamples(closed, tone(0.0075f, 48000), nullptr, true, -40.0f);
             EXPECT_EQ(firstIndex(a.open, true), -1);
             NoiseGate opened = preparedGate();
             const auto b = runSamples(opened, concat(tone(0.05f, 4800), tone(0.0075f, 96000)), nullptr, true, -40.0f);
             // The search starts at 100 because the gate is still closed on the first samples. The
             // 96000 quiet samples last far longer than the 1920-sample hold, so a gate that was
             // going to close would have done so.
             EXPECT_EQ(firstIndex(b.open, false, 100), -1);
         }},
        {"closes 1920 samples after the level falls under the close threshold",
         [&]
         {
             NoiseGate gate = preparedGate();
             const auto t = runSamples(gate, concat(tone(0.05f, 4800), silence), nullptr, true, -40.0f);
             // The close threshold lies 6 dB under the open one: 10^(-46/20) is about 0.00501.
             const float closeLevel = std::pow(10.0f, -46.0f * 0.05f);
             std::size_t under = 4800;
             while (t.level[under] >= closeLevel)
                 ++under;
             const auto closed = firstIndex(t.open, false, 4800);
             // The sample at under counts as the first of the 1920, so the gate closes on under +
             // 1919.
             EXPECT_EQ(closed, static_cast<std::ptrdiff_t>(under) + 1919);
         }},
        {"Normal and Metal close in 4800 and 1680 samples",
         [&]
         {
             // The sample counts are the times at 48 kHz: 100 ms * 48 = 4800 and 35 ms * 48 =
             // 1680.
             for (const auto& [ms, samples] : {std::pair{100.0f, 4800}, std::pair{35.0f, 1680}})
             {
                 NoiseGate gate = preparedGate(true, ms);
                 const auto t = runSamples(gate, concat(tone(0.05f, 4800), silence), nullptr, true, -40.0f);
                 const auto closed = static_cast<std::size_t>(firstIndex(t.open, false, 4800));
                 std::size_t atFloor = closed;
                 while (atFloor < t.gains.size() && t.gains[atFloor] != kAppliedFloor)
                     ++atFloor;
                 // The sample on which the gate closes already takes the first step down, hence
                 // the + 1. If the floor were not reached, atFloor would stop at the end of the
                 // trace and the count would be far too large.
                 EXPECT_NEAR(static_cast<double>(atFloor - closed + 1), samples, 1.0) << ms;
             }
         }},
        {"a constant input is removed by the detector high-pass and closes the gate",
         [&]
         {
             NoiseGate gate = preparedGate();
             // 0.5 is far above the 0.01 threshold, so without the high-pass the gate would stay
             // open.
             const auto t =
                 runSamples(gate, concat(tone(0.05f, 4800), std::vector<float>(24000, 0.5f)), nullptr, true, -40.0f);
             EXPECT_TRUE(t.open[4801]);
             EXPECT_FALSE(t.open.back());
         }},
        {"disabled while closed fades the applied gain to 1 over 25 ms",
         [&]
         {
             NoiseGate gate = preparedGate(true);
             const auto t = runSamples(gate, std::vector<float>(2400, 0.0f), nullptr, false, -40.0f);
             // The gate was prepared enabled and is now processed with enabled false. 25 ms is
             // 1200 samples, so the first sample moves 1/1200 of the way, and index 599, after 600
             // steps, is at the middle.
             EXPECT_NEAR(t.gains[0], kFloor + (1.0f - kFloor) / 1200.0f, 1e-6f);
             EXPECT_NEAR(t.gains[599], 0.5f, 1e-3f);
             // 1200 steps of 1/1200, give or take the float rounding of the last one.
             EXPECT_LT(t.gains[1197], 1.0f);
             EXPECT_EQ(t.gains[1200], 1.0f);
             EXPECT_EQ(gate.appliedGain(), 1.0f);
             EXPECT_EQ(gate.gateGain(), kFloor); // the gate itself stays closed
         }},
        {"an input of 1000 is clipped to 16 before detection",
         [&]
         {
             NoiseGate gate = preparedGate();
             const auto t = runSamples(gate, std::vector<float>(48, 1000.0f), nullptr, true, -40.0f);
             EXPECT_LE(*std::max_element(t.level.begin(), t.level.end()), 16.0f);
             // The loud input must still be detected at once, so it is limited and not dropped as
             // a non-finite sample is.
             EXPECT_GT(t.level[0], 0.5f);
         }},
        {"a non-finite threshold is -50 dB and non-finite input counts as 0",
         [&]
         {
             NoiseGate a = preparedGate();
             auto quietTone = tone(0.0045f, 4800); // about -47 dB at the detector
             quietTone[10] = std::numeric_limits<float>::infinity();
             quietTone[11] = std::nanf("");
             // -50 dB is about 0.0032, which the 0.0045 tone exceeds, so the gate opens. Gate b
             // below hears the same amplitude at -40 dB, or 0.01, and stays closed, which shows
             // that the fallback threshold made the difference.
             const auto t = runSamples(a, quietTone, nullptr, true, std::nanf(""));
             EXPECT_NE(firstIndex(t.open, true), -1);
             for (float g : t.gains)
                 ASSERT_TRUE(std::isfinite(g));
             NoiseGate b = preparedGate();
             EXPECT_EQ(firstIndex(runSamples(b, tone(0.0045f, 4800), nullptr, true, -40.0f).open, true), -1);
         }},
        {"two channels: the larger magnitude, or their RMS",
         [&]
         {
             const auto left = tone(0.013f, 4800);
             const std::vector<float> right(4800, 0.0f);
             NoiseGate peak = preparedGate();
             EXPECT_NE(firstIndex(runSamples(peak, left, &right, true, -40.0f).open, true), -1);
             NoiseGate rms = preparedGate();
             NoiseGateSettings s;
             s.rmsDetector = 1;
             rms.configure(s);
             // With a silent right channel the RMS of the pair is 0.013 / sqrt(2), about 0.0092,
             // just under 0.01. The larger magnitude, 0.013, is over it.
             EXPECT_EQ(firstIndex(runSamples(rms, left, &right, true, -40.0f).open, true), -1);
         }},
    };
    for (const auto& s : scenarios)
    {
        SCOPED_TRACE(s.name);
        s.run();
    }
}

TEST(NoiseGate, GainsComputedAtOnePointAreAppliedAtAnother)
{
    NoiseGate gate = preparedGate();
    const auto detectorInput = selvaneamp::test::sine(1000.0, kRate, 4800, 0.05f);
    const float* in[1] = {detectorInput.data()};
    ASSERT_TRUE(gate.process(in, 1, 480, true, -40.0f));
    // The block the gains go to is another signal (the amplifier's output, at the end position).
    std::vector<float> later(480, 0.5f), other(480, -0.25f);
    float* out[2] = {later.data(), other.data()};
    ASSERT_TRUE(gate.applyGain(out, 2, 480));
    for (std::size_t i = 0; i < 480; ++i)
    {
        ASSERT_EQ(later[i], 0.5f * gate.gainBuffer()[i]);
        ASSERT_EQ(other[i], -0.25f * gate.gainBuffer()[i]);
    }
    // 480 samples are 10 ms, long enough for the gate to open fully; the block starts at the floor
    // gain and ends at unity.
    EXPECT_EQ(later[479], 0.5f);
    EXPECT_LT(later[0], 0.01f);

    // More samples than the last process produced: refused, the block untouched.
    std::vector<float> untouched(481, 0.5f);
    float* bigger[1] = {untouched.data()};
    EXPECT_FALSE(gate.applyGain(bigger, 1, 481));
    EXPECT_EQ(untouched[0], 0.5f);
    // No channels means nothing to do and is accepted, while 3 channels exceed the 2 prepared.
    EXPECT_TRUE(gate.applyGain(bigger, 0, 100));
    EXPECT_FALSE(gate.applyGain(bigger, 3, 100));
    EXPECT_FALSE(gate.applyGain(bigger, -1, 100));

    // A block without channels runs the gate idle: it closes by itself, and no gains are left.
    for (int b = 0; b < 20; ++b)
        ASSERT_TRUE(gate.process(nullptr, 0, 480, true, -40.0f));
    EXPECT_FALSE(gate.isOpen());
    EXPECT_LT(gate.appliedGain(), 0.5f);
    // The idle block replaced the earlier gains, so even a single sample is refused.
    EXPECT_FALSE(gate.applyGain(bigger, 1, 1));
}

TEST(NoiseGate, Refusals)
{
    const struct
    {
        int maxBlock, channels;
        bool accepted;
    } cases[] = {{512, 1, true}, {512, 16, true}, {1, 2, true}, {512, 17, false}, {512, 0, false}, {0, 2, false}};
    for (const auto& c : cases)
    {
        NoiseGate gate;
        EXPECT_EQ(gate.prepare(kRate, c.maxBlock, c.channels), c.accepted);
        std::vector<float> x(512, 0.5f);
        const float* ch[1] = {x.data()};
        // A gate whose prepare was refused must also refuse a block as small as one sample on one
        // channel.
        EXPECT_EQ(gate.process(ch, 1, 1, true, -40.0f), c.accepted);
    }
    NoiseGate gate = preparedGate();
    std::vector<float> x(4801, 0.5f);
    const float* ch[3] = {x.data(), x.data(), x.data()};
    EXPECT_FALSE(gate.process(ch, 3, 10, true, -40.0f));
    EXPECT_FALSE(gate.process(ch, 1, 4801, true, -40.0f));
    EXPECT_FALSE(gate.process(ch, -1, 10, true, -40.0f));
    EXPECT_FALSE(gate.process(ch, 1, -1, true, -40.0f));
    EXPECT_TRUE(gate.process(ch, 1, 0, true, -40.0f));
}

TEST(NoiseGate, ProcessDoesNotAllocate)
{
    // Prepared for 16 channels so that the three-channel call below is accepted.
    NoiseGate gate = preparedGate(true, 100.0f, 16);
    const auto x = selvaneamp::test::noise(4800, 31, 0.1f);
    std::vector<float> y(4800, 0.5f);
    const float* in[3] = {x.data(), x.data(), x.data()};
    float* out[1] = {y.data()};
    // The buffers are built before this point, so only the gate's own calls are counted, including
    // the reconfiguration at the end.
    selvaneamp::test::AllocationScope scope;
    gate.process(in, 2, 4800, true, -40.0f);
    gate.applyGain(out, 1, 4800);
    gate.process(in, 1, 512, true, -40.0f);
    gate.process(in, 3, 512, false, -60.0f);
    gate.process(nullptr, 0, 512, true, -40.0f);
    gate.configure(NoiseGateSettings{});
    EXPECT_TRUE(scope.counts().none());
}
