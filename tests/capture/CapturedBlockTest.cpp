/*
 * Checks how a block picks a device, loads its models into two player slots, applies its gains and
 * handles replies that arrive late. RigPack and IdentityBlock write real model folders, as loads
 * read from disk. Most tests turn the control loop by hand: process asks for models, then
 * freeRetired, activatePendingModel and the load jobs serve the request. The pool tests hold the
 * jobs at a gate, so that a new selection, a slot reset or the end of the block falls between a
 * job's start and its reply. The last test runs audio, pool and message handling together and then
 * counts what is left.
 */
#include "capture/core/CapturedBlock.h"

#include "support/AllocationCounter.h"
#include "support/LinearModel.h"
#include "support/MessagePump.h"
#include "support/PreparedBlock.h"
#include "support/RigFixture.h"
#include "support/RigPackWriter.h"
#include "support/TempUserFolders.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>
#include <thread>

using selvaneamp::core::CapturedBlock;

namespace
{
CapturedBlock::Pack packNamed(const juce::String& name, const juce::String& rigName, const juce::String& rigId)
{
    CapturedBlock::Pack p;
    p.name = name;
    p.rigName = rigName;
    p.rigId = rigId;
    return p;
}

void prepare(CapturedBlock& block, double rate, int maxBlock)
{
    selvaneamp::test::prepareBlock(block, rate, maxBlock);
}

// The fixture's gain rig as a folder pack on disk, with a stepped five-position curve added.
class RigPack
{
public:
    RigPack()
    {
        folder.createDirectory();
        auto rig = selvaneamp::test::gainRig();
        // A known level for each model: the slot gain it must lead to is 10^(-6 / 20) = 0.5011872,
        // which cannot be mistaken for the untouched 1.0.
        for (auto& f : rig.stage.models.files)
            f.output_db = -6.0;
        // Lands at index 2, after the fixture's bass and presence curves; the position table in
        // the selection test relies on that order.
        selvaneamp::device::ToneCurve voice;
        voice.name = "voice";
        for (const char* v : {"a", "b", "c", "d", "e"})
            voice.positions.push_back(selvaneamp::device::TonePosition{v});
        rig.stage.tone.push_back(voice);
        rig.stage.tone[1].reference = "on"; // presence, whose default is "off"
        for (const auto& [name, bytes] : rig.files)
            selvaneamp::test::writeBytes(folder.getChildFile(name), std::string(bytes.begin(), bytes.end()));

        pack.name = "Gain Rig";
        pack.file = folder;
        pack.modified = 77;
        pack.rig.rig_id = "gain-rig";
        selvaneamp::device::RigStage other;
        other.kind = selvaneamp::device::RigStage::ir;
        // An impulse response stage comes first, so that a selection which simply took the first
        // stage of the chain would load no models. The copy of the stage is taken after the
        // changes above.
        pack.rig.chain = {other, rig.stage};
    }
    ~RigPack() { folder.deleteRecursively(); }

    juce::File folder = selvaneamp::test::makeTempFolder("rig-");
    CapturedBlock::Pack pack;
};

// One audio block (which asks for the models it wants), then the player's load jobs at once through
// the block, as the device-control step does without a pool.
int pumpLoads(CapturedBlock& block)
{
    // The dry buffer starts empty and is sized by process itself. The block must come before the
    // pump: without it the player has not asked for anything, and there may be no job to run.
    juce::AudioBuffer<float> buffer(2, 64), dry;
    buffer.clear();
    block.process(buffer, dry);
    block.player.freeRetired();
    block.player.activatePendingModel();
    return block.runLoadJobs();
}

juce::AudioBuffer<float> constant(int channels, int n, float value)
{
    juce::AudioBuffer<float> b(channels, n);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(b.getWritePointer(c), value, n);
    return b;
}
} // namespace

TEST(CapturedBlockTest, DevicesAreFoundByKeyThenByRigId)
{
    CapturedBlock block;
    block.devices.add(packNamed("Plexi", "Rig A", "rig-a"));
    block.devices.add(packNamed("", "Rig B", "rig-b"));
    block.devices.add(packNamed("Plexi", "Rig C", ""));
    struct Case
    {
        const char* key;
        int index, found;
    };
    // A pack goes by its name, or by its rig name when the name is empty, and the first hit wins,
    // so "Plexi" is 0 and not 2. findDevice tries the rig id when no key fits. "Rig A" fails
    // because that pack has a name of its own, "plexi" because case counts, and the empty key must
    // not match the third pack's empty rig id.
    for (const Case c : {Case{"Plexi", 0, 0}, Case{"Rig B", 1, 1}, Case{"rig-b", -1, 1}, Case{"rig-a", -1, 0},
                         Case{"Rig A", -1, -1}, Case{"", -1, -1}, Case{"plexi", -1, -1}})
    {
        EXPECT_EQ(block.indexOfDevice(c.key), c.index) << c.key;
        EXPECT_EQ(block.findDevice(c.key), c.found) << c.key;
    }
}

