/*
 * Checks how RigPlayer lines up models that lag by different amounts: the earlier model is delayed
 * to meet the later one. Some tests read the computed values directly, namely delays, alignment
 * entries, stage latency and the lag offset. Others send a unit impulse through models that pass
 * audio unchanged, so the index where it comes out is the delay. loadRig sets up the alignment,
 * and a later change to the delay table takes effect through setDelayTable or rebuildAlignment.
 * Models are addressed from 1 in the order their files were added.
 */
#include "capture/rigplayer/RigPlayer.h"
#include "support/LinearModel.h"
#include "support/RigFixture.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace vantrel::rigplayer;
using selvaneamp::device::CleanMatchSettings;
using selvaneamp::test::RigFixture;

namespace
{
// Both models pass audio unchanged, so the lag is the one thing that tells them apart.
RigFixture laggedRig(int lagA, int lagB)
{
    RigFixture rig;
    rig.addControl("ch", selvaneamp::device::RigControl::channel, {"a", "b"});
    rig.addFile("a.nam", {{"ch", "a"}}, selvaneamp::test::linearModel({1.0f})).lag_samples = lagA;
    rig.addFile("b.nam", {{"ch", "b"}}, selvaneamp::test::linearModel({1.0f})).lag_samples = lagB;
    return rig;
}

struct Loaded
{
    RigFixture rig;
    RigPlayer player;
    // Loading here computes the delays but plays nothing. Tests that listen to the output must
    // first run silence through playAndPump so that the models get loaded.
    Loaded(RigFixture fixture, double rate) : rig(std::move(fixture))
    {
        player.setPreloadBudget(0);
        player.prepare(rate, 128, 1);
        player.loadRig(rig.stage, rig.loader(), "r");
    }
};
} // namespace

TEST(RigPlayerDelays, SlotDelaysLineUpWithTheLatestModel)
{
    // A model's delay is the largest lag minus its own, scaled from 48 kHz to the player's rate.
    // Lags of 10 and 15 give the first model 5 samples at 48 kHz and 10 at 96 kHz, and the later
    // model 0.
    struct Case
    {
        int lagA, lagB;
        double rate;
        int delayA, delayB;
        bool rawFit;
    } cases[] = {
        {0, 200, 48000.0, 128, 0, false}, // 200 behind: at most 128, and the raw distance does not fit
        {10, 15, 48000.0, 5, 0, true},
        {10, 15, 96000.0, 10, 0, true}, // the table holds at the model's rate
        {20, 15, 48000.0, 0, 5, true},
    };
    for (const auto& c : cases)
    {
        Loaded l(laggedRig(c.lagA, c.lagB), c.rate);
        EXPECT_EQ(l.player.delayOfModel(1, nullptr), c.delayA) << c.lagB;
        EXPECT_EQ(l.player.delayOfModel(2, nullptr), c.delayB) << c.lagB;
        EXPECT_EQ(l.player.rawFit, c.rawFit) << c.lagB;
        // Key 0 stands for no model and has no delay.
        EXPECT_EQ(l.player.delayOfModel(0, nullptr), 0);
    }
}

TEST(RigPlayerDelays, TheSlotPlaysAtItsAlignmentDelay)
{
    struct Case
    {
        int lagB, expectedDelay;
    } cases[] = {{40, 40}, {200, 128}, {0, 0}};
    for (const auto& c : cases)
    {
        Loaded l(laggedRig(0, c.lagB), 48000.0);
        selvaneamp::test::playAndPump(l.player, std::vector<float>(128 * 40, 0.0f), 128, 1);
        std::vector<float> in(2048, 0.0f);
        in[300] = 1.0f;
        const auto out = selvaneamp::test::playAndPump(l.player, in, 128, 1);
        // Exact equality on all samples means one copy of the impulse and nothing else. With a lag
        // of 200 it appears at 300 + 128 = 428, the capped delay.
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], i == static_cast<std::size_t>(300 + c.expectedDelay) ? 1.0f : 0.0f) << c.lagB << " " << i;
    }
}

TEST(RigPlayerDelays, ANewDelayTableMovesThePlayingSlot)
{
    Loaded l(laggedRig(0, 0), 48000.0);
    selvaneamp::test::playAndPump(l.player, std::vector<float>(128 * 40, 0.0f), 128, 1);
    l.player.setDelayTable(DelayTable(laggedRig(0, 40).stage.models));
    // 10 blocks are 1280 samples, well beyond the 480 that a 10 ms fade takes.
    selvaneamp::test::playAndPump(l.player, std::vector<float>(128 * 10, 0.0f), 128, 1); // the 10 ms fade
    std::vector<float> in(1024, 0.0f);
    in[300] = 1.0f;
    const auto out = selvaneamp::test::playAndPump(l.player, in, 128, 1);
    // The impulse has moved to 300 + 40, and the silence at 300 shows that the old delay no longer
    // contributes.
    EXPECT_EQ(out[340], 1.0f);
    EXPECT_EQ(out[300], 0.0f);
}

