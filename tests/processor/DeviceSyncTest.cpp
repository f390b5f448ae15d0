/*
 * Checks that a captured device is restored by name when the library has changed, and that gain,
 * boost and switch parameters reach the device. The helpers write rig folders, build a processor
 * over them and step its timer by hand, so a test can count the steps of the window in which a
 * restored device is looked for. Rig folders must be in place before the processor is made or its
 * device list refreshed. The gain and selector tests do without the timer and call
 * applyDeviceControls straight after setting parameters.
 */
#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"
#include "support/CaptureLibrary.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
// State property holding the chosen device's name. The preamp_device parameter holds only an
// index, which can shift when the library gains or loses devices.
const juce::Identifier kDeviceName{"preamp_device_dev"};

juce::File sharedModels()
{
    return juce::File(SELVANE_SHARED_DATA).getChildFile("nam").getChildFile("models");
}

class DeviceSync : public ProcessorTest
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so even the test whose devices live
        // only in memory is skipped without the models.
        if (! captureModelsPresent(sharedModels()))
            GTEST_SKIP() << "no public models";
    }

    void writeRig(const juce::String& name, const juce::String& rigId, bool withGain = false)
    {
        writeCaptureRig(folders.devicesFolder(), sharedModels(), name, rigId, withGain);
    }

    static void ticks(AmpProcessor& p, int n)
    {
        for (int i = 0; i < n; ++i)
            p.timerCallback();
    }

    static int deviceIndex(AmpProcessor& p)
    {
        return juce::roundToInt(p.getParameterTree().getRawParameterValue("preamp_device")->load());
    }

    static void chooseDevice(AmpProcessor& p, const juce::String& name)
    {
        const int index = p.capturedBlock().findDevice(name);
        // A failed ASSERT returns from this helper only: the parameter stays as it was and the
        // calling test carries on.
        ASSERT_GE(index, 0) << name;
        setParameter(p, "preamp_device", static_cast<float>(index));
    }

    static juce::String stored(AmpProcessor& p, const juce::Identifier& id)
    {
        return p.getParameterTree().state.getProperty(id).toString();
    }

    static juce::MemoryBlock save(AmpProcessor& p)
    {
        juce::MemoryBlock blob;
        p.getStateInformation(blob);
        return blob;
    }

    // A processor on Crunch Amp with Bright "On" and Presence "High", saved.
    juce::MemoryBlock savedCrunch(int* savedIndex = nullptr)
    {
        auto p = make(guitarProduct);
        chooseDevice(*p, "Crunch Amp");
        if (savedIndex != nullptr)
            *savedIndex = deviceIndex(*p);
        // The device is chosen and stepped before the switches move, so that index 1 is a position
        // of Crunch Amp: "On" for Bright, "High" for Presence. The later ticks let the stored
        // names follow the new values before they are checked and saved.
        ticks(*p, 2);
        setParameter(*p, "preamp_meas1", 1.0f);
        setParameter(*p, "preamp_meas2", 1.0f);
        ticks(*p, 2);
        EXPECT_EQ(stored(*p, kDeviceName), "Crunch Amp");
        EXPECT_EQ(stored(*p, "preamp_meas1_pos"), "On");
        EXPECT_EQ(stored(*p, "preamp_meas2_pos"), "High");
        return save(*p);
    }
};

// An in-memory device whose first switch control carries the given name; it has no model files
// to load, which the selection and the control sync do not need.
device::DeviceLibrary::Pack switchPack(const std::string& switchName)
{
    device::DeviceLibrary::Pack pack;
    pack.name = juce::String(switchName) + " rig";
    device::RigStage nam;
    nam.kind = device::RigStage::nam;
    device::RigControl control;
    control.name = switchName;
    control.role = device::RigControl::channel;
    control.values = {"Off", "Mid", "On"};
    nam.models.controls = {control};
    for (const auto& value : control.values)
    {
        device::CaptureFile file;
        file.file = "none-" + value + ".nam";
        file.settings = {{switchName, value}};
        nam.models.files.push_back(file);
    }
    // This copies the stage, so its controls and files must be complete by now.
    pack.rig.chain = {nam};
    return pack;
}
} // namespace

