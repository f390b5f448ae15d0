/*
 * Sends silence, sines, constants and impulses through a RigPlayer and compares the output with
 * numbers worked out beforehand. Most models here are short linear filters, so the right output
 * follows from their taps. Playing does the setup: budget, prepare, loadRig, then a stretch of
 * silence that lets the requested models load and the mixer ramp in. After that a test either
 * feeds a whole signal through playAndPump, which also services model loads, or calls process on
 * its own blocks. process works in place, so the buffers passed to it hold the output afterwards.
 */
#include "capture/rigplayer/RigPlayer.h"
#include "support/AllocationCounter.h"
#include "support/LinearModel.h"
#include "support/RigFixture.h"
#include "support/Signals.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <numeric>

using namespace vantrel::rigplayer;
using selvaneamp::test::gainRig;
using selvaneamp::test::playAndPump;
using selvaneamp::test::RigFixture;
using selvaneamp::test::rms;
using selvaneamp::test::sine;

namespace
{
// A single tap multiplies each sample by gain and adds no delay, so any other change in the output
// comes from the player itself.
RigFixture identityRig(float gain = 1.0f)
{
    RigFixture rig;
    rig.addFile("amp.nam", {}, selvaneamp::test::linearModel({gain}));
    return rig;
}

// A player that has loaded its models and ramped its mixer in.
struct Playing
{
    RigFixture rig;
    RigPlayer player;
    // The order matters: the budget is in place before loadRig decides what to preload, and
    // prepare supplies the rate and block size first. rig is declared before player, so it is
    // destroyed after the player that was handed its loader.
    Playing(RigFixture fixture, double rate, int block, int channels, int budget = 0) : rig(std::move(fixture))
    {
        player.setPreloadBudget(budget);
        player.prepare(rate, block, channels);
        player.loadRig(rig.stage, rig.loader(), "");
        // 64 blocks of 128 are 8192 samples, about 171 ms at 48 kHz. The output is discarded,
        // because only the settled state is wanted.
        playAndPump(player, std::vector<float>(static_cast<std::size_t>(block) * 64, 0.0f), block, channels);
    }
};
} // namespace

// A refused prepare, here for three channels, leaves the player unprepared, so process still
// returns false. Once prepared, a call with zero samples succeeds, while more channels than
// prepared, a null channel array or a negative channel count are refused.
TEST(RigPlayerAudio, RefusedAndEmptyCalls)
{
    RigPlayer unprepared;
    float sample = 0.0f;
    float* ch[2]{&sample, &sample};
    EXPECT_FALSE(unprepared.process(ch, 1, 1));
    EXPECT_FALSE(unprepared.prepare(48000.0, 128, 3));
    EXPECT_FALSE(unprepared.process(ch, 1, 1));
    Playing p(identityRig(), 48000.0, 128, 1);
    EXPECT_TRUE(p.player.process(ch, 1, 0));
    EXPECT_FALSE(p.player.process(ch, 2, 1));
    EXPECT_FALSE(p.player.process(nullptr, 1, 1));
    EXPECT_FALSE(p.player.process(ch, -1, 1));
}

// The silence counter works on whole blocks. One nonzero sample at index 77, even as small as
// 1e-20, puts it back to 0, and the 50 zeros after it do not count. Two silent blocks then give
// 128 and 256.
TEST(RigPlayerAudio, SilenceCount)
{
    Playing p(identityRig(), 48000.0, 128, 1);
    std::vector<float> block(128, 0.0f);
    float* ch[1]{block.data()};
    EXPECT_EQ(p.player.silentSamples.load(), RigPlayer::kSilentSaturation); // saturated after a silent start
    block[77] = 1e-20f;
    p.player.process(ch, 1, 128);
    EXPECT_EQ(p.player.silentSamples.load(), 0);
    for (int i = 1; i <= 2; ++i)
    {
        // The last call wrote its output into this buffer, so it is zeroed again to make the next
        // input truly silent.
        block.assign(128, 0.0f);
        p.player.process(ch, 1, 128);
        EXPECT_EQ(p.player.silentSamples.load(), 128 * i);
    }
}

TEST(RigPlayerAudio, OneModelWithFlatCurvesPlaysTheModel)
{
    for (int channels : {1, 2})
    {
        Playing p(identityRig(0.5f), 48000.0, 128, channels);
        ASSERT_TRUE(p.player.audible.load());
        const auto in = sine(440.0, 48000.0, 4096, 0.5f);
        const auto out = playAndPump(p.player, in, 100, channels); // blocks that do not match the prepared size
        // The comparison starts at index 0, so a settled player must add no delay and have no fade
        // left to run.
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_FLOAT_EQ(out[i], 0.5f * in[i]) << i;
    }
}

