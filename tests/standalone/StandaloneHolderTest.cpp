#include "standalone/StandaloneHolder.h"

#include "panel/AmpEditor.h"
#include "processor/AmpProcessor.h"
#include "support/MessagePump.h"
#include "support/TempProductFolders.h"
#include "support/TempUserFolders.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace selvaneamp;

namespace
{
// Writes a tone into the processor's first input, whatever the device delivers.
class TonePicker : public StandaloneHolder::InputPicker
{
public:
    void deviceStarted(juce::AudioIODevice* device) override { rate = device->getCurrentSampleRate(); }
    void routeInputs(const float* const*, int, float* const* processorInputs, int processorInputCount,
                     int numSamples) override
    {
        for (int c = 0; c < processorInputCount; ++c)
            for (int i = 0; i < numSamples; ++i)
                processorInputs[c][i] = c == 0 ? 0.3f * static_cast<float>(std::sin(phase + 0.05 * i)) : 0.0f;
        phase += 0.05 * numSamples;
        blocks.fetch_add(1);
    }
    double rate = 0.0, phase = 0.0;
    std::atomic<int> blocks{0};
};
} // namespace

TEST(StandaloneHolder, PlaysTheProcessorOnAlsasNullDevice)
{
    test::TempProductFolders folders;
    const auto asoundrc = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".asoundrc");
    ASSERT_TRUE(asoundrc.replaceWithText("pcm.!default {\n    type null\n}\n"));
    ::setenv("JACK_DEFAULT_SERVER", "selvane-no-server-here", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    juce::ScopedJuceInitialiser_GUI juce;
    {
        const auto folder = test::makeTempFolder("selvane-holder-");
        juce::PropertiesFile settings(folder.getChildFile("standalone.settings"), {});
        StandaloneHolder holder(&settings);
        auto* device = holder.deviceManager.getCurrentAudioDevice();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->getTypeName(), "ALSA");

        TonePicker picker;
        holder.registerInputPicker(picker);
        EXPECT_EQ(picker.rate, device->getCurrentSampleRate()); // told of the running device at once
        auto& amp = *dynamic_cast<AmpProcessor*>(holder.processor.get());
        EXPECT_TRUE(test::pumpMessagesUntil([&] { return amp.meters().outputDb.load() > -40.0f; }, 5000));
        EXPECT_GT(picker.blocks.load(), 0);
        EXPECT_EQ(amp.getSampleRate(), device->getCurrentSampleRate());

        holder.unregisterInputPicker(picker);
        EXPECT_EQ(holder.getInputPicker(), nullptr);
        const int routed = picker.blocks.load();
        juce::Thread::sleep(100);
        EXPECT_EQ(picker.blocks.load(), routed);
        folder.deleteRecursively();
    }
    asoundrc.deleteFile();
}

// With no audio device the processor has no rate, and the footer says so instead of a made-up one.
TEST(StandaloneHolder, WithoutAnAudioDeviceTheFooterShowsNoRate)
{
    test::TempProductFolders folders;
    const auto asoundrc = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".asoundrc");
    ASSERT_TRUE(asoundrc.replaceWithText("pcm.!default {\n    type hw\n    card 99\n}\n"));
    ::setenv("JACK_DEFAULT_SERVER", "selvane-no-server-here", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    juce::ScopedJuceInitialiser_GUI juce;
    {
        const auto folder = test::makeTempFolder("selvane-holder-");
        juce::PropertiesFile settings(folder.getChildFile("standalone.settings"), {});
        StandaloneHolder holder(&settings);
        ASSERT_EQ(holder.deviceManager.getCurrentAudioDevice(), nullptr);
        auto& amp = *dynamic_cast<AmpProcessor*>(holder.processor.get());
        EXPECT_FALSE(amp.getSampleRate() > 0.0);
        std::unique_ptr<juce::AudioProcessorEditor> editor(amp.createEditor());
        auto* shown = dynamic_cast<AmpEditor*>(editor.get());
        ASSERT_NE(shown, nullptr);
        test::pumpMessagesUntil([] { return false; }, 300);
        EXPECT_EQ(shown->getFooter().getRateText(), "- KHZ");
        editor.reset();
        folder.deleteRecursively();
    }
    asoundrc.deleteFile();
}
