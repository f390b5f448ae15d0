/*
 * Drives the compare cell of a real top bar and checks that the workspace, the live trim and the
 * buttons agree afterwards. A change sets the trim and commits it, while a click goes through the
 * message queue, which is pumped before anything is read. Two tests feed tables of such steps to
 * one runner, first with a history per register, then with a shared one. The others cover the
 * length of the undo list, tooltips, copies by menu, callback or drop, and the buttons' layout and
 * mouse rules.
 */
#include "TopBarTestSupport.h"
#include "support/BareXServer.h"
#include "support/FakePointer.h"

using namespace selvaneamp;
using namespace selvaneamp::test;
using vantrel::appkit::chrome::CompareCell;
using vantrel::appkit::chrome::RegisterButton;

namespace
{
class CompareTest : public ChromeTest
{
protected:
    CompareCell& cell() { return chrome->getCompareCell(); }
    // Button clicks arrive as messages.
    void click(juce::Button& b)
    {
        b.triggerClick();
        pumpPendingMessages();
    }
    // One settled change of the live state.
    void change(float trim)
    {
        setPlain("in_trim", trim);
        // The commit turns the moved parameter into an undo step at once. Callers pass a value
        // other than the current one, so each call adds one step.
        workspace().commitLive();
    }

    enum class Do
    {
        set,
        click,
        undo,
        redo
    };
    // A row is an action and what must hold after it, given all the rows above. arg is the new
    // trim for set and the register index for click; undo and redo ignore it.
    struct Step
    {
        Do what;
        float arg;
        float trim; // expected afterwards
        int active;
        bool canUndo, canRedo;
    };
    void run(const std::vector<Step>& steps)
    {
        int n = 0;
        for (const auto& s : steps)
        {
            ++n;
            switch (s.what)
            {
            case Do::set:
                change(s.arg);
                break;
            case Do::click:
                click(cell().registerButton(static_cast<int>(s.arg)));
                break;
            case Do::undo:
                click(cell().getUndoButton());
                break;
            case Do::redo:
                click(cell().getRedoButton());
                break;
            }
            // These checks do not end the run, so one wrong step can make later ones fail too: the
            // lowest step number is the one to look at.
            EXPECT_FLOAT_EQ(plain("in_trim"), s.trim) << "step " << n;
            EXPECT_EQ(workspace().getActiveSlot(), s.active) << "step " << n;
            // The cell keeps its own picture of the state. A switch that never refreshed the cell
            // would pass the line above and fail here.
            EXPECT_EQ(cell().shown().active, s.active) << "step " << n;
            EXPECT_TRUE(cell().registerButton(s.active).getToggleState()) << "step " << n;
            EXPECT_EQ(cell().getUndoButton().isEnabled(), s.canUndo) << "step " << n;
            EXPECT_EQ(cell().getRedoButton().isEnabled(), s.canRedo) << "step " << n;
        }
    }
};
} // namespace

TEST_F(CompareTest, EachRegisterKeepsItsStateAndItsOwnHistory)
{
    // B starts from A's 1 with an empty history, so in step 4 its undo goes from 2 to 1 and can go
    // no further. Step 6 finds A still at 1 with its own step to undo, whatever happened in B.
    run({
        {Do::set, 1, 1, 0, true, false},
        {Do::click, 1, 1, 1, false, false}, // an empty register starts from the live state
        {Do::set, 2, 2, 1, true, false},
        {Do::undo, 0, 1, 1, false, true},
        {Do::redo, 0, 2, 1, true, false},
        {Do::click, 0, 1, 0, true, false},
        {Do::undo, 0, 0, 0, false, true},
        {Do::click, 1, 2, 1, true, false},
        {Do::click, 1, 2, 1, true, false}, // the active register again: nothing
    });
    EXPECT_TRUE(cell().shown().hasHistory[1]);
    // A was left with a step to redo, so the flag stands for steps that can be undone and not for
    // those that can be redone.
    EXPECT_FALSE(cell().shown().hasHistory[0]) << "A's only step was undone";
    EXPECT_TRUE(cell().registerButton(1).hasHistory);
}