TEST_F(DeviceSync, RestoredDeviceAtANewIndexIsSelectedByNameWithItsPositions)
{
    writeRig("Crunch Amp", "crunch");
    writeRig("Lead Amp", "lead");
    int savedIndex = -1;
    const auto blob = savedCrunch(&savedIndex);

    // The library grew, and Crunch Amp's Presence lists its positions the other way round.
    for (const auto* name : {"Amp One", "Amp Two", "Bass Amp"})
        writeRig(name, juce::String(name).toLowerCase().removeCharacters(" "));
    folders.devicesFolder().getChildFile("Crunch Amp").deleteRecursively();
    // In the saved state "High" was index 1; in this order it is index 0. A restore that copied
    // the raw number would land on "Mid".
    writeCaptureRig(folders.devicesFolder(), sharedModels(), "Crunch Amp", "crunch", false, {"High", "Mid", "Low"});

    auto p = make(guitarProduct);
    const int moved = p->capturedBlock().findDevice("Crunch Amp");
    // With an unchanged index, a restore that ignored the name would pass as well.
    ASSERT_NE(savedIndex, moved) << "the fixture must move the device";
    p->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    int ticksTaken = 0;
    // The cap of 150 keeps a window that never closes from hanging the test; the check below then
    // fails.
    while (p->deviceRetryTicks() > 0 && ticksTaken < 150)
    {
        ticks(*p, 1);
        ++ticksTaken;
    }
    EXPECT_LT(ticksTaken, 10) << "the window closes once the device plays and the positions are in place";
    EXPECT_EQ(deviceIndex(*p), moved);
    EXPECT_EQ(p->capturedBlock().selectedKey, "Crunch Amp");
    auto& tree = p->getParameterTree();
    EXPECT_FLOAT_EQ(tree.getRawParameterValue("preamp_meas1")->load(), 1.0f);
    EXPECT_FLOAT_EQ(tree.getRawParameterValue("preamp_meas2")->load(), 0.0f) << "\"High\" is first now";
    EXPECT_EQ(stored(*p, "preamp_meas2_pos"), "High");
    EXPECT_TRUE(p->getWorkspace().currentHistory().undoSteps.empty()) << "the corrections are no undo steps";
}

TEST_F(DeviceSync, AbsentDeviceKeepsItsNameThroughTheWholeWindow)
{
    writeRig("Crunch Amp", "crunch");
    writeRig("Lead Amp", "lead");
    const auto blob = savedCrunch();
    folders.devicesFolder().getChildFile("Crunch Amp").deleteRecursively();

    auto p = make(guitarProduct);
    p->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(p->restoreCount(), 1);
    EXPECT_EQ(p->capturedBlock().missingDeviceId, "Crunch Amp");
    EXPECT_FALSE(p->capturedBlock().player.rigLoaded) << "a missing device plays nothing";
    // The restore itself ran the first step of the 150.
    ticks(*p, 148);
    // Of 150 steps, the restore took one and the loop 148, which leaves one. The 20 ticks after
    // the count reaches 0 check that the closed window does not drop the names.
    EXPECT_EQ(p->deviceRetryTicks(), 1);
    ticks(*p, 1);
    EXPECT_EQ(p->deviceRetryTicks(), 0);
    ticks(*p, 20);
    EXPECT_EQ(stored(*p, kDeviceName), "Crunch Amp");
    EXPECT_EQ(stored(*p, "preamp_meas1_pos"), "On");
    EXPECT_EQ(stored(*p, "preamp_meas2_pos"), "High");
    EXPECT_EQ(p->capturedBlock().missingDeviceId, "Crunch Amp");

    // A later save keeps the name; a rescan that finds the device brings it back.
    auto again = make(guitarProduct);
    const auto resaved = save(*p);
    again->setStateInformation(resaved.getData(), static_cast<int>(resaved.getSize()));
    EXPECT_EQ(stored(*again, kDeviceName), "Crunch Amp");
    // The window of p has closed by now, so the refresh has to bring the device back from the name
    // that p still holds.
    writeRig("Crunch Amp", "crunch");
    p->refreshDeviceList();
    ticks(*p, 5);
    EXPECT_TRUE(p->capturedBlock().missingDeviceId.isEmpty());
    EXPECT_EQ(p->capturedBlock().selectedKey, "Crunch Amp");
}

TEST_F(DeviceSync, UserMoveDuringTheWindowWins)
{
    writeRig("Crunch Amp", "crunch");
    writeRig("Lead Amp", "lead");
    const auto blob = savedCrunch();
    auto p = make(guitarProduct);
    // Playing another device, so the restored one is still to be loaded when the user moves.
    chooseDevice(*p, "Lead Amp");
    ticks(*p, 1);
    p->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    // The window must be open and the restored device not yet selected; otherwise the move below
    // would be an ordinary selection and prove nothing about the window.
    ASSERT_GT(p->deviceRetryTicks(), 0);
    ASSERT_NE(p->capturedBlock().selectedKey, "Crunch Amp");
    chooseDevice(*p, "Lead Amp");
    ticks(*p, 5);
    EXPECT_EQ(p->capturedBlock().selectedKey, "Lead Amp");
    EXPECT_EQ(stored(*p, kDeviceName), "Lead Amp");
    EXPECT_EQ(deviceIndex(*p), p->capturedBlock().findDevice("Lead Amp"));
}

