/*
 * Exercises the input picker from clicks to sound, using fake devices held by the test fixture. A
 * click edits a text record in the settings, one per device name and amp count; refresh takes in
 * the current device, its active inputs and the stereo mode; and routeInputs mixes the delivered
 * channels into the processor's inputs. Tests therefore change the device or mode first, refresh,
 * and then click or look. The picker is a single static instance shared with the holder, and the
 * last tests cover the grid's geometry and the editor's menu.
 */
#include "panel/amp/CapturedBlockPanel.h"
#include "panel/effects/GateConsole.h"
#include "panel/shell/AmpEditor.h"
#include "panel/shell/EditorHooks.h"
#include "standalone/InputList.h"
#include "standalone/StandaloneTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/ReviewShot.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::standaloneInputs;
using selvaneamp::test::FakeDevice;

namespace
{
constexpr auto kSingle = InputChoice::single, kSummed = InputChoice::summed, kPair = InputChoice::pair;
// At 48 kHz, 20 ms is 960 samples; the two extra make this a length after which a fade must be
// completely over.
constexpr int kFadeSamples = 962; // ceil(1 / (1 / (48000 x 0.02))) + 2

void expectChoice(const InputChoice& actual, std::uint8_t mode, int first, int second, const std::string& context)
{
    EXPECT_EQ(actual.mode, mode) << context;
    EXPECT_EQ(actual.first, first) << context;
    // Stored text does not carry a second channel for a single input, so its value is left
    // unchecked here. Callers may pass any number for it, as the amp count test does with 1.
    if (mode != kSingle)
        EXPECT_EQ(actual.second, second) << context;
}

// Device channels as plain buffers, channel c holding the constant c + 1, so every output sample
// tells which channels it mixes.
struct DeviceBlock
{
    explicit DeviceBlock(int channels, int n) : data(static_cast<size_t>(channels))
    {
        for (int c = 0; c < channels; ++c)
            data[static_cast<size_t>(c)].assign(static_cast<size_t>(n), static_cast<float>(c + 1));
    }
    // The device passes only its active channels, packed.
    std::vector<const float*> delivered(std::uint64_t active) const
    {
        // With active 0x1f on eight channels this gives five pointers, to the constants 1 to 5.
        // They point into data, so the block has to outlive them.
        std::vector<const float*> p;
        for (size_t c = 0; c < data.size(); ++c)
            if ((active >> c) & 1u)
                p.push_back(data[c].data());
        return p;
    }
    std::vector<std::vector<float>> data;
};

struct ProcessorBlock
{
    // The fill of -7 cannot come from mixing the positive device constants or from silence, so a
    // sample the router failed to write fails the comparison.
    ProcessorBlock(int channels, int n) : data(static_cast<size_t>(channels), std::vector<float>(n, -7.0f))
    {
        for (auto& d : data)
            pointers.push_back(d.data());
    }
    std::vector<std::vector<float>> data;
    // Point into data's buffers: resizing data, or copying the struct and dropping the original,
    // would leave them dangling.
    std::vector<float*> pointers;
};

class PickerTest : public selvaneamp::test::HolderTest
{
protected:
    // The picker comes from the static instance, so calling this again while one exists returns
    // the same object.
    Picker& open()
    {
        openPicker();
        EXPECT_NE(Picker::instance(), nullptr);
        return *Picker::instance();
    }
    juce::String stored(const juce::String& key) { return settings->getValue(key); }
};
} // namespace

