/*
 * Runs the editor against a real processor and checks that what the panels show and do agrees with
 * the processor's state. The fixture prepares the processor, lets it create the editor and feeds
 * it sine waves through play(), which also runs the processor's timer by hand. The tests then call
 * panel timers, mouse handlers, key presses and change callbacks directly and compare both sides.
 * Cabinet changes also need settle(), which waits for background jobs and pumps messages before
 * the result is read.
 */
#include "panel/PanelTestSupport.h"
#include "panel/shell/AmpEditor.h"
#include "support/AmpLibraryFixture.h"
#include "support/ProcessorRun.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
constexpr double kRate = 48000.0;
// A timer tick divides evenly into blocks: 48000 x 0.03 = 1440 = 3 x 480.
constexpr int kBlock = 480;
constexpr int kTickSamples = 1440; // the processor timer's 30 ms

// A real processor with audio going through processBlock and the editor it opens for a host, so
// that the editor reads only what the processor publishes.
class EditorLinkTest : public PanelTest
{
protected:
    AmpEditor* editor = nullptr;
    // Carried over from one play() to the next, so a new call continues the sine where the last
    // one stopped instead of jumping back to zero.
    double phase = 0.0;

    void SetUp() override
    {
        prepareProcessor(*processor, kRate, kBlock);
        editor = dynamic_cast<AmpEditor*>(processor->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->setSize(884, 530);
    }

    void TearDown() override
    {
        // The processor keeps a pointer to its active editor and must drop it before the editor is
        // deleted; JUCE asserts this in the editor's destructor. The pointer is null here if SetUp
        // failed to get an editor.
        if (editor != nullptr)
            processor->editorBeingDeleted(editor);
        delete editor;
        pumpPendingMessages();
    }

    // Plays a sine of the given peak for a while, running the processor timer every 30 ms.
    void play(double hz, float peak, double seconds)
    {
        // The length is rounded up to whole ticks: 0.05 s is 2400 samples, which plays as two
        // ticks or 2880 samples.
        const int total = static_cast<int>(seconds * kRate);
        Channels in(2, std::vector<float>(static_cast<std::size_t>(kTickSamples)));
        for (int done = 0; done < total; done += kTickSamples)
        {
            for (int i = 0; i < kTickSamples; ++i)
            {
                const auto v = peak * static_cast<float>(std::sin(phase));
                in[0][static_cast<std::size_t>(i)] = in[1][static_cast<std::size_t>(i)] = v;
                phase += 2.0 * juce::MathConstants<double>::pi * hz / kRate;
            }
            render(*processor, in, kBlock);
            processor->timerCallback();
        }
    }

    Workspace& workspace() { return processor->getWorkspace(); }
    float gain() { return plain("preamp_gain"); }
};

TEST_F(EditorLinkTest, MetersLoadAndTunerReadTheProcessor)
{
    play(110.0, 0.5f, 1.0);

    auto& input = editor->getInputColumn();
    auto& output = editor->getOutputColumn();
    // The panels' timers are called by hand instead of waiting for the message loop. A peak of 0.5
    // reads as 20 x log10(0.5) = -6.02 dB.
    input.timerCallback();
    output.timerCallback();
    EXPECT_NEAR(input.getShownDb(), -6.02f, 0.5f) << "a sine of peak 0.5";
    EXPECT_GT(output.getShownDb(), -60.0f) << "the default chain passes the input";

    // The clip flags are the processor's: raised by the audio, cleared by a click on the strip.
    play(110.0, 1.5f, 0.05);
    ASSERT_NE(processor->meters().inputClip.load(), 0);
    input.mouseDown(mouseAt(input, input.innerBounds().getCentreX(), input.innerBounds().getY() + 2.0f));
    EXPECT_EQ(processor->meters().inputClip.load(), 0);

    LoadBreakdown breakdown(*processor, linkOf(*processor, storage));
    const auto report = breakdown.reportText();
    const auto total = report.fromFirstOccurrenceOf("\nTOTAL", false, false).trim().getFloatValue();
    EXPECT_GT(total, 0.0f) << report;
    EXPECT_GT(processor->stageLoad().historyIndex.load(), 0);
    editor->getFooter().timerCallback();
    EXPECT_EQ(editor->getFooter().getLoadText(),
              juce::String(juce::roundToInt(processor->stageLoad().average[0].load())) + "%");

    const auto shown = editor->getTunerStrip().display();
    EXPECT_TRUE(shown.hasPitch);
    EXPECT_EQ(noteName(shown.note) + juce::String(noteOctave(shown.note)), "A2");
    EXPECT_LT(std::abs(shown.cents), 5.0f);

    // With the tuner off the strip shows no pitch instead of the last one.
    setPlain("tuner_on", 0.0f);
    play(110.0, 0.5f, 0.1);
    EXPECT_FALSE(editor->getTunerStrip().display().hasPitch);
}

TEST_F(EditorLinkTest, AKnobDragIsOneUndoStepOfTheWorkspace)
{
    play(220.0, 0.1f, 0.1);
    auto& knob = editor->getFaceplate().ampPanel().getGainKnob();
    ASSERT_TRUE(knob.isShowing() || knob.getWidth() > 0);
    const auto before = workspace().currentHistory().undoSteps.size();
    const float start = gain();

    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    // Twelve drags of 5 px, 60 px upwards in all, belong to one gesture that stays open until
    // mouseUp. That grouping is what makes the many value changes a single undo step.
    knob.mouseDown(mouseAt(knob, centre, centre));
    for (int dy = 5; dy <= 60; dy += 5)
        knob.mouseDrag(mouseAt(knob, centre.translated(0.0f, static_cast<float>(-dy)), centre));
    EXPECT_EQ(workspace().getGestureDepth(), 1) << "the drag is open as one gesture";
    knob.mouseUp(mouseAt(knob, centre.translated(0.0f, -60.0f), centre));
    play(220.0, 0.1f, 0.1);

    EXPECT_NE(gain(), start);
    EXPECT_EQ(workspace().getGestureDepth(), 0);
    ASSERT_EQ(workspace().currentHistory().undoSteps.size(), before + 1);
    workspace().undo();
    EXPECT_FLOAT_EQ(gain(), start);
}

TEST_F(EditorLinkTest, RegisterKeysSwitchTheCompareRegisters)
{
    ASSERT_EQ(workspace().getSlotCount(), 4);
    setPlain("preamp_gain", 7.0f);
    // Letters and digits name the same registers: 'b' and '2' both give 1. The hex entries are
    // character codes outside ASCII, and 0x0424 gives 0 just as 'A' does, so matching Latin
    // letters alone is not enough.
    const struct
    {
        juce::juce_wchar key;
        int slot;
    } presses[] = {{'b', 1}, {'3', 2}, {0x0412, 3}, {'A', 0}, {'4', 3}, {0x0424, 0}, {'2', 1}, {0x0421, 2}};
    for (const auto& p : presses)
    {
        EXPECT_TRUE(editor->keyPressed(juce::KeyPress(static_cast<int>(p.key), {}, p.key))) << int(p.key);
        EXPECT_EQ(workspace().getActiveSlot(), p.slot) << int(p.key);
    }
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress('c'))) << "the active register consumes its key";
    EXPECT_EQ(workspace().getActiveSlot(), 2);
    // An upper-case 'A' without modifiers is accepted above, but with shift held the press is
    // refused and the register stays as it was.
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress('a', juce::ModifierKeys::shiftModifier, 'A')));
    EXPECT_EQ(workspace().getActiveSlot(), 2);

    // Each register keeps its own sound.
    setPlain("preamp_gain", 2.0f);
    play(220.0, 0.1f, 0.05);
    // The presses left register 2 active, so the 2.0 went there, while register 0 still holds the
    // 7.0 set at the start.
    editor->keyPressed(juce::KeyPress('a'));
    EXPECT_FLOAT_EQ(gain(), 7.0f);
    editor->keyPressed(juce::KeyPress('c'));
    EXPECT_FLOAT_EQ(gain(), 2.0f);
}

