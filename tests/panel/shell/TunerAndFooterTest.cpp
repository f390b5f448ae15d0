/*
 * Feeds the tuner strip and the footer by writing straight into the records they read, then checks
 * the values, texts and pixels that come out. The strip points at pitch, strobe and polyphonic
 * records owned by its fixture, so a test changes a field and asks again; the active flags choose
 * the display. The footer and its breakdown take their load figures from the shared storage, and
 * their timer callbacks are called by hand. The note arithmetic is tested first, without a
 * component.
 */
#include "panel/PanelTestSupport.h"
#include "panel/shell/Footer.h"
#include "panel/shell/Theme.h"
#include "panel/shell/TunerStrip.h"
#include "processor/ChainStages.h"

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
TEST(TunerNotes, NoteAndCentsOfReadings)
{
    // Notes are MIDI numbers with A4 = 69 at the reference: 69 + 12 log2(hz / reference), rounded,
    // with the rest as cents. The last row moves the reference, so 442 Hz is an exact A.
    const struct
    {
        float hz, reference;
        int note;
        float cents;
        const char* name;
        int octave;
    } cases[] = {
        {440.0f, 440.0f, 69, 0.0f, "A", 4},
        {466.16f, 440.0f, 70, 0.0f, "A#", 4},
        // 1200 log2(452 / 440) = 46.58 cents
        {452.0f, 440.0f, 69, 46.58f, "A", 4},
        {82.41f, 440.0f, 40, 0.0f, "E", 2},
        {261.63f, 440.0f, 60, 0.0f, "C", 4},
        {442.0f, 442.0f, 69, 0.0f, "A", 4},
    };
    for (const auto& c : cases)
    {
        const auto nc = noteAndCentsOf({c.hz, c.reference, 0.0f, 0.0f});
        EXPECT_EQ(nc.note, c.note) << c.hz;
        EXPECT_NEAR(nc.cents, c.cents, 0.1f) << c.hz;
        EXPECT_EQ(noteName(nc.note), c.name);
        EXPECT_EQ(noteOctave(nc.note), c.octave);
    }
    // 0 Hz means no pitch and has no finite logarithm, so it must be caught before the formula.
    const auto none = noteAndCentsOf({0.0f, 440.0f, 0.0f, 0.0f});
    EXPECT_EQ(none.note, 0);
    EXPECT_EQ(none.cents, 0.0f);
}

class Tuner : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    TunerRecords records;
    // Declared after the records, as it goes on reading them through these pointers.
    TunerStrip strip{&records.pitch, &records.strobe, &records.poly};

    void SetUp() override { strip.setBounds(0, 0, 420, 32); }
    // How much of the in-tune green is painted at scale 1.
    int greenPixels()
    {
        const auto image = strip.createComponentSnapshot(strip.getLocalBounds(), true, 1.0f);
        int n = 0;
        // Only the left 70 px are counted. They hold the note name and end before the meter, which
        // starts at x 75, so green there would not count.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < 70; ++x)
                if (image.getPixelAt(x, y).getARGB() == 0xff5fc97a)
                    ++n;
        return n;
    }
};

TEST_F(Tuner, InTuneBoundaryHumAndNoPitch)
{
    // In tune means at most 2.5 cents off either way, judged by the smoothed value, while the text
    // comes from the raw frequency: the third row is out of tune at 2.6 and still reads 0 C.
    const struct
    {
        float hz, smoothed, hum;
        bool hasPitch, inTune, humShown;
        const char* cents;
    } cases[] = {
        {440.0f, 2.5f, 0.0f, true, true, false, "0 C"},
        {440.0f, -2.5f, 0.0f, true, true, false, "0 C"},
        {440.0f, 2.6f, 0.0f, true, false, false, "0 C"},
        {452.0f, 40.0f, 0.0f, true, false, false, "+47 C"},
        // 427 Hz lies 48 cents above G#4.
        {427.0f, -40.0f, 0.0f, true, false, false, "+48 C"},
        // 60 Hz lies 49 cents below B1.
        {60.0f, 0.0f, 60.0f, true, false, true, "-49 C"},
        {0.0f, 0.0f, 50.0f, false, false, false, ""},
    };
    // Hum has a say as well: at 60 Hz the smoothed value is 0, yet the reading is not in tune,
    // because hum is showing. The last row has a hum frequency but no pitch, and then hum is not
    // shown.
    for (const auto& c : cases)
    {
        records.pitch = {c.hz, 440.0f, c.smoothed, c.hum};
        const auto d = strip.display();
        EXPECT_EQ(d.hasPitch, c.hasPitch) << c.hz;
        EXPECT_EQ(d.inTune, c.inTune) << c.hz << " " << c.smoothed;
        EXPECT_EQ(d.hum, c.humShown) << c.hz;
        EXPECT_EQ(strip.centsText(), c.cents) << c.hz;
    }
    records.pitch = {440.0f, 1.0f, 1.0f, 0.0f};
    records.pitch.reference = 440.0f;
    EXPECT_GT(greenPixels(), 20) << "the note name in the in-tune green";
    records.pitch.smoothedCents = 2.6f;
    EXPECT_EQ(greenPixels(), 0);
    EXPECT_NE(strip.needleColour(), palette::green);
}