TEST_F(DeviceSync, GainOfARigWithoutGainControl)
{
    writeRig("Crunch Amp", "crunch");
    auto p = make(guitarProduct);
    chooseDevice(*p, "Crunch Amp");
    // (g - 5) x 4 dB
    const struct
    {
        float gain;
        float db;
    } cases[] = {{0.0f, -20.0f}, {5.0f, 0.0f}, {10.0f, 20.0f}, {7.5f, 10.0f}};
    // The target is a linear factor and is turned back into dB here: gain 0 gives (0 - 5) x 4 =
    // -20 dB, a factor of 0.1.
    for (const auto& c : cases)
    {
        setParameter(*p, "preamp_gain", c.gain);
        p->applyDeviceControls();
        EXPECT_NEAR(20.0 * std::log10(p->capturedBlock().gainTarget.load()), c.db, 1e-4) << c.gain;
    }
    setParameter(*p, "preamp_boost", 1.0f);
    p->applyDeviceControls();
    EXPECT_FLOAT_EQ(p->capturedBlock().inputDb.load(), 6.0f) << "the plain boost";
}

TEST_F(DeviceSync, GainControlWithBoostMovesUpTheMeasuredValues)
{
    writeRig("Gain Amp", "gain", true); // measured at 2 and 8 of 10
    auto p = make(guitarProduct);
    chooseDevice(*p, "Gain Amp");
    // Gain goes to the nearest measured value, the lower one on a tie, and boost then moves two
    // steps up. Each step with no value left adds 3 dB of input: from 2, the first step reaches 8
    // and the second gives 3 dB; from 8, both together give 6 dB.
    const struct
    {
        float gain;
        bool boost;
        double value;
        float inputDb;
    } cases[] = {
        {10.0f, false, 8.0, 0.0f}, // the nearest measured value
        {10.0f, true, 8.0, 6.0f},  // at the top: both extra steps become input level
        {5.0f, true, 8.0, 3.0f},   // 5 is as near 2 as 8 and takes 2; two steps up is one beyond 8
        {1.0f, true, 8.0, 3.0f},   {1.0f, false, 2.0, 0.0f},
    };
    for (const auto& c : cases)
    {
        setParameter(*p, "preamp_gain", c.gain);
        setParameter(*p, "preamp_boost", c.boost ? 1.0f : 0.0f);
        p->applyDeviceControls();
        EXPECT_DOUBLE_EQ(p->capturedBlock().lastGainValue, c.value) << c.gain << " " << c.boost;
        EXPECT_FLOAT_EQ(p->capturedBlock().inputDb.load(), c.inputDb) << c.gain << " " << c.boost;
        // The gain setting picks a capture here, so the linear gain stays at 1 and the setting is
        // not applied twice.
        EXPECT_FLOAT_EQ(p->capturedBlock().gainTarget.load(), 1.0f);
    }
}

TEST_F(DeviceSync, BoostSelectorNamesAndSelectorPositions)
{
    auto p = make(guitarProduct);
    auto& block = p->capturedBlock();
    setParameter(*p, "preamp_boost", 1.0f);
    // The whole name counts, with case and outer spaces ignored: "Booster" merely begins with the
    // word.
    const struct
    {
        const char* name;
        bool isBoost;
    } cases[] = {{"boost", true}, {"Boost", true}, {"  BOOST ", true}, {"Booster", false}, {"Channel", false}};
    for (const auto& c : cases)
    {
        block.devices = {switchPack(c.name)};
        // Each case puts its pack at index 0, so the index left by the previous case is cleared to
        // make this a new selection.
        block.selectedIndex = -1;
        setParameter(*p, "preamp_device", 0.0f);
        p->applyDeviceControls();
        ASSERT_TRUE(block.player.rigLoaded) << c.name;
        // A boost selector takes the boost's place: the boost parameter is ignored then.
        EXPECT_FLOAT_EQ(block.inputDb.load(), c.isBoost ? 0.0f : 6.0f) << c.name;
    }

    // A selector value beyond the switch's positions stands at its last one.
    const struct
    {
        float value;
        const char* position;
    } positions[] = {{1.0f, "Mid"}, {15.0f, "On"}, {0.0f, "Off"}};
    // This runs on the pack left by the last case above, so "Channel" must stay last in that
    // table. The value 15 is past index 2 and ends at "On"; the return to 0 shows that lower
    // positions still work afterwards.
    for (const auto& c : positions)
    {
        setParameter(*p, "preamp_sel1", c.value);
        p->applyDeviceControls();
        EXPECT_EQ(block.player.positions["Channel"], c.position) << c.value;
    }
}
