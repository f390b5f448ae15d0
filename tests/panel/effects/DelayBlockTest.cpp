/*
 * Drives a DelayBlock by hand and checks tap tempo, the time menu, the echo picture, the level
 * history and the number field. The block reads its clock and the host's tempo through lambdas
 * over two fixture values, so a test moves time or tempo by assigning them, and it calls
 * timerCallback directly instead of waiting for ticks. Parameters go in through setPlain and come
 * back through plain, while gestures counts the edits opened and heard logs the parameters
 * touched. SetUp switches the host's tempo off, so that taps act on the block's own BPM.
 */
#include "panel/effects/DelayBlock.h"

#include "EffectPanelSupport.h"
#include "support/MessagePump.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
class DelayBlockTest : public EffectPanelTest
{
protected:
    std::unique_ptr<DelayBlock> block;
    double now = 10000.0;
    // Zero means that the host gives no tempo; the time menu then shows "(no tempo)".
    double hostBpm = 0.0;

    void SetUp() override
    {
        effects.hostTempo = [this] { return hostBpm; };
        block = std::make_unique<DelayBlock>(*processor, effects);
        block->clock = [this] { return now; };
        opener.addAndMakeVisible(*block);
        block->setBounds(0, 0, 400, 200);
        setPlain("delay_host_tempo", 0.0f);
    }
    void tapAt(double ms)
    {
        // The clock has to move first, because the tap is timed by it.
        now = ms;
        block->tap();
    }
};

TEST_F(DelayBlockTest, TapTempoFromTheLastFourIntervals)
{
    // The tempo is 60000 over the mean of at most four kept intervals, rounded to a whole BPM and
    // held between 40 and 240. In the third row the gaps are 1000 and then four of 500: the last
    // four average 500 and give 120, while all five would average 600 and give 100.
    const struct
    {
        std::vector<double> taps;
        float bpm;
        size_t intervals;
    } cases[] = {
        {{0, 500}, 120.0f, 1},
        {{0, 400, 900}, 133.0f, 2},                     // 60000 / 450
        {{0, 1000, 1500, 2000, 2500, 3000}, 120.0f, 4}, // the first interval has gone
        {{0, 200, 400}, 240.0f, 2},                     // 300 held to 240
        {{0, 1900}, 40.0f, 1},                          // 31.6 held to 40
        {{0, 500, 2600}, 120.0f, 0},                    // 2100 ms restarts: no new tempo
    };
    for (const auto& c : cases)
    {
        // No row expects 100, so a tempo that was never written shows up as a failure.
        setPlain("delay_bpm", 100.0f);
        // The pointer difference is the row's index, so runs start 50 seconds apart. That is past
        // the two-second limit, and one row's taps cannot pair with the next row's.
        for (const double t : c.taps)
            tapAt(50000.0 * (&c - cases) + t);
        EXPECT_EQ(plain("delay_bpm"), c.bpm) << c.taps.size();
        EXPECT_EQ(block->tapIntervals().size(), c.intervals);
        EXPECT_TRUE(block->tapGestureOpen());
        EXPECT_EQ(gestures.lastLabel, "Tap tempo");
    }
    EXPECT_EQ(gestures.begun, 7) << "one per run of taps, and one more after the 2.1 s gap";
    // Six of the seven gestures have been closed by now; the one opened by the last restart is
    // still waiting for more taps.
    EXPECT_EQ(gestures.depth, 1);
}

TEST_F(DelayBlockTest, TapGestureClosesAfterTwoSecondsAndWithTheBlock)
{
    tapAt(0.0);
    tapAt(500.0);
    // The two seconds count from the last tap, at 500. 2400 is 1900 ms after it and keeps the
    // gesture; 2501 is 2001 ms after it, which closes the gesture and drops the intervals.
    now = 2400.0;
    block->timerCallback();
    EXPECT_TRUE(block->tapGestureOpen());
    now = 2501.0;
    block->timerCallback();
    EXPECT_FALSE(block->tapGestureOpen());
    EXPECT_TRUE(block->tapIntervals().empty());
    EXPECT_EQ(gestures.depth, 0);

    tapAt(3000.0);
    EXPECT_EQ(gestures.depth, 1);
    block.reset();
    EXPECT_EQ(gestures.depth, 0) << "the destructor closes it";
}

