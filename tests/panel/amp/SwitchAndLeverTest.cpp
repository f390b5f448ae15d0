/*
 * Feeds mouse events straight into the panel's switches and the channel lever, with no window and
 * no message loop, and checks the resulting position and what onChange reports. Handlers are
 * attached after the controls are set up, so that setup is not counted as a change. A control must
 * report once for each real change and stay silent when clamped or pressed where it already
 * stands. The lever also has a spring run by a timer, which the tests advance by hand before they
 * read its resting position.
 */
#include "panel/PanelTestSupport.h"
#include "panel/amp/ChannelLever.h"
#include "panel/amp/ToggleSwitch.h"

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
// Holds JUCE's GUI initialiser as a member, so JUCE is up before a test body creates its
// components and is shut down after they are gone.
class Switches : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

// Each row is one gesture from downY to upY, with equal values meaning a plain click. The expected
// call count separates one step per gesture from one step per mouse event.
TEST_F(Switches, ClicksAndDragsStepOncePerGesture)
{
    // Positions sit top to bottom; the marker of position p is at (p + 0.5) / n of the lever.
    const struct
    {
        int positions, start;
        float downY, upY;
        int expected;
        int calls;
    } cases[] = {
        {3, 1, 20.0f, 20.0f, 0, 1}, // click above the marker
        {3, 1, 70.0f, 70.0f, 2, 1}, // click below it
        {3, 0, 14.0f, 14.0f, 0, 0}, // clamped at the top: no change
        {3, 1, 40.0f, 45.0f, 0, 1}, // a 5 px drag is a click on release (above the marker at 52)
        {3, 1, 40.0f, 60.0f, 2, 1}, // a drag down steps once
        {3, 1, 40.0f, 0.0f, 0, 1},  // a drag up steps once
        {4, 1, 20.0f, 79.0f, 2, 1}, // however far
        {1, 0, 20.0f, 20.0f, 0, 0}, // one position ignores clicks
    };
    for (const auto& c : cases)
    {
        // A new switch for each row, so that no position or drag state carries over.
        ToggleSwitch s;
        s.setBounds(0, 0, 60, 92);
        juce::StringArray names;
        for (int i = 0; i < c.positions; ++i)
            names.add("P" + juce::String(i));
        s.setPositions("VOICE", names, c.start);
        int calls = 0;
        s.onChange = [&](int) { ++calls; };
        s.mouseDown(mouseAt(s, 30, c.downY));
        // Moves towards upY one pixel at a time. The row from 40 to 60 sends 20 events here and
        // one more below, yet must step only once. For a plain click the loop does not run, and
        // the event after it reports no movement.
        for (float y = c.downY; std::abs(y - c.upY) > 0.5f; y += c.upY > y ? 1.0f : -1.0f)
            s.mouseDrag(mouseAt(s, {30, y}, {30, c.downY}));
        s.mouseDrag(mouseAt(s, {30, c.upY}, {30, c.downY}));
        s.mouseUp(mouseAt(s, {30, c.upY}, {30, c.downY}));
        EXPECT_EQ(s.getPosition(), c.expected) << c.positions << " from " << c.start << " " << c.downY << "->" << c.upY;
        EXPECT_EQ(calls, c.calls) << c.positions << " from " << c.start << " " << c.downY << "->" << c.upY;
    }
}

