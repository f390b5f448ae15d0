#include "HostSupport.h"
#include "support/HostStateFixture.h"

// The plug-in state through the built VST3: a composed state goes in, is saved again, and comes
// back in a fresh instance over a library that has moved its device.
namespace
{
using namespace selvaneamp::test::host;
namespace hs = selvaneamp::test::hoststate;

juce::File sharedModels()
{
    return juce::File(SELVANE_SHARED_DATA).getChildFile("nam").getChildFile("models");
}

// The plug-in's own blob, out of the host's wrapper.
juce::MemoryBlock saved(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock blob;
    plugin.getStateInformation(blob);
    return componentStateOf(blob);
}

// The cabinet document a fresh instance names, with another blend: a cabinet no instance rendered yet.
juce::String drawnCabinetDocument(juce::AudioPluginInstance& fresh)
{
    const auto xml = hs::xmlOf(saved(fresh));
    const auto* live = xml != nullptr ? hs::slotState(*xml, 0) : nullptr;
    if (live == nullptr)
        return {};
    juce::StringArray lines;
    lines.addLines(live->getStringAttribute("cab_ir_from"));
    for (auto& line : lines)
        if (line.startsWith("blend = "))
            line = "blend = 0.150";
    return lines.joinIntoString("\n") + "\n";
}

// Loads a state from the host's thread; the plug-in restores it on its own message thread, and
// hands out the incoming bytes until then. Returns the state it saves once that has settled.
juce::MemoryBlock restore(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob)
{
    const auto wrapped = wrapComponentState(blob);
    plugin.setStateInformation(wrapped.getData(), static_cast<int>(wrapped.getSize()));
    auto now = componentStateOf(stateDifferentFrom(plugin, wrapped, 10000));
    // The cabinet is rendered again and the device found by name: wait until the saves agree.
    // No block is processed meanwhile, so both instances play from the same start.
    for (int waited = 0; waited < 10000; waited += 500)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
        auto later = saved(plugin);
        if (later == now)
            break;
        now = later;
    }
    return now;
}

std::vector<float> playImpulse(juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < 200; ++i) // a few seconds of silence: every crossfade is over
    {
        buffer.clear();
        plugin.processBlock(buffer, midi);
    }
    std::vector<float> out;
    for (int i = 0; i < 8; ++i)
    {
        buffer.clear();
        for (int c = 0; c < 2 && i == 0; ++c)
            buffer.setSample(c, 10, 0.5f);
        plugin.processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
    }
    return out;
}
} // namespace

TEST(StateHost, SlotsDeviceAndImpulsesComeBackInAFreshInstance)
{
    if (! sharedModels().getChildFile("lstm.nam").existsAsFile())
        GTEST_SKIP() << "no public models";
    hs::writeLibrary(sharedModels());

    auto first = loadPlugin();
    ASSERT_NE(first, nullptr);
    first->prepareToPlay(kRate, kBlock);
    const auto document = drawnCabinetDocument(*first);
    ASSERT_TRUE(document.contains("blend = 0.150"));
    const auto composed = hs::composedState(1, document);
    const auto one = restore(*first, composed);
    const auto xmlOne = hs::xmlOf(one);
    ASSERT_NE(xmlOne, nullptr);

    // Saved again: the composed slots, the device by name, both impulses embedded.
    const auto impulses = hs::embeddedImpulses(*xmlOne);
    ASSERT_EQ(impulses.size(), 2) << "the user's file and the rendered cabinet";
    EXPECT_TRUE(impulses.contains(hs::userImpulse()));
    EXPECT_EQ(xmlOne->getIntAttribute("active"), hs::kActiveSlot);
    for (int slot = 0; slot < 4; ++slot)
    {
        const auto* state = hs::slotState(*xmlOne, slot);
        ASSERT_NE(state, nullptr) << slot;
        EXPECT_EQ(hs::paramValue(*state, "preamp_gain").getFloatValue(), hs::kGains[slot]) << slot;
    }
    const auto* liveOne = hs::slotState(*xmlOne, hs::kActiveSlot);
    EXPECT_EQ(liveOne->getStringAttribute("preamp_device_dev"), hs::kDevice);
    EXPECT_TRUE(liveOne->getStringAttribute("cab_ir_from").contains("blend = 0.150"));
    EXPECT_TRUE(liveOne->getStringAttribute("cab_ir_user").isNotEmpty()) << "the rendered cabinet plays";
    const auto playedOne = playImpulse(*first);

    // A fresh instance over a library that moved the device.
    hs::growLibrary(sharedModels());
    auto second = loadPlugin();
    ASSERT_NE(second, nullptr);
    second->prepareToPlay(kRate, kBlock);
    const auto two = restore(*second, one);
    const auto xmlTwo = hs::xmlOf(two);
    ASSERT_NE(xmlTwo, nullptr);
    EXPECT_EQ(xmlTwo->getIntAttribute("active"), hs::kActiveSlot);
    for (int slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE(slot);
        const auto* before = hs::slotState(*xmlOne, slot);
        const auto* after = hs::slotState(*xmlTwo, slot);
        ASSERT_NE(after, nullptr);
        for (const auto* param : before->getChildWithTagNameIterator("PARAM"))
            if (const auto id = param->getStringAttribute("id"); id != "preamp_device")
                EXPECT_EQ(hs::paramValue(*after, id), param->getStringAttribute("value")) << id;
        for (const char* property : {"cab_ir_user", "cab_ir_name", "cab_ir_from", "preamp_device_dev"})
            EXPECT_EQ(after->getStringAttribute(property), before->getStringAttribute(property)) << property;
    }
    const auto* liveTwo = hs::slotState(*xmlTwo, hs::kActiveSlot);
    const auto indexOne = hs::paramValue(*liveOne, "preamp_device").getIntValue();
    const auto indexTwo = hs::paramValue(*liveTwo, "preamp_device").getIntValue();
    EXPECT_NE(indexTwo, indexOne) << "the device moved in the library";
    EXPECT_EQ(juce::roundToInt(parameter(*second, "preamp_device")->getValue() * 127.0f), indexTwo);
    EXPECT_EQ(hs::embeddedImpulses(*xmlTwo), impulses) << "bit for bit";
    EXPECT_EQ(playImpulse(*second), playedOne) << "the rendered cabinet plays the same samples";
}