TEST_F(EditorLinkTest, DemoStripPlaysRiffsThroughTheChainAndRewindsOnStop)
{
    const DemoRiffList list{{"First", "Second"}, {"first.wav", "second.wav"}, "Riffs"};
    const auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(list.loopFolder);
    ASSERT_TRUE(folder.createDirectory());
    for (const auto& name : list.fileNames)
    {
        juce::WavAudioFormat wav;
        // The writer owns the stream, and its destruction at the end of each pass completes the
        // WAV header, so both files are finished before the strip loads them.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(folder.getChildFile(name)), kRate, 1, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        const auto riff = sine(196.0, kRate, 24000, 0.4f);
        const float* channels[] = {riff.data()};
        writer->writeFromFloatArrays(channels, 1, static_cast<int>(riff.size()));
    }
    DemoStrip strip(processor->demoRiff(), list, [this, &list](int i) { processor->loadDemoRiff(list, i); });
    strip.setBounds(0, 0, 800, 26);

    strip.mouseDown(mouseAt(strip, strip.keyArea().getCentre().toFloat(), strip.keyArea().getCentre().toFloat()));
    EXPECT_TRUE(strip.isPlaying());
    EXPECT_EQ(strip.currentTitle(), "First") << "the first start loads the first riff";
    const auto out = render(*processor, Channels(2, std::vector<float>(9600, 0.0f)), kBlock);
    float peak = 0.0f;
    for (const float v : out[0])
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.05f) << "the riff replaces the silent input";
    EXPECT_GT(processor->demoRiff().playPosition(), 0.0);

    // With two riffs a step wraps at both ends: +1 from Second gives First, and -1 from First
    // gives Second.
    const struct
    {
        int delta;
        const char* title;
    } steps[] = {{1, "Second"}, {1, "First"}, {-1, "Second"}};
    for (const auto& s : steps)
    {
        strip.step(s.delta);
        EXPECT_EQ(strip.currentTitle(), s.title);
    }
    EXPECT_TRUE(strip.isPlaying()) << "a new riff keeps playing";

    strip.togglePlayback();
    EXPECT_FALSE(strip.isPlaying());
    EXPECT_EQ(processor->demoRiff().playPosition(), 0.0);
    render(*processor, Channels(2, std::vector<float>(4800, 0.0f)), kBlock);
    EXPECT_EQ(processor->demoRiff().playPosition(), 0.0) << "the live input is back";
}