TEST_F(Switches, CompactNamesAndRightClicks)
{
    ToggleSwitch s;
    // Position 7 of two is clamped to the last one, 1.
    s.setPositions("Bright Switch", {"OFF", "ON"}, 7);
    EXPECT_EQ(s.getPosition(), 1);
    EXPECT_EQ(s.displayName(), "Bright Switch");
    // The flag stays on for the names that follow. A long two-word name shrinks to its initial, a
    // dash and the last word, while the short names stay whole.
    s.compact = true;
    EXPECT_EQ(s.displayName(), "B-Switch");
    s.setPositions("Hi Lo", {"A", "B"}, 0);
    EXPECT_EQ(s.displayName(), "Hi Lo") << "under six characters";
    s.setPositions("Deep", {"A", "B"}, 0);
    EXPECT_EQ(s.displayName(), "Deep");

    s.setBounds(0, 0, 60, 92);
    int rights = 0, changes = 0;
    s.onRightClick = [&](const juce::MouseEvent&) { ++rights; };
    s.onChange = [&](int) { ++changes; };
    // The switch stands at position 0 and the press is in its lower part, where a left click would
    // step it down. The unchanged count therefore shows that the right button is kept apart.
    s.mouseDown(mouseAt(s, 30, 80, rightButton));
    s.mouseUp(mouseAt(s, 30, 80, rightButton));
    EXPECT_EQ(rights, 1);
    EXPECT_EQ(changes, 0);

    VSwitch v;
    v.setPositions("RANGE", {"LO", "HI"}, 0);
    juce::Array<int> reported;
    v.onChange = [&](int p) { reported.add(p); };
    // Each press moves to the other position and reports the new one, so two presses give 1 and
    // then 0.
    v.mouseDown(mouseAt(v, 5, 5));
    v.mouseDown(mouseAt(v, 5, 5));
    EXPECT_EQ(reported, juce::Array<int>({1, 0}));

    // The key latches on the press, and its tooltip text comes from the callback when it is asked
    // for.
    LatchKey key("BOOST");
    key.tooltipSource = [] { return juce::String("asked when shown"); };
    juce::Array<bool> latched;
    key.onChange = [&](bool l) { latched.add(l); };
    key.mouseDown(mouseAt(key, 5, 5));
    EXPECT_EQ(latched, juce::Array<bool>({true}));
    EXPECT_EQ(key.getTooltip(), "asked when shown");
}

// Five channels on 100 px put the detents at 10, 30, 50, 70 and 90 px. As the class derives from
// Switches, the JUCE initialiser is built before the lever and outlives it.
class Lever : public Switches
{
protected:
    ChannelLever lever;
    juce::Array<int> changes;
    void SetUp() override
    {
        lever.setBounds(0, 0, 80, 100);
        lever.setChannels({"CLEAN", "CRUNCH", "LEAD", "SOLO", "BROWN"}, 0);
        lever.onChange = [this](int i) { changes.add(i); };
    }
    // Runs the spring without a message loop by calling the timer callback until the lever stops
    // its timer. The limit of 600 keeps a spring that never settles from hanging the test.
    void settle()
    {
        for (int i = 0; i < 600 && lever.isTimerRunning(); ++i)
            lever.timerCallback();
    }
};

// Detent d lies at (d + 0.5) x height / count, so detent 4 is at 90 px and 50 px maps back to 2.
// Heights beyond the ends are clamped to the first and last detent.
TEST_F(Lever, DetentsMapToHeight)
{
    EXPECT_FLOAT_EQ(lever.detentToPosition(0.0f), 10.0f);
    EXPECT_FLOAT_EQ(lever.detentToPosition(4.0f), 90.0f);
    EXPECT_FLOAT_EQ(lever.positionToDetent(50.0f), 2.0f);
    EXPECT_FLOAT_EQ(lever.positionToDetent(-40.0f), 0.0f);
    EXPECT_FLOAT_EQ(lever.positionToDetent(400.0f), 4.0f);
    lever.setSize(80, 0);
    EXPECT_FLOAT_EQ(lever.positionToDetent(50.0f), 0.0f) << "no height, detent 0";
    ChannelLever single;
    single.setBounds(0, 0, 80, 100);
    single.setChannels({"ONLY"}, 0);
    EXPECT_FLOAT_EQ(single.positionToDetent(90.0f), 0.0f);
}