TEST(CapturedBlockTest, SelectFallsBackToTheFirstDeviceOrClears)
{
    CapturedBlock block;
    block.devices.add(packNamed("First", "", ""));
    block.devices.add(packNamed("Second", "", ""));
    // An index out of range falls back to the first device, but selectedIndex keeps the -1 that
    // was asked for.
    block.select(-1);
    EXPECT_EQ(block.selectedKey, "First");
    EXPECT_EQ(block.selectedIndex, -1);
    ASSERT_NE(block.pack, nullptr);
    block.select(1);
    EXPECT_EQ(block.selectedKey, "Second");

    block.devices.clear();
    const int generation = block.fits.generation;
    // With no devices left the selection is cleared without being called missing. The generation
    // still goes up, which makes replies to fits of the old selection stale.
    block.select(0);
    EXPECT_TRUE(block.selectedKey.isEmpty());
    EXPECT_EQ(block.pack, nullptr);
    EXPECT_FALSE(block.missing.load());
    EXPECT_EQ(block.fits.generation, generation + 1);
}

TEST(CapturedBlockTest, MissingDeviceFadesToSilence)
{
    CapturedBlock block;
    prepare(block, 48000.0, 256);
    block.devices.add(packNamed("There", "", ""));
    block.selectById("gone", 0);
    EXPECT_EQ(block.missingDeviceId, "gone");
    EXPECT_TRUE(block.missing.load());
    EXPECT_EQ(block.pack, nullptr);
    EXPECT_FALSE(block.player.rigLoaded);

    const int generation = block.fits.generation;
    block.selectById("gone", 0);
    EXPECT_EQ(block.fits.generation, generation) << "the same id and index again do nothing";

    juce::AudioBuffer<float> dry;
    auto buffer = constant(2, 256, 0.5f);
    // The first block carries the fade-out and ends at a gain of 0; from the second on the output
    // is silent.
    block.process(buffer, dry);
    EXPECT_EQ(block.enableGain, 0.0f);
    // Refilled through write pointers, which takes the cleared flag away. The flag seen after the
    // next call can therefore come from process alone.
    buffer = constant(2, 256, 0.5f);
    block.process(buffer, dry);
    EXPECT_TRUE(buffer.hasBeenCleared());
    EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);

    block.selectById("", 3);
    EXPECT_TRUE(block.missingDeviceId.isEmpty());
    EXPECT_EQ(block.selectedIndex, -1);
}

TEST(CapturedBlockTest, InputGainSilencesAtMinus100Db)
{
    struct Case
    {
        float db;
        float shown;
    };
    // -100 dB and below count as silence, while -99.9 dB is still a gain of 10^(-99.9 / 20), about
    // 1.01e-5. The tolerance scales with the expected value, so the silent cases must give exactly
    // 0.
    for (const Case c : {Case{-100.0f, 0.0f}, Case{-120.0f, 0.0f}, Case{-99.9f, 1.0115795e-5f}, Case{6.0f, 1.9952623f}})
    {
        CapturedBlock block;
        prepare(block, 48000.0, 256);
        // A smoothing length of 0 lets the new gain apply at once, so that one block is enough to
        // see its final value.
        block.inputGain.reset(0);
        block.inputDb.store(c.db);
        juce::AudioBuffer<float> dry;
        auto buffer = constant(2, 256, 0.5f);
        block.process(buffer, dry);
        EXPECT_NEAR(block.inputGainShown.load(), c.shown, c.shown * 1e-5f) << c.db;
        EXPECT_EQ(dry.getSample(0, 10), 0.5f) << "the dry copy is taken before the gains";
    }
}

TEST(CapturedBlockTest, ProcessAllocatesNothingOnceTheDryBufferIsSized)
{
    CapturedBlock block;
    prepare(block, 48000.0, 512);
    block.inputDb.store(-6.0f);
    block.gainTarget.store(0.5f);
    juce::AudioBuffer<float> dry(1, 512);
    auto buffer = constant(2, 512, 0.25f);
    // One block runs outside the counted scope, so that set-up done on the first call is not held
    // against the steady state.
    block.process(buffer, dry);
    selvaneamp::test::AllocationScope scope;
    for (int i = 0; i < 8; ++i)
        block.process(buffer, dry);
    EXPECT_TRUE(scope.counts().none());
}

