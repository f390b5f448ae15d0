#include "standalone/StandaloneHolder.h"

#include "panel/shell/AmpEditor.h"
#include "processor/AmpProcessor.h"
#include "support/MessagePump.h"
#include "support/TempProductFolders.h"
#include "support/TempUserFolders.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
// A holder on settings of its own, with ALSA's default device as the definition says and no JACK
// server; the definition goes again with the holder.
struct HolderOnAlsa
{
    explicit HolderOnAlsa(const char* defaultDevice)
        : asoundrc(juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".asoundrc")),
          written(asoundrc.replaceWithText(defaultDevice))
    {
        ::setenv("JACK_DEFAULT_SERVER", "selvane-no-server-here", 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        settings = std::make_unique<juce::PropertiesFile>(folder.getChildFile("standalone.settings"),
                                                          juce::PropertiesFile::Options());
        holder = std::make_unique<StandaloneHolder>(settings.get());
    }
    ~HolderOnAlsa()
    {
        holder.reset();
        settings.reset();
        juce.reset();
        folder.deleteRecursively();
        asoundrc.deleteFile();
    }
    AmpProcessor& amp() { return *dynamic_cast<AmpProcessor*>(holder->processor.get()); }

    test::TempProductFolders folders;
    juce::File asoundrc;
    bool written;
    juce::File folder = test::makeTempFolder("selvane-holder-");
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<StandaloneHolder> holder;
};
} // namespace

TEST(StandaloneHolder, PlaysTheProcessorOnAlsasNullDevice)
{
    HolderOnAlsa alsa("pcm.!default {\n    type null\n}\n");
    ASSERT_TRUE(alsa.written);
    auto& holder = *alsa.holder;
    auto* device = holder.deviceManager.getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getTypeName(), "ALSA");

    TonePicker picker;
    holder.registerInputPicker(picker);
    EXPECT_EQ(picker.rate, device->getCurrentSampleRate()); // told of the running device at once
    auto& amp = alsa.amp();
    EXPECT_TRUE(test::pumpMessagesUntil([&] { return amp.meters().outputDb.load() > -40.0f; }, 5000));
    EXPECT_GT(picker.blocks.load(), 0);
    EXPECT_EQ(amp.getSampleRate(), device->getCurrentSampleRate());

    holder.unregisterInputPicker(picker);
    EXPECT_EQ(holder.getInputPicker(), nullptr);
    const int routed = picker.blocks.load();
    juce::Thread::sleep(100);
    EXPECT_EQ(picker.blocks.load(), routed);
}

// The file menu's "Load a saved state" takes a state the program saved and refuses, changing
// nothing and saying so, anything else a hand may pick: a pipe (which would block the window), a
// folder, a file of another kind, one longer than any state.
TEST(StandaloneHolder, LoadingAStateFileTakesOnlyAStateTheProcessorTakes)
{
    HolderOnAlsa alsa("pcm.!default {\n    type null\n}\n");
    ASSERT_TRUE(alsa.written);
    auto& amp = alsa.amp();
    auto* trim = amp.getParameterTree().getParameter("out_trim");
    ASSERT_NE(trim, nullptr);
    trim->setValueNotifyingHost(0.75f);
    juce::MemoryBlock saved;
    amp.getStateInformation(saved);
    const auto good = alsa.folder.getChildFile("good.state");
    ASSERT_TRUE(good.replaceWithData(saved.getData(), saved.getSize()));
    trim->setValueNotifyingHost(0.25f);

    const auto pipe = alsa.folder.getChildFile("pipe.state");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = alsa.folder.getChildFile("folder.state");
    ASSERT_TRUE(folder.createDirectory());
    const auto text = alsa.folder.getChildFile("text.state");
    ASSERT_TRUE(text.replaceWithText("not a state"));
    const auto huge = alsa.folder.getChildFile("huge.state");
    ASSERT_TRUE(huge.replaceWithData(saved.getData(), saved.getSize()));
    ASSERT_EQ(::truncate(huge.getFullPathName().toRawUTF8(), 65 << 20), 0);
    for (const auto& refused : {pipe, folder, text, huge, alsa.folder.getChildFile("missing.state")})
    {
        EXPECT_FALSE(alsa.holder->loadStateFile(refused)) << refused.getFileName();
        EXPECT_FLOAT_EQ(trim->getValue(), 0.25f) << refused.getFileName();
    }
    EXPECT_TRUE(alsa.holder->loadStateFile(good));
    EXPECT_FLOAT_EQ(trim->getValue(), 0.75f);
}

// With no audio device the processor has no rate, and the footer says so instead of a made-up one.
TEST(StandaloneHolder, WithoutAnAudioDeviceTheFooterShowsNoRate)
{
    HolderOnAlsa alsa("pcm.!default {\n    type hw\n    card 99\n}\n");
    ASSERT_TRUE(alsa.written);
    ASSERT_EQ(alsa.holder->deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE(alsa.amp().getSampleRate() > 0.0);
    std::unique_ptr<juce::AudioProcessorEditor> editor(alsa.amp().createEditor());
    auto* shown = dynamic_cast<AmpEditor*>(editor.get());
    ASSERT_NE(shown, nullptr);
    test::pumpMessagesUntil([] { return false; }, 300);
    EXPECT_EQ(shown->getFooter().getRateText(), "- KHZ");
}
