/*
 * Drives the rail, knob and selector controls with made-up mouse events, typed text and menu
 * results, then checks the parameter values and gestures that come out. Two counters watch the
 * gestures: one user action adds one to gestures.begun, while HostGestureCounter counts per
 * parameter, and a depth of zero means that whatever was begun has also ended. The delayed single
 * click is fired by calling its timer callback directly, so only the automation test depends on
 * real time. Steps within a test build on the values and counts left by the steps before them.
 */
#include "panel/PanelTestSupport.h"
#include "panel/widgets/GuardRail.h"
#include "panel/widgets/Knob.h"
#include "support/AllocationCounter.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
class Rail : public PanelTest
{
protected:
    // Initialised after the PanelTest base and before SetUp runs, so make() may use only what the
    // base constructor has prepared. The rail is also destroyed before the base, and the test owns
    // it because addAndMakeVisible takes no ownership.
    std::unique_ptr<GuardRail> rail = make();

    std::unique_ptr<GuardRail> make()
    {
        auto r = std::make_unique<GuardRail>(param("gate_threshold"), &param("gate_on"), -80.0f, -30.0f, true);
        parent.addAndMakeVisible(*r);
        r->setBounds(0, 0, 40, 200);
        return r;
    }
    void press(float y) { rail->mouseDown(mouseAt(*rail, 20, y)); }
    // The second point is where the button went down, so each call carries the whole distance from
    // the press and not the step since the last drag.
    void dragTo(float fromY, float toY) { rail->mouseDrag(mouseAt(*rail, {20, toY}, {20, fromY})); }
    void release(float y, int clicks = 1)
    {
        rail->mouseUp(mouseAt(*rail, 20, y, juce::ModifierKeys::leftButtonModifier, clicks));
    }
};

TEST_F(Rail, TrackMapsValuesBothWays)
{
    // The track leaves 13 px free at both ends of the 200 px height, so 174 px cover 50 dB. Y
    // grows downwards: 100 is halfway and gives -55, and -200 is held at the bottom end.
    EXPECT_FLOAT_EQ(rail->trackTop(), 13.0f);
    EXPECT_FLOAT_EQ(rail->trackBottom(), 187.0f);
    EXPECT_FLOAT_EQ(rail->yOfValue(-30.0f), 13.0f);
    EXPECT_FLOAT_EQ(rail->yOfValue(-80.0f), 187.0f);
    EXPECT_FLOAT_EQ(rail->yOfValue(-200.0f), 187.0f);
    EXPECT_FLOAT_EQ(rail->valueAtY(100.0f), -55.0f);
    GuardRail tone(param("delay_time_ms"), 20.0f, 2000.0f);
    // On the log scale halfway is 20 * sqrt(2000 / 20) = 200; a linear scale would give 1010.
    tone.logScale = true;
    tone.setBounds(0, 0, 40, 200);
    EXPECT_NEAR(tone.valueAtY(100.0f), 200.0f, 1.0f) << "the geometric middle of 20..2000";
    EXPECT_FLOAT_EQ(tone.yOfValue(200.0f), 100.0f);
}

TEST_F(Rail, DragPastThreeStartsOneGestureAndTheBottomSwitchesOff)
{
    HostGestureCounter host(*processor);
    juce::Array<bool> told;
    rail->onGesture = [&](bool b) { told.add(b); };
    setPlain("gate_on", 1.0f);
    const float handle = rail->yOfValue(plain("gate_threshold"));
    press(handle);
    dragTo(handle, handle - 3.0f);
    EXPECT_TRUE(told.isEmpty()) << "3 px is not a drag";
    // Moving up 40 px of the 174 px track raises the threshold by about 11.5 dB.
    dragTo(handle, handle - 40.0f);
    EXPECT_EQ(told, juce::Array<bool>({true}));
    EXPECT_NEAR(plain("gate_threshold"), rail->valueAtY(handle - 40.0f), 0.5f);
    // Far below the track's end at 187, which turns the switch parameter off but leaves the
    // gesture open, so the same drag can come back up.
    dragTo(handle, 500.0f);
    EXPECT_EQ(plain("gate_on"), 0.0f);
    EXPECT_EQ(rail->valueText(), "OFF");
    dragTo(handle, 100.0f);
    EXPECT_EQ(plain("gate_on"), 1.0f) << "moving up switches it on again";
    release(100.0f);
    EXPECT_EQ(told, juce::Array<bool>({true, false}));
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(host.begun, 2) << "one gesture on each of value and power";
    EXPECT_EQ(host.depth(), 0);
}