TEST(CapturedBlockTest, SelectLoadsTheFirstNeuralStageOfTheRig)
{
    RigPack rig;
    CapturedBlock block;
    block.devices.add(rig.pack);
    block.select(0);
    ASSERT_TRUE(block.player.rigLoaded);
    EXPECT_EQ(block.player.rigKey, "rig:gain-rig");
    EXPECT_TRUE(block.hasNativeTone) << "a swept curve with sweep bands";

    const auto selectors = block.selectorChoices();
    ASSERT_EQ(selectors.size(), 1) << "gain controls are no selectors";
    EXPECT_EQ(selectors[0].name, "channel");
    EXPECT_EQ(selectors[0].positions, juce::StringArray({"clean", "lead"}));
    EXPECT_EQ(selectors[0].current, 0);

    struct Case
    {
        int curve;
        float x;
        const char* name;
    };
    // The knob is clamped to 0..1, scaled to the last position and rounded. With five positions
    // 0.6 * 4 = 2.4 gives index 2, "c", and 0.63 * 4 = 2.52 gives index 3, "d". With two positions
    // 0.5 rounds up to "on". A swept curve has no position names, and a curve index out of range
    // gives an empty string.
    for (const Case c : {Case{2, 0.5f, "c"}, Case{2, 0.0f, "a"}, Case{2, 1.0f, "e"}, Case{2, 0.6f, "c"},
                         Case{2, 0.63f, "d"}, Case{2, 7.0f, "e"}, Case{2, -1.0f, "a"}, Case{1, 0.5f, "on"},
                         Case{0, 0.5f, ""}, Case{3, 0.5f, ""}, Case{-1, 0.5f, ""}})
        EXPECT_EQ(block.positionNameAt(c.curve, c.x), c.name) << c.curve << " at " << c.x;
}

TEST(CapturedBlockTest, InstalledModelsNameTheirSlotAndSetItsLevel)
{
    RigPack rig;
    CapturedBlock block;
    prepare(block, 48000.0, 256);
    block.devices.add(rig.pack);
    block.select(0);
    ASSERT_GT(pumpLoads(block), 0);
    // A variant preload that the audio asked for names the slot it was activated into.
    ASSERT_NE(block.player.activatedModel[0], 0u);
    // slotFile is an index into the stage's file list, so the name the block keeps for a slot can
    // be checked against the file the player says it holds there.
    const int played = block.player.slotFile[0];
    ASSERT_GE(played, 0);
    EXPECT_EQ(block.slotModelName[0], block.player.stage.models.files[static_cast<std::size_t>(played)].file);
    EXPECT_NEAR(block.slotGain[0].load(), 0.5011872f, 1e-6f) << "-6 dB output";

    block.player.setPreloadBudget(0); // slot loads from here on
    block.select(0);
    ASSERT_GT(pumpLoads(block), 0);

    // Either slot may take the new model. The one with a name is checked for the -6 dB gain, and
    // the other must be back at 1.0, with nothing left of the earlier load.
    const int slot = block.slotModelName[0].empty() ? 1 : 0;
    const auto named = static_cast<std::size_t>(slot);
    const int file = block.player.slotFile[slot];
    ASSERT_GE(file, 0);
    EXPECT_EQ(block.slotModelName[named], block.player.stage.models.files[static_cast<std::size_t>(file)].file);
    EXPECT_NEAR(block.slotGain[named].load(), 0.5011872f, 1e-6f) << "-6 dB output";
    EXPECT_EQ(block.slotGain[1 - named].load(), 1.0f);
}

// Model loads on a pool thread, handed over on the message thread.
class CapturedBlockPoolTest : public ::testing::Test
{
protected:
    CapturedBlockPoolTest()
    {
        prepare(*block, 48000.0, 256);
        block->latencyChanged = [this] { ++latencyCalls; };
        block->player.setPreloadBudget(0);
        block->devices.add(rig.pack);
        // Occupies the pool's one thread. Jobs added later wait behind it until a test signals the
        // gate, which gives the test a fixed point between starting a job and its reply.
        pool.addJob([this] { gate.wait(); });
    }

    // One audio block, so the player asks for its models.
    void play()
    {
        juce::AudioBuffer<float> buffer(2, 64), dry;
        buffer.clear();
        block->process(buffer, dry);
        // Stops short of runLoadJobs: the request stays open so that the test can hand it to the
        // pool with startLoadJob.
        block->player.activatePendingModel();
    }

