#include "capture/core/CapturedBlock.h"

#include "support/AllocationCounter.h"
#include "support/LinearModel.h"
#include "support/RigPackWriter.h"

#include <gtest/gtest.h>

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

// A block prepared as the processor's prepare step does it.
void prepare(CapturedBlock& block, double rate, int maxBlock)
{
    block.scopeHistory.prepare(rate);
    block.gainApplied = block.gainTarget.load();
    block.inputGain.reset(static_cast<int>(std::floor(0.02 * rate)));
    block.inputGain.setCurrentAndTargetValue(1.0f);
    block.player.prepare(rate, maxBlock, 2);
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
    block.select(-1);
    EXPECT_EQ(block.selectedKey, "First");
    EXPECT_EQ(block.selectedIndex, -1);
    ASSERT_NE(block.pack, nullptr);
    block.select(1);
    EXPECT_EQ(block.selectedKey, "Second");

    block.devices.clear();
    const int generation = block.fits.generation;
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
    block.process(buffer, dry);
    EXPECT_EQ(block.enableGain, 0.0f);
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
    for (const Case c : {Case{-100.0f, 0.0f}, Case{-120.0f, 0.0f}, Case{-99.9f, 1.0115795e-5f}, Case{6.0f, 1.9952623f}})
    {
        CapturedBlock block;
        prepare(block, 48000.0, 256);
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
    block.process(buffer, dry);
    selvaneamp::test::AllocationScope scope;
    for (int i = 0; i < 8; ++i)
        block.process(buffer, dry);
    EXPECT_TRUE(scope.counts().none());
}
