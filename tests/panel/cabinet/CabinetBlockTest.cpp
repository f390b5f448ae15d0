/*
 * Drives the cabinet block of the guitar panel against a prepared processor and checks what it
 * shows, writes and plays. Input arrives as slot choices, arrow presses, menu results, dropped
 * files, parameter changes or edits of the state tree. Cabinets drawn from the catalogue are
 * rendered on the processor's pool, so a test drains that pool before it reads the caption, while
 * user files are selected at once. Results are read back from the block's accessors, the
 * parameters, the state properties and, for sound, the rendered output. Impulse files are
 * generated as needed, with lengths and spike positions that make them easy to tell apart.
 */
#include "panel/cabinet/CabinetBlock.h"

#include "foundation/BuiltInIrs.h"
#include "foundation/IrLibrary.h"
#include "foundation/Preferences.h"
#include "panel/PanelTestSupport.h"
#include "processor/GuitarProduct.h"
#include "processor/ProcessorTestSupport.h"
#include "support/BareXServer.h"
#include "support/ImpulseFiles.h"
#include "support/MessagePump.h"
#include "support/RigPackWriter.h"
#include "support/Signals.h"
#include "support/TempUserFolders.h"

namespace selvaneamp
{
namespace
{
using test::SampleFormat;
// Properties of the processor's state tree that describe the chosen user file: a key computed from
// its bytes, its name for display, and its path relative to the user folder, such as "Cabs/room
// mic.wav".
const juce::Identifier kUser{"cab_ir_user"}, kName{"cab_ir_name"}, kFrom{"cab_ir_from"};
// Also the slot index of the first user file: built-ins take slots 0 to 11 and user files follow
// from 12 in sorted order.
constexpr int kBuiltIns = 12;

// A mono impulse that starts at once and peaks at a given sample, so where its peak lands in the
// output shows which impulse the cabinet plays.
std::vector<std::uint8_t> spikeWav(int length, int at, std::uint32_t rate = 48000)
{
    // Needs 0 < at < length: the 0.9 spike must land on a sample of its own to outrank the 0.3 at
    // the start. The length fixes the duration, so 4800 samples at 48000 Hz last 100 ms.
    std::vector<float> x(static_cast<std::size_t>(length), 0.0f);
    x[0] = 0.3f;
    x[static_cast<std::size_t>(at)] = 0.9f;
    return test::monoWav(x, rate, SampleFormat::pcm24);
}

struct CabinetBlockTest : test::PanelTest
{
    // Some tests open a window; the bare server needs its atoms before JUCE's display opens.
    static void SetUpTestSuite() { test::prepareBareXServer(); }

    // The folder the block scans for user impulses. Files written here appear in the user row
    // after a rescan.
    juce::File irs = folders::userIrFolder("SelvaneAmp");
    // Stands apart from the scanned folder, so a file that later turns up in the scanned one must
    // have been copied there by the drop.
    juce::File outside = test::makeTempFolder("selvane-cabdrop-");
    // Refers to the processor, so TearDown destroys it before the base fixture goes away.
    std::unique_ptr<CabinetBlock> block;
    const device::Cabinets::List& builtIn =
        device::Cabinets::forProduct(device::Cabinets::kGuitar, "SelvaneAmp").builtIn();
    const device::Cabinets::List& builder =
        device::Cabinets::forProduct(device::Cabinets::kGuitar, "SelvaneAmp").builderPresets();

    void SetUp() override
    {
        // The default cabinet is still being rendered after the prepare call. Draining before the
        // block is built lets the block find a finished impulse when it first reads the processor.
        test::prepareProcessor(*processor, 48000.0, 512);
        drain();
        block = std::make_unique<CabinetBlock>(*processor);
        block->setBounds(0, 0, 420, 260);
    }
    void TearDown() override
    {
        block.reset();
        outside.deleteRecursively();
    }