    bool loadDone()
    {
        // loadInFlight falls when the reply is handled on the message thread, so messages have to
        // be pumped; sleeping alone would wait in vain.
        return selvaneamp::test::pumpMessagesUntil([this] { return ! block->player.loadInFlight; });
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    RigPack rig;
    std::unique_ptr<CapturedBlock> block = std::make_unique<CapturedBlock>();
    int latencyCalls = 0;
    juce::WaitableEvent gate;
    // Members are destroyed in reverse order, so the pool goes first, while the gate, the block
    // and the pack folder that its jobs use still exist.
    juce::ThreadPool pool{1};
};

TEST_F(CapturedBlockPoolTest, MissingEndsWhenTheNextDeviceInstallsAModel)
{
    block->selectById("gone", 0);
    ASSERT_TRUE(block->missing.load());
    // Drops the unknown id so that select can take a real device. The missing flag stays up, which
    // keeps the block silent until there is something to play.
    block->selectById("", 0);
    block->select(0);
    EXPECT_TRUE(block->missing.load()) << "until a model of the new device is installed";

    play();
    EXPECT_EQ(block->enableGain, 0.0f) << "faded out while missing";
    ASSERT_TRUE(block->startLoadJob(pool));
    EXPECT_FALSE(block->startLoadJob(pool)) << "one load at a time";
    gate.signal();
    ASSERT_TRUE(loadDone());
    EXPECT_FALSE(block->missing.load());
    EXPECT_FALSE(block->wasMissing);
    EXPECT_EQ(latencyCalls, 1);
    // Exactly one slot has a name: the two flags must differ, whichever slot was used.
    EXPECT_NE(block->slotModelName[0].empty(), block->slotModelName[1].empty());
    play();
    EXPECT_EQ(block->enableGain, 1.0f) << "and back in once the model landed";
}

TEST_F(CapturedBlockPoolTest, ResultOfAnOlderSlotGenerationNamesNoSlot)
{
    block->select(0);
    play();
    ASSERT_TRUE(block->startLoadJob(pool));
    // Falls after the job was started but before it can run, so its reply carries the old slot
    // generation. The model is still handed to the player, but the names and gains, which now
    // belong to a newer state, stay as resetSlots left them.
    block->resetSlots(); // the bookkeeping moves on while the job waits
    gate.signal();
    ASSERT_TRUE(loadDone());
    EXPECT_TRUE(block->slotModelName[0].empty());
    EXPECT_TRUE(block->slotModelName[1].empty());
    EXPECT_EQ(block->slotGain[0].load(), 1.0f);
    EXPECT_EQ(block->slotGain[1].load(), 1.0f);
    EXPECT_EQ(latencyCalls, 1) << "the result still reached the player";
}

TEST_F(CapturedBlockPoolTest, ResultAfterTheBlockIsGoneDoesNothing)
{
    block->fits.fittingOn = true;
    block->select(0);
    play();
    ASSERT_TRUE(block->startLoadJob(pool));
    block->serveFit(&pool);
    // A weak reference does not keep the pack alive, so it expires once the block and both waiting
    // jobs have let go.
    const std::weak_ptr<const CapturedBlock::Pack> carried = block->pack;
    block.reset();
    gate.signal();
    // Waiting without pumping lets the replies pile up behind the finished jobs. They are
    // delivered by the next call, when the block they were meant for no longer exists.
    while (pool.getNumJobs() > 0)
        juce::Thread::sleep(1);
    selvaneamp::test::pumpPendingMessages();
    EXPECT_EQ(latencyCalls, 0);
    EXPECT_TRUE(carried.expired()) << "the dropped replies let go of what they carried";
}

TEST_F(CapturedBlockPoolTest, RepliesOfAnEarlierSelectionAreDroppedAndLetGoOfTheirPack)
{
    auto other = rig.pack;
    other.name = "Other Rig";
    other.rig.rig_id = "other-rig";
    block->devices.add(other);
    block->fits.fittingOn = true;
    block->select(0);
    play();
    ASSERT_TRUE(block->startLoadJob(pool));
    block->serveFit(&pool);
    ASSERT_TRUE(block->fits.fitBusy);
    const std::weak_ptr<const CapturedBlock::Pack> first = block->pack;

    // The block drops its own copy of the first pack here. The load and the fit that are still
    // queued each need its folder, so they have to share ownership of it.
    block->select(1); // while the pool still holds both jobs
    ASSERT_FALSE(first.expired()) << "the jobs in flight keep the first pack readable";
    // The queue now holds the fits of the second rig. A stale reply must not take one out, or that
    // model would go without its fit.
    const auto queued = block->fits.fitQueue.size();
    gate.signal();
    // Two replies are on their way, one for the load and one for the fit, so both signs are
    // awaited: the pack released and the fit no longer busy.
    ASSERT_TRUE(selvaneamp::test::pumpMessagesUntil([&] { return first.expired() && ! block->fits.fitBusy; }));

    EXPECT_TRUE(block->slotModelName[0].empty() && block->slotModelName[1].empty());
    EXPECT_TRUE(block->player.entries.empty() ||
                std::none_of(block->player.entries.begin(), block->player.entries.end(),
                             [](const auto& e) { return e.stage != nullptr; }))
        << "nothing of the first rig was installed into the second";
    EXPECT_TRUE(block->fits.fitMatches.empty());
    EXPECT_TRUE(block->fits.fitCache.empty());
    EXPECT_EQ(block->fits.fitQueue.size(), queued);
    EXPECT_EQ(block->selectedKey, "Other Rig");
}

TEST(CapturedBlockTest, SlotLevelFollowsTheSlotMix)
{
    struct Case
    {
        float mix, expected;
    };
    // A straight line between the two slot gains, with the mix held to 0..1: at 0.25 it is 0.5 +
    // 0.25 * (2.0 - 0.5) = 0.875, and -0.5 gives the same 0.5 as 0.
    for (const Case c : {Case{0.25f, 0.875f}, Case{0.0f, 0.5f}, Case{-0.5f, 0.5f}, Case{1.0f, 2.0f}, Case{1.5f, 2.0f},
                         Case{0.5f, 1.25f}})
        EXPECT_FLOAT_EQ(CapturedBlock::slotLevel(c.mix, 0.5f, 2.0f), c.expected) << c.mix;
}

TEST(CapturedBlockTest, ProcessFeedsTheScopeWithTheDryInputAndTheOutput)
{
    CapturedBlock block;
    prepare(block, 48000.0, 256);
    juce::AudioBuffer<float> dry;
    auto buffer = constant(2, 225, 0.5f);
    block.process(buffer, dry);

    selvaneamp::core::ScopeTap::Picture picture;
    ASSERT_TRUE(block.scopeTap.read(picture));
    EXPECT_EQ(picture.writeIndex, 225);
    // The input trace has to show the signal as it was before the gains, although process works in
    // place and has overwritten the buffer by now.
    EXPECT_EQ(picture.input[224], 0.5f);
    EXPECT_EQ(picture.output[224], buffer.getSample(0, 224));
    EXPECT_EQ(block.scopeHistory.written.load(), 1) << "one 225-sample column at 48 kHz";
}

TEST(CapturedBlockTest, FitsOfTheSelectedRigRunFromThePackAndAreCached)
{
    RigPack rig;
    CapturedBlock block;
    block.devices.add(rig.pack);
    block.fits.fittingOn = true;
    block.select(0);
    ASSERT_EQ(block.fits.fitQueue.size(), 4u) << "every model without a stated match";
    // Without a pool each call runs one queued fit on the spot, so four calls empty the queue of
    // four.
    for (int i = 0; i < 4; ++i)
        block.serveFit(nullptr);
    // Identity models line up already: no matches, and the empty result is cached.
    EXPECT_TRUE(block.player.delayTable.matches.empty());
    ASSERT_EQ(block.fits.fitCache.size(), 1u);
    EXPECT_TRUE(block.fits.fitCache.begin()->second.empty());

    // The cached empty result counts as an answer. If it were taken for "not fitted yet", every
    // selection of a rig that needs no match would fit all its models again.
    block.select(0);
    EXPECT_TRUE(block.fits.fitQueue.empty());
}

// A settled block playing a one-model rig whose model is the identity, so the block's own gains show.
class IdentityBlock
{
public:
    static constexpr int kBlock = 256;
    static constexpr float kInput = 0.5f;