TEST_F(PickerTest, FirstSightOfADeviceWritesDefaultsAndSwitchesOnAllItsInputs)
{
    // The settings hold no record for this device yet, so opening writes both: one input for one
    // amp and the first two as a pair.
    auto& picker = open();
    EXPECT_EQ(picker.getDeviceName(), "Fake 8");
    EXPECT_EQ(picker.getChannelCount(), 8);
    EXPECT_EQ(stored("inputOf Fake 8"), "1");
    EXPECT_EQ(stored("inputOf Fake 8 (STEREO)"), "1/2");
    EXPECT_EQ(device()->getActiveInputChannels().countNumberOfSetBits(), 8);
    picker.refresh(); // the next timer tick sees the inputs on
    EXPECT_EQ(picker.getActiveMask(), 0xffu);
    // The new device setup is stored at once, as the holder stores it.
    const auto setup = settings->getXmlValue("audioSetup");
    ASSERT_NE(setup, nullptr);
    // JUCE stores the active channels as a binary number in text, so eight ones mean inputs 0 to 7
    // are on.
    EXPECT_EQ(setup->getStringAttribute("audioDeviceInChans"), "11111111");
    expectChoice(picker.getEffective(), kSingle, 0, 0, "default");

    // A second picker while one exists is not made; the holder routes through the first.
    openPicker();
    EXPECT_EQ(Picker::instance(), &picker);
    EXPECT_EQ(holder->getInputPicker(), &picker);
}

TEST_F(PickerTest, FirstDefaultsFollowTheProcessorsOwnInputChoice)
{
    // The device starts with its first two inputs on; the processor's choice of them sets the single amp's.
    const std::pair<int, const char*> cases[] = {{0, "1"}, {1, "2"}, {2, "1+2"}};
    for (const auto& [routing, text] : cases)
    {
        // openPicker makes nothing while a picker exists, so the one from the previous round has
        // to go first. On the first round this deletes null, which does nothing.
        delete Picker::instance();
        // A record left from the previous round would be kept in place of a new default. The
        // routing, too, must be set before open, because the defaults are written there.
        settings->clear();
        useDevice("Fake 2");
        amp().setInputRouting(routing);
        open();
        EXPECT_EQ(stored("inputOf Fake 2"), text) << routing;
        EXPECT_EQ(stored("inputOf Fake 2 (STEREO)"), "1/2") << routing;
    }
}

TEST_F(PickerTest, ClicksEditTheChoiceOfTheAmpsThatPlay)
{
    auto& picker = open();
    // The rows build on each other, so their order matters. In the third, the record is {3, 5}:
    // shift-click on 1 keeps the first channel, 3, drops 5 and sorts the result to {1, 3}. Pairs
    // are not sorted, because first is the left amp and second the right one: a click on 3 turns
    // {0, 1} into {3, 1}.
    const struct
    {
        int stereoMode;
        int channel;
        bool shift;
        std::uint8_t mode;
        int first, second;
        const char* text;
    } steps[] = {
        // One amp (Stereo Space plays one amp per side of one input).
        {2, 3, false, kSingle, 3, 0, "4"},
        {2, 5, true, kSummed, 3, 5, "4+6"},
        {2, 1, true, kSummed, 1, 3, "2+4"}, // sorted, with the record's first
        {2, 1, true, kSingle, 1, 0, "2"},   // shift-click on the selected input: single again
        {2, 9, false, kSingle, 1, 0, "2"},  // beyond the device: ignored
        // Two amps: the pair starts {0, 1}.
        {1, 3, false, kPair, 3, 1, "4/2"},
        {1, 5, true, kPair, 3, 5, "4/6"},
        {1, 0, false, kPair, 0, 5, "1/6"},
        {1, 0, true, kPair, 0, 0, "1/1"},
    };
    for (const auto& s : steps)
    {
        // The mode decides which record a click edits, and the picker learns of it in refresh, so
        // both steps come before choose.
        setStereoMode(s.stereoMode);
        picker.refresh();
        picker.choose(s.channel, s.shift);
        const auto context = "click " + std::to_string(s.channel) + (s.shift ? " with shift" : "");
        expectChoice(picker.getEffective(), s.mode, s.first, s.second, context);
        EXPECT_EQ(stored(picker.isTwoAmps() ? "inputOf Fake 8 (STEREO)" : "inputOf Fake 8"), s.text) << context;
    }
    // The pair on one channel is badged LR; both records survive a change of the amp count.
    EXPECT_EQ(picker.badgeOf(0), "LR");
    // The one-amp record was last set to channel 1 by the fourth row; the ignored click and the
    // pair clicks after it must have left it alone.
    setStereoMode(0);
    picker.refresh();
    expectChoice(picker.getEffective(), kSingle, 1, 0, "mono again");
}

