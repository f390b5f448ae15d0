#include "capture/rigplayer/RigPlayer.h"
#include "support/LinearModel.h"
#include "support/RigFixture.h"

#include <gtest/gtest.h>

using namespace vantrel::rigplayer;
using selvaneamp::test::gainRig;
using selvaneamp::test::pumpLoads;
using selvaneamp::test::RigFixture;

namespace
{
struct Prepared
{
    RigFixture rig = gainRig();
    RigPlayer player;
    explicit Prepared(int budget, bool prepare = true)
    {
        player.setPreloadBudget(budget);
        if (prepare)
            player.prepare(48000.0, 128, 1);
        player.loadRig(rig.stage, rig.loader(), "amp");
        player.setControlValue("gain", 10.0); // the top variant: one model in both slots
    }
    void processOnce()
    {
        std::vector<float> block(128, 0.0f);
        float* ch[1]{block.data()};
        player.process(ch, 1, 128);
    }
};
} // namespace

TEST(RigPlayerModels, SlotLoadsFollowTheAudioPathsRequests)
{
    Prepared p(0);
    EXPECT_FALSE(p.player.nextLoadJob()); // nothing asked yet
    const std::vector<float> silence(128 * 40, 0.0f);
    selvaneamp::test::playAndPump(p.player, silence, 128, 1);
    EXPECT_EQ(p.player.slotModel[0].load(), p.player.slotKey[0]);
    EXPECT_EQ(p.player.slotModel[1].load(), p.player.slotKey[1]);
    EXPECT_EQ(p.player.currentStage(0), p.player.idleStage(0));
    EXPECT_EQ(p.player.fetchCount, 1u); // gain 10 plays in both slots: fetched once, then cached
    EXPECT_EQ(*p.rig.fetches, 1);
    EXPECT_TRUE(p.player.audible.load());
}

TEST(RigPlayerModels, StaleAndInvalidRequests)
{
    Prepared p(0);
    p.player.pendingActivation.store(3 * 2 + 1);
    auto job = p.player.nextLoadJob();
    ASSERT_TRUE(job);
    EXPECT_FALSE(p.player.nextLoadJob()); // one job at a time
    EXPECT_EQ(job->generation, p.player.generation);
    p.player.loadRig(p.rig.stage, p.rig.loader(), "amp"); // a new selection raises the generation
    p.player.installLoaded(RigPlayer::runLoadJob(std::move(*job)));
    EXPECT_FALSE(p.player.loadInFlight);
    EXPECT_EQ(p.player.currentStage(1)->receptiveField(), 0); // dropped
    EXPECT_EQ(p.player.fetchCount, 0u);

    p.player.pendingActivation.store(1); // key 0 in slot B
    EXPECT_FALSE(p.player.nextLoadJob());
    EXPECT_EQ(p.player.pendingActivation.load(), 0u);
    EXPECT_EQ(p.player.failedSlot, 2);
}

TEST(RigPlayerModels, ARequestForThePreviousRigNeverReachesTheNext)
{
    Prepared p(0);
    selvaneamp::test::playAndPump(p.player, std::vector<float>(128 * 20, 0.0f), 128, 1);
    p.player.loadRig(p.rig.stage, p.rig.loader(), "other");
    // What an audio thread still mixing for the previous rig would write.
    std::uint64_t none = 0;
    EXPECT_FALSE(p.player.pendingActivation.compare_exchange_strong(none, 2 * 2 + 1));
    EXPECT_FALSE(p.player.nextLoadJob());
    p.processOnce(); // takes the flush and mixes for the new rig
    const std::uint64_t after = p.player.pendingActivation.load();
    EXPECT_NE(after, RigPlayer::kActivationBlocked);
    EXPECT_TRUE(after == 0 || after / 2 == p.player.slotKey[after & 1]);
}