TEST_F(EditorLinkTest, ImportedAndRemovedPacksReachTheDeviceMenuAtOnce)
{
    auto& amp = editor->getFaceplate().ampPanel();
    ASSERT_EQ(processor->capturedBlock().devices.size(), 0);
    EXPECT_TRUE(amp.getNameplateTitle().isEmpty());
    // The models are optional test data: without them the rest is skipped, after the checks of the
    // empty state have run.
    if (! writeAmpLibrary(folders.devicesFolder(), sharedModelsFolder()))
        GTEST_SKIP() << "no public models";

    auto& list = editor->getSetupPanel().getDeviceList();
    ASSERT_TRUE(list.onChange != nullptr);
    // The packs are just files on disk until this callback runs; it must bring them into the
    // processor's device list and the panel before it returns.
    list.onChange();
    const int count = processor->capturedBlock().devices.size();
    EXPECT_GT(count, 1);
    std::vector<int> items;
    amp.buildDeviceMenu(items);
    EXPECT_EQ(items.size(), 2u) << "the two-channel group and the loose capture";
    EXPECT_FALSE(amp.getDeviceSelector().shownText().isEmpty()) << "the first device plays";

    // A channel switch stores the new choice through the processor's device sync.
    const juce::Identifier deviceName{"preamp_device_dev"};
    // Finds the first index that is not the selected one: 1 when 0 is selected, otherwise 0. More
    // than one device is needed for a match.
    int other = -1;
    for (int i = 0; i < count && other < 0; ++i)
        if (i != amp.selectedDeviceIndex())
            other = i;
    amp.switchChannel(other);
    EXPECT_EQ(processor->capturedBlock().selectedIndex, other);
    EXPECT_FALSE(processor->capturedBlock().selectedKey.isEmpty());
    // The choice is stored as a key and not as an index, which could point at another device once
    // the list changes.
    EXPECT_EQ(tree().state.getProperty(deviceName).toString(), processor->capturedBlock().selectedKey);

    ASSERT_TRUE(folders.devicesFolder().deleteRecursively());
    list.onChange();
    EXPECT_EQ(processor->capturedBlock().devices.size(), 0);
    // The vector still holds the two earlier entries, so building the menu has to clear it first.
    amp.buildDeviceMenu(items);
    EXPECT_TRUE(items.empty());
    const auto gone = amp.getDeviceSelector().shownText();
    EXPECT_FALSE(gone.isEmpty());
    EXPECT_TRUE(amp.missingBannerText().contains(gone)) << "the device that played is now named as missing";
}
TEST_F(EditorLinkTest, ArrowEscapeAndDevicesKeysReachTheirPanels)
{
    auto& cabinet = editor->getFaceplate().cabinetBlock();
    // The order matters: first the cabinet jobs finish, within at most 60 s, then the messages
    // queued by that time are delivered, and only then is the panel refreshed.
    const auto settle = [this, &cabinet]
    {
        pumpMessagesUntil([this] { return processor->cabinetPool().getNumJobs() == 0; }, 60000);
        pumpPendingMessages();
        cabinet.refreshCabinet(true, false);
    };
    settle();
    ASSERT_EQ(cabinet.currentSlotIndex(), 0);
    const int builtIn = cabinet.getBuiltInRow().count;
    ASSERT_GT(builtIn, 1);
    const struct
    {
        // The arrows wrap around the built-in row: left from 0 gives count - 1, right from there
        // gives 0 and then 1, which exists only because count is above 1.
        int key, slot;
    } arrows[] = {{juce::KeyPress::leftKey, builtIn - 1}, {juce::KeyPress::rightKey, 0}, {juce::KeyPress::rightKey, 1}};
    for (const auto& a : arrows)
    {
        EXPECT_TRUE(editor->keyPressed(juce::KeyPress(a.key)));
        settle();
        EXPECT_EQ(cabinet.currentSlotIndex(), a.slot);
    }

    auto& amp = editor->getFaceplate().ampPanel();
    // Escape counts as handled while a theater is open; with none open the press is refused, so it
    // can go elsewhere.
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))) << "no theater to close";
    amp.openTheater();
    ASSERT_NE(amp.getTheater(), nullptr);
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(amp.getTheater(), nullptr);

    // Calling an empty std::function throws, so the test stops here if nothing is connected to the
    // footer's target.
    ASSERT_TRUE(editor->getFooter().devicesTarget.onClick != nullptr);
    editor->getFooter().devicesTarget.onClick();
    EXPECT_TRUE(editor->getDisclaimerPanel().isVisible());
}
} // namespace