TEST_F(PickerTest, BadgesAndSelectionFollowTheEffectiveChoice)
{
    auto& picker = open();
    setStereoMode(1);
    picker.refresh();
    picker.choose(2, false); // {2, 2, 1}
    // First is channel 2 and gets L, second is channel 1 and gets R, so the letters follow the
    // amps and not the channel order.
    const juce::StringArray pairBadges{"", "R", "L", "", ""};
    for (int i = 0; i < pairBadges.size(); ++i)
        EXPECT_EQ(picker.badgeOf(i), pairBadges[i]) << i;
    EXPECT_TRUE(picker.isSelected(1) && picker.isSelected(2) && ! picker.isSelected(0));
    EXPECT_EQ(picker.hintText(), "CLICK: THE LEFT AMP'S INPUT, SHIFT-CLICK: THE RIGHT ONE'S");

    setStereoMode(0);
    picker.refresh();
    picker.choose(4, false);
    picker.choose(6, true); // {1, 4, 6}
    // Two summed inputs play the same part, so they share one badge, and the channel between them
    // stays blank.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(picker.badgeOf(i), i == 4 || i == 6 ? "+" : "") << i;
    EXPECT_EQ(picker.hintText(), "SHIFT-CLICK ADDS A SECOND INPUT: THE TWO TOGETHER, WHICH COMBS A DI WITH A MIC");

    juce::PopupMenu menu;
    ASSERT_TRUE(addPickerTo(menu));
    juce::PopupMenu::MenuItemIterator it(menu);
    ASSERT_TRUE(it.next());
    EXPECT_TRUE(it.getItem().isSectionHeader);
    EXPECT_EQ(it.getItem().text, "IN  IN 5 + IN 7");
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().itemID, Picker::kListItemId);
    ASSERT_NE(it.getItem().customComponent, nullptr);
    // With automatic triggering off, JUCE leaves clicks to the component, so the grid can handle
    // them itself instead of the menu taking the whole grid as one chosen item.
    EXPECT_FALSE(it.getItem().customComponent->isTriggeredAutomatically());
    {
        auto& item = *it.getItem().customComponent;
        int w = 0, h = 0;
        item.getIdealSize(w, h);
        EXPECT_EQ(w, 176); // one column of eight, the title narrower than it
        EXPECT_EQ(h, 8 * 28 + 48);
        // No menu window has laid the item out, so it gets its ideal size by hand; without one the
        // snapshot would have no area.
        item.setSize(w, h);
        selvaneamp::test::keepForReview(item.createComponentSnapshot(item.getLocalBounds(), true, 2.0f),
                                        "input-picker-grid");
    }
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().itemID, Picker::kHintItemId);
    // The hint is text to read, so it is disabled and cannot be picked as a result.
    EXPECT_FALSE(it.getItem().isEnabled);
    EXPECT_FALSE(it.next());
}

TEST_F(PickerTest, TwoAmpsOnlyWhenTheProcessorHasTwoInputsAndPlaysStereo)
{
    auto& picker = open();
    // Stereo mode 1 is the one with two amps on two inputs. Mode 2 plays in stereo from a single
    // input and so counts as one amp.
    for (const auto& [mode, twoAmps] : {std::pair{0, false}, std::pair{1, true}, std::pair{2, false}})
    {
        setStereoMode(mode);
        picker.refresh();
        EXPECT_EQ(picker.isTwoAmps(), twoAmps) << mode;
        expectChoice(picker.getEffective(), twoAmps ? kPair : kSingle, 0, 1, std::to_string(mode));
    }
}