TEST_F(DelayBlockTest, TapsCountOnlyAgainstTheBlocksOwnTempo)
{
    setPlain("delay_bpm", 100.0f);
    // Taps change nothing in two states: free time here, and sync to the host's tempo below. Taps
    // 500 ms apart would otherwise turn the 100 into 120.
    setPlain("delay_sync", 0.0f);
    tapAt(0.0);
    tapAt(500.0);
    EXPECT_EQ(block->getTapButton().getTooltip(), "TAP counts a BPM, and the time is FREE");
    setPlain("delay_sync", 1.0f);
    setPlain("delay_host_tempo", 1.0f);
    tapAt(1000.0);
    tapAt(1500.0);
    EXPECT_EQ(plain("delay_bpm"), 100.0f);
    EXPECT_EQ(gestures.begun, 0);
    EXPECT_EQ(block->getTapButton().getTooltip(), "TAP: the block's own BPM, from the last few taps");

    auto& button = block->getTapButton();
    button.mouseDown(mouseAt(button, 5.0f, 5.0f));
    EXPECT_EQ(button.flash, 1.0f) << "a click flashes whether it counts or not";
    // 0.8 to the 13th is about 0.055 and to the 14th about 0.044, so the fourteenth tick is the
    // first to fall under the cut-off.
    for (int i = 0; i < 14; ++i)
        block->timerCallback();
    EXPECT_EQ(button.flash, 0.0f) << "0.8 per tick, then off below 0.05";
}

TEST_F(DelayBlockTest, TimeMenuChoosesFreeTimeDivisionsAndTheTempoSource)
{
    setPlain("delay_sync", 0.0f);
    hostBpm = 0.0;
    // Ids 1 to 13 are divisions, 100 is free time, and 101 and 102 pick the tempo source. In free
    // time no division is ticked, but the tempo source still is.
    EXPECT_EQ(rendered(block->buildTimeMenu()),
              "1 1/1\n2 1/2.\n3 1/2\n4 1/2T\n5 1/4.\n6 1/4\n7 1/4T\n8 1/8.\n9 1/8\n10 1/8T\n11 1/16.\n12 1/16\n"
              "13 1/16T\n100 FREE x\n# TEMPO\n101 HOST  (no tempo)\n102 OWN  120 BPM x");
    hostBpm = 97.26;
    setPlain("delay_host_tempo", 1.0f);
    const auto synced = [this]
    {
        setPlain("delay_sync", 1.0f);
        return rendered(block->buildTimeMenu());
    }();
    EXPECT_TRUE(synced.contains("6 1/4 x\n"));
    EXPECT_TRUE(synced.contains("100 FREE\n"));
    EXPECT_TRUE(synced.endsWith("101 HOST  97.3 BPM x\n102 OWN  120 BPM"));

    // Picking a division from free time changes both sync and division inside a single gesture. Id
    // 0 is what a dismissed menu returns and 14 belongs to no item, so neither may touch a
    // parameter or open a gesture.
    const struct
    {
        bool syncedBefore;
        int id;
        const char* heard;
    } cases[] = {
        {true, 100, "delay_sync:bse"},
        {true, 102, "delay_host_tempo:bse"},
        {true, 101, "delay_host_tempo:bse"},
        {false, 10, "delay_sync:bse delay_div:bse"},
        {true, 3, "delay_div:bse"},
        {true, 0, ""},
        {true, 14, ""},
    };
    for (const auto& c : cases)
    {
        setPlain("delay_sync", c.syncedBefore ? 1.0f : 0.0f);
        // Starts from the opposite tempo source, so that picking 101 or 102 is a real change.
        setPlain("delay_host_tempo", c.id == 101 ? 0.0f : 1.0f);
        // Cleared after the two writes above, or they would be logged as the menu's own.
        heard.clear();
        const int before = gestures.begun;
        block->handleTimeMenuResult(c.id);
        EXPECT_EQ(heard.summary(), c.heard) << c.id;
        EXPECT_EQ(gestures.begun - before, juce::String(c.heard).isEmpty() ? 0 : 1) << c.id;
    }
    // Id 3 was the last division picked, and the parameter counts from zero: 3 - 1 = 2.
    EXPECT_EQ(plain("delay_div"), 2.0f);
    EXPECT_EQ(block->getTimeButton().text(), "1/2");
    setPlain("delay_sync", 0.0f);
    EXPECT_EQ(block->getTimeButton().text(), "FREE");
    EXPECT_EQ(block->markedDivision(), -1);
}