TEST_F(Lever, DragsSnapAndSettleOnTheNearestDetent)
{
    const struct
    {
        float releasedAt;
        int settled;
    } cases[] = {{2.6f, 3}, {2.4f, 2}, {0.3f, 0}, {3.7f, 4}};
    for (const auto& c : cases)
    {
        // Brings the lever back to detent 0 and lets it come to rest before the list is cleared,
        // so that this return is not taken for a change made by the drag.
        lever.setIndex(0);
        settle();
        changes.clear();
        int releases = 0;
        lever.onRelease = [&] { ++releases; };
        const float pressY = lever.detentToPosition(0.0f);
        lever.mouseDown(mouseAt(lever, 6, pressY));
        // Detent 2.6 lies at 3.1 x 20 = 62 px. The release points are 0.3 or 0.4 from the nearest
        // detent, outside the snap window.
        const float y = lever.detentToPosition(c.releasedAt);
        lever.mouseDrag(mouseAt(lever, {6, y}, {6, pressY}));
        EXPECT_FLOAT_EQ(lever.getDraggedPosition(), c.releasedAt) << "outside the snap window it follows";
        lever.mouseUp(mouseAt(lever, {6, y}, {6, pressY}));
        settle();
        EXPECT_EQ(lever.getIndex(), c.settled) << c.releasedAt;
        EXPECT_FLOAT_EQ(lever.getPosition(), static_cast<float>(c.settled)) << c.releasedAt;
        EXPECT_EQ(releases, 1);
        if (c.settled != 0)
            EXPECT_EQ(changes, juce::Array<int>({c.settled})) << c.releasedAt;
    }
    // The lever rests at detent 4 after the last row, but the press is at the height of detent 0.
    // The dragged position follows the pointer's height, and 1.15 is 0.15 away from detent 1.
    lever.mouseDown(mouseAt(lever, 6, lever.detentToPosition(0.0f)));
    lever.mouseDrag(mouseAt(lever, {6, lever.detentToPosition(1.15f)}, {6, lever.detentToPosition(0.0f)}));
    EXPECT_FLOAT_EQ(lever.getDraggedPosition(), 1.0f) << "within 0.22 of a detent it snaps";
    lever.mouseUp(mouseAt(lever, 6, lever.detentToPosition(1.15f)));
}

TEST_F(Lever, WheelAndLabelsMoveOneDetent)
{
    juce::MouseWheelDetails wheel{};
    // Only the sign counts: a negative delta moves to the next channel by one detent, and
    // isReversed turns the direction round.
    wheel.deltaY = -0.2f;
    lever.mouseWheelMove(mouseAt(lever, 6, 6), wheel);
    EXPECT_EQ(lever.getIndex(), 1);
    wheel.isReversed = true;
    lever.mouseWheelMove(mouseAt(lever, 6, 6), wheel);
    EXPECT_EQ(lever.getIndex(), 0);
    wheel.isReversed = false;
    wheel.deltaY = 0.3f;
    lever.mouseWheelMove(mouseAt(lever, 6, 6), wheel);
    EXPECT_EQ(lever.getIndex(), 0) << "past the end stays";
    EXPECT_EQ(changes, juce::Array<int>({1, 0}));

    ASSERT_EQ(lever.labelRects().size(), 5u);
    const auto label3 = lever.labelRects()[3].getCentre();
    // A press on a label jumps straight to that channel, here from 0 to 3, without starting a
    // drag.
    lever.mouseDown(mouseAt(lever, label3.x, label3.y));
    EXPECT_EQ(lever.getIndex(), 3);
    EXPECT_FALSE(lever.isDragging());
    lever.mouseDown(mouseAt(lever, label3.x, label3.y));
    EXPECT_EQ(changes, juce::Array<int>({1, 0, 3})) << "the current detent's label calls nothing";
    settle();
    EXPECT_FALSE(lever.isTimerRunning()) << "the spring stops its timer once settled";
}
} // namespace