TEST(RigPlayerAudio, OvershootBeyondTheLastMeasuredValueRaisesTheLevel)
{
    RigFixture rig = gainRig();
    // The top measured gain is 10, so a sweep of 12 gives the control room to go past it. No model
    // exists there, and the player makes up the difference with level: 0.1 dB at 12, a factor of
    // about 1.0116.
    rig.stage.models.controls[0].sweep = 12;
    Playing p(std::move(rig), 48000.0, 128, 1);
    p.player.setControlValue("gain", 12.0);
    // 100 ms of silence lets the new gain value take effect before the level is measured.
    playAndPump(p.player, std::vector<float>(4800, 0.0f), 128, 1);
    const auto in = sine(1000.0, 48000.0, 9600, 0.5f);
    const auto out = playAndPump(p.player, in, 128, 1);
    // A 1 kHz sine has 48 samples per period, so 4800 samples hold exactly 100 periods and the RMS
    // does not depend on phase.
    EXPECT_NEAR(20.0 * std::log10(rms(out, 4800) / rms(in, 4800)), 0.1, 0.005);
}

TEST(RigPlayerAudio, RigFiltersAroundTheModels)
{
    // The slope sets the filter order, 6 dB per octave each. Second order one octave below its
    // corner loses 10 log10(1 + 2^4) = 12.30 dB. For the third-order low pass the bilinear
    // transform stretches the octave to tan(15°) / tan(7.5°) = 2.035, so the loss is 10 log10(1 +
    // 2.035^6) = 18.58 dB instead of the analogue 18.13.
    struct Case
    {
        double hpHz, lpHz;
        int hpDbPerOct, lpDbPerOct;
        const char* placement;
        double probeHz, expectedDb; // bilinear Butterworth magnitude, python3
    } cases[] = {
        {100.0, 0.0, 12, 0, "pre", 50.0, -12.304664},
        {0.0, 2000.0, 0, 18, "post", 4000.0, -18.578076},
        {100.0, 0.0, 12, 0, "middle", 50.0, 0.0}, // an unknown placement is off
        {100.0, 0.0, 10, 0, "pre", 50.0, 0.0},    // not a multiple of 6 dB per octave
    };
    for (const auto& c : cases)
    {
        RigFixture rig = identityRig();
        // Both filters get the same placement, but each case gives a corner to just one of them.
        // The other has 0 Hz and no slope, which leaves it off.
        rig.stage.high_pass = {c.hpHz, c.hpDbPerOct, c.placement};
        rig.stage.low_pass = {c.lpHz, c.lpDbPerOct, c.placement};
        Playing p(std::move(rig), 48000.0, 128, 1);
        const auto in = sine(c.probeHz, 48000.0, 48000, 0.5f);
        const auto out = playAndPump(p.player, in, 128, 1);
        EXPECT_NEAR(20.0 * std::log10(rms(out, 24000) / rms(in, 24000)), c.expectedDb, 0.02) << c.placement;
    }
}

// The model halves everything, which is -6.02 dB. At full amount the 40 Hz tone, well under the
// 150 Hz cutoff, returns at exactly the input level, so the clean lows replace the model's: adding
// them on top would give 1.5 times the input, or +3.5 dB. The 4 kHz tone keeps the model's level.
TEST(RigPlayerAudio, OutputStageBringsTheCleanLowEndBack)
{
    struct Case
    {
        double hz, expectedDb;
    } cases[] = {{40.0, 0.0}, {4000.0, -6.0206}};
    for (const auto& c : cases)
    {
        Playing p(identityRig(0.5f), 48000.0, 128, 1);
        p.player.outputStage().setCutoffHz(150.0f);
        p.player.outputStage().setAmount(1.0f);
        const auto in = sine(c.hz, 48000.0, 96000, 0.5f);
        const auto out = playAndPump(p.player, in, 128, 1);
        EXPECT_NEAR(20.0 * std::log10(rms(out, 48000) / rms(in, 48000)), c.expectedDb, 0.1) << c.hz;
    }
}