    // Runs the message thread until the cabinet pool is idle and its results are handed over.
    void drain()
    {
        // An idle pool is not enough: a finished job may still have its result waiting as a
        // message, so the queue is pumped once more. The wait ends after 60 s even if jobs remain,
        // and the caller's own expectations then show it.
        test::pumpMessagesUntil([this] { return processor->cabinetPool().getNumJobs() == 0; }, 60000);
        test::pumpPendingMessages();
    }
    // Without a base the file goes to the scanned user folder. Missing parent folders are created,
    // so a relative path may contain subfolders.
    juce::File writeIr(const juce::String& relative, const std::vector<std::uint8_t>& bytes,
                       const juce::File& base = {})
    {
        const auto f = (base == juce::File() ? irs : base).getChildFile(relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithData(bytes.data(), bytes.size());
        return f;
    }
    // Calls the timer callback directly, so time-based behaviour is tested by number of ticks and
    // without waiting for a real timer.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            block->timerCallback();
    }
    // A ValueTree is a handle to shared data, so setting a property on the returned copy changes
    // the processor's own state.
    juce::ValueTree state() { return processor->getParameterTree().state; }
    // The processor takes up what the state now names, as its timer would.
    void apply()
    {
        processor->applyDeviceControls();
        // A failed assertion here leaves only this helper. The test is marked as failed but
        // carries on after the call.
        ASSERT_TRUE(processor->cabinet().waitUntilInstalled(10.0));
    }
};

TEST_F(CabinetBlockTest, TheCaptionNamesEveryKindOfSource)
{
    // The default cabinet is the first built-in, rendered and named from the catalogue.
    EXPECT_EQ(block->getShownName(), builtIn[0].name);
    EXPECT_EQ(block->currentSlotIndex(), 0);
    EXPECT_EQ(block->getSketch().box, cabir::Catalogue::indexOfBox(builtIn[0].state.box));
    EXPECT_GT(block->getWaveView().getLengthMs(), 50.0);

    // The builder's copy of that cabinet: the entry the user chose keeps its name.
    const auto twin = std::find_if(builder.begin(), builder.end(),
                                   [&](const device::Cabinets::Cabinet& c) { return c.matches(builtIn[0].state); });
    ASSERT_NE(twin, builder.end());
    // A menu id is the base plus the position in the builder list, so the iterator distance
    // selects exactly this entry.
    block->handleIrMenuResult(CabinetBlock::userCabinetBase + static_cast<int>(twin - builder.begin()), {}, {});
    drain();
    block->refreshCabinet(true, false);
    EXPECT_EQ(block->getShownName(), twin->name);
    // No built-in slot is current, although the drawing equals that of slot 0.
    EXPECT_EQ(block->currentSlotIndex(), -1);
    block->selectSlot(0);
    drain();
    block->refreshCabinet(true, false);
    EXPECT_EQ(block->getShownName(), builtIn[0].name);

    // A drawn cabinet that no catalogue entry holds is described from its parts.
    auto drawn = builtIn[0].state;
    // Each changed part should surface as a word in the caption: OPEN, BRIGHT and WALL. The
    // remaining words come from parts left as built-in 0 has them.
    drawn.back = cabir::Back::open;
    drawn.speaker = "bright";
    drawn.wall = true;
    processor->requestCabSynth(drawn, false);
    drain();
    tick();
    EXPECT_EQ(block->getShownName(), juce::String::fromUTF8("4x12 OPEN BRIGHT WALL PAPER \xc2\xb7 SM57+E906"));
    // Switching the second microphone off removes "+E906". The first one still reads SM57 with its
    // model cleared.
    drawn.micB.on = false;
    drawn.micA.model.clear();
    drawn.back = cabir::Back::closed; // the box's own back is not named
    processor->requestCabSynth(drawn, false);
    drain();
    tick();
    EXPECT_EQ(block->getShownName(), juce::String::fromUTF8("4x12 BRIGHT WALL PAPER \xc2\xb7 SM57"));
    EXPECT_TRUE(block->getSketch().view.wall);

    // A user file shows its name and its waveform; the picture is empty.
    writeIr("Cabs/room mic.wav", spikeWav(4800, 480));
    block->rescanUserIrs();
    block->selectSlot(kBuiltIns);
    EXPECT_EQ(block->getShownName(), "room mic");
    EXPECT_EQ(state().getProperty(kFrom).toString(), "Cabs/room mic.wav");
    EXPECT_EQ(block->currentSlotIndex(), kBuiltIns);
    // 4800 samples at 48000 Hz are 100 ms.
    EXPECT_NEAR(block->getWaveView().getLengthMs(), 100.0, 1e-9);
    // A recorded file has no box to draw, which the sketch expresses as -1.
    EXPECT_EQ(block->getSketch().box, -1);

    // A built-in impulse by index, its file present.
    const auto& row = device::builtInIrs[3];
    // The order matters: the file must be in the factory folder before the reload, and the reload
    // must come before the parameter selects index 3. The 2400 samples give the 50 ms checked
    // below.
    writeIr(device::relativePath(row), spikeWav(2400, 10), folders.factoryFolder());
    ASSERT_TRUE(AmpProcessor::reloadBuiltInIr(guitarProduct, 3));
    test::setParameter(*processor, "cab_ir", 3.0f);
    apply();
    tick();
    EXPECT_EQ(block->getShownName(), row.name);
    EXPECT_NEAR(block->getWaveView().getLengthMs(), 50.0, 1e-9);
    EXPECT_TRUE(block->getBanner().getText().isEmpty());

    // One whose file is not on this computer: its file name, no waveform, and the banner.
    test::setParameter(*processor, "cab_ir", 6.0f);
    apply();
    tick();
    EXPECT_EQ(block->getShownName(), device::builtInIrs[6].file);
    EXPECT_FALSE(block->getWaveView().isVisible());
    EXPECT_EQ(block->getBanner().getText(),
              juce::String::fromUTF8("This project uses \xe2\x80\x9c") + device::builtInIrs[6].file +
                  juce::String::fromUTF8("\xe2\x80\x9d, which is not on this computer. Ask whoever sent the project "
                                         "for it, or choose another cabinet."));

    // A user file the state names but the bank has not.
    auto s = state();
    s.setProperty(kUser, "0123456789abcdef-99", nullptr);
    s.setProperty(kName, "Gone Cab", nullptr);
    tick();
    EXPECT_EQ(block->getShownName(), "Gone Cab");
    EXPECT_TRUE(block->getBanner().getText().contains(juce::String::fromUTF8("\xe2\x80\x9cGone Cab\xe2\x80\x9d")));
}

// Building a block also switches the active catalogue, which is shared by the whole process. The
// guitar block is therefore removed first, and building it again at the end must bring the guitar
// catalogue back even though the bass processor still exists.
TEST_F(CabinetBlockTest, ABassProductNamesNoGuitarImpulse)
{
    block.reset();
    test::removeStoreLocksAtExit(test::kTestBass.projectId);
    auto bass = std::make_unique<AmpProcessor>(test::kTestBass);
    auto* index = bass->getParameterTree().getParameter("cab_ir");
    ASSERT_NE(index, nullptr);
    // The host call takes a value from 0 to 1, so index 4 is converted through the parameter's own
    // range.
    index->setValueNotifyingHost(index->convertTo0to1(4.0f));
    {
        CabinetBlock bassBlock(*bass);
        EXPECT_EQ(bassBlock.getShownName(), "NO IR");
        // This build's layout makes no wet/dry parameter, so no rail is shown.
        EXPECT_EQ(bassBlock.getMixRail(), nullptr);
        EXPECT_EQ(cabir::activeCatalogue(), &cabir::bassCatalogue());
    }
    block = std::make_unique<CabinetBlock>(*processor);
    EXPECT_EQ(cabir::activeCatalogue(), &cabir::guitarCatalogue());
}

TEST_F(CabinetBlockTest, ArrowsStepWithWrapAndTheUserRowAppearsWithFiles)
{
    EXPECT_FALSE(block->getUserRow().isVisible());
    EXPECT_EQ(block->getBuiltInRow().count, kBuiltIns);

    // Row 0 is the built-in row and row 1 the user row. The expected value is a slot index over
    // both rows together.
    struct Step
    {
        int row, direction, expected;
    };
    // From built-in 0: back to the last, on around to the first.
    for (const auto& s : {Step{0, -1, kBuiltIns - 1}, Step{0, 1, 0}, Step{0, 1, 1}})
    {
        // The arrow acts on the press itself, so no release is sent. The drain that follows lets
        // the newly chosen built-in finish rendering before its name is read.
        block->getStep(s.row, s.direction).mouseDown(test::mouseAt(block->getStep(s.row, s.direction), 2, 2));
        drain();
        block->refreshCabinet(true, false);
        EXPECT_EQ(block->currentSlotIndex(), s.expected) << s.direction;
        EXPECT_EQ(block->getShownName(), builtIn[static_cast<std::size_t>(s.expected)].name);
    }

    // Files show the user row within the rescan period of about 3 s.
    writeIr("a.wav", spikeWav(480, 1));
    writeIr("b.wav", spikeWav(480, 2));
    auto window = std::make_unique<juce::Component>();
    window->setBounds(0, 0, 420, 260);
    window->addAndMakeVisible(*block);
    window->addToDesktop(0);
    window->setVisible(true);
    // Running the callback this many times by hand completes one rescan period without three
    // seconds passing.
    tick(CabinetBlock::kRescanTicks);
    EXPECT_TRUE(block->getUserRow().isVisible());
    EXPECT_EQ(block->getUserRow().count, 2);

    // The user arrows start at the first file from a built-in, then wrap.
    for (const auto& s :
         {Step{1, 1, kBuiltIns}, Step{1, 1, kBuiltIns + 1}, Step{1, 1, kBuiltIns}, Step{1, -1, kBuiltIns + 1}})
    {
        block->getStep(s.row, s.direction).mouseDown(test::mouseAt(block->getStep(s.row, s.direction), 2, 2));
        EXPECT_EQ(block->currentSlotIndex(), s.expected) << s.direction;
    }
    // Slot 13 is entry 1 of the user row (13 - 12), and the built-in row then has no current
    // entry.
    EXPECT_EQ(block->getUserRow().getCurrent(), 1);
    EXPECT_EQ(block->getBuiltInRow().getCurrent(), -1);
    // The fixture owns the block and outlives the window, so the block is taken out before the
    // window is destroyed at the end of the test.
    window->removeChildComponent(block.get());
}

TEST_F(CabinetBlockTest, CutsTrimAndPhaseFollowAutomation)
{
    writeIr("hundred.wav", spikeWav(4800, 100));
    block->rescanUserIrs();
    block->selectSlot(kBuiltIns);
    auto& view = block->getWaveView();
    ASSERT_NEAR(view.getLengthMs(), 100.0, 1e-9);

    test::setParameter(*processor, "cab_hpf_on", 1.0f);
    test::setParameter(*processor, "cab_hpf_hz", 140.0f);
    test::setParameter(*processor, "cab_lpf_slope", 4.0f);
    test::setParameter(*processor, "cab_phase", 1.0f);
    // The block shows the new values once the pending messages have been handled, hence a pump
    // after each group of changes.
    test::pumpPendingMessages();
    // Switch 0 belongs to the high-pass, 1 to the low-pass and 2 to the phase.
    EXPECT_TRUE(block->getSwitch(0).zoneSwitch.isOn());
    EXPECT_FALSE(block->getSwitch(1).zoneSwitch.isOn());
    EXPECT_TRUE(block->getSwitch(2).zoneSwitch.isOn());
    EXPECT_TRUE(view.hpfOn);
    EXPECT_FLOAT_EQ(view.hpfHz, 140.0f);
    // The slope parameter is a choice index, not a slope: index 4 reaches the view as 48.
    EXPECT_EQ(view.lpfSlope, 48);
    EXPECT_FLOAT_EQ(view.hpfMaxHz, 1000.0f);
    EXPECT_FLOAT_EQ(view.lpfMinHz, 1200.0f);
    EXPECT_TRUE(test::findEntry(test::entriesOf(block->trimMenu()), CabinetBlock::trimPhaseId)->ticked);

    // Trim moved by automation to 49.6 % of 100 ms: a trim of 50 ms.
    test::setParameter(*processor, "cab_trim", 0.496f);
    test::setParameter(*processor, "cab_trim_on", 1.0f);
    test::pumpPendingMessages();
    // The modes are 0 for off, 1 for a fixed length and 2 for manual. The handle on the waveform
    // is editable in manual mode only.
    EXPECT_EQ(block->getTrimMode(), 1);
    // The shown trim snaps 49.6 ms to the nearby menu length of 50, hence the exact comparison.
    // The zoom below still uses the unsnapped value: 2 x 49.6 = 99.2. A value of 30 ms is near no
    // menu length and stays as it is.
    EXPECT_DOUBLE_EQ(block->getTrimMs(), 50.0);
    EXPECT_EQ(block->getTrimCombo().text(), "TRIM 50");
    EXPECT_TRUE(view.trimShown);
    EXPECT_FALSE(view.trimEditable);
    EXPECT_NEAR(view.getTargetMs(), 99.2, 0.01); // zoomed to twice the trim
    test::setParameter(*processor, "cab_trim", 0.3f);
    test::pumpPendingMessages();
    EXPECT_NEAR(block->getTrimMs(), 30.0, 1e-4);
    test::setParameter(*processor, "cab_trim_on", 0.0f);
    test::pumpPendingMessages();
    EXPECT_EQ(block->getTrimCombo().text(), "TRIM OFF");

    // A click on a cut switch writes its parameter as one gesture.
    test::HostGestureCounter gestures(*processor);
    auto& lpf = block->getSwitch(1).zoneSwitch;
    lpf.mouseDown(test::mouseAt(lpf, 3, 3));
    EXPECT_GT(plain("cab_lpf_on"), 0.5f);
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.ended, 1);
    // A cutoff dragged on the waveform lands in its parameter.
    view.onLpfChanged(true, 9000.0f);
    EXPECT_NEAR(plain("cab_lpf_hz"), 9000.0f, 1.0f);
    view.onHpfSlopeStep(-1);
    EXPECT_NEAR(plain("cab_hpf_slope"), 0.0f, 1e-6f);
}

TEST_F(CabinetBlockTest, TheTrimMenuOffersWhatTheImpulseCanHold)
{
    // Gathers the ids of the fixed trim lengths, 2 to 6, that are currently enabled. The menu is
    // built afresh on each call, so it reflects the impulse loaded at that moment.
    const auto enabledIds = [this]
    {
        std::vector<int> ids;
        for (juce::PopupMenu::MenuItemIterator it(block->trimMenu()); it.next();)
            if (it.getItem().isEnabled && it.getItem().itemID >= 2 && it.getItem().itemID <= 6)
                ids.push_back(it.getItem().itemID);
        return ids;
    };
    writeIr("hundred.wav", spikeWav(4800, 100));
    writeIr("forty.wav", spikeWav(1920, 100));
    block->rescanUserIrs();
    block->selectSlot(kBuiltIns + 1); // "hundred" after "forty"
    ASSERT_EQ(block->getShownName(), "hundred");
    // For this 100 ms impulse the limit is 90 ms, so 25 and 50 ms are enabled and the longer
    // lengths are not.
    EXPECT_EQ(enabledIds(), (std::vector<int>{2, 3})); // 90 > 25 and 90 > 50
    const auto entries = test::entriesOf(block->trimMenu());
    EXPECT_EQ(test::findEntry(entries, 3)->text, "50 MS - DRY");
    EXPECT_EQ(test::findEntry(entries, CabinetBlock::trimPhaseId)->text,
              juce::String::fromUTF8("\xc3\x98 INVERT PHASE"));

    // The parameter holds a share of the impulse length. 200 ms of 100 ms would be 2.0 and is held
    // at 1.0, while 50 ms below gives 0.5.
    block->handleTrimMenuResult(5); // 200 ms
    EXPECT_EQ(block->getTrimMode(), 1);
    EXPECT_FLOAT_EQ(plain("cab_trim"), 1.0f);
    EXPECT_GT(plain("cab_trim_on"), 0.5f);
    block->handleTrimMenuResult(3);
    EXPECT_NEAR(plain("cab_trim"), 0.5f, 1e-3f);
    EXPECT_EQ(block->getTrimCombo().text(), "TRIM 50");

    // The impulse got shorter while the menu was open: the trim keeps all of it.
    block->selectSlot(kBuiltIns);
    ASSERT_NEAR(block->getWaveView().getLengthMs(), 40.0, 1e-9);
    // 50 ms of a 40 ms impulse would be 1.25, so the share is held at 1.0.
    block->handleTrimMenuResult(3);
    EXPECT_FLOAT_EQ(plain("cab_trim"), 1.0f);

    block->handleTrimMenuResult(CabinetBlock::trimManualId);
    EXPECT_EQ(block->getTrimMode(), 2);
    EXPECT_TRUE(block->getWaveView().trimEditable);
    EXPECT_EQ(block->getTrimCombo().text(), "TRIM MAN");
    block->handleTrimMenuResult(CabinetBlock::trimOffId);
    EXPECT_EQ(block->getTrimMode(), 0);
    EXPECT_LT(plain("cab_trim_on"), 0.5f);
    // Without a trim there is nothing to zoom to, which the view reports as 0.
    EXPECT_EQ(block->getWaveView().getTargetMs(), 0.0);

    // The old value is read first, so the check proves a toggle whatever the phase was before.
    const bool phase = plain("cab_phase") > 0.5f;
    block->handleTrimMenuResult(CabinetBlock::trimPhaseId);
    EXPECT_EQ(plain("cab_phase") > 0.5f, ! phase);

    // No impulse: no length is offered.
    block->getWaveView().loadFromMemory(nullptr, 0);
    EXPECT_TRUE(enabledIds().empty());
}

TEST_F(CabinetBlockTest, UserFilesLoadWithinTheSizeLimitAndRefuseWhatDoesNotDecode)
{
    // 32-bit float mono at 768 kHz fills exactly 8 MiB in 2.7 s.
    const auto exact = test::wavFile({std::vector<float>((8388608 - 44) / 4, 0.01f)}, 768000, SampleFormat::float32);
    ASSERT_EQ(exact.size(), 8388608u);
    // One byte longer with the same header and audio, so the size alone separates it from the
    // accepted file.
    auto over = exact;
    over.push_back(0);
    writeIr("exact.wav", exact);
    writeIr("over.wav", over);
    writeIr("words.wav", std::vector<std::uint8_t>(2000, 'x'));
    block->rescanUserIrs();
    // The scan lists all three: neither size nor content is judged until a file is loaded.
    ASSERT_EQ(block->getUserIrs().size(), 3u);

    EXPECT_TRUE(block->loadUserIr(irs.getChildFile("exact.wav")));
    EXPECT_TRUE(block->lastRefusal().isEmpty());
    const auto key = state().getProperty(kUser).toString();
    // The key is computed from the file's bytes, so it does not depend on the file's name or
    // place.
    EXPECT_EQ(key, core::IrBank::keyOf(exact.data(), exact.size()));
    EXPECT_EQ(state().getProperty(kName).toString(), "exact");

    EXPECT_FALSE(block->loadUserIr(irs.getChildFile("over.wav")));
    EXPECT_TRUE(block->lastRefusal().contains("8 MiB"));
    EXPECT_FALSE(block->loadUserIr(irs.getChildFile("words.wav")));
    EXPECT_EQ(block->lastRefusal(), juce::String::fromUTF8("\xe2\x80\x9cwords.wav\xe2\x80\x9d is not a WAV or AIFF "
                                                           "impulse this program can play."));
    EXPECT_FALSE(block->loadUserIr(irs.getChildFile("missing.wav")));
    // A refusal leaves the choice as it was.
    EXPECT_EQ(state().getProperty(kUser).toString(), key);
}

TEST_F(CabinetBlockTest, ADroppedFileIsCopiedSelectedAndHeard)
{
    // These devices would reshape or add to the output and could move the peak that is measured
    // below. A product may lack some of them, so each is looked up first.
    for (const char* off : {"reverb_on", "delay_on", "limiter_on", "gate_on", "comp_on", "drive_on"})
        if (processor->getParameterTree().getParameter(off) != nullptr)
            test::setParameter(*processor, off, 0.0f);
    const auto cab = writeIr("cab.wav", spikeWav(2400, 480), outside);
    const auto zip = outside.getChildFile("Brand.zip");
    // Four letters are not a WAV file: the archive unpacks, but its entry cannot be decoded.
    test::writeZip(zip, {{"Brand/one.wav", std::string(4, 'x')}});

    EXPECT_TRUE(block->isInterestedInFileDrag({cab.getFullPathName()}));
    EXPECT_TRUE(block->isInterestedInFileDrag({zip.getFullPathName()}));
    // This file was never created, so the refusal rests on its name.
    EXPECT_FALSE(block->isInterestedInFileDrag({outside.getChildFile("x.txt").getFullPathName()}));
    block->fileDragEnter({}, 0, 0);
    EXPECT_TRUE(block->isDragOver());
    block->filesDropped({cab.getFullPathName()}, 10, 10);
    EXPECT_FALSE(block->isDragOver());
    EXPECT_TRUE(irs.getChildFile("cab.wav").existsAsFile());
    EXPECT_EQ(block->getShownName(), "cab");
    // The second copy gets a free name and is selected in its turn ("cab 2" sorts first).
    block->filesDropped({cab.getFullPathName()}, 10, 10);
    EXPECT_TRUE(irs.getChildFile("cab 2.wav").existsAsFile());
    EXPECT_EQ(block->getShownName(), "cab 2");
    ASSERT_EQ(block->getUserIrs().size(), 2u);
    EXPECT_EQ(block->getUserIrs()[0].getFileName(), "cab 2.wav");
    EXPECT_EQ(block->currentSlotIndex(), kBuiltIns);

    // Heard: an impulse in comes out where the dropped file's spike sits, after the latency.
    apply();
    const int latency = processor->getLatencySamples();
    // Half a second of silence lets anything still sounding die away before the measured pass.
    test::render(*processor, {std::vector<float>(24000, 0.0f), std::vector<float>(24000, 0.0f)}, 512);
    const auto x = test::impulse(12000, 1000);
    const auto y = test::render(*processor, {x, x}, 512);
    // Three delays add up: the input impulse at 1000, the processor's latency and the 480 samples
    // before the file's spike. The weaker start of the impulse, at 1000 + latency, must not win.
    EXPECT_EQ(static_cast<int>(test::peakIndex(y[0])), 1000 + latency + 480);

    // A zip whose entries do not decode is copied but not played; nothing else changes.
    const auto key = state().getProperty(kUser).toString();
    block->filesDropped({zip.getFullPathName()}, 10, 10);
    EXPECT_TRUE(irs.getChildFile("Brand/one.wav").existsAsFile());
    EXPECT_EQ(state().getProperty(kUser).toString(), key);
}

TEST_F(CabinetBlockTest, TheSpectraPaintWhileAudioRuns)
{
    auto window = std::make_unique<juce::Component>();
    window->setBounds(0, 0, 420, 260);
    window->addAndMakeVisible(*block);
    window->addToDesktop(0);
    window->setVisible(true);
    prefs::showSpectra(guitarProduct).store(true);
    // Paints the waveform view into a transparent image of its own size, so two states can be
    // compared pixel by pixel.
    const auto paintWave = [this]
    {
        auto& view = block->getWaveView();
        juce::Image image(juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g(image);
        view.paint(g);
        return image;
    };
    // The baseline is taken before any audio has run, with the spectra enabled. It later stands
    // for a view without curves.
    const auto quiet = paintWave();
    const auto noise = test::noise(48000, 3, 0.3f);
    // Each round renders one second of noise and then ticks the block, so that the display can
    // take up the new audio.
    for (int i = 0; i < 10; ++i)
    {
        test::render(*processor, {noise, noise}, 512);
        tick();
    }
    const auto loud = paintWave();
    int changed = 0;
    for (int y = 0; y < loud.getHeight(); ++y)
        for (int x = 0; x < loud.getWidth(); ++x)
            changed += loud.getPixelAt(x, y) != quiet.getPixelAt(x, y) ? 1 : 0;
    EXPECT_GT(changed, 500);

    // Switched off in the settings, the curves are gone.
    prefs::showSpectra(guitarProduct).store(false);
    // No tick comes between the change of setting and this paint, so the setting must be read
    // while painting. The result has to equal the baseline exactly.
    const auto off = paintWave();
    int differs = 0;
    for (int y = 0; y < off.getHeight(); ++y)
        for (int x = 0; x < off.getWidth(); ++x)
            differs += off.getPixelAt(x, y) != quiet.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differs, 0);
    // The setting is kept per product, outside this processor, so it is put back for whatever runs
    // next.
    prefs::showSpectra(guitarProduct).store(true);
    window->removeChildComponent(block.get());
}

TEST_F(CabinetBlockTest, TheIrMenuListsCabinetsPresetsAndTheLibraryTree)
{
    writeIr("Brand/Sub/deep.wav", spikeWav(480, 1));
    writeIr("top.wav", spikeWav(480, 1));
    // A folder without a playable file, which must not appear in the menu.
    writeIr("Empty/readme.txt", {1, 2, 3});
    const auto userCabinets = device::Cabinets::forProduct(device::Cabinets::kGuitar, "SelvaneAmp").userCabinetFolder();
    // A user preset is a text document with a name line. It holds the same drawing as built-in 2
    // under a different name.
    userCabinets.getChildFile("mine.toml")
        .replaceWithText("name = \"My Cab\"\n" + AmpProcessor::cabinetDocumentText(builtIn[2].state));
    block->rescanUserIrs();
    block->selectSlot(kBuiltIns); // Brand/Sub/deep.wav comes first

    std::vector<juce::File> files;
    std::vector<device::Cabinets::Cabinet> presets;
    // Building the menu also fills both lists. An id is a base plus an index into one of them, so
    // the same lists must be handed back with the result.
    const auto entries = test::entriesOf(CabinetBlock::irMenu(*processor, files, &presets));
    for (int i = 0; i < kBuiltIns; ++i)
        EXPECT_EQ(test::findEntry(entries, 500 + i)->text, builtIn[static_cast<std::size_t>(i)].name);
    std::vector<juce::String> groups;
    bool myPresets = false, inBuilder = false;
    for (const auto& e : entries)
    {
        // The entries come flattened in menu order with their depth. An entry at depth 0 starts or
        // ends the BUILDER section, and within it an entry at depth 1 without an id, header or
        // separator role is a submenu.
        if (e.depth == 0)
            inBuilder = e.text == "BUILDER";
        else if (inBuilder && e.depth == 1 && e.id <= 0 && ! e.header && ! e.separator)
            groups.push_back(e.text);
        myPresets = myPresets || (inBuilder && e.header && e.text == "MY PRESETS");
    }
    EXPECT_EQ(groups, (std::vector<juce::String>{"Blues", "Metal", "Punk", "Rock", "Top 12"}));
    EXPECT_TRUE(myPresets);
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].name, "My Cab");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].getFileName(), "deep.wav");
    const auto* deep = test::findEntry(entries, CabinetBlock::fileBase);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->text, "deep");
    EXPECT_TRUE(deep->ticked);
    // Two levels down, below Brand and Sub. The tick is repeated on the folder, so the path to the
    // current file can be followed.
    EXPECT_EQ(deep->depth, 2);
    const auto brand = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.text == "Brand"; });
    ASSERT_NE(brand, entries.end());
    EXPECT_TRUE(brand->ticked);
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e.text == "Empty"; }));
    EXPECT_TRUE(
        std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e.text.contains("SM57+RIBBON"); }));

    // Choosing the preset remembers it by its file.
    block->handleIrMenuResult(CabinetBlock::presetBase, files, presets);
    drain();
    block->refreshCabinet(true, false);
    // The drawing equals built-in 2, so the name must come from the remembered preset.
    EXPECT_EQ(block->getShownName(), "My Cab");
    block->handleIrMenuResult(CabinetBlock::fileBase + 1, files, presets);
    EXPECT_EQ(block->getShownName(), "top");
}