    explicit IdentityBlock(std::vector<selvaneamp::device::ToneCurve> tone = {})
    {
        folder.createDirectory();
        // One tap of 1.0 returns its input unchanged, so any change of level in the output comes
        // from the block.
        const auto bytes = selvaneamp::test::linearModel({1.0f});
        selvaneamp::test::writeBytes(folder.getChildFile("id.nam"), std::string(bytes.begin(), bytes.end()));
        CapturedBlock::Pack pack;
        pack.name = "Identity";
        pack.file = folder;
        selvaneamp::device::RigStage stage;
        stage.kind = selvaneamp::device::RigStage::nam;
        selvaneamp::device::CaptureFile file;
        file.file = "id.nam";
        stage.models.files = {file};
        stage.tone = std::move(tone);
        pack.rig.chain = {stage};

        prepare(block, 48000.0, kBlock);
        block.devices.add(pack);
        block.select(0);
        // Enough blocks for the model to be loaded and faded in; a test that starts earlier would
        // measure that fade along with its own gain.
        for (int i = 0; i < 40; ++i)
            run();
        // Checked just for rigs without controls, since tone curves may change the level of the
        // constant input.
        if (block.player.controls().empty())
            EXPECT_EQ(run().getSample(0, kBlock - 1), kInput) << "the rig plays its input unchanged";
    }
    ~IdentityBlock() { folder.deleteRecursively(); }

    // One block of the constant input, then the message thread's load pump.
    juce::AudioBuffer<float> run()
    {
        auto buffer = constant(2, kBlock, kInput);
        block.process(buffer, dry);
        block.player.freeRetired();
        block.player.activatePendingModel();
        block.runLoadJobs();
        return buffer;
    }

