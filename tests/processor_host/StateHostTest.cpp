#include "HostSupport.h"
#include "support/HostStateFixture.h"

#include <atomic>
#include <thread>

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

namespace
{
// The host's view of every parameter but the bypass, as text.
juce::StringArray shownValues(juce::AudioPluginInstance& plugin)
{
    juce::StringArray shown;
    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter())
            shown.add(p->getText(p->getValue(), 128));
    return shown;
}

// A library of capture devices, as users have, when the public models are here: their switches
// and the device index are then restored by name as well as by value.
bool writeLibraryIfModels()
{
    if (! sharedModels().getChildFile("lstm.nam").existsAsFile())
        return false;
    hs::writeLibrary(sharedModels());
    return true;
}

// Every parameter moved; with a library the device index names its second device, since an index
// past the list plays the first one and comes back as that one's.
void moveEveryParameter(juce::AudioPluginInstance& plugin, bool library)
{
    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter())
            p->setValueNotifyingHost(valueAwayFromDefault(*p));
    if (library)
        setNormalised(plugin, "preamp_device", 1.0f / 127.0f);
}

// Every value the host shows after a restore is the one it showed when it saved.
void expectSameValues(const juce::StringArray& restored, const juce::StringArray& saved)
{
    ASSERT_EQ(restored.size(), saved.size());
    int differing = 0;
    for (int i = 0; i < saved.size(); ++i)
        if (restored[i] != saved[i])
            ADD_FAILURE() << "parameter " << i << ": " << restored[i] << " instead of " << saved[i] << " ("
                          << ++differing << " so far)";
}

// A fresh instance given the state shows every value at once.
void expectFreshInstanceShows(const juce::MemoryBlock& state, const juce::StringArray& saved)
{
    auto fresh = loadPlugin();
    ASSERT_NE(fresh, nullptr);
    fresh->prepareToPlay(kRate, kBlock);
    fresh->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    expectSameValues(shownValues(*fresh), saved);
}
} // namespace

// A host sets values and saves at once, then restores into a fresh instance and reads back at once,
// with no turn of any message loop in between.
TEST(StateHost, ValuesSavedAtOnceComeBackAtOnce)
{
    const bool library = writeLibraryIfModels();
    auto first = loadPlugin();
    ASSERT_NE(first, nullptr);
    first->prepareToPlay(kRate, kBlock);
    moveEveryParameter(*first, library);
    juce::MemoryBlock state;
    first->getStateInformation(state);
    const auto moved = shownValues(*first);
    expectFreshInstanceShows(state, moved);
}

// The same with the save made from a second thread of the host while its audio thread plays: the
// host's message thread only keeps its loop going meanwhile.
TEST(StateHost, ASaveFromAnotherThreadWhileAudioPlaysCarriesEveryValue)
{
    const bool library = writeLibraryIfModels();
    auto first = loadPlugin();
    ASSERT_NE(first, nullptr);
    first->prepareToPlay(kRate, kBlock);
    moveEveryParameter(*first, library);

    std::atomic<bool> playing{true}, saved{false};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            juce::MidiBuffer midi;
            while (playing.load())
            {
                buffer.clear();
                first->processBlock(buffer, midi);
            }
        });
    juce::MemoryBlock state;
    std::thread saver(
        [&]
        {
            first->getStateInformation(state);
            saved = true;
        });
    const bool done = waitFor([&] { return saved.load(); }, 20000);
    saver.join();
    playing = false;
    audio.join();
    ASSERT_TRUE(done);
    const auto moved = shownValues(*first);
    expectFreshInstanceShows(state, moved);
}

// As a validator does: values moved from a thread of its own, the original state restored on the
// host's message thread, read back at once.
TEST(StateHost, ARestoreUndoesValuesMovedFromAnotherThread)
{
    const bool library = writeLibraryIfModels();
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    juce::MemoryBlock original;
    plugin->getStateInformation(original);
    const auto before = shownValues(*plugin);
    std::thread([&] { moveEveryParameter(*plugin, library); }).join();
    plugin->setStateInformation(original.getData(), static_cast<int>(original.getSize()));
    expectSameValues(shownValues(*plugin), before);
}

// As a validator does after moving every value at random from a thread of its own: a state saved
// then, restored after each single parameter was moved, brings that parameter back to what the
// host read before it moved it.
TEST(StateHost, EachParameterMovedAfterASaveComesBackWithTheState)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    juce::Random random(9);
    std::thread(
        [&]
        {
            for (auto* p : plugin->getParameters())
                if (p != plugin->getBypassParameter())
                    p->setValue(random.nextFloat());
        })
        .join();
    juce::MemoryBlock original;
    plugin->getStateInformation(original);
    int differing = 0;
    for (auto* p : plugin->getParameters())
    {
        if (p == plugin->getBypassParameter())
            continue;
        const float before = p->getValue();
        p->setValue(random.nextFloat());
        plugin->setStateInformation(original.getData(), static_cast<int>(original.getSize()));
        if (std::abs(p->getValue() - before) > 0.1f)
            ADD_FAILURE() << p->getName(64) << ": " << p->getValue() << " instead of " << before << " (" << ++differing
                          << " so far)";
    }
}