TEST(RigPlayerAudio, NearestOnlyModeSwitchesWhileSilent)
{
    RigFixture rig;
    rig.addControl("gain", selvaneamp::device::RigControl::gain, {"0", "10"}, 10);
    rig.addFile("low.nam", {{"gain", "0"}}, selvaneamp::test::linearModel({0.5f}));
    rig.addFile("high.nam", {{"gain", "10"}}, selvaneamp::test::linearModel({1.0f}));
    RigPlayer player;
    // With a budget of 0 nothing is preloaded, and a model is fetched only after process has asked
    // for it.
    player.setPreloadBudget(0);
    player.setPickMode(1);
    player.prepare(48000.0, 128, 1);
    player.loadRig(rig.stage, rig.loader(), "");
    player.setControlValue("gain", 10.0); // starts on the high model
    // With a constant input the output traces the gain sample by sample: 0.2 is the high model,
    // 0.1 the low one.
    const std::vector<float> dc(128 * 80, 0.2f);
    auto out = playAndPump(player, dc, 128, 1);
    ASSERT_FLOAT_EQ(out.back(), 0.2f);
    player.setControlValue("gain", 0.0);
    out = playAndPump(player, dc, 128, 1);
    ASSERT_FLOAT_EQ(out.back(), 0.1f);
    // Down from the old model to silence over 15 ms, then up to the new one: never a mix of the two.
    const auto firstSilent = std::find(out.begin(), out.end(), 0.0f) - out.begin();
    // This finds the first sample below 0.2, where the fall begins. From there to the first exact
    // zero is 15 ms x 48 samples = 720, give or take one block.
    const auto lastFull = std::find_if(out.begin(), out.end(), [](float v) { return v < 0.2f; }) - out.begin();
    EXPECT_NEAR(static_cast<double>(firstSilent - lastFull), 720.0, 128.0);
    // After the first rise the output may neither fall again nor pass 0.1. If the old model came
    // back, or the rise began before silence, one of the two checks would fail.
    bool rising = false;
    for (std::size_t i = 1; i < out.size(); ++i)
    {
        if (out[i] > out[i - 1])
            rising = true;
        if (rising)
            ASSERT_GE(out[i], out[i - 1]) << i;
        if (rising)
            ASSERT_LE(out[i], 0.1f + 1e-6f) << i;
    }
}

TEST(RigPlayerAudio, ReportedLatencyIsTheDelayOfTheAudio)
{
    // At 44.1 kHz the 48 kHz model runs behind a rate converter; an identity model shows its delay.
    std::vector<float> taps(16, 0.0f);
    // Only the first tap is nonzero, so the model passes its input unchanged and the measured
    // delay belongs to the rate conversion.
    taps[0] = 1.0f;
    RigFixture rig;
    rig.addFile("amp.nam", {}, selvaneamp::test::linearModel(taps));
    Playing p(std::move(rig), 44100.0, 128, 1);
    std::vector<float> in(8192, 0.0f);
    in[1000] = 1.0f;
    const auto out = playAndPump(p.player, in, 128, 1, false);
    const auto peak =
        std::max_element(out.begin(), out.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    // The converter spreads the impulse over several samples, so its position is taken from the
    // largest magnitude, counted from where it went in.
    const int delay = static_cast<int>(peak - out.begin()) - 1000;
    EXPECT_GT(p.player.latencySamples(), 0);
    EXPECT_EQ(delay, p.player.latencySamples());
    std::printf("latency at 44.1 kHz: audio %d, conversion %d, stage %lld\n", delay, p.player.latencySamples(),
                static_cast<long long>(p.player.lastSwitch.stageLatency));
    EXPECT_NE(delay, p.player.lastSwitch.stageLatency); // the stage figure adds the receptive field and a block
}

TEST(RigPlayerAudio, ProcessNeverAllocatesThroughSwapsAndPositionChanges)
{
    // Budget 0 loads models into the slots on demand, while 8 plays preloaded ones, so both ways
    // of swapping are measured.
    for (int budget : {0, 8})
    {
        RigFixture rig = gainRig();
        Playing p(std::move(rig), 48000.0, 128, 2, budget);
        p.player.setControlValue("presence", 1.0);
        std::vector<float> left(128), right(128);
        float* ch[2]{left.data(), right.data()};
        selvaneamp::test::AllocationCounts total;
        const double gains[]{0.0, 2.5, 5.0, 7.5, 10.0, 6.0};
        for (int block = 0; block < 3000; ++block)
        {
            if (block % 250 == 0)
            {
                // Controls move every 250 blocks, 12 times in all, so the six gains are run
                // through twice. The channel is "lead" at blocks 0, 1000 and 2000 and "clean" at
                // the other changes.
                p.player.setControlValue("gain", gains[(block / 250) % 6]);
                p.player.setControlValue("bass", static_cast<double>(block % 11));
                p.player.setControlPosition("channel", block % 1000 == 0 ? "lead" : "clean");
            }
            for (int i = 0; i < 128; ++i)
                left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] =
                    0.3f * static_cast<float>(std::sin(0.05 * (block * 128 + i)));
            {
                // The scope surrounds process alone. Setting controls and pumping loads happen
                // outside it, since that work is allowed to allocate.
                selvaneamp::test::AllocationScope scope;
                // Each seventh block is mono, so dropping and regaining the second channel is also
                // covered by the count.
                p.player.process(ch, block % 7 == 0 ? 1 : 2, 128);
                const auto c = scope.counts();
                total.allocations += c.allocations;
                total.frees += c.frees;
                total.locks += c.locks;
            }
            selvaneamp::test::pumpLoads(p.player);
        }
        EXPECT_TRUE(total.none()) << budget << ": " << total.allocations << " allocations, " << total.frees
                                  << " frees, " << total.locks << " locks";
        EXPECT_GT(p.player.fetchCount, 2u); // models really were swapped
    }
}
