/*
 * Drives the built VST3 bundle through JUCE's hosting and checks what a host can see of it: its
 * identity, parameters, bus layouts, tail, saved state and editor. The fixture loads a new
 * instance for each test, so a value moved in one test does not reach the next. The state test
 * needs a second instance, since only an untouched one can show that the values came from the
 * saved bytes. main() points the user folders at a scratch folder before JUCE starts, and clears
 * that folder once JUCE has shut down.
 */
#include "HostSupport.h"
#include "support/BareXServer.h"
#include "support/ParameterGolden.h"
#include "support/StoreLocks.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
using namespace selvaneamp::test::host;
using selvaneamp::test::GoldenParameter;
using Set = juce::AudioChannelSet;

class ProcessorHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // loadPlugin() returns null unless the bundle holds exactly one plug-in type. A fatal
        // failure in SetUp keeps the test body from running, so the bodies use plugin without a
        // check.
        plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr) << "could not load " << SELVANE_VST3_BUNDLE;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

TEST_F(ProcessorHost, Identity)
{
    EXPECT_EQ(plugin->getName(), "Guitar Amp");
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ(description.manufacturerName, "Vashmoor");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_TRUE(plugin->hasEditor());
}

TEST_F(ProcessorHost, ParametersMatchGoldenTable)
{
    // Rows and parameters are paired by index, so the order of the parameters is checked along
    // with their contents.
    const auto golden =
        selvaneamp::test::loadGoldenParameters(selvaneamp::test::goldenFolder(juce::File(SELVANE_SOURCE_DIR)));
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ(parameters.size(), 90);
    // Both counts are fatal checks because the loop below indexes golden with the plug-in's
    // parameter index.
    ASSERT_EQ(golden.size(), 90u);
    // The bypass has to stay last: the state test leaves it out by stopping one short of the end.
    EXPECT_EQ(plugin->getBypassParameter(), parameters.getLast());

    for (int i = 0; i < parameters.size(); ++i)
    {
        const GoldenParameter& g = golden[static_cast<std::size_t>(i)];
        SCOPED_TRACE(g.id.toStdString());
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameters[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), vst3Id(g.id));
        EXPECT_EQ(p->getName(128), g.name);
        EXPECT_EQ(p->getLabel(), g.label);
        EXPECT_TRUE(p->isAutomatable());

        if (g.kind == "bool")
        {
            EXPECT_EQ(p->getNumSteps(), 2);
            // A bool's default is 0 or 1, which is the same number plain and normalised, so it is
            // compared without going through text.
            EXPECT_EQ(p->getDefaultValue(), static_cast<float>(g.defaultValue));
            continue;
        }
        EXPECT_EQ(p->getText(p->getDefaultValue(), 128), g.defaultText);
        if (g.kind == "choice")
        {
            EXPECT_EQ(p->getNumSteps(), g.items.size());
            // Item k of n sits at k / (n - 1): four items lie at 0, 1/3, 2/3 and 1. This needs at
            // least two items.
            for (int item = 0; item < g.items.size(); ++item)
                EXPECT_EQ(p->getText(static_cast<float>(item) / static_cast<float>(g.items.size() - 1), 128),
                          g.items[item]);
            continue;
        }
        if (g.kind == "int")
        {
            // The framework's int parameters are not discrete, so the wrapper reports no step count.
            EXPECT_EQ(p->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
            EXPECT_EQ(p->getText(0.0f, 128), juce::String(juce::roundToInt(g.start)));
            EXPECT_EQ(p->getText(1.0f, 128), juce::String(juce::roundToInt(g.end)));
            continue;
        }
        // Continuous floats: ends, the skew (through the value at mid-travel) and the interval.
        EXPECT_EQ(p->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
        EXPECT_EQ(p->getText(0.0f, 128), juce::String(g.start, g.decimals()));
        EXPECT_EQ(p->getText(1.0f, 128), juce::String(g.end, g.decimals()));
        // A wrong skew leaves both ends right and shows only between them. The shown text is
        // rounded, hence the tolerance of one interval.
        EXPECT_NEAR(p->getText(0.5f, 128).getDoubleValue(), g.plainAt(0.5), g.interval);
        const auto snapped = p->getText(0.37f, 128).getDoubleValue();
        // remainder() gives the signed distance to the nearest step. With start 0 and interval
        // 0.5, a text of 3.7 leaves 0.2 and fails, while 3.4999 leaves -0.0001 and passes; fmod()
        // would give 0.4999 there.
        EXPECT_NEAR(std::remainder(snapped - g.start, g.interval), 0.0, g.interval * 1e-3) << snapped;
    }
}

TEST_F(ProcessorHost, BusLayouts)
{
    // Input and output have to match, and only mono and stereo are taken. The 5.1 row shows that
    // matching alone is not enough.
    const struct
    {
        Set input, output;
        bool accepted;
    } cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(plugin->checkBusesLayoutSupported(layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST_F(ProcessorHost, TailIsEightSeconds)
{
    plugin->prepareToPlay(kRate, kBlock);
    EXPECT_DOUBLE_EQ(plugin->getTailLengthSeconds(), 8.0);
    plugin->releaseResources();
}

TEST_F(ProcessorHost, StateRestoresEveryTreeParameterButNotBypass)
{
    plugin->prepareToPlay(kRate, kBlock);
    // Kept as the stale state that stateDifferentFrom() compares with below, so it has to be read
    // before any value moves.
    juce::MemoryBlock before;
    plugin->getStateInformation(before);
    auto& parameters = plugin->getParameters();
    juce::StringArray defaults;
    for (auto* p : parameters)
    {
        defaults.add(p->getText(p->getDefaultValue(), 128));
        // The bypass is moved as well, so its 0 in the restored instance shows that the state does
        // not carry it. For a two-step parameter with default 1 the new value is (1 + 1) % 2 = 0.
        p->setValueNotifyingHost(valueAwayFromDefault(*p));
    }
    // Changes wait in a queue until a block is processed, so a block has to run before the new
    // values can be in the saved state.
    settle(*plugin);

    juce::StringArray changed;
    for (auto* p : parameters)
        changed.add(p->getText(p->getValue(), 128));
    const auto state = stateDifferentFrom(*plugin, before);
    plugin->releaseResources();

    auto restored = loadPlugin();
    ASSERT_NE(restored, nullptr);
    restored->prepareToPlay(kRate, kBlock);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    settle(*restored);
    // The restore runs on the plug-in's message thread, and the host's view of the parameters follows
    // over several messages: wait for all of them, not only the first.
    waitFor(
        [&]
        {
            const auto& now = restored->getParameters();
            for (int i = 0; i < now.size() - 1; ++i)
                if (now[i]->getText(now[i]->getValue(), 128) != changed[i])
                    return false;
            return true;
        });

    // The result of the wait is not used: after a timeout the loop below still names each
    // parameter that did not come back.
    const auto& after = restored->getParameters();
    ASSERT_EQ(after.size(), parameters.size());
    for (int i = 0; i < after.size() - 1; ++i)
    {
        // Without this check a parameter that never moved would pass the comparison below merely
        // by staying at its default.
        EXPECT_NE(changed[i], defaults[i]) << "parameter " << i << " did not change";
        EXPECT_EQ(after[i]->getText(after[i]->getValue(), 128), changed[i]) << "parameter " << i;
    }
    EXPECT_EQ(after.getLast(), restored->getBypassParameter());
    EXPECT_EQ(after.getLast()->getValue(), 0.0f);
    restored->releaseResources();
}

TEST_F(ProcessorHost, EditorOpensAtItsBaseAspect)
{
    // The caller owns the editor, and JUCE wants it deleted before its processor. The fixture's
    // plugin outlives this local pointer.
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    // 884 x 530 at the display's scale, at most 1.
    EXPECT_LE(editor->getHeight(), 530);
    // 265 is half of 530, so scales from 0.5 to 1 are accepted.
    EXPECT_GE(editor->getHeight(), 265);
    // The tolerance leaves room for whole pixels: at a height of 265 one pixel of width changes
    // the ratio by about 0.004.
    EXPECT_NEAR(static_cast<double>(editor->getWidth()) / editor->getHeight(), 884.0 / 530.0, 0.01);
    editor.reset();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    selvaneamp::test::prepareBareXServer();
    // Whatever the plug-in reads or writes in its user folder goes to a scratch folder.
    // JUCE derives the user's configuration folder from HOME on Linux.
    const auto scratch =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("selvane-host-test-" + juce::String::toHexString(juce::Random().nextInt64()));
    // Creates the scratch folder too, as the parent of .config.
    scratch.getChildFile(".config").createDirectory();
    setenv("HOME", scratch.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", scratch.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    int result = 0;
    {
        // The inner scope ends JUCE's lifetime before the lock files and the scratch folder are
        // removed.
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        result = RUN_ALL_TESTS();
    }
    selvaneamp::test::removeStoreLocks(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                                           .getChildFile("Vashmoor/Amps/Guitar Amp"));
    scratch.deleteRecursively();
    // The result is held until here so that the cleanup runs after failed tests too.
    return result;
}