TEST_F(CompareTest, OneSharedHistoryMakesASwitchAStepOfItsOwn)
{
    workspace().setHistoryMode(Workspace::sharedHistory);
    // Three steps come about: trim 0 to 1, switch A to B, trim 1 to 2. Undoing the switch moves
    // the active register back but leaves the trim at 1, because B had started from the live
    // state.
    run({
        {Do::set, 1, 1, 0, true, false},
        {Do::click, 1, 1, 1, true, false},
        {Do::set, 2, 2, 1, true, false},
        {Do::undo, 0, 1, 1, true, true},
        {Do::undo, 0, 1, 0, true, true}, // the switch itself
        {Do::undo, 0, 0, 0, false, true},
        {Do::redo, 0, 1, 0, true, true},
        {Do::redo, 0, 1, 1, true, true},
        {Do::redo, 0, 2, 1, true, false},
    });
    const auto& steps = workspace().currentHistory().undoSteps;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].kind, Workspace::slotSwitch);
    EXPECT_TRUE(steps[1].label.isEmpty());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(cell().shown().hasHistory[static_cast<std::size_t>(i)]) << "one history for all";
    // Were the state that a switch brings in taken for an edit, one of these ticks would commit it
    // and the counter would move.
    const auto counter = workspace().getChangeCounter();
    for (int i = 0; i < 20; ++i)
        workspace().settleTick();
    EXPECT_EQ(workspace().getChangeCounter(), counter) << "settling finds nothing to commit after a switch";
}

TEST_F(CompareTest, UndoKeepsTheLast64StepsAndAnEmptyListChangesNothing)
{
    // The values are i % 20, so neighbours differ (19 is followed by 0) and each commit is a step.
    // Of 70 steps the oldest six drop out; undoing the 64 left ends on what change 6 had set,
    // which is 6.
    for (int i = 1; i <= 70; ++i)
        change(static_cast<float>(i % 20));
    EXPECT_EQ(workspace().currentHistory().undoSteps.size(), 64u);
    for (int i = 0; i < 64; ++i)
        chrome->undo();
    EXPECT_FLOAT_EQ(plain("in_trim"), 6.0f) << "the value before the 7th change";
    EXPECT_EQ(workspace().currentHistory().redoSteps.size(), 64u);
    const auto counter = workspace().getChangeCounter();
    chrome->undo();
    EXPECT_EQ(workspace().getChangeCounter(), counter);
    EXPECT_FALSE(cell().getUndoButton().isEnabled());
}

TEST_F(CompareTest, ArrowTooltipsNameTheStepOnlyWhileTheArrowCanAct)
{
    auto& ws = workspace();
    // The gesture gives the step its label, and ending it closes the step, so this test needs no
    // commit of its own.
    ws.beginGesture("Gain");
    setPlain("in_trim", 4.0f);
    ws.endGesture();
    EXPECT_EQ(cell().getUndoButton().getTooltip(), "Undo Gain (ctrl + Z)");
    EXPECT_EQ(cell().getRedoButton().getTooltip(), "Redo (ctrl + shift + Z)");
    chrome->undo();
    EXPECT_EQ(cell().getUndoButton().getTooltip(), "Undo (ctrl + Z)");
    EXPECT_EQ(cell().getRedoButton().getTooltip(), "Redo Gain (ctrl + shift + Z)");
    EXPECT_EQ(CompareCell::arrowTooltip(false, false, "Gain"), "Undo (ctrl + Z)") << "disabled: no label";
}

TEST_F(CompareTest, CopiesComeFromTheMenuAndNeverFromAnEmptyRegister)
{
    change(3);
    // An entry's id is the target's index plus one, and the register itself is left out. An empty
    // source keeps its entries but has them disabled, as C shows below.
    EXPECT_EQ(listMenu(chrome->buildRegisterMenu(0)),
              juce::StringArray({"2 Copy A to B", "3 Copy A to C", "4 Copy A to D"}));
    EXPECT_EQ(listMenu(chrome->buildRegisterMenu(2)),
              juce::StringArray({"1 Copy C to A off", "2 Copy C to B off", "4 Copy C to D off"}));

    chrome->handleRegisterMenuResult(0, 3); // A to C
    ASSERT_TRUE(workspace().slotHoldsState(2));
    click(cell().registerButton(2));
    EXPECT_FLOAT_EQ(plain("in_trim"), 3.0f);
    change(-6);
    click(cell().registerButton(0));
    EXPECT_FLOAT_EQ(plain("in_trim"), 3.0f);

    const auto counter = workspace().getChangeCounter();
    cell().onCopy(3, 0); // D was never visited
    chrome->handleRegisterMenuResult(1, 1);
    EXPECT_EQ(workspace().getChangeCounter(), counter);

    // A is active, so the copy reaches the live state at once and can be undone like an edit.
    cell().onCopy(2, 0); // C onto the active register: one step of A
    EXPECT_FLOAT_EQ(plain("in_trim"), -6.0f);
    EXPECT_EQ(workspace().currentHistory().undoSteps.back().kind, Workspace::storedSnapshot);
    chrome->undo();
    EXPECT_FLOAT_EQ(plain("in_trim"), 3.0f);
}