TEST_F(Tuner, StrobeReadingUsesItsOwnNoteAndTarget)
{
    records.pitch = {445.0f, 440.0f, 0.0f, 0.0f};
    records.strobe.active = true;
    // The note is taken from the record as it stands: 445 Hz by itself would be note 69. Only the
    // cents are worked out, against the target, about 19.6 here.
    records.strobe.note = 57;
    records.strobe.target = 440.0f;
    const auto d = strip.display();
    EXPECT_EQ(d.note, 57);
    EXPECT_NEAR(d.cents, 1200.0f * std::log2(445.0f / 440.0f), 1e-3f);
    // A target of 0 cannot be divided by, so the cents read 0.
    records.strobe.target = 0.0f;
    EXPECT_EQ(strip.display().cents, 0.0f);
}

TEST_F(Tuner, MuteIconBlinksByTheClockInTheNeedleDisplayOnly)
{
    bool muted = true;
    juce::uint32 now = 0;
    strip.isMuted = [&] { return muted; };
    // The strip asks this clock for the time, so the test moves through the blink without waiting:
    // on at 0 ms, off at 500, on again at 1000.
    strip.clock = [&] { return now; };
    // The speaker is drawn from 4 px right of the meter's left edge, about the middle.
    const auto orangeNearSpeaker = [&]
    {
        const auto image = strip.createComponentSnapshot(strip.getLocalBounds(), true, 1.0f);
        // The sum is 75, so the pixel read is at x 85, halfway down the 32 px strip.
        const int meterX = 14 + 52 + 9;
        return image.getPixelAt(meterX + 10, 16).getARGB() == palette::orange.getARGB();
    };
    EXPECT_TRUE(orangeNearSpeaker());
    now = 500;
    EXPECT_FALSE(orangeNearSpeaker());
    now = 1000;
    EXPECT_TRUE(orangeNearSpeaker());
    // The clock stays at 1000, where the icon is lit, so the mute state alone hides it here, and
    // the strobe display alone below.
    muted = false;
    EXPECT_FALSE(orangeNearSpeaker());
    muted = true;
    records.strobe.active = true;
    EXPECT_FALSE(orangeNearSpeaker()) << "not in the strobe display";
}

TEST_F(Tuner, ClicksGoToTheirCallbacks)
{
    int clicks = 0, menus = 0;
    strip.onClick = [&](const juce::MouseEvent&) { ++clicks; };
    strip.onRightClick = [&](juce::Point<int>) { ++menus; };
    strip.mouseDown(mouseAt(strip, 10, 10));
    strip.mouseDown(mouseAt(strip, 10, 10, rightButton));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(menus, 1);
    // Six strings with notes 40 to 65. The middle value runs through 0 to 3 and the last from -20
    // to 30, so a single paint meets a spread of readings.
    records.poly.active = true;
    records.poly.count = 6;
    for (int i = 0; i < 6; ++i)
        records.poly.strings[static_cast<size_t>(i)] = {40 + 5 * i, i % 4, static_cast<float>(i * 10 - 20)};
    const auto image = strip.createComponentSnapshot(strip.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getWidth(), 420) << "the polyphonic display paints";
}

class FooterTest : public PanelTest
{
};

TEST_F(FooterTest, RateTextsAndTheLoadText)
{
    // A rate of zero or less gives a dash. 96 kHz still has its decimal, while 176.4 kHz is shown
    // as 176.
    const struct
    {
        double rate;
        const char* text;
    } rates[] = {{0.0, "- KHZ"},        {-1.0, "- KHZ"},       {44100.0, "44.1 KHZ"}, {48000.0, "48.0 KHZ"},
                 {96000.0, "96.0 KHZ"}, {176400.0, "176 KHZ"}, {192000.0, "192 KHZ"}};
    for (const auto& r : rates)
        EXPECT_EQ(Footer::rateText(r.rate), r.text) << r.rate;

    Footer footer(*processor, link());
    EXPECT_EQ(footer.getRateText(), "- KHZ") << "no audio running";
    // Slot 0 is the one the report calls TOTAL. 12.6 is rounded to 13, not cut to 12.
    storage.load.average[0] = 12.6f;
    footer.timerCallback();
    EXPECT_EQ(footer.getLoadText(), "13%");
}