    juce::File folder = selvaneamp::test::makeTempFolder("id-");
    CapturedBlock block;
    juce::AudioBuffer<float> dry;
};

TEST(CapturedBlockTest, GainsRampAcrossTheBlockThenHold)
{
    constexpr float n = IdentityBlock::kBlock;
    struct Case
    {
        const char* name;
        std::function<void(CapturedBlock&)> change;
        float first, last;         // gain at the first and last sample of the next block
        std::optional<float> held; // then after it
    };
    const float minus6 = std::pow(10.0f, -6.0f * 0.05f);
    // The ramps differ in where they start. The plain gain leaves its first sample at 1.0, and its
    // last, number 255, has reached 1 - 0.5 * 255 / 256, about 0.502. The slot level has already
    // taken one step of 1/256 at its first sample and is exactly 2.0 at the last. The input gain
    // needs 960 samples, so after 256 it stands near 0.867 and has no held value to check yet.
    const Case cases[]{
        {"plain gain", [](CapturedBlock& b) { b.gainTarget.store(0.5f); }, 1.0f, 1.0f - 0.5f * (n - 1) / n, 0.5f},
        {"input gain jumps without a ramp",
         [](CapturedBlock& b)
         {
             b.inputGain.reset(0);
             b.inputDb.store(-6.0f);
         },
         minus6, minus6, minus6},
        {"input gain ramps", [](CapturedBlock& b) { b.inputDb.store(-6.0f); }, 1.0f + (minus6 - 1.0f) / 960.0f,
         1.0f + (minus6 - 1.0f) * n / 960.0f, std::nullopt},
        {"input gain at -100 dB", [](CapturedBlock& b) { b.inputGain.reset(0), b.inputDb.store(-100.0f); }, 0.0f, 0.0f,
         0.0f},
        {"input gain at -99.9 dB", [](CapturedBlock& b) { b.inputGain.reset(0), b.inputDb.store(-99.9f); },
         1.0115795e-5f, 1.0115795e-5f, 1.0115795e-5f}, // 10^(-99.9 / 20)
        {"slot level", [](CapturedBlock& b) { b.slotGain[0].store(2.0f); }, 1.0f + 1.0f / n, 2.0f, 2.0f},
    };
    for (const auto& c : cases)
    {
        IdentityBlock rig;
        // Done before the change, so that cases which want a jump can set the length back to 0
        // themselves.
        rig.block.inputGain.reset(960); // as the processor prepares it at 48 kHz
        c.change(rig.block);
        const auto changed = rig.run();
        constexpr float in = IdentityBlock::kInput;
        // Relative to the expected value, with a small floor so that an expected 0 does not demand
        // a tolerance of 0.
        const auto tolerance = [](float x) { return 1e-5f * std::abs(x) + 1e-9f; };
        EXPECT_NEAR(changed.getSample(0, 0), in * c.first, tolerance(in * c.first)) << c.name;
        // Read from the right channel, while the first sample came from the left, so a ramp that
        // misses a channel is noticed.
        const float lastSample = changed.getSample(1, IdentityBlock::kBlock - 1);
        EXPECT_NEAR(lastSample, in * c.last, tolerance(in * c.last)) << c.name;
        if (c.held)
            EXPECT_NEAR(rig.run().getSample(0, 100), in * *c.held, tolerance(in * *c.held)) << c.name;
    }
}

TEST(CapturedBlockTest, ProcessOfAPlayingRigAllocatesNothing)
{
    IdentityBlock rig;
    // The three gains change before the counted scope, so their ramps run inside it and must not
    // allocate either.
    rig.block.gainTarget.store(0.7f);
    rig.block.inputDb.store(-3.0f);
    rig.block.slotGain[0].store(1.5f);
    auto buffer = constant(2, IdentityBlock::kBlock, 0.25f);
    selvaneamp::test::AllocationScope scope;
    for (int i = 0; i < 20; ++i)
        rig.block.process(buffer, rig.dry);
    EXPECT_TRUE(scope.counts().none());
}

TEST(CapturedBlockTest, NativeToneMeansACurveThatMovesBands)
{
    using selvaneamp::device::ToneCurve;
    const auto swept = [](bool bands)
    {
        ToneCurve c;
        c.name = "bass";
        c.sweep = 10;
        c.reference = "5";
        if (bands)
            c.sweeps.push_back({selvaneamp::device::ToneBand::low_shelf, 200.0, 0.7, {-12.0, 12.0}});
        return c;
    };
    const auto stepped = [](bool sections)
    {
        ToneCurve c;
        c.name = "bright";
        c.reference = "off";
        c.positions = {selvaneamp::device::TonePosition{"off"}, selvaneamp::device::TonePosition{"on"}};
        if (sections)
            c.positions[1].sections = {{selvaneamp::device::ToneBand::bell, 3000.0, 1.0, 6.0, 0.5}};
        return c;
    };
    // No bands, and a window whose lower edge of 800 Hz lies above its upper edge of 400 Hz.
    auto windowed = swept(false);
    windowed.lo_hz = 800.0;
    windowed.hi_hz = 400.0; // inverted
    windowed.levels = 3;

    struct Case
    {
        const char* name;
        std::vector<ToneCurve> tone;
        bool native;
    };
    // A swept curve counts even with neither bands nor a window, but not when its window runs
    // backwards. A stepped curve needs sections in some position. One curve that counts is enough
    // for the rig, wherever it stands in the list.
    const Case cases[]{
        {"no curves", {}, false},
        {"swept with sweep bands", {swept(true)}, true},
        {"swept without bands or window", {swept(false)}, true},
        {"swept with an inverted trusted window", {windowed}, false},
        {"stepped with sections", {stepped(true)}, true},
        {"stepped without sections", {stepped(false)}, false},
        {"one of several", {stepped(false), windowed, stepped(true)}, true},
    };
    for (const auto& c : cases)
    {
        IdentityBlock rig(c.tone);
        EXPECT_EQ(rig.block.hasNativeTone, c.native) << c.name;
    }
}

TEST(CapturedBlockTest, UniversalEqPutsEveryCurveAtItsReference)
{
    RigPack rig;
    for (const bool universal : {false, true})
    {
        CapturedBlock block;
        // Set before select, which puts the tone positions in place. The presence curve shows the
        // difference, since its reference "on" is not its default "off"; bass stands at "5" either
        // way.
        block.universalEq = universal;
        block.devices.add(rig.pack);
        block.select(0);
        EXPECT_EQ(block.player.tonePositions["presence"], universal ? "on" : "off") << universal;
        EXPECT_EQ(block.player.tonePositions["bass"], "5") << universal;
    }
}

TEST(CapturedBlockTest, AChunkLongerThanTheDryBufferRunsInPiecesWithoutAllocating)
{
    IdentityBlock rig; // dry has reached IdentityBlock::kBlock
    // 5 * 256 + 17 = 1297 samples: five full pieces and a rest of 17, which is the size the dry
    // buffer is left with.
    constexpr int kLong = 5 * IdentityBlock::kBlock + 17;
    rig.block.gainTarget.store(0.5f);
    auto buffer = constant(2, kLong, IdentityBlock::kInput);
    selvaneamp::core::ScopeTap::Picture before, after;
    ASSERT_TRUE(rig.block.scopeTap.read(before));
    {
        selvaneamp::test::AllocationScope scope;
        rig.block.process(buffer, rig.dry);
        EXPECT_TRUE(scope.counts().none());
    }
    EXPECT_EQ(rig.dry.getNumSamples(), 17) << "the last piece";
    EXPECT_NEAR(buffer.getSample(1, kLong - 1), 0.25f, 1e-6f) << "the whole chunk went through every gain";
    // Sample 259 lies in the second piece, where the gain already holds at 0.5. A single ramp
    // stretched over all 1297 samples would still give about 0.45 here.
    EXPECT_NEAR(buffer.getSample(0, IdentityBlock::kBlock + 3), 0.25f, 1e-6f);
    ASSERT_TRUE(rig.block.scopeTap.read(after));
    // The index runs around the scope's ring, so the expected value is wrapped in the same way.
    EXPECT_EQ(after.writeIndex, (before.writeIndex + kLong) % selvaneamp::core::ScopeTap::kSize);

    rig.block.missing.store(true);
    // The first pass holds the fade-out and the second is silent throughout. The buffer is
    // refilled before the scope opens, so that its own allocation is not counted.
    for (int i = 0; i < 2; ++i)
    {
        buffer = constant(2, kLong, IdentityBlock::kInput);
        selvaneamp::test::AllocationScope scope;
        rig.block.process(buffer, rig.dry);
        EXPECT_TRUE(scope.counts().none());
    }
    EXPECT_TRUE(buffer.hasBeenCleared()) << "a silent device flags the whole chunk clear";
    EXPECT_EQ(buffer.getMagnitude(0, kLong), 0.0f);
}

namespace
{
// Plays the block on its own thread until stopped, as the host's audio callback does.
class AudioThread
{
public:
    explicit AudioThread(CapturedBlock& b) : block(b), thread([this] { loop(); }) {}
    ~AudioThread() { stop(); }