TEST_F(PickerTest, ChoicesAreKeptPerDeviceAndFallBackWithoutChangingWhatIsStored)
{
    // Both records are written before the picker opens, so it meets them as existing choices when
    // the device changes and must not replace them with defaults.
    settings->setValue("inputOf Fake 2", "7"); // names a channel the device lacks
    settings->setValue("inputOf Fake 2 (STEREO)", "12+3");
    auto& picker = open();
    picker.choose(5, false);
    EXPECT_EQ(stored("inputOf Fake 8"), "6");

    useDevice("Fake 2");
    picker.refresh();
    EXPECT_EQ(picker.getDeviceName(), "Fake 2");
    EXPECT_EQ(picker.getChannelCount(), 2);
    expectChoice(picker.getMonoChoice(), kSingle, 6, 0, "stored");
    // The mode comes from the separator in the text and not from the key, so a plus sign reads as
    // a sum even in the two-amp record. What fits the device is settled in getEffective, which
    // leaves the record as it was.
    expectChoice(picker.getStereoChoice(), kSummed, 11, 2, "stored");
    expectChoice(picker.getEffective(), kSingle, 0, 0, "fallback");
    EXPECT_EQ(stored("inputOf Fake 2"), "7");

    // Back on the eight-input device, which reopens with the two inputs in use: the stored choice
    // waits for its input while the first one plays, until a click switches it on again.
    useDevice("Fake 8");
    picker.refresh();
    expectChoice(picker.getEffective(), kSingle, 0, 0, "back on the eight-input device");
    EXPECT_EQ(stored("inputOf Fake 8"), "6");
    picker.choose(5, false);
    // choose switches the input on at the device; the active mask that getEffective checks against
    // is read again here.
    picker.refresh();
    expectChoice(picker.getEffective(), kSingle, 5, 0, "clicked again");
    EXPECT_TRUE(device()->getActiveInputChannels()[5]);
}

TEST_F(PickerTest, RoutingTableOnPlainBuffers)
{
    auto& picker = open();
    constexpr int n = 64;
    const DeviceBlock in(8, n);
    // Rows share one picker, so each begins with a plain click, which replaces the first channel,
    // and pair rows set the second by shift-click. Channel c carries c + 1: inputs 1 and 3 summed
    // give (2 + 4) / 2 = 3. For one input clicked twice, 5 is right whether it counts as single or
    // as (5 + 5) / 2. A single input fills all processor inputs, while a pair fills the first two
    // and silences the rest.
    const struct
    {
        const char* name;
        int stereoMode;
        std::vector<std::pair<int, bool>> clicks;
        // Mask 0x1f passes five buffers although the device has eight inputs on, so channel 5 has
        // no buffer and its side must be silent rather than read past the array.
        std::uint64_t delivered; // channels the device passes
        int processorInputs;
        std::vector<float> expected; // one value per processor input
    } cases[] = {
        {"single", 2, {{2, false}}, 0xff, 2, {3.0f, 3.0f}},
        {"sum", 2, {{1, false}, {3, true}}, 0xff, 2, {3.0f, 3.0f}}, // (2 + 4) / 2
        {"same input summed", 2, {{4, false}, {4, true}}, 0xff, 2, {5.0f, 5.0f}},
        {"pair", 1, {{0, false}, {5, true}}, 0xff, 2, {1.0f, 6.0f}},
        {"pair, second undelivered", 1, {{0, false}, {5, true}}, 0x1f, 2, {1.0f, 0.0f}},
        {"pair to four inputs", 1, {{6, false}, {1, true}}, 0xff, 4, {7.0f, 2.0f, 0.0f, 0.0f}},
        {"single to four inputs", 2, {{6, false}}, 0xff, 4, {7.0f, 7.0f, 7.0f, 7.0f}},
        {"one processor input", 1, {{6, false}, {1, true}}, 0xff, 1, {7.0f}},
    };
    for (const auto& c : cases)
    {
        setStereoMode(c.stereoMode);
        picker.refresh();
        for (const auto& [channel, shift] : c.clicks)
            picker.choose(channel, shift);
        // A device (re)start applies the choice at once.
        picker.deviceStarted(device());
        // Made anew for each row, so values left by the previous row cannot pass for a result.
        ProcessorBlock out(c.processorInputs, n);
        const auto delivered = in.delivered(c.delivered);
        picker.routeInputs(delivered.data(), static_cast<int>(delivered.size()), out.pointers.data(), c.processorInputs,
                           n);
        // The first and last samples suffice: the inputs are constant and no fade is running, so a
        // difference between the two would mean a fade or a short write.
        for (int p = 0; p < c.processorInputs; ++p)
            for (int i : {0, n - 1})
                EXPECT_FLOAT_EQ(out.data[static_cast<size_t>(p)][static_cast<size_t>(i)],
                                c.expected[static_cast<size_t>(p)])
                    << c.name << ", processor input " << p;
    }
}

