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
    const auto document = hs::drawnCabinetDocument(saved(*first));
    ASSERT_TRUE(document.contains("blend = 0.150"));
    const auto one = restore(*first, hs::composedState(1, document));
    const auto xmlOne = hs::xmlOf(one);
    ASSERT_NE(xmlOne, nullptr);
    hs::expectComposedSave(*xmlOne);
    const auto playedOne = playImpulse(*first);

    // A fresh instance over a library that moved the device.
    hs::growLibrary(sharedModels());
    auto second = loadPlugin();
    ASSERT_NE(second, nullptr);
    second->prepareToPlay(kRate, kBlock);
    const auto xmlTwo = hs::xmlOf(restore(*second, one));
    ASSERT_NE(xmlTwo, nullptr);
    hs::expectSameSlots(*xmlOne, *xmlTwo);
    EXPECT_NE(hs::deviceIndex(*xmlTwo), hs::deviceIndex(*xmlOne)) << "the device moved in the library";
    EXPECT_EQ(juce::roundToInt(parameter(*second, "preamp_device")->getValue() * 127.0f), hs::deviceIndex(*xmlTwo));
    EXPECT_EQ(playImpulse(*second), playedOne) << "the rendered cabinet plays the same samples";
}