TEST(RigPlayerDelays, DroppingAChannelForgetsItsDelayHistory)
{
    RigFixture rig = laggedRig(0, 40);
    RigPlayer player;
    player.setPreloadBudget(0);
    player.prepare(48000.0, 128, 2);
    player.loadRig(rig.stage, rig.loader(), "r");
    selvaneamp::test::playAndPump(player, std::vector<float>(128 * 40, 0.0f), 128, 2);
    std::vector<float> left(128, 0.0f), right(128, 0.0f);
    float* ch[2]{left.data(), right.data()};
    right[120] = 1.0f; // still inside the 40-sample delay when the block ends
    player.process(ch, 2, 128);
    std::fill(right.begin(), right.end(), 0.0f);
    // A mono block in between drops the right channel. Its delay line must be cleared, or the
    // impulse waiting in it would come out when stereo returns.
    player.process(ch, 1, 128);
    player.process(ch, 2, 128);
    // 120 + 40 = 160, which is index 32 of the following block.
    EXPECT_EQ(right[32], 0.0f);

    right.assign(128, 0.0f);
    right[120] = 1.0f;
    player.process(ch, 2, 128);
    right.assign(128, 0.0f);
    player.process(ch, 2, 128);
    EXPECT_EQ(right[32], 1.0f); // without the drop the sample comes out delayed
}

TEST(RigPlayerDelays, AlignmentTableFromMatches)
{
    RigFixture rig = laggedRig(0, 0);
    // The first file carries a clean match with a delay of 30, inverted polarity and two all-pass
    // corners. The second has only its own polarity, which is enough to set invert.
    rig.stage.models.files[0].clean_match = CleanMatchSettings{30, -1, {1000.0, 23520.0}};
    rig.stage.models.files[1].polarity = -1;
    Loaded l(std::move(rig), 48000.0);
    const auto a = l.player.alignmentOf(1);
    EXPECT_EQ(a.delay, 30);
    EXPECT_TRUE(a.invert);
    // This is the bilinear first-order all-pass coefficient. For 1000 Hz at 48 kHz, w is about
    // 0.0655 and the coefficient about -0.877. The second corner, 23520 Hz, is exactly 0.49 x
    // 48000 and so just reaches the limit.
    const double w = std::tan(1000.0 * 3.141592653589793 / 48000.0);
    EXPECT_FLOAT_EQ(a.coeff[0], static_cast<float>((w - 1.0) / (w + 1.0)));
    EXPECT_EQ(a.coeff[1], 1.0f); // at 0.49 x the rate or above the all-pass is off
    const auto b = l.player.alignmentOf(2);
    EXPECT_TRUE(b.invert);
    EXPECT_EQ(b.coeff[0], 1.0f);
    EXPECT_TRUE(l.player.allFit);

    // A model of unknown rate aligns as a 48 kHz model: at 96 kHz its delays double.
    Loaded fast(laggedRig(0, 0), 96000.0);
    fast.player.delayTable.matches["a.nam"].lag = 30;
    // Editing the table alone changes nothing the player uses; the rebuild turns the lag into a
    // delay, 30 x 96000 / 48000 = 60.
    fast.player.rebuildAlignment();
    EXPECT_EQ(fast.player.alignmentOf(1).delay, 60);
}

TEST(RigPlayerDelays, StageLatency)
{
    Loaded l(laggedRig(0, 0), 48000.0);
    vantrel::nam::NamStage empty;
    empty.prepare(48000.0, 4096, 1);
    // Without a model the latency is 0, and the stage's large block size adds nothing.
    EXPECT_EQ(l.player.stageLatency(&empty), 0);
    vantrel::nam::NamStage stage;
    stage.prepare(44100.0, 128, 1);
    const auto bytes = selvaneamp::test::linearModel(std::vector<float>(16, 0.1f));
    ASSERT_TRUE(stage.load(bytes.data(), bytes.size(), 0.0f));
    Loaded slow(laggedRig(0, 0), 44100.0);
    // The receptive field is counted at the model's 48 kHz, so it is converted to the player's
    // rate and rounded up: 16 samples would become 14.7, then 15. The conversion latency and one
    // block come on top.
    EXPECT_EQ(slow.player.stageLatency(&stage),
              static_cast<std::int64_t>(std::ceil(stage.receptiveField() * 44100.0 / 48000.0)) +
                  stage.latencySamples() + 128);
}

TEST(RigPlayerDelays, LagOffsetSurvivesUniformShifts)
{
    Loaded l(laggedRig(0, 5), 48000.0);
    DelayTable first = l.player.delayTable;
    // This makes the table the one that later calls are compared with.
    l.player.carryLagOffset(first, true);
    l.player.lagOffset = 40;
    struct Case
    {
        int lagA, lagB;
        bool fromSelect;
        int expected;
    } cases[] = {
        {0, 5, true, 40},   // unchanged
        {10, 15, true, 30}, // shifted by 10: the offset follows
        {10, 16, true, 0},  // not uniform
    };
    for (const auto& c : cases)
    {
        DelayTable t = DelayTable(laggedRig(c.lagA, c.lagB).stage.models);
        // When all lags move by the same amount, the offset moves the other way to keep the total:
        // 40 - 10 = 30. Lags of 10 and 16 have moved by 10 and 11, so no single shift fits and the
        // offset is reset to 0.
        l.player.carryLagOffset(t, c.fromSelect);
        EXPECT_EQ(l.player.lagOffset, c.expected) << c.lagA << " " << c.lagB;
        // Each case starts from the same table and an offset of 40, so the cases do not build on
        // one another.
        l.player.carryLagOffset(first, true);
        l.player.lagOffset = 40;
    }
    // A uniform shift of 10 would give -2050, whose size passes the limit of 2048, so the offset
    // is dropped, not clamped.
    l.player.lagOffset = -2040;
    l.player.carryLagOffset(DelayTable(laggedRig(10, 15).stage.models), true);
    EXPECT_EQ(l.player.lagOffset, 0); // beyond 2048
}