TEST_F(PickerTest, AChangeFadesOverTwentyMillisecondsWithoutAllocating)
{
    auto& picker = open();
    // Settles on IN 1 before the measured change: deviceStarted applies the choice without a fade,
    // so the output starts from exactly 1.0.
    picker.choose(0, false);
    picker.deviceStarted(device());
    const DeviceBlock in(8, kFadeSamples + 100);
    const auto delivered = in.delivered(0xff);
    ProcessorBlock out(2, kFadeSamples + 100);

    picker.choose(2, false); // IN 1 (1.0) to IN 3 (3.0)
    {
        // Counts allocations during the routing call alone; the buffers and pointer lists were
        // made above. The 480 samples end halfway through the fade, so it is the fading path that
        // is checked.
        selvaneamp::test::AllocationScope scope;
        picker.routeInputs(delivered.data(), 8, out.pointers.data(), 2, 480);
        EXPECT_TRUE(scope.counts().none());
    }
    // Each gain moves 1/960 per sample.
    for (int i : {0, 240, 479})
        EXPECT_NEAR(out.data[0][static_cast<size_t>(i)], 1.0f + 2.0f * static_cast<float>(i) / 960.0f, 1e-4f) << i;
    // Fade state carries over between calls while writing starts again at index 0. These 481
    // samples bring the total to 961, so index 480 is fade sample 960, where the gain reaches 1.
    picker.routeInputs(delivered.data(), 8, out.pointers.data(), 2, kFadeSamples - 480 - 1);
    EXPECT_NEAR(out.data[1][static_cast<size_t>(kFadeSamples - 480 - 2)], 3.0f, 1e-5f);
    // Sample 962 completes the count, so the next block must hold exactly 3.0, with no remainder
    // of IN 1.
    picker.routeInputs(delivered.data(), 8, out.pointers.data(), 2, 1);
    picker.routeInputs(delivered.data(), 8, out.pointers.data(), 2, 100);
    for (int i : {0, 99})
        EXPECT_EQ(out.data[0][static_cast<size_t>(i)], 3.0f);

    // The grid's meters show each delivered channel's peak, falling back once the input is quiet.
    ASSERT_TRUE(selvaneamp::test::pumpMessagesUntil([] { return Picker::displayedLevel(7) > 0.0f; }, 2000));
    // Channel 7 is not part of the choice, yet it shows its constant 8.0: levels are measured on
    // what the device delivers, before the choice is applied.
    EXPECT_FLOAT_EQ(Picker::displayedLevel(7), 8.0f);
    EXPECT_FLOAT_EQ(Picker::displayedLevel(2), 3.0f);
    // No more blocks are routed, so pumping messages lets the display fall. The limit is 8 x 0.85
    // = 6.8, with a small margin for float rounding.
    ASSERT_TRUE(
        selvaneamp::test::pumpMessagesUntil([] { return Picker::displayedLevel(7) < 8.0f * 0.85f + 1e-3f; }, 2000));
    // A channel past the last of the 64 reads as silence.
    EXPECT_EQ(Picker::displayedLevel(64), 0.0f);
}