TEST_F(CabinetBlockTest, NarrowBodiesHideTheCutLabels)
{
    struct Case
    {
        int width;
        bool wide;
    };
    // The layout changes between 323 and 324 pixels, so both sides of the limit are tried.
    for (const auto& c : {Case{420, true}, Case{323, false}, Case{324, true}, Case{250, false}})
    {
        block->setBounds(0, 0, c.width, 240);
        EXPECT_EQ(block->isWide(), c.wide) << c.width;
        EXPECT_EQ(block->getSwitch(0).label.isVisible(), c.wide) << c.width;
        // When the label is hidden its text moves to the tooltip, so a narrow panel still names
        // the switch.
        EXPECT_EQ(block->getSwitch(0).zoneSwitch.getTooltip(), c.wide ? "" : "HPF") << c.width;
        EXPECT_EQ(block->getSwitch(1).zoneSwitch.getTooltip(), c.wide ? "" : "LPF") << c.width;
        // The selector sits centred in the header, the waveform and picture share the body.
        EXPECT_NEAR(block->getSelector().getBounds().getCentreX(), c.width / 2 - 21, 2) << c.width;
        EXPECT_EQ(block->getWaveView().getBounds(), block->getSketch().getBounds());
        // The switch keeps 12 pixels from the right edge, plus 40 for its label when that is
        // shown: 368 at width 420, but 311 at width 323.
        EXPECT_EQ(block->getSwitch(1).zoneSwitch.getRight(), c.wide ? c.width - 12 - 40 : c.width - 12);
    }
}
} // namespace
} // namespace selvaneamp