    void stop()
    {
        // Can be called again by the destructor after an explicit stop: the thread is no longer
        // joinable then, and the second call does nothing.
        running.store(false);
        if (thread.joinable())
            thread.join();
    }

    // Waits until the audio thread has started at least `count` more blocks.
    void waitBlocks(long count) const
    {
        // The counter goes up after a block has been processed, so the first one counted may have
        // begun before this call. A wait for 2 includes at least one block that began after it.
        const long seen = blocks.load();
        while (running.load() && blocks.load() < seen + count)
            std::this_thread::yield();
    }

    std::atomic<long> blocks{0};
    std::atomic<bool> nonFinite{false};

private:
    void loop()
    {
        juce::AudioBuffer<float> buffer(2, kBlock), dry(1, kBlock);
        // A fixed seed makes the noise the same on each run; the samples lie between -0.1 and 0.1.
        juce::Random noise(7);
        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                    buffer.setSample(c, i, 0.2f * (noise.nextFloat() - 0.5f));
            block.process(buffer, dry);
            for (int i = 0; i < kBlock; ++i)
                if (! std::isfinite(buffer.getSample(0, i)))
                    nonFinite.store(true);
            blocks.fetch_add(1);
        }
    }

    static constexpr int kBlock = 128;
    CapturedBlock& block;
    std::atomic<bool> running{true};
    // Declared last because members are initialised in this order: the loop starts at once and
    // reads the block, the counters and running, which must all exist by then.
    std::thread thread;
};
} // namespace