TEST_F(PickerTest, EightInputDeviceEndToEnd)
{
    auto& picker = open();
    picker.choose(4, false);
    ASSERT_NE(holder->getInputPicker(), nullptr);
    auto* d = device();
    ASSERT_NE(d, nullptr);
    // With all eight inputs on, the packed position equals the channel number; otherwise a tone on
    // channel 4 could arrive under another index.
    ASSERT_EQ(d->getActiveInputChannels().countNumberOfSetBits(), 8);

    // A tone on one device input at a time: only IN 5 reaches the processor.
    auto levelWithToneOn = [&](int channel)
    {
        std::vector<std::vector<float>> inputs(8, std::vector<float>(FakeDevice::kBlock));
        std::vector<std::vector<float>> outputs;
        double squares = 0.0;
        long count = 0;
        for (int block = 0; block < 200; ++block)
        {
            // The sample index runs on across blocks, so the sine keeps its phase; restarting it
            // would put a click at each block edge.
            for (int i = 0; i < FakeDevice::kBlock; ++i)
                inputs[static_cast<size_t>(channel)][static_cast<size_t>(i)] =
                    0.25f * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f *
                                     static_cast<float>(block * FakeDevice::kBlock + i) / 48000.0f);
            d->pump(inputs, outputs, FakeDevice::kBlock);
            // The first 100 blocks, 25600 samples or about half a second, are not measured. They
            // let the input fade finish and the sound of the previous call die away, which the
            // near-silent checks depend on.
            if (block >= 100)
                for (const auto& o : outputs)
                    for (float v : o)
                    {
                        squares += static_cast<double>(v) * v;
                        ++count;
                    }
        }
        // The maximum avoids a division by zero should the device have no active outputs.
        return std::sqrt(squares / static_cast<double>(std::max(count, 1L)));
    };
    EXPECT_GT(levelWithToneOn(4), 0.01);
    EXPECT_LT(levelWithToneOn(0), 1e-4);
    EXPECT_LT(levelWithToneOn(7), 1e-4);
}

TEST_F(PickerTest, WithoutAPickerTheDeviceInputsReachTheProcessorAsTheyCome)
{
    // The fixture's device is used without calling open, so no picker exists and the holder passes
    // the inputs straight on.
    auto* d = device();
    ASSERT_NE(d, nullptr);
    std::vector<std::vector<float>> inputs(8, std::vector<float>(FakeDevice::kBlock));
    std::vector<std::vector<float>> outputs;
    double squares = 0.0;
    for (int block = 0; block < 200; ++block)
    {
        // A step of 0.03 radians per sample is about 229 Hz at 48 kHz.
        for (int i = 0; i < FakeDevice::kBlock; ++i)
            inputs[0][static_cast<size_t>(i)] = 0.25f * std::sin(0.03f * static_cast<float>(block * 256 + i));
        d->pump(inputs, outputs, FakeDevice::kBlock);
        if (block >= 100)
            for (const auto& o : outputs)
                for (float v : o)
                    squares += static_cast<double>(v) * v;
    }
    // The divisor is the number of samples summed: 100 measured blocks on two outputs make 200 x
    // 256.
    EXPECT_GT(std::sqrt(squares / (200.0 * FakeDevice::kBlock)), 0.01);
}