TEST_F(DelayBlockTest, EchoesShownWhileLoudEnoughAndInsideTheSpan)
{
    const juce::Rectangle<float> r(0.0f, 0.0f, 212.0f, 80.0f);
    // A mix of 0 still draws echoes, starting at a level of 0.3. In the second row the fourth echo
    // would be loud enough at 0.0375, but it would land at 4000 ms, past the span. With repeats at
    // 0 the first echo still shows.
    const struct
    {
        float timeMs, repeats, mix;
        size_t echoes;
    } cases[] = {
        {350.0f, 50.0f, 0.0f, 4},    // 0.3 x 0.5^(i-1) falls below 0.02 after four
        {1000.0f, 50.0f, 0.0f, 3},   // a span of 3500 ms holds three
        {100.0f, 90.0f, 100.0f, 20}, // 2000 ms over 100 ms steps
        {100.0f, 0.0f, 100.0f, 1},   {2000.0f, 80.0f, 0.0f, 3},
    };
    for (const auto& c : cases)
    {
        setPlain("delay_time_ms", c.timeMs);
        setPlain("delay_repeats", c.repeats);
        setPlain("delay_mix", c.mix);
        setPlain("delay_offset", 0.0f);
        const auto echoes = block->echoes(r);
        EXPECT_EQ(echoes.size(), c.echoes) << c.timeMs << " " << c.repeats;
        for (size_t i = 0; i < echoes.size(); ++i)
            EXPECT_FALSE(echoes[i].hasOffset);
    }
    setPlain("delay_time_ms", 500.0f);
    setPlain("delay_repeats", 50.0f);
    setPlain("delay_mix", 100.0f);
    setPlain("delay_offset", 10.0f);
    const auto echoes = block->echoes(r);
    ASSERT_FALSE(echoes.empty());
    // The span is 200 wide after a margin of 6, so 500 of 2000 ms lands at x = 56, and an offset
    // of 10 ms moves the second mark by 1.
    EXPECT_FLOAT_EQ(echoes[0].x, 6.0f + 500.0f / 2000.0f * 200.0f);
    EXPECT_FLOAT_EQ(echoes[0].height, 0.95f * 64.0f) << "no level heard yet";
    EXPECT_TRUE(echoes[0].hasOffset);
    EXPECT_FLOAT_EQ(echoes[0].offsetX - echoes[0].x, 10.0f / 2000.0f * 200.0f);
}

TEST_F(DelayBlockTest, LevelHistoryFallsByAFactorPerTick)
{
    block->pushLevel(0.5f);
    block->pushLevel(0.2f);
    block->pushLevel(0.3f);
    EXPECT_FLOAT_EQ(block->levelTicksBack(0), 0.72f * 0.72f * 0.5f);
    EXPECT_FLOAT_EQ(block->levelTicksBack(1), 0.72f * 0.5f);
    EXPECT_FLOAT_EQ(block->levelTicksBack(2), 0.5f);
    // Looking back 256 ticks gives silence, not one of the levels just pushed.
    EXPECT_EQ(block->levelTicksBack(256), 0.0f);
}

TEST_F(DelayBlockTest, NumberFieldTypesAndDragsWhatItShows)
{
    auto& field = block->getNumberField();
    setPlain("delay_sync", 0.0f);
    EXPECT_EQ(field.valueText(), "350");
    EXPECT_EQ(field.unitText(), "MS");
    field.beginEdit();
    field.getEditor().setText({}, false);
    // Inserted at the caret because that path runs the editor's input filter, which setText does
    // not.
    field.getEditor().insertTextAtCaret("4x5y0");
    EXPECT_EQ(field.getEditor().getText(), "450") << "digits and the point only";
    field.endEdit();
    EXPECT_EQ(plain("delay_time_ms"), 350.0f) << "applied once the message loop runs";
    pumpPendingMessages();
    EXPECT_EQ(plain("delay_time_ms"), 450.0f);
    EXPECT_EQ(gestures.begun, 1);

    // With sync on, the same field shows and drags the BPM instead of the time. Up is negative y,
    // so 40 pixels up at a quarter BPM each turns 120 into 130.
    setPlain("delay_sync", 1.0f);
    EXPECT_EQ(field.valueText(), "120");
    const juce::Point<float> down(20.0f, 15.0f);
    field.mouseDown(mouseAt(field, down, down));
    field.mouseDrag(mouseAt(field, down.translated(0.0f, -40.0f), down));
    field.mouseUp(mouseAt(field, down.translated(0.0f, -40.0f), down));
    EXPECT_EQ(plain("delay_bpm"), 130.0f) << "a quarter BPM a pixel";
    EXPECT_EQ(gestures.begun, 2);
    EXPECT_EQ(gestures.depth, 0);

    setPlain("delay_host_tempo", 1.0f);
    hostBpm = 90.0;
    EXPECT_EQ(field.valueText(), "90.0");
    EXPECT_FALSE(field.adjustable()) << "the host's tempo drives the time";
    field.mouseDown(mouseAt(field, down, down));
    field.mouseDrag(mouseAt(field, down.translated(0.0f, -40.0f), down));
    EXPECT_EQ(gestures.begun, 2);
}
} // namespace