TEST_F(CompareTest, RegisterButtonsRightClickDragAndDropRules)
{
    EXPECT_EQ(CompareCell(0, {}).getRegisterCount(), 1);
    EXPECT_EQ(CompareCell(12, {}).getRegisterCount(), 8);
    EXPECT_EQ(cell().registerButton(3).getButtonText(), "D");
    // Registers start at 56 and are 26 wide, so C stands at 56 + 2 * 26 = 108. In a height of 28
    // the 18 high buttons sit at (28 - 18) / 2 = 5.
    cell().setSize(CompareCell::widthFor(4), 28);
    EXPECT_EQ(cell().getUndoButton().getBounds(), juce::Rectangle<int>(0, 5, 22, 18));
    EXPECT_EQ(cell().getRedoButton().getBounds(), juce::Rectangle<int>(22, 5, 22, 18));
    EXPECT_EQ(cell().registerButton(2).getBounds(), juce::Rectangle<int>(108, 5, 26, 18));

    int menus = -1;
    cell().onRegisterMenu = [&menus](int i) { menus = i; };
    auto& c = cell().registerButton(2);
    c.mouseDown(mouseAt(c, 5, 5, rightButton));
    c.mouseUp(mouseAt(c, 5, 5, rightButton));
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(workspace().getActiveSlot(), 0) << "a right click never selects";

    const auto details = [](const juce::String& text)
    { return juce::DragAndDropTarget::SourceDetails(text, nullptr, {}); };
    EXPECT_FALSE(c.isInterestedInDragSource(details(RegisterButton::descriptionOf(2))));
    EXPECT_TRUE(c.isInterestedInDragSource(details(RegisterButton::descriptionOf(0))));
    // No index, a negative one, digits followed by a letter, and a drag of another kind.
    for (const char* other : {"vantrel.appkit.chrome/register:", "vantrel.appkit.chrome/register:-1",
                              "vantrel.appkit.chrome/register:1x", "selvaneamp-ir:/tmp/a.wav"})
        EXPECT_FALSE(c.isInterestedInDragSource(details(other))) << other;

    c.setSize(26, 18);
    c.setHasHistory(true);
    c.itemDragEnter(details(RegisterButton::descriptionOf(0)));
    EXPECT_TRUE(c.dropHover);
    // The dot starts at x = 26 - 7 = 19 and y = 3; the sample lies 2 inside it, at (21, 5).
    const auto dot = pixelOf(c, 26 - 7 + 2, 3 + 2);
    EXPECT_GT(dot.getRed(), 200);
    EXPECT_LT(dot.getBlue(), 120) << "the orange history dot";
    c.itemDragExit(details(RegisterButton::descriptionOf(0)));
    EXPECT_FALSE(c.dropHover);
}

TEST_F(CompareTest, DraggingARegisterOntoAnotherCopiesItWithoutSelectingEither)
{
    prepareBareXServer();
    FakePointer pointer;
    if (! pointer.available())
        GTEST_SKIP() << "no X test extension";
    change(5);
    juce::DocumentWindow window("registers", juce::Colours::black, 0);
    window.setUsingNativeTitleBar(false);
    window.setTitleBarHeight(0);
    chrome->setSize(760, Chrome::kBarHeight);
    window.setContentNonOwned(chrome.get(), true);
    // The bottom right corner, away from the windows and centred boxes of tests running beside this one.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    window.setTopLeftPosition(screen.getRight() - 800, screen.getBottom() - 120);
    window.setAlwaysOnTop(true);
    window.addToDesktop(0);
    window.setVisible(true);
    pumpMessagesUntil([&window] { return window.isShowing(); }, 2000);

    const auto centreOf = [this](int i) { return cell().registerButton(i).getScreenBounds().getCentre(); };
    // The pointer is the whole X server's: a window of another test may come between, so a drag that
    // landed nowhere is made again.
    for (int attempt = 0; attempt < 3 && ! workspace().slotHoldsState(3); ++attempt)
    {
        window.toFront(false);
        pointer.moveTo(centreOf(0));
        pointer.press();
        // The moves in between make the press a drag. Multiplying before dividing lets step 6 land
        // exactly on D's centre.
        for (int step = 1; step <= 6; ++step)
            pointer.moveTo(centreOf(0) + (centreOf(3) - centreOf(0)) * step / 6);
        pointer.release();
        pumpMessagesUntil([this] { return workspace().slotHoldsState(3); }, 1000);
    }
    // This comes before the assertion, which may return early: the window has to let go of the
    // bar, which the fixture owns.
    window.setContentNonOwned(nullptr, false);

    ASSERT_TRUE(workspace().slotHoldsState(3)) << "A was dropped on D";
    EXPECT_EQ(workspace().getActiveSlot(), 0) << "the drag is no click";
    EXPECT_FALSE(cell().registerButton(3).dropHover);
    EXPECT_FALSE(cell().registerButton(0).dragging);
    chrome->selectRegister(3);
    EXPECT_FLOAT_EQ(plain("in_trim"), 5.0f);
}
