/*
 * Exercises the processor's Workspace with a one-value state that the tests move by hand and a
 * clock that advances when they call settleTick, so each step can be counted exactly. A table of
 * short scripts covers single operations and their combinations: run() plays the operations on a
 * fresh LiveState, then one parameterised test compares the live value, active slot and list
 * sizes. The separate tests below it cover what a row can't express, such as holds crossing a busy
 * phase, re-entry from the applier, callbacks and trees. In both, a step records the state to
 * return to, so its value is the one before the change in the undo list and the one after it in
 * the redo list.
 */
#include "processor/Workspace.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace selvaneamp;

namespace
{
// The XML literals in FromTreeToleratesOddTrees spell this property out as v="...", so the two
// must change together.
const juce::Identifier kValue{"v"};

// A live state of one value, with the supplier and applier the processor would give.
struct LiveState
{
    juce::ValueTree live{"state"};
    int applied = 0;
    std::unique_ptr<Workspace> workspace;

    // The lambdas capture this, so a LiveState has to stay at the address where it was built. The
    // value is set to 0 before the workspace exists because construction takes the first baseline;
    // the first settled change can then be undone to 0.
    LiveState()
    {
        live.setProperty(kValue, 0, nullptr);
        // A ValueTree is a handle to shared data. Without createCopy the workspace would hold the
        // live tree itself, its baseline would move along with set(), and no difference would ever
        // show.
        workspace = std::make_unique<Workspace>([this] { return live.createCopy(); },
                                                [this](const juce::ValueTree& tree)
                                                {
                                                    ++applied;
                                                    // Copies into the existing tree instead of rebinding
                                                    // the handle; the tree type stays "state" and
                                                    // properties absent from the source are removed.
                                                    live.copyPropertiesAndChildrenFrom(tree, nullptr);
                                                },
                                                Workspace::Configuration{4, 64, 12});
    }
    int value() const { return static_cast<int>(live.getProperty(kValue)); }
    void set(int v) { live.setProperty(kValue, v, nullptr); }
    static juce::ValueTree stateOf(int v)
    {
        juce::ValueTree t{"state"};
        t.setProperty(kValue, v, nullptr);
        return t;
    }
};

// The operations a script row can name. run() gives each its meaning, and the fields of Op that
// count differ from one to the next.
enum class Do
{
    set,
    tick,
    begin,
    end,
    finish,
    undo,
    redo,
    switchTo,
    store,
    holdOn,
    holdOff
};

// The fields are filled by position, so their order matters to the table. arg is the value for set
// and store, the number of ticks for tick, the repeat count for undo and the target for switchTo.
// label names a gesture or a stored step, and slot is read for store alone.
struct Op
{
    Do what;
    int arg = 0;
    const char* label = "";
    int slot = 0;
};

Op set(int v)
{
    return {Do::set, v};
}
Op ticks(int n)
{
    return {Do::tick, n};
}
// The label doubles as a marker here: run() recognises the text "settle" on a set and adds the
// ticks itself. A plain set leaves the change pending.
Op settle(int v)
{
    return {Do::set, v, "settle"};
} // set, then enough quiet ticks to commit

// What must hold once a script has ended, again filled by position. undo and redo are list sizes
// of the slot that is active at the end, not sums over the slots.
struct Expect
{
    int live;
    int undo;
    int redo;
    const char* lastLabel = "";
    // -1 skips the check of both label and kind. A row that names a kind must also expect at least
    // one undo step, because the newest one is then read.
    int lastKind = -1;
    int active = 0;
};

struct Script
{
    const char* name;
    std::vector<Op> ops;
    Expect expect;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of the raw bytes, so it has to stay in the namespace of Script.
void PrintTo(const Script& script, std::ostream* os)
{
    *os << script.name;
}

// Plays the operations in order on the workspace of s. Nothing is checked here; the state left
// behind in s is the result.
void run(LiveState& s, const std::vector<Op>& ops)
{
    // Open holds, newest last. Any that a script leaves open end when run() returns, before the
    // caller looks at the hold count.
    std::vector<Workspace::Hold> holds;
    auto& w = *s.workspace;
    for (const auto& op : ops)
    {
        switch (op.what)
        {
        case Do::set:
            s.set(op.arg);
            // Compared as juce::String because == on two const char* would compare addresses.
            // Thirteen ticks are the fewest that commit with a setting of 12: the first one sees
            // the new value, the next twelve find it unchanged.
            if (juce::String(op.label) == "settle")
                for (int i = 0; i < 13; ++i)
                    w.settleTick();
            break;
        case Do::tick:
            for (int i = 0; i < op.arg; ++i)
                w.settleTick();
            break;
        case Do::begin:
            w.beginGesture(op.label);
            break;
        case Do::end:
            w.endGesture();
            break;
        case Do::finish:
            w.finishGestures();
            break;
        case Do::undo:
            // A bare {Do::undo} has arg 0 and still means one undo; {Do::undo, 70} asks for
            // seventy.
            for (int i = 0; i < std::max(1, op.arg); ++i)
                w.undo();
            break;
        case Do::redo:
            w.redo();
            break;
        case Do::switchTo:
            w.switchSlot(op.arg);
            break;
        case Do::store:
            w.storeSnapshot(op.slot, LiveState::stateOf(op.arg), op.label);
            break;
        case Do::holdOn:
            holds.push_back(w.hold());
            break;
        case Do::holdOff:
            // Destroying the newest Hold releases it, so holds end in reverse order. A holdOff
            // needs an open holdOn before it, since pop_back on an empty vector is undefined.
            holds.pop_back();
            break;
        }
    }
}

// One committed step per value, both ends included: settledRun(1, 65) makes 65 steps, the first
// leading from 0 to 1. The result is empty if from is above to.
std::vector<Op> settledRun(int from, int to)
{
    std::vector<Op> ops;
    for (int v = from; v <= to; ++v)
        ops.push_back(settle(v));
    return ops;
}

std::vector<Op> concat(std::vector<Op> a, const std::vector<Op>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Thirty moves with one tick after each. Every tick meets a new value, so the count of quiet ticks
// starts over each time and nothing is committed, although far more than twelve ticks pass.
std::vector<Op> jitter()
{
    std::vector<Op> ops;
    for (int i = 1; i <= 30; ++i)
        ops.insert(ops.end(), {set(i), ticks(1)});
    return ops;
}

// Each row starts from value 0 in slot 0 with empty lists. For the row with 70 steps, step n
// records state n-1; a depth of 64 keeps steps 7 to 70, so the oldest one leads back to 6. The
// first 64 undos reach it and the last six find an empty list, which gives {6, 0, 64}. Switching
// to an empty slot carries the live value along, which is why "slot switch is no step" ends at 1
// in slot 2.
const std::vector<Script> kScripts{
    {"one move commits after twelve quiet ticks", {set(1), ticks(12)}, {1, 0, 0}},
    {"one move commits at the twelfth quiet tick", {set(1), ticks(13)}, {1, 1, 0, "", Workspace::settledChange}},
    {"a move undone by hand makes no step", {set(1), ticks(5), set(0), ticks(30)}, {0, 0, 0}},
    {"continuous movement never settles", jitter(), {30, 0, 0}},
    {"movement then rest is one step", concat(jitter(), {ticks(13)}), {30, 1, 0, "", Workspace::settledChange}},
    {"a gesture is one labelled step",
     {{Do::begin, 0, "Gain"}, set(1), ticks(20), set(2), ticks(3), set(3), {Do::end}, ticks(30)},
     {3, 1, 0, "Gain", Workspace::gesture}},
    {"nested gestures commit at the outermost end",
     {{Do::begin, 0, "Outer"}, {Do::begin, 0, "Inner"}, set(4), {Do::end}, ticks(20), {Do::end}},
     {4, 1, 0, "Outer", Workspace::gesture}},
    {"a pending change becomes its own step before a gesture",
     {set(1), {Do::begin, 0, "Knob"}, set(2), {Do::end}},
     {2, 2, 0, "Knob", Workspace::gesture}},
    {"a gesture without change makes no step", {{Do::begin, 0, "Knob"}, ticks(20), {Do::end}}, {0, 0, 0}},
    {"finishing gestures commits once",
     {{Do::begin, 0, "A"}, {Do::begin, 0, "B"}, set(5), {Do::finish}, {Do::end}},
     {5, 1, 0, "A", Workspace::gesture}},
    {"undo moves a step to redo keeping label and kind",
     {{Do::begin, 0, "Gain"}, set(1), {Do::end}, {Do::undo}},
     {0, 0, 1}},
    {"undo then redo restores",
     {settle(1), settle(2), {Do::undo}, {Do::redo}},
     {2, 2, 0, "", Workspace::settledChange}},
    {"a new step after undo clears redo",
     {settle(1), settle(2), {Do::undo}, settle(3)},
     {3, 2, 0, "", Workspace::settledChange}},
    {"undo commits a pending change first", {settle(1), set(2), {Do::undo}}, {1, 1, 1, "", Workspace::settledChange}},
    {"undo and redo with empty lists do nothing", {{Do::undo}, {Do::redo}}, {0, 0, 0}},
    {"65 steps keep 64", settledRun(1, 65), {65, 64, 0, "", Workspace::settledChange}},
    {"70 steps undo 64 times to the oldest kept state", concat(settledRun(1, 70), {{Do::undo, 70}}), {6, 0, 64}},
    {"a hold makes no step", {{Do::holdOn}, set(5), ticks(30), {Do::holdOff}, ticks(30)}, {5, 0, 0}},
    {"a change under a hold empties redo",
     {settle(1), {Do::undo}, {Do::holdOn}, set(7), {Do::holdOff}, ticks(30)},
     {7, 0, 0}},
    {"a hold that changes nothing keeps redo",
     {settle(1), {Do::undo}, {Do::holdOn}, ticks(30), {Do::holdOff}},
     {0, 0, 1}},
    {"nested holds release at the outermost",
     {{Do::holdOn}, {Do::holdOn}, set(3), {Do::holdOff}, ticks(20), set(4), {Do::holdOff}, ticks(30)},
     {4, 0, 0}},
    {"a hold commits a pending change first",
     {set(2), {Do::holdOn}, set(3), {Do::holdOff}},
     {3, 1, 0, "", Workspace::settledChange}},
    {"a preset load into the active slot is a stored step",
     {{Do::store, 9, "Load Lead", 0}},
     {9, 1, 0, "Load Lead", Workspace::storedSnapshot}},
    {"storing the live state again makes no step", {{Do::store, 0, "Load Same", 0}}, {0, 0, 0}},
    {"a store under a hold makes no step",
     {{Do::holdOn}, {Do::store, 4, "Reset to default", 0}, {Do::holdOff}},
     {4, 0, 0}},
    {"slot switch is no step", {settle(1), {Do::switchTo, 2}}, {1, 0, 0, "", -1, 2}},
    {"each slot keeps its own history",
     {settle(1), {Do::switchTo, 1}, settle(9), settle(8), {Do::switchTo, 0}},
     {1, 1, 0, "", Workspace::settledChange, 0}},
    {"undo acts on the active slot only",
     {settle(1), {Do::switchTo, 1}, settle(9), {Do::switchTo, 0}, {Do::undo}, {Do::switchTo, 1}},
     {9, 1, 0, "", Workspace::settledChange, 1}},
    {"switching to the active or a bad slot does nothing",
     {{Do::switchTo, 0}, {Do::switchTo, 4}, {Do::switchTo, -1}},
     {0, 0, 0, "", -1, 0}},
    {"a gesture open at a switch is committed to the old slot",
     {{Do::begin, 0, "Gain"}, set(6), {Do::switchTo, 3}, {Do::switchTo, 0}},
     {6, 1, 0, "Gain", Workspace::gesture, 0}},
};

class WorkspaceScript : public ::testing::TestWithParam<Script>
{
};

TEST_P(WorkspaceScript, EndsAsExpected)
{
    LiveState s;
    run(s, GetParam().ops);
    const auto& w = *s.workspace;
    const auto& e = GetParam().expect;
    EXPECT_EQ(s.value(), e.live);
    EXPECT_EQ(w.getActiveSlot(), e.active);
    const auto& h = w.currentHistory();
    // Fatal on a mismatch, because back() below would be undefined on an empty list.
    ASSERT_EQ(static_cast<int>(h.undoSteps.size()), e.undo);
    EXPECT_EQ(static_cast<int>(h.redoSteps.size()), e.redo);
    if (e.lastKind >= 0)
    {
        EXPECT_EQ(h.undoSteps.back().label, juce::String(e.lastLabel));
        EXPECT_EQ(h.undoSteps.back().kind, e.lastKind);
    }
    // Whatever the script did, no hold may stay counted and no operation may still be marked as
    // running.
    EXPECT_EQ(w.getHoldCount(), 0);
    EXPECT_FALSE(w.isBusy());
}

INSTANTIATE_TEST_SUITE_P(Ticks, WorkspaceScript, ::testing::ValuesIn(kScripts),
                         [](const auto& info)
                         {
                             // GoogleTest accepts only letters, digits and underscores in a name,
                             // and names must be unique. Spaces survive the filter so that they
                             // can become underscores: "65 steps keep 64" turns into
                             // 65_steps_keep_64. Two rows must therefore differ in more than
                             // punctuation.
                             auto name = juce::String(info.param.name)
                                             .retainCharacters(
                                                 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
                             return name.replaceCharacter(' ', '_').toStdString();
                         });

// Two steps of different kinds are walked back and forth: a gesture from 0 to 1, then a store from
// 1 to 5. Undo has to return them newest first, and redo has to rebuild the list in its old order.
TEST(Workspace, UndoRedoKeepLabelKindAndState)
{
    LiveState s;
    auto& w = *s.workspace;
    w.beginGesture("Gain");
    s.set(1);
    w.endGesture();
    w.storeSnapshot(0, LiveState::stateOf(5), "Load Crunch");
    w.undo();
    ASSERT_EQ(w.currentHistory().redoSteps.size(), 1u);
    EXPECT_EQ(w.currentHistory().redoSteps.back().label, "Load Crunch");
    EXPECT_EQ(w.currentHistory().redoSteps.back().kind, Workspace::storedSnapshot);
    // The step changes its state as it crosses over: in the undo list it held 1, in the redo list
    // it holds 5, the state that redo must bring back.
    EXPECT_EQ(static_cast<int>(w.currentHistory().redoSteps.back().state.getProperty(kValue)), 5);
    EXPECT_EQ(s.value(), 1);
    w.undo();
    EXPECT_EQ(s.value(), 0);
    w.redo();
    w.redo();
    EXPECT_EQ(s.value(), 5);
    ASSERT_EQ(w.currentHistory().undoSteps.size(), 2u);
    EXPECT_EQ(w.currentHistory().undoSteps[0].label, "Gain");
    EXPECT_EQ(w.currentHistory().undoSteps[1].label, "Load Crunch");
    EXPECT_TRUE(w.currentHistory().redoSteps.empty());
}

// Storing into a slot that isn't active works on that slot's own history and leaves the live state
// and the active slot's lists alone.
TEST(Workspace, StoreIntoAnotherSlot)
{
    LiveState s;
    auto& w = *s.workspace;
    w.storeSnapshot(2, LiveState::stateOf(3), "Copy A to C");
    EXPECT_TRUE(w.slotHoldsState(2));
    EXPECT_TRUE(w.getHistory(2).undoSteps.empty()) << "an empty slot has nothing to undo";
    w.storeSnapshot(2, LiveState::stateOf(4), "Copy B to C");
    ASSERT_EQ(w.getHistory(2).undoSteps.size(), 1u);
    EXPECT_EQ(w.getHistory(2).undoSteps[0].label, "Copy B to C");
    // The step holds the replaced state 3, not the stored 4.
    EXPECT_EQ(static_cast<int>(w.getHistory(2).undoSteps[0].state.getProperty(kValue)), 3);
    EXPECT_TRUE(w.currentHistory().undoSteps.empty());
    EXPECT_EQ(s.value(), 0) << "the live state stays";

    // Switching makes the slot's state live, and the step recorded while the slot was inactive can
    // then be undone. That undo also leaves one redo step in slot 2, which the store under a hold
    // has to remove.
    w.switchSlot(2);
    EXPECT_EQ(s.value(), 4);
    w.undo();
    EXPECT_EQ(s.value(), 3);

    // Under a hold the slot is replaced without a step, and its redo goes.
    w.switchSlot(0);
    {
        auto hold = w.hold();
        w.storeSnapshot(2, LiveState::stateOf(8), "x");
    }
    EXPECT_TRUE(w.getHistory(2).redoSteps.empty());
    EXPECT_TRUE(w.getHistory(2).undoSteps.empty());
    EXPECT_EQ(static_cast<int>(w.getSlotState(2).getProperty(kValue)), 8);

    // The slot holds its own copy.
    auto tree = LiveState::stateOf(11);
    w.storeSnapshot(1, tree, "y");
    tree.setProperty(kValue, 12, nullptr);
    EXPECT_EQ(static_cast<int>(w.getSlotState(1).getProperty(kValue)), 11);
}

// Whether a hold counts is decided when it is taken, not when it is released. Both mismatches are
// tried: taken while busy and released idle, then taken idle and released while busy.
TEST(Workspace, HoldStaysBalancedWhenBusyChangesBetweenHoldAndRelease)
{
    LiveState s;
    auto& w = *s.workspace;
    {
        // Asked for while an operation runs: not counted, so its end releases nothing.
        Workspace::Hold hold;
        {
            Workspace::BusyScope busy(w);
            ASSERT_TRUE(static_cast<bool>(busy));
            hold = w.hold();
            EXPECT_FALSE(hold.counted());
        }
        auto outer = w.hold();
        EXPECT_EQ(w.getHoldCount(), 1);
        hold.release();
        EXPECT_EQ(w.getHoldCount(), 1) << "an uncounted hold must not end another one";
    }
    EXPECT_EQ(w.getHoldCount(), 0);
    {
        // Taken while idle, ended while an operation runs: still released.
        auto hold = w.hold();
        ASSERT_TRUE(hold.counted());
        s.set(3);
        Workspace::BusyScope busy(w);
        hold.release();
        EXPECT_EQ(w.getHoldCount(), 0);
    }
    // The value moved from 0 to 3 under the hold. Thirty ticks would be enough to commit that as a
    // step if the release had not taken 3 as the new baseline.
    for (int i = 0; i < 30; ++i)
        w.settleTick();
    EXPECT_TRUE(w.currentHistory().undoSteps.empty()) << "the held change became the baseline";
    s.set(4);
    for (int i = 0; i < 13; ++i)
        w.settleTick();
    EXPECT_EQ(w.currentHistory().undoSteps.size(), 1u) << "settling works again after the hold";
}

// outer keeps the workspace busy to the end of the test, so every operation called below has to
// return without effect. The twenty ticks would otherwise be enough to commit the change to 2.
TEST(Workspace, BusyOperationsAreDroppedNotRecursed)
{
    LiveState s;
    auto& w = *s.workspace;
    Workspace::BusyScope outer(w);
    Workspace::BusyScope inner(w);
    EXPECT_FALSE(static_cast<bool>(inner));
    s.set(2);
    for (int i = 0; i < 20; ++i)
        w.settleTick();
    w.beginGesture("x");
    w.switchSlot(1);
    w.undo();
    w.clear();
    EXPECT_EQ(w.getGestureDepth(), 0);
    EXPECT_EQ(w.getActiveSlot(), 0);
    EXPECT_TRUE(w.currentHistory().undoSteps.empty());
    // Even clear() is dropped, and none of the calls may be counted as a change.
    EXPECT_EQ(w.getChangeCounter(), 0u);
}

// The applier calls back into the workspace, as a listener of the live state might. With steps at
// 1, 2 and 3, one undo must end at 2; if the inner undo were carried out, it would go on to 1 and
// call the applier again.
TEST(Workspace, ApplierReentryIsDropped)
{
    juce::ValueTree live{"state"};
    live.setProperty(kValue, 0, nullptr);
    // Null until the workspace has been built. The applier dereferences it, so no state may be
    // applied before it is assigned.
    Workspace* self = nullptr;
    int reentries = 0;
    Workspace w([&] { return live.createCopy(); },
                [&](const juce::ValueTree& t)
                {
                    live.copyPropertiesAndChildrenFrom(t, nullptr);
                    ++reentries;
                    self->undo(); // a listener reacting to the change
                    self->settleTick();
                },
                {});
    self = &w;
    for (int v = 1; v <= 3; ++v)
    {
        live.setProperty(kValue, v, nullptr);
        for (int i = 0; i < 13; ++i)
            w.settleTick();
    }
    w.undo();
    EXPECT_EQ(reentries, 1);
    EXPECT_EQ(static_cast<int>(live.getProperty(kValue)), 2);
    EXPECT_EQ(w.currentHistory().undoSteps.size(), 2u);
}

// The clean mark follows changes of the workspace, not just history steps: a change made under a
// hold creates no step and still ends the clean state.
TEST(Workspace, ChangeCounterAndCleanMark)
{
    LiveState s;
    auto& w = *s.workspace;
    w.markClean();
    EXPECT_TRUE(w.isClean());
    for (int i = 0; i < 30; ++i)
        w.settleTick();
    EXPECT_TRUE(w.isClean()) << "quiet ticks change nothing";
    s.set(1);
    for (int i = 0; i < 13; ++i)
        w.settleTick();
    EXPECT_FALSE(w.isClean());
    w.markClean();
    {
        auto hold = w.hold();
    }
    EXPECT_TRUE(w.isClean()) << "a hold without change";
    {
        auto hold = w.hold();
        s.set(2);
    }
    EXPECT_FALSE(w.isClean()) << "a held change is a change of the workspace";
    w.markClean();
    // Slot 1 is empty, so the live value stays 2; the switch alone has to count as a change.
    w.switchSlot(1);
    EXPECT_FALSE(w.isClean());
}

TEST(Workspace, NotificationsCarryTheirReasons)
{
    LiveState s;
    auto& w = *s.workspace;
    std::vector<int> reasons;
    int historyCalls = 0;
    w.onChanged = [&](int r) { reasons.push_back(r); };
    w.onHistoryChanged = [&] { ++historyCalls; };
    s.set(1);
    for (int i = 0; i < 13; ++i)
        w.settleTick();
    w.undo();
    w.redo();
    w.storeSnapshot(0, LiveState::stateOf(3), "Load");
    w.switchSlot(1);
    // The settled change is missing from this list on purpose: it alters the history but applies
    // nothing to the live state, so only onHistoryChanged reports it.
    EXPECT_EQ(reasons, (std::vector<int>{Workspace::undone, Workspace::redone, Workspace::snapshotStored,
                                         Workspace::slotSwitched}));
    // One call each for the settled step, undo, redo, store and switch.
    EXPECT_EQ(historyCalls, 5);
}

// Follows the order used around a restore: drop open gestures, reset the histories, then take the
// live state as the new baseline.
TEST(Workspace, AbandonAndResetForARestore)
{
    LiveState s;
    auto& w = *s.workspace;
    s.set(1);
    for (int i = 0; i < 13; ++i)
        w.settleTick();
    w.switchSlot(1);
    s.set(2);
    for (int i = 0; i < 13; ++i)
        w.settleTick();
    // Empties the undo list of slot 1, so a step found further down could only come from the
    // abandoned gesture.
    w.undo();
    w.beginGesture("Gain");
    s.set(5);
    w.abandonGestures();
    EXPECT_EQ(w.getGestureDepth(), 0);
    // The depth is already 0, so this unmatched end must neither commit the change to 5 nor push
    // the depth below zero.
    w.endGesture();
    EXPECT_TRUE(w.currentHistory().undoSteps.empty()) << "an abandoned gesture is no step";

    w.resetHistories();
    for (int slot = 0; slot < w.getSlotCount(); ++slot)
    {
        const auto& h = w.getHistory(slot);
        EXPECT_TRUE(h.undoSteps.empty() && h.redoSteps.empty());
        // The reset leaves no baseline and no last seen state to compare with; rebaseLive() below
        // supplies them from the live value 5, so the ticks after it find nothing to commit.
        EXPECT_FALSE(h.baseline.isValid() || h.lastSeen.isValid());
    }
    EXPECT_EQ(w.getActiveSlot(), 1);
    EXPECT_TRUE(w.slotHoldsState(0)) << "slots stay";
    w.rebaseLive();
    for (int i = 0; i < 30; ++i)
        w.settleTick();
    EXPECT_TRUE(w.currentHistory().undoSteps.empty());
}

// Builds up stored slots, a step, another active slot, a hold and a gesture first, so that clear()
// has something of each to remove.
TEST(Workspace, ClearForgetsEverything)
{
    LiveState s;
    auto& w = *s.workspace;
    w.storeSnapshot(3, LiveState::stateOf(3), "c");
    s.set(1);
    for (int i = 0; i < 13; ++i)
        w.settleTick();
    w.switchSlot(2);
    auto hold = w.hold();
    w.beginGesture("g");
    w.clear();
    EXPECT_EQ(w.getActiveSlot(), 0);
    EXPECT_EQ(w.getHoldCount(), 0);
    EXPECT_EQ(w.getGestureDepth(), 0);
    for (int slot = 0; slot < 4; ++slot)
    {
        EXPECT_FALSE(w.slotHoldsState(slot));
        EXPECT_TRUE(w.getHistory(slot).undoSteps.empty());
    }
    EXPECT_TRUE(w.currentHistory().baseline.isValid()) << "rebased on the live state";
    // A new hold is taken before the old one is released. If the old one still counted, its
    // release would bring the count from 1 to 0 and end the new hold.
    auto after = w.hold();
    hold.release();
    EXPECT_EQ(w.getHoldCount(), 1) << "a hold from before the clear releases nothing";
}

// Checks the layout of the saved tree as well as the round trip, since reading back alone would
// also pass if writer and reader changed together.
TEST(Workspace, TreeRoundTrip)
{
    LiveState s;
    auto& w = *s.workspace;
    w.storeSnapshot(1, LiveState::stateOf(11), "b");
    w.storeSnapshot(3, LiveState::stateOf(33), "d");
    w.switchSlot(3);
    const auto tree = w.toTree();
    EXPECT_EQ(tree.getType().toString(), "Workspace");
    EXPECT_EQ(static_cast<int>(tree.getProperty("schema")), 1);
    EXPECT_EQ(static_cast<int>(tree.getProperty("count")), 4);
    EXPECT_EQ(static_cast<int>(tree.getProperty("active")), 3);
    ASSERT_EQ(tree.getNumChildren(), 2);
    EXPECT_EQ(tree.getChild(0).getType().toString(), "Live");
    EXPECT_EQ(static_cast<int>(tree.getChild(0).getChild(0).getProperty(kValue)), 33);
    const auto snaps = tree.getChild(1);
    ASSERT_EQ(snaps.getNumChildren(), 4);
    // Slot 0 got its 0 when it was left by the switch. Slot 3 is active, so its 33 is stored under
    // Live and its own entry stays empty; slot 2 never held a state.
    const int expected[] = {0, 11, -1, -1};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(static_cast<int>(snaps.getChild(i).getProperty("i")), i);
        const auto child = snaps.getChild(i).getChild(0);
        // An invalid tree returns an empty property that converts to 0, which would look like the
        // real 0 of slot 0. isValid() keeps the two apart.
        EXPECT_EQ(child.isValid() ? static_cast<int>(child.getProperty(kValue)) : -1, expected[i]) << i;
    }

    LiveState other;
    other.workspace->fromTree(tree);
    EXPECT_EQ(other.value(), 33);
    EXPECT_EQ(other.workspace->getActiveSlot(), 3);
    EXPECT_TRUE(other.workspace->toTree().isEquivalentTo(tree));
}

// Each tree is loaded into a fresh LiveState with value 0, so an expected live value of 0 means
// that loading left it alone.
TEST(Workspace, FromTreeToleratesOddTrees)
{
    struct Case
    {
        const char* name;
        const char* xml;
        int active;
        int live;
        std::vector<int> stored; // value per slot, -1 for empty
    };
    // In the third case the entry of type X is accepted for its index 3, while the one without an
    // index must not be taken for slot 0. Index 9 is out of range, and the entry for slot 0 has no
    // state to store. An active index of 7 or -3 falls back to 0 instead of the nearest slot.
    const Case cases[] = {
        {"active out of range selects slot 0",
         R"(<Workspace active="7"><Live><state v="5"/></Live><Snaps><Snap i="1"><state v="1"/></Snap></Snaps></Workspace>)",
         0,
         5,
         {-1, 1, -1, -1}},
        {"a snap at the active slot is ignored",
         R"(<Workspace active="2"><Live><state v="5"/></Live><Snaps><Snap i="2"><state v="9"/></Snap></Snaps></Workspace>)",
         2,
         5,
         {-1, -1, -1, -1}},
        {"snaps of any type, missing or bad index",
         R"(<Workspace active="1"><Live><state v="4"/></Live><Snaps><X i="3"><state v="3"/></X><Snap><state v="8"/></Snap><Snap i="9"><state v="8"/></Snap><Snap i="0"/></Snaps></Workspace>)",
         1,
         4,
         {-1, -1, -1, 3}},
        {"no live child keeps the live state",
         R"(<Workspace active="-3"><Snaps/></Workspace>)",
         0,
         0,
         {-1, -1, -1, -1}},
        {"another type is ignored", R"(<state v="7"/>)", 0, 0, {-1, -1, -1, -1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LiveState s;
        const auto xml = juce::parseXML(c.xml);
        // parseXML returns null on malformed text, so a typing error in a literal stops here and
        // not at the dereference below.
        ASSERT_NE(xml, nullptr);
        s.workspace->fromTree(juce::ValueTree::fromXml(*xml));
        EXPECT_EQ(s.workspace->getActiveSlot(), c.active);
        EXPECT_EQ(s.value(), c.live);
        for (int i = 0; i < 4; ++i)
        {
            const auto t = s.workspace->getSlotState(i);
            EXPECT_EQ(t.isValid() ? static_cast<int>(t.getProperty(kValue)) : -1, c.stored[static_cast<size_t>(i)])
                << i;
        }
    }
}

// Slot count, undo depth and settle ticks all come in below 1 and are raised to it, leaving the
// smallest workspace that still works.
TEST(Workspace, ConfigurationIsRaisedToOne)
{
    juce::ValueTree live{"state"};
    Workspace w([&] { return live.createCopy(); }, [&](const juce::ValueTree&) {}, {0, -5, 0});
    EXPECT_EQ(w.getSlotCount(), 1);
    EXPECT_EQ(w.getConfiguration().undoDepth, 1);
    EXPECT_EQ(w.getConfiguration().settleTicks, 1);
    live.setProperty(kValue, 1, nullptr);
    // With a setting of one, two ticks commit: the first sees the new value, the second is the
    // quiet one.
    w.settleTick();
    w.settleTick();
    EXPECT_EQ(w.currentHistory().undoSteps.size(), 1u);
    live.setProperty(kValue, 2, nullptr);
    w.settleTick();
    w.settleTick();
    EXPECT_EQ(w.currentHistory().undoSteps.size(), 1u) << "depth one keeps the newest";
    // The second step pushed out the first. The one that remains leads from 2 back to 1, so the
    // state without a value can no longer be reached.
    EXPECT_EQ(static_cast<int>(w.currentHistory().undoSteps[0].state.getProperty(kValue)), 1);
}
} // namespace