TEST_F(Rail, SingleClickWaitsForAPossibleDoubleClick)
{
    HostGestureCounter host(*processor);
    int menus = 0;
    rail->onMenu = [&](juce::Point<int>) { ++menus; };
    // Measured once, before any typing. A start level of -50 puts the handle at 82.6, so the click
    // meant to miss it goes to y 160; the typed -44 then moves the handle to about 61.7, still far
    // from there.
    const float handle = rail->yOfValue(plain("gate_threshold"));

    // A click on the handle opens typing only once the double-click time has passed.
    press(handle);
    release(handle);
    EXPECT_TRUE(rail->pendingClick().isPending());
    EXPECT_FALSE(rail->getGripEditor().isVisible());
    // Stands in for the double-click time running out, so the test needs no wait.
    rail->pendingClick().timerCallback();
    EXPECT_TRUE(rail->getGripEditor().isVisible());
    rail->getGripEditor().setText("-44 dB");
    rail->getGripEditor().commit();
    EXPECT_FLOAT_EQ(plain("gate_threshold"), -44.0f);
    EXPECT_EQ(plain("gate_on"), 1.0f) << "typing a level switches the guard on";

    // A click away from the handle opens the menu, later.
    press(10.0f + (handle > 100 ? 0.0f : 150.0f));
    release(10.0f + (handle > 100 ? 0.0f : 150.0f));
    EXPECT_EQ(menus, 0);
    rail->pendingClick().timerCallback();
    EXPECT_EQ(menus, 1);

    // A double click resets to the default and runs neither.
    press(handle);
    release(handle);
    press(handle);
    // JUCE delivers the second mouse-up with a click count of 2 and calls mouseDoubleClick after
    // it. That release must not leave a new pending click behind.
    release(handle, 2);
    rail->mouseDoubleClick(mouseAt(*rail, 20, handle, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FALSE(rail->pendingClick().isPending());
    EXPECT_FLOAT_EQ(plain("gate_threshold"), -50.0f);
    EXPECT_FALSE(rail->getGripEditor().isVisible());
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(gestures.begun, 2) << "typed entry and double click";
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(host.depth(), 0);
}

TEST_F(Rail, ReadoutModeHitsOnlyItsValueStripAndWithDecimals)
{
    rail->setReadout(true);
    rail->label = "MIX";
    EXPECT_FLOAT_EQ(rail->trackTop(), 26.0f);
    EXPECT_FLOAT_EQ(rail->trackBottom(), 164.0f);
    int menus = 0;
    rail->onMenu = [&](juce::Point<int>) { ++menus; };
    // Y 195 lies below the track's end at 164, in the value strip.
    press(195.0f);
    release(195.0f);
    rail->pendingClick().timerCallback();
    EXPECT_EQ(menus, 1) << "decimals below 0 never type";
    rail->decimals = 1;
    press(195.0f);
    release(195.0f);
    rail->pendingClick().timerCallback();
    EXPECT_TRUE(rail->getGripEditor().isVisible());
    // The editor opens with the bare number at the chosen decimals, without a unit.
    EXPECT_EQ(rail->getGripEditor().getText(), juce::String(plain("gate_threshold"), 1));
}

TEST_F(Rail, DestroyedMidDragLeavesNoGestureOpen)
{
    HostGestureCounter host(*processor);
    press(100.0f);
    dragTo(100.0f, 60.0f);
    ASSERT_EQ(gestures.depth, 1);
    // No mouse-up will ever arrive, so the destructor has to end the open gesture; otherwise the
    // host would go on treating the parameter as held.
    rail.reset();
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(host.depth(), 0);
}

class KnobTest : public PanelTest
{
};

using Item = VoicingSelector::Item;

TEST_F(KnobTest, SnapsOnlyWithStepsAndSnapOn)
{
    // The step count includes both ends, so 5 steps over 0 to 10 are 2.5 apart: 3.3 goes to 2.5
    // and 9.9 to 10. Two steps leave just the ends, parted at 5. Zero or one step has no spacing
    // to snap to, and the value passes through unchanged.
    const struct
    {
        int steps;
        bool snap;
        double in, out;
    } cases[] = {{5, true, 3.3, 2.5}, {5, true, 9.9, 10.0}, {5, false, 3.3, 3.3}, {1, true, 3.3, 3.3},
                 {0, true, 3.3, 3.3}, {2, true, 4.9, 0.0},  {2, true, 5.1, 10.0}};
    for (const auto& c : cases)
    {
        Knob knob("GAIN", palette::orange, c.steps);
        knob.setRange(0.0, 10.0);
        knob.snap = c.snap;
        EXPECT_DOUBLE_EQ(knob.snapValue(c.in, juce::Slider::absoluteDrag), c.out) << c.steps << " " << c.snap;
    }
}

TEST_F(KnobTest, TypedValuesNeedADigitAndAreOneGesture)
{
    HostGestureCounter host(*processor);
    Knob knob("GAIN", palette::orange, 0);
    parent.addAndMakeVisible(knob);
    knob.setBounds(0, 0, 60, 80);
    knob.attach(param("drive_gain"));
    // The value field takes the bottom 16 px of the 80 px height.
    EXPECT_EQ(knob.getValueField().getBounds(), juce::Rectangle<int>(0, 64, 60, 16));
    EXPECT_DOUBLE_EQ(knob.getValueFromText("7.5 dB"), 7.5);
    EXPECT_EQ(knob.getTextFromValue(7.26), "7.3");

    auto& field = knob.getValueField();
    // Text without a digit is dropped before a gesture begins, so the parameter keeps its 5.0.
    // Setting the text silently leaves textWasEdited as the one trigger.
    field.setText("high", juce::dontSendNotification);
    field.textWasEdited();
    EXPECT_FLOAT_EQ(plain("drive_gain"), 5.0f);
    EXPECT_EQ(host.begun, 0);
    EXPECT_EQ(gestures.begun, 0);
    field.setText("7.5 dB", juce::dontSendNotification);
    field.textWasEdited();
    EXPECT_FLOAT_EQ(plain("drive_gain"), 7.5f);
    EXPECT_TRUE(field.getText().isEmpty());
    EXPECT_EQ(host.begun, 1);
    EXPECT_EQ(host.depth(), 0);
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.depth, 0);
}

// Automation from another thread, as fast as it can go: each control is called back at most once a
// frame, the automating thread neither allocates nor frees, and the knob ends on the last value.
TEST_F(KnobTest, AutomationFromAnotherThreadReachesControlsOncePerFrame)
{
    auto& p = param("drive_tone");
    Knob knob("TONE", palette::orange, 0);
    parent.addAndMakeVisible(knob);
    knob.setBounds(0, 0, 60, 80);
    knob.attach(p);
    int calls = 0;
    FrameAttachment counting(p, [&calls](float) { ++calls; });

    std::atomic<bool> stop{false};
    AllocationCounts counts;
    std::thread automation(
        [&]
        {
            // Opened inside the thread, so that creating the thread stays out of the counts.
            AllocationScope scope;
            for (int i = 0; ! stop.load(); ++i)
                p.setValueNotifyingHost(static_cast<float>(i % 100) / 100.0f);
            p.setValueNotifyingHost(0.37f);
            // Written before the thread ends and read after join, so the plain struct needs no
            // lock.
            counts = scope.counts();
        });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    pumpMessagesUntil([&] { return std::chrono::steady_clock::now() >= until; }, 1000);
    stop = true;
    automation.join();

    EXPECT_GT(calls, 0);
    // 300 ms hold about 18 frames at that rate; the limit leaves room for a slow message loop.
    EXPECT_LE(calls, 60) << "300 ms at sixty frames a second";
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    // The same float conversion as the parameter's own makes an exact comparison possible. The
    // last value may still be waiting for a frame, hence the further pumping.
    const auto expected = static_cast<double>(p.convertFrom0to1(0.37f));
    EXPECT_TRUE(pumpMessagesUntil([&] { return knob.getValue() == expected; }, 2000)) << knob.getValue();
}

TEST_F(KnobTest, ADragIsOneGestureEvenWhenTheKnobGoesMidway)
{
    HostGestureCounter host(*processor);
    auto knob = std::make_unique<Knob>("TONE", palette::orange, 0);
    parent.addAndMakeVisible(*knob);
    knob->setBounds(0, 0, 60, 80);
    knob->attach(param("drive_tone"));
    knob->mouseDown(mouseAt(*knob, 30, 40));
    // Ten moves, from y 39 up to y 12, must all fall into the one gesture.
    for (float y = 39.0f; y >= 10.0f; y -= 3.0f)
        knob->mouseDrag(mouseAt(*knob, {30, y}, {30, 40}));
    EXPECT_GT(plain("drive_tone"), 5.0f);
    EXPECT_EQ(gestures.depth, 1);
    EXPECT_EQ(host.depth(), 1);
    knob->mouseUp(mouseAt(*knob, {30, 10}, {30, 40}));
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(host.begun, 1);
    EXPECT_EQ(host.depth(), 0);

    knob->mouseDown(mouseAt(*knob, 30, 40));
    knob->mouseDrag(mouseAt(*knob, {30, 20}, {30, 40}));
    ASSERT_EQ(gestures.depth, 1);
    knob.reset();
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(host.depth(), 0);
}

TEST_F(KnobTest, SelectorMenuPicksAndReports)
{
    VoicingSelector selector;
    parent.addAndMakeVisible(selector);
    EXPECT_EQ(selector.shownText(), juce::String(juce::CharPointer_UTF8("\xe2\x80\x94")));
    EXPECT_EQ(selector.textColour(), palette::txDim);
    selector.setItems(juce::Array<VoicingSelector::Item>{Item{"OPTO", 0}, Item{"VCA", 2}, Item{"FET", 4}});
    selector.setIndex(1);
    const auto menu = entriesOf(selector.buildMenu());
    ASSERT_EQ(menu.size(), 3u);
    // Menu ids are the index plus one, because JUCE returns 0 for a menu closed without a choice.
    // Result 3 therefore picks index 2, and result 0 changes and reports nothing.
    EXPECT_EQ(menu[1].id, 2);
    EXPECT_EQ(menu[1].text, "VCA");
    EXPECT_TRUE(menu[1].ticked);
    EXPECT_FALSE(menu[0].ticked);
    // The colour comes from the item's own second field, 2 for VCA, and not from its index 1.
    EXPECT_EQ(selector.textColour(), theme::heatColour(2));

    juce::Array<int> picked;
    selector.onChange = [&](int i) { picked.add(i); };
    selector.handleMenuResult(3);
    selector.handleMenuResult(0);
    EXPECT_EQ(picked, juce::Array<int>({2}));
    EXPECT_EQ(selector.getIndex(), 2);
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.depth, 0);

    const float width = theme::trackedWidth("FET", theme::font(selector.fontHeight), selector.tracking);
    EXPECT_EQ(selector.preferredWidth(), juce::roundToInt(width) + 34);
    selector.arrow = false;
    EXPECT_EQ(selector.preferredWidth(), juce::roundToInt(width) + 54);
    // Index 2 no longer exists in a list of one.
    selector.setItems(juce::Array<VoicingSelector::Item>{Item{"ONE", 0}});
    EXPECT_EQ(selector.getIndex(), 0) << "clamped into the new list";
}
} // namespace