TEST(InputList, GridLayoutAndClicks)
{
    // These tests run without the fixture, and components and the mouse source need JUCE's GUI
    // side started.
    juce::ScopedJuceInitialiser_GUI juce;
    // A column is added for every eight inputs begun, and the rows are then shared out evenly: 17
    // inputs take 3 columns of 6. Counts are clamped to 1..64, so 0 gives one cell and 99 gives
    // the full 8 by 8.
    const struct
    {
        int count, columns, rows;
    } cases[] = {{1, 1, 1}, {2, 1, 2}, {8, 1, 8}, {9, 2, 5}, {17, 3, 6}, {64, 8, 8}, {0, 1, 1}, {99, 8, 8}};
    for (const auto& c : cases)
    {
        // Starts at -1, because 0 is a real input and could not be told from a missing click.
        int clicked = -1;
        bool shift = false;
        vantrel::appkit::InputListStyle style{0xff111119, 0xff6f6b86, 0xffa6a2bd, 0xffff8a3d, 0xff15151f, 0xff050509,
                                              0xff9778ff, 0xffff8a3d, -60.0f,     -3.0f,      13.0f};
        vantrel::appkit::InputList list("A", c.count, style,
                                        {[](int) { return false; }, [](int) { return juce::String(); },
                                         [](int) { return 0.0f; },
                                         [&](int i, juce::ModifierKeys mods)
                                         {
                                             clicked = i;
                                             shift = mods.isShiftDown();
                                         }});
        EXPECT_EQ(list.getColumns(), c.columns) << c.count;
        EXPECT_EQ(list.getRows(), c.rows) << c.count;
        EXPECT_EQ(list.getWidth(), c.columns * 156 + 20) << c.count;
        EXPECT_EQ(list.getHeight(), c.rows * 28 + 48) << c.count;
        const int last = list.getCount() - 1;
        // Cells fill down a column before moving right. For 9 inputs in 5 rows the last index is
        // 8: column 1, row 3, so x is 166 and y is 122.
        EXPECT_EQ(list.cellBounds(last),
                  juce::Rectangle<int>(10 + (last / c.rows) * 156, 38 + (last % c.rows) * 28, 156, 28))
            << c.count;
        // A rectangle's right and bottom edges lie outside it, so one pixel back is the last point
        // that still belongs to the cell.
        EXPECT_EQ(list.cellAt(list.cellBounds(last).getBottomRight() - juce::Point<int>(1, 1)), last);
        EXPECT_EQ(list.cellAt({5, 5}), -1);
        EXPECT_EQ(list.cellAt({list.cellBounds(last).getRight(), list.cellBounds(last).getY()}),
                  last + c.rows < list.getCount() ? last + c.rows : -1);

        const auto at = list.cellBounds(last).getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const auto mods =
            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
        // The event is built by hand and passed straight to the handler, so no window or real
        // pointer is needed. Its position is relative to the list, like the cell bounds.
        list.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f,
                                        0.0f, 0.0f, &list, &list, now, at, now, 1, false));
        EXPECT_EQ(clicked, last) << c.count;
        EXPECT_TRUE(shift);
    }
}

// The editor the standalone program opens makes the picker and offers its grid in the input menu,
// with the gate console's items after it; picker items never reach the processor's own choice.
TEST_F(PickerTest, TheEditorsInputMenuOffersTheGrid)
{
    auto& hooks = editorHooks();
    // A copy, although hooks is a reference: the hooks are shared by the whole program and are put
    // back at the end so that later tests see them unchanged.
    const auto saved = hooks;
    // Set before createEditor, since the editor opens the picker through these hooks.
    hooks.openInputPicker = &openPicker;
    hooks.addInputPicker = &addPickerTo;
    std::unique_ptr<juce::AudioProcessorEditor> opened(amp().createEditor());
    auto* editor = dynamic_cast<AmpEditor*>(opened.get());
    ASSERT_NE(editor, nullptr);
    auto* picker = Picker::instance();
    ASSERT_NE(picker, nullptr);
    picker->choose(2, false);

    const auto menu = editor->buildInputMenu();
    std::vector<int> ids;
    juce::String header;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        // Keeps the first header only; the ids are collected for all items, the header included,
        // so the grid is at index 1 and the hint at 2.
        if (header.isEmpty() && it.getItem().isSectionHeader)
            header = it.getItem().text;
        ids.push_back(it.getItem().itemID);
    }
    EXPECT_EQ(header, "IN  IN 3");
    ASSERT_GE(ids.size(), 4u);
    EXPECT_EQ(ids[1], Picker::kListItemId);
    EXPECT_EQ(ids[2], Picker::kHintItemId);
    EXPECT_NE(std::find(ids.begin(), ids.end(), GateConsole::learn), ids.end());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::find(ids.begin(), ids.end(), CapturedBlockPanel::kFirstInputItem + i), ids.end());

    // Picking the grid's own item must be a no-op for the processor, whose routing is compared
    // before and after.
    const int routing = amp().getInputRouting();
    editor->handleInputResult(Picker::kListItemId);
    EXPECT_EQ(amp().getInputRouting(), routing);

    // Without a device the picker has no inputs and the processor's own choice comes back.
    holder->deviceManager.closeAudioDevice();
    // The picker notices the closed device here; the menu built next depends on it.
    picker->refresh();
    const auto own = editor->buildInputMenu();
    juce::PopupMenu::MenuItemIterator first(own);
    ASSERT_TRUE(first.next());
    EXPECT_EQ(first.getItem().text, "Left");
    opened = nullptr;
    hooks = saved;
}