TEST_F(FooterTest, BreakdownRowsAndReport)
{
    LoadBreakdown view(*processor, link());
    juce::StringArray names;
    for (int slot : view.shownSlots())
        names.add(view.slotName(slot));
    // The guitar build: no octave, envelope, chorus or phaser; two channels double the cabinet and limiter.
    EXPECT_EQ(names.joinIntoString(","), "TOTAL,TUNER,GATE,COMP,DRIVE,AMP,AMP EQ,DELAY,REVERB,CAB x2,LIMIT x2,OUT");
    // 22 px for each of the 12 rows named above and 164 px for the rest of the view, 428 in all.
    EXPECT_EQ(view.preferredHeight(), 22 * 12 + 164);
    // A label takes the place of the stage name; an empty one leaves the name, as slot 8 shows.
    view.labelOf = [](int slot) { return slot == 7 ? juce::String("PLEXI") : juce::String(); };
    EXPECT_EQ(view.slotName(7), "PLEXI");
    EXPECT_EQ(view.slotName(8), "AMP EQ");

    // The mean prints with one decimal and the worst as a whole number, so 23.44 gives 23.4%.
    storage.load.average[0] = 23.44f;
    storage.load.peak[0] = 61.0f;
    storage.load.overruns = 0;
    const auto lines = juce::StringArray::fromLines(view.reportText());
    EXPECT_TRUE(lines[0].startsWith("Guitar Amp DSP report  |  0.0 kHz  |  block "));
    EXPECT_TRUE(lines[0].endsWith("|  STEREO") || lines[0].endsWith("|  MONO") || lines[0].endsWith("SPACE"));
    EXPECT_EQ(lines[1], "STAGE        MEAN    WORST");
    EXPECT_EQ(lines[2], "TOTAL       23.4%      61%");
    EXPECT_EQ(lines[lines.size() - 1], "OVERRUNS 0");

    // Figures other than zero, so that the reset below has something to clear.
    storage.load.history[5] = 80.0f;
    storage.load.overruns = 3;
    // The presses are aimed from the view's height, so it needs its size first.
    view.setSize(360, view.preferredHeight());
    view.mouseDown(mouseAt(view, 40, static_cast<float>(view.getHeight() - 20)));
    EXPECT_EQ(storage.load.average[0].load(), 0.0f) << "RESET";
    EXPECT_EQ(storage.load.overruns.load(), 0);
    EXPECT_EQ(storage.load.history[5].load(), 0.0f);
    // The button at x 120 copies the report, which overwrites the real system clipboard.
    view.mouseDown(mouseAt(view, 120, static_cast<float>(view.getHeight() - 20)));
    EXPECT_EQ(view.getCopiedTicks(), 24);
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), view.reportText());
    // 30 ticks outlast the countdown of 24, which must stop at 0 and not go below it.
    for (int t = 0; t < 30; ++t)
        view.timerCallback();
    EXPECT_EQ(view.getCopiedTicks(), 0);
}

TEST_F(FooterTest, SecondClickClosesTheBreakdown)
{
    juce::Component window;
    window.setBounds(100, 100, 520, 60);
    auto footer = std::make_unique<Footer>(*processor, link());
    window.addAndMakeVisible(*footer);
    footer->setBounds(10, 10, 500, 26);
    auto* f = footer.get();
    window.addToDesktop(0);
    window.setVisible(true);
    f->toggleBreakdown();
    // A SafePointer turns null when its component is deleted. It tells the two stages apart:
    // openBreakdown() is null right after the second click, while the view itself may live until
    // the messages are delivered.
    const juce::Component::SafePointer<LoadBreakdown> shown(f->openBreakdown());
    ASSERT_NE(shown, nullptr);
    f->toggleBreakdown();
    EXPECT_EQ(f->openBreakdown(), nullptr);
    // The box goes, with its view, once its dismissal is delivered; a bounded wait, since timers
    // and other windows may keep the queue from ever running dry.
    EXPECT_TRUE(pumpMessagesUntil([&] { return shown == nullptr; }));
    footer.reset();
}
} // namespace