TEST(RigPlayerModels, AFailedSlotLoadIsRefusedUntilTheTargetChanges)
{
    Prepared p(0);
    p.rig.files.clear();
    p.player.loadRig(p.rig.stage, p.rig.loader(), "amp"); // a loader that gives nothing
    const std::vector<float> silence(128 * 20, 0.0f);
    selvaneamp::test::playAndPump(p.player, silence, 128, 1);
    EXPECT_EQ(*p.rig.fetches, 2); // each slot asked once, then refused
    EXPECT_EQ(p.player.slotModel[0].load(), 0u);
    EXPECT_FALSE(p.player.audible.load());
    p.player.setControlValue("gain", 0.0);
    selvaneamp::test::playAndPump(p.player, silence, 128, 1);
    EXPECT_EQ(*p.rig.fetches, 4);
}

TEST(RigPlayerModels, PreloadEntryStates)
{
    Prepared unprepared(8, false);
    EXPECT_FALSE(unprepared.player.nextLoadJob()); // no preload before prepare

    Prepared p(8);
    p.rig.files.erase("lead.nam");
    p.player.loader = p.rig.loader();
    while (auto job = p.player.nextLoadJob())
        p.player.installLoaded(RigPlayer::runLoadJob(std::move(*job)));
    for (const auto& e : p.player.entries)
        EXPECT_EQ(e.state, e.modelKey == 4 ? RigPlayer::entryNoBytes : RigPlayer::entryReady) << e.modelKey;
    EXPECT_TRUE(p.player.allSettled);
    EXPECT_EQ(p.player.variantStageCount(), 5u);

    // The audio path asks for the model that had no bytes: it is asked for again.
    p.player.pendingActivation.store(4 * 2 + 0);
    auto again = p.player.nextLoadJob();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->modelKey, 4u);
    EXPECT_TRUE(again->preload);
    p.player.installLoaded(RigPlayer::runLoadJob(std::move(*again)));
    EXPECT_EQ(p.player.failedSlot, 1);
    EXPECT_EQ(p.player.pendingActivation.load(), 0u);

    // A result for an entry that is no longer loading is dropped.
    RigPlayer::LoadJob stale;
    stale.modelKey = 3;
    stale.slot = 0;
    stale.generation = p.player.generation;
    stale.preload = true;
    stale.bytes = std::make_shared<const RigPlayer::Bytes>(selvaneamp::test::linearModel({2.0f}));
    const auto before = p.player.variantStageCount();
    p.player.installLoaded(RigPlayer::runLoadJob(stale));
    EXPECT_EQ(p.player.variantStageCount(), before);
}

TEST(RigPlayerModels, NoWantedEntryLeavesTheSetUnsettled)
{
    Prepared p(8);
    for (auto& e : p.player.entries)
        e.wanted = false;
    p.player.checkAllModelsReady();
    EXPECT_FALSE(p.player.allSettled);
}

TEST(RigPlayerModels, ReplacedStagesAreFreedOnlyAfterTheAudioThreadMoved)
{
    Prepared p(8);
    pumpLoads(p.player);
    p.player.pendingActivation.store(4 * 2 + 0);
    p.player.activatePendingModel();
    vantrel::nam::NamStage* lead = p.player.currentStage(0);
    ASSERT_NE(lead, p.player.idleStage(0));

    p.player.setPreloadBudget(6); // the lead channel leaves the preload set; its playing entry stays
    p.player.setControlValue("gain", 10.0);
    EXPECT_EQ(p.player.findEntry(4, 1), -1);
    ASSERT_GE(p.player.findEntry(4, 0), 0);
    p.player.pendingActivation.store(3 * 2 + 0);
    p.player.activatePendingModel();
    EXPECT_NE(p.player.currentStage(0), lead);
    EXPECT_EQ(p.player.findEntry(4, 0), -1);
    EXPECT_EQ(p.player.graveyardSize(), 1u);

    p.player.freeRetired();
    EXPECT_EQ(p.player.graveyardSize(), 1u); // the audio thread may still hold it
    p.processOnce();
    p.player.freeRetired();
    EXPECT_EQ(p.player.graveyardSize(), 0u);
}