// A thousand device switches (the missing road among them) while the audio thread plays and the
// pool loads and fits: nothing crashes, and once the block is cleared every pack copy, stage and
// retired table is gone.
TEST(CapturedBlockSoakTest, DeviceSwitchesWhileAudioRunsLeakNothing)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    RigPack gain;
    IdentityBlock identity; // only for its pack folder
    CapturedBlock block;
    prepare(block, 48000.0, 128);
    block.devices.add(gain.pack);
    block.devices.add(identity.block.devices.getFirst());
    block.fits.fittingOn = true;
    int latencyCalls = 0;
    block.latencyChanged = [&latencyCalls] { ++latencyCalls; };

    std::vector<std::weak_ptr<const CapturedBlock::Pack>> copies;
    // Room for each reference is taken before the heap is measured, so that growth of this vector
    // does not look like a leak.
    copies.reserve(1000);
    int audible = 0;
    // Taken after the packs, the prepared block and the vector are in place; what the soak itself
    // adds has to be gone again at the end.
    const auto heapBefore = selvaneamp::test::liveHeap();
    {
        juce::ThreadPool pool(1);
        AudioThread audio(block);
        for (int i = 0; i < 1000; ++i)
        {
            // Twenty of the thousand rounds take the missing road; the other 980 select a device
            // and remember the pack copy made for it.
            if (i % 50 == 49)
                block.selectById("gone", i % 2);
            else
            {
                // Leaves the missing state of an earlier round behind before the real selection.
                block.selectById("", i % 2);
                block.select(i % 2);
                copies.push_back(block.pack);
            }
            // One pass of the device-control step.
            block.player.freeRetired();
            block.player.activatePendingModel();
            block.refreshSlotGains();
            block.startLoadJob(pool);
            block.serveFit(&pool);
            selvaneamp::test::pumpPendingMessages();
            // Lets the audio thread finish a block in each round, so that switches really meet
            // running audio and are not all done between two blocks.
            audio.waitBlocks(1);
            if (i % 20 == 0) // now and then a device plays long enough to load and sound
                for (int pass = 0; pass < 4; ++pass)
                {
                    // Most rounds move on before their load can finish. These extra passes, in
                    // fifty of the thousand rounds, wait for the load to land and let it play,
                    // which is what the counts of installs and audible rounds below depend on.
                    block.player.freeRetired();
                    block.player.activatePendingModel();
                    block.startLoadJob(pool);
                    block.serveFit(&pool);
                    selvaneamp::test::pumpMessagesUntil([&block] { return ! block.player.loadInFlight; }, 200);
                    audio.waitBlocks(2);
                }
            audible += block.player.audible.load() ? 1 : 0;
        }
        audio.stop();
        EXPECT_FALSE(audio.nonFinite.load());
        EXPECT_GT(latencyCalls, 50) << "models were installed along the way";
        EXPECT_GT(audible, 25) << "and played";

        // The devices go first, so that the selection after them finds nothing to fall back to and
        // clears the block. With the audio stopped, the queued jobs can then run out, and pumping
        // delivers their replies while the block is still there.
        block.devices.clear();
        block.selectById("", -1);
        block.select(-1);
        while (pool.getNumJobs() > 0)
            juce::Thread::sleep(1);
        selvaneamp::test::pumpPendingMessages();
    }
    selvaneamp::test::pumpPendingMessages();
    {
        juce::AudioBuffer<float> buffer(2, 128), dry(1, 128);
        buffer.clear();
        block.process(buffer, dry); // the audio thread moves past every retirement
    }
    block.player.freeRetired();

    // Empty only after the extra block and the freeRetired above: retired objects wait until the
    // audio side has moved past them.
    EXPECT_EQ(block.player.graveyardSize(), 0u);
    EXPECT_EQ(block.player.variantStageCount(), 0u);
    EXPECT_TRUE(block.fits.fitQueue.empty());
    EXPECT_EQ(std::count_if(copies.begin(), copies.end(), [](const auto& w) { return ! w.expired(); }), 0)
        << "a job, reply or retired object still holds a pack copy";
    copies.clear(); // a weak reference keeps the memory of its shared copy
    const auto heapAfter = selvaneamp::test::liveHeap();
    // A small allowance, far below a leak of one block per switch, which would add up to hundreds
    // over the run.
    EXPECT_LE(heapAfter.blocks - heapBefore.blocks, 8);
    EXPECT_LE(heapAfter.bytes - heapBefore.bytes, 16384);
}
