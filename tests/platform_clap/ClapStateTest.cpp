// The plug-in state through the CLAP layer: a composed state goes in, is saved again, and comes
// back in a fresh instance over a library that has moved its device.

#include "ClapTestHost.h"
#include "support/HostStateFixture.h"

#include <gtest/gtest.h>

using namespace selvaneamp::test;
namespace hs = selvaneamp::test::hoststate;

namespace
{
constexpr uint32_t kBlock = 512;

const ClapModule& product()
{
    return ClapModule::load(SELVANE_CLAP_FILE);
}

juce::File sharedModels()
{
    return juce::File(SELVANE_SHARED_DATA).getChildFile("nam").getChildFile("models");
}

juce::MemoryBlock saved(const ClapInstance& instance)
{
    const auto bytes = instance.saveState();
    return {bytes.data(), bytes.size()};
}

bool load(ClapInstance& instance, const juce::MemoryBlock& blob)
{
    MemoryInStream in(std::vector<uint8_t>(static_cast<const uint8_t*>(blob.getData()),
                                           static_cast<const uint8_t*>(blob.getData()) + blob.getSize()),
                      4096);
    return instance.state->load(instance.plugin, &in.stream);
}

// Runs the plug-in's message loop until two saves a while apart agree: the cabinet is rendered
// again on its pool and the device found by name.
juce::MemoryBlock settledState(ClapInstance& instance, TestHost& host)
{
    auto now = saved(instance);
    for (int waited = 0; waited < 10000; waited += 400)
    {
        host.pumpUntil(
            instance.plugin, [] { return false; }, 400);
        auto later = saved(instance);
        if (later == now)
            break;
        now = later;
    }
    return now;
}

std::vector<float> playImpulse(ClapInstance& instance)
{
    InputEvents none;
    OutputEvents outEvents;
    std::vector<float> out;
    for (int i = 0; i < 208; ++i)
    {
        std::vector<std::vector<float>> in(2, std::vector<float>(kBlock, 0.0f)), o(2, std::vector<float>(kBlock));
        if (i == 200)
            in[0][10] = in[1][10] = 0.5f;
        EXPECT_EQ(instance.process(in, o, none, outEvents), CLAP_PROCESS_CONTINUE);
        if (i >= 200)
            out.insert(out.end(), o[0].begin(), o[0].end());
    }
    return out;
}
} // namespace

TEST(ClapState, SlotsDeviceAndImpulsesComeBackInAFreshInstance)
{
    if (! sharedModels().getChildFile("lstm.nam").existsAsFile())
        GTEST_SKIP() << "no public models";
    hs::writeLibrary(sharedModels());

    TestHost firstHost;
    ClapInstance first(product(), firstHost, SELVANE_CLAP_ID);
    ASSERT_TRUE(first.activate(48000.0, kBlock));
    const auto document = hs::drawnCabinetDocument(saved(first));
    ASSERT_TRUE(document.contains("blend = 0.150"));
    ASSERT_TRUE(load(first, hs::composedState(1, document)));
    const auto one = settledState(first, firstHost);
    const auto xmlOne = hs::xmlOf(one);
    ASSERT_NE(xmlOne, nullptr);
    hs::expectComposedSave(*xmlOne);
    const auto playedOne = playImpulse(first);

    // A fresh instance over a library that moved the device.
    hs::growLibrary(sharedModels());
    TestHost secondHost;
    ClapInstance second(product(), secondHost, SELVANE_CLAP_ID);
    ASSERT_TRUE(second.activate(48000.0, kBlock));
    ASSERT_TRUE(load(second, one));
    const auto xmlTwo = hs::xmlOf(settledState(second, secondHost));
    ASSERT_NE(xmlTwo, nullptr);
    hs::expectSameSlots(*xmlOne, *xmlTwo);
    EXPECT_NE(hs::deviceIndex(*xmlTwo), hs::deviceIndex(*xmlOne)) << "the device moved in the library";
    const int device = second.indexNamed("Amp Device");
    ASSERT_GE(device, 0);
    EXPECT_EQ(juce::roundToInt(second.value(second.info(static_cast<uint32_t>(device)).id) * 127.0),
              hs::deviceIndex(*xmlTwo))
        << "the host sees the normalised index";
    EXPECT_EQ(playImpulse(second), playedOne) << "the rendered cabinet plays the same samples";
}
