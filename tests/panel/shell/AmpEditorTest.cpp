/*
 * Opens the amplifier's editor over a processor and checks its geometry, menus, keys and timers,
 * and how it behaves while parameters change under it. The presence parameters decide which pedal
 * blocks are shown, these set the base width, and the window's height against 530 gives the scale,
 * which reaches the children as a transform. A fixture helper sets those parameters and then
 * builds the editor. Tests that need a screen or a clock put it on the desktop or pump the message
 * loop. The rest cover an export folder named by an environment variable, a notice about missing
 * files, and the daily update check, watched through a recording proxy.
 */
#include "panel/shell/AmpEditor.h"

#include "panel/PanelTestSupport.h"
#include "panel/shell/EditorHooks.h"
#include "panel/shell/Theme.h"
#include "processor/ChainStages.h"
#include "support/NoNetwork.h"

#include <atomic>
#include <thread>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
using Rect = juce::Rectangle<int>;

class AmpEditorTest : public PanelTest
{
protected:
    // Both parameters are written each time and before the editor is built, so it lays itself out
    // for them and nothing is left over from an earlier open in the same test.
    std::unique_ptr<AmpEditor> open(bool comp, bool drive)
    {
        setPlain("comp_present", comp ? 1.0f : 0.0f);
        setPlain("drive_present", drive ? 1.0f : 0.0f);
        return std::make_unique<AmpEditor>(*processor, link());
    }
    // Scaling is done with a transform, which getBounds leaves out, so a child's rectangle can be
    // compared with the same numbers at any scale.
    static Rect unscaled(juce::Component& c) { return c.getBounds(); }
    static float scaleOf(juce::Component& c) { return c.getTransform().mat00; }
};

TEST_F(AmpEditorTest, BaseWidthFollowsThePedalsInTheStrip)
{
    // The comp adds 334, its 320 pixels and a gap of 14; the drive adds 224, which is 210 and a
    // gap. Both give 880 + 334 + 224 = 1438, already past 1162, so there the widest content is the
    // base width itself.
    const struct
    {
        bool comp, drive;
        int width;
    } cases[] = {{false, false, 880}, {true, false, 1214}, {false, true, 1104}, {true, true, 1438}};
    for (const auto& c : cases)
    {
        auto editor = open(c.comp, c.drive);
        EXPECT_EQ(editor->baseWidthFor(), c.width) << c.comp << c.drive;
        EXPECT_EQ(editor->faceplateHeight(), 416);
        EXPECT_EQ(editor->baseHeight(), 530);
        EXPECT_EQ(editor->widestContent(), juce::jmax(c.width, 1162)) << "ceil(2.2 x 530) - 4";
    }
}

TEST_F(AmpEditorTest, ChildrenSitAtTheirRectanglesAtEveryScale)
{
    struct Expected
    {
        juce::Component* child;
        Rect bounds;
    };
    for (const bool pedals : {false, true})
    {
        auto editor = open(pedals, pedals);
        // t is the width of the tuner strip and of the footer beside it: 423 at W = 880 and 702 at
        // W = 1438. They lie 10 pixels apart, each 12 in from the content's edge.
        const int W = pedals ? 1438 : 880, t = (W - 34) / 2;
        // The content spans x = 2 to W + 2 of an editor W + 4 wide, so right-hand items count back
        // from W + 2: the output column is 38 wide and starts at W - 36. The layout strip's left
        // edge is taken from the editor and so is not pinned here.
        const Expected table[] = {
            {&editor->topBar(), {2, 2, W, 58}},
            {&editor->getInputColumn(), {2, 74, 38, 400}},
            {&editor->getOutputColumn(), {W - 36, 74, 38, 400}},
            {&editor->getFaceplate(), {50, 60, W - 96, 416}},
            {&editor->getTunerStrip(), {14, 486, t, 32}},
            {&editor->getInputRuler(), {42, 74, 56, 400}},
            {&editor->getOutputRuler(), {W - 94, 74, 56, 400}},
            {&editor->getLearnOverlay(), {W / 6 + 2, 120, 2 * W / 3, 330}},
            {&editor->getFooter(), {t + 24, 489, W - t - 34, 26}},
            {&editor->getDemoStrip(), {2, 528, W, 26}},
            {&editor->getSetupPanel(), {0, 0, W + 4, 530}},
            {&editor->getDisclaimerPanel(), {0, 0, W + 4, 530}},
            {editor->getLayoutStrip(), {editor->stripLeft(), 30, W + 2 - editor->stripLeft(), 30}},
        };
        for (const float s : {0.5f, 1.0f, 2.0f, 4.0f})
        {
            editor->setSize(juce::roundToInt((W + 4) * s), juce::roundToInt(530 * s));
            // The scale comes from the height alone, after rounding to whole pixels: 265 / 530
            // gives 0.5.
            EXPECT_FLOAT_EQ(editor->getScale(), static_cast<float>(juce::roundToInt(530 * s)) / 530.0f);
            EXPECT_EQ(editor->getContentWidth(), W) << s;
            for (const auto& e : table)
            {
                EXPECT_EQ(unscaled(*e.child), e.bounds) << e.child->getName() << " at " << s << " pedals " << pedals;
                EXPECT_FLOAT_EQ(scaleOf(*e.child), editor->getScale()) << e.child->getName();
            }
            EXPECT_FALSE(editor->getDemoStrip().isVisible());
            EXPECT_FALSE(editor->getSetupPanel().isVisible());
            EXPECT_FALSE(editor->getLearnOverlay().isVisible());
            EXPECT_FALSE(editor->getInputRuler().isVisible());
        }
        // A wider window widens the content up to its widest, then scales.
        editor->setSize(3000, 530);
        EXPECT_EQ(editor->getContentWidth(), juce::jmax(W, 1162));
        // At W = 880 the content has grown to 1162 and the column moves to 1126; at W = 1438 the
        // content is wider already and the column stays at 1402.
        EXPECT_EQ(unscaled(editor->getOutputColumn()).getX(), juce::jmax(W, 1162) - 36);
        // No height: nothing moves.
        const auto before = unscaled(editor->getFaceplate());
        editor->setSize(500, 0);
        EXPECT_EQ(unscaled(editor->getFaceplate()), before);
    }
}

TEST_F(AmpEditorTest, FaceplateRowsPlaceEveryBlock)
{
    struct Expected
    {
        int stage;
        Rect bounds;
    };
    // The plate is W - 96 wide. Without pedals that is 784, filled by 80 + 14 + 690 in the upper
    // row. In the lower row the limiter takes the last 80 and three blocks share the 690 before
    // its gap: less two gaps that is 662, split into 221, 221 and 220.
    const struct
    {
        bool comp, drive, delayPost;
        // With more room, the block just before the limiter is 256 wide and the other two split
        // what is left. With both pedals that is 1248 - 28 - 256 = 964, so 482 each. Position
        // decides and not the stage: the cab has the 256, or the delay once it is placed after the
        // cab. A case may list fewer blocks than are shown.
        std::vector<Expected> blocks;
    } cases[] = {
        {false,
         false,
         false,
         {{stage::gate, {0, 0, 80, 200}},
          {stage::amp, {94, 0, 690, 200}},
          {stage::delay, {0, 212, 221, 200}},
          {stage::reverb, {235, 212, 221, 200}},
          {stage::cab, {470, 212, 220, 200}},
          {stage::limit, {704, 212, 80, 200}}}},
        {true,
         true,
         false,
         {{stage::gate, {0, 0, 80, 200}},
          {stage::comp, {94, 0, 320, 200}},
          {stage::drive, {428, 0, 210, 200}},
          {stage::amp, {652, 0, 690, 200}},
          {stage::delay, {0, 212, 482, 200}},
          {stage::reverb, {496, 212, 482, 200}},
          {stage::cab, {992, 212, 256, 200}},
          {stage::limit, {1262, 212, 80, 200}}}},
        {true, false, false, {{stage::comp, {94, 0, 320, 200}}, {stage::amp, {428, 0, 690, 200}}}},
        {false,
         true,
         true,
         {{stage::drive, {94, 0, 210, 200}},
          {stage::amp, {318, 0, 690, 200}},
          {stage::reverb, {0, 212, 315, 200}},
          {stage::cab, {329, 212, 315, 200}},
          {stage::delay, {658, 212, 256, 200}}}},
    };
    for (const auto& c : cases)
    {
        // Written before the editor opens, so the order is already in place when the blocks are
        // first laid out.
        setPlain("delay_place", c.delayPost ? 1.0f : 0.0f);
        auto editor = open(c.comp, c.drive);
        auto& face = editor->getFaceplate();
        for (const auto& e : c.blocks)
        {
            auto* block = face.blockForStage(e.stage);
            ASSERT_NE(block, nullptr) << e.stage;
            EXPECT_TRUE(block->isVisible()) << e.stage;
            EXPECT_EQ(block->getBounds(), e.bounds)
                << chainStages[static_cast<size_t>(e.stage)].label << " comp " << c.comp << " drive " << c.drive;
        }
        EXPECT_EQ(face.compBlock()->isVisible(), c.comp);
        EXPECT_EQ(face.driveBlock()->isVisible(), c.drive);
        const auto order = editor->getLayoutStrip()->order();
        const auto cab = std::find(order.begin(), order.end(), stage::cab);
        const auto delay = std::find(order.begin(), order.end(), stage::delay);
        // Both iterators point into the one local copy of the order, so comparing them compares
        // places in the chain.
        EXPECT_EQ(delay > cab, c.delayPost);
    }
}

TEST_F(AmpEditorTest, DriveSqueezeEasesInOverFortyPixels)
{
    auto editor = open(false, true);
    auto& face = editor->getFaceplate();
    // Drive alone: t = width - 80 - 14 - 14 - 690 against u = 250.
    const struct
    {
        int width;
        float squeeze;
    } cases[] = {{1048, 0.0f}, {1038, 0.25f}, {1028, 0.5f}, {1008, 1.0f}, {900, 1.0f}, {2000, 0.0f}};
    // The squeeze is (250 - t) / 40, held between 0 and 1. At a width of 1038, t is 1038 - 798 =
    // 240 and the result 0.25; from 1008 down, t is 210 or less and the result stays at 1.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(face.squeezeFor(c.width), c.squeeze) << c.width;
    // At scale 1 the content takes its widest, 1162. That leaves the plate 1066, more than the
    // 1048 at which squeezing starts, so the drive has its full width.
    editor->setSize(1300, 530);
    EXPECT_EQ(face.driveBlock()->getWidth(), 250);

    // Both pedals: t = width - 80 - 14 - 2 x 14 - 690 against u = 570, still eased, never a jump.
    auto both = open(true, true);
    auto& plate = both->getFaceplate();
    // The drive gives up all the room, 250 - 40 x squeeze, while the comp keeps its 320. At 1200,
    // t is 388, too little for both, and the drive still holds at 210.
    const struct
    {
        int width;
        float squeeze;
        int driveWidth;
    } pair[] = {{1382, 0.0f, 250}, {1372, 0.25f, 240}, {1362, 0.5f, 230}, {1342, 1.0f, 210}, {1200, 1.0f, 210}};
    for (const auto& c : pair)
    {
        EXPECT_FLOAT_EQ(plate.squeezeFor(c.width), c.squeeze) << c.width;
        // Sizes the plate itself, so that widths below the 1342 of the editor's base layout can be
        // tried.
        plate.setSize(c.width, plate.getHeight());
        EXPECT_EQ(plate.driveBlock()->getWidth(), c.driveWidth) << c.width;
        EXPECT_EQ(plate.compBlock()->getWidth(), 320) << c.width;
    }
}

TEST_F(AmpEditorTest, SizeLimitsAndAspectRange)
{
    auto editor = open(false, false);
    const auto* constrainer = editor->getConstrainer();
    ASSERT_EQ(constrainer, &editor->getAspectRange());
    // The limits are half and four times the base height: 442 x 265 is half of 884 x 530, and 4664
    // x 2120 is four times 1166 x 530, the widest shape.
    EXPECT_EQ(constrainer->getMinimumWidth(), 442);
    EXPECT_EQ(constrainer->getMinimumHeight(), 265);
    EXPECT_EQ(constrainer->getMaximumWidth(), 4664);
    EXPECT_EQ(constrainer->getMaximumHeight(), 2120);
    EXPECT_DOUBLE_EQ(editor->getAspectRange().minimumAspect, 884.0 / 530.0);
    EXPECT_DOUBLE_EQ(editor->getAspectRange().maximumAspect, 1166.0 / 530.0);
    EXPECT_TRUE(editor->isResizable());

    auto& aspect = const_cast<AmpEditor::AspectRange&>(editor->getAspectRange());
    const Rect limits(0, 0, 100000, 100000);
    const struct
    {
        // The flags name the dragged edges. With a side edge alone the height follows: 2000 wide
        // allows 2000 x 530 / 1166 = 909 up to 2000 x 530 / 884 = 1199. With the bottom edge the
        // width follows: 1000 high allows 1668 to 2200. If the left edge is dragged too, the right
        // one must stay put, so x becomes 500 + 1000 - 1668 = -168.
        Rect request;
        bool top, left, bottom, right;
        Rect result;
    } cases[] = {
        {{0, 0, 100, 100}, false, false, true, true, {0, 0, 442, 265}},      // below the limits
        {{0, 0, 9000, 9000}, false, false, true, true, {0, 0, 4664, 2120}},  // above them
        {{0, 0, 2000, 1500}, false, false, false, true, {0, 0, 2000, 1199}}, // width drag: height follows
        {{0, 0, 2000, 700}, false, false, false, true, {0, 0, 2000, 909}},
        {{0, 0, 3000, 1000}, false, false, true, false, {0, 0, 2200, 1000}}, // height drag: width follows
        {{0, 0, 1000, 1000}, false, false, true, false, {0, 0, 1668, 1000}},
        {{500, 0, 1000, 1000}, false, true, true, false, {-168, 0, 1668, 1000}},
    };
    for (const auto& c : cases)
    {
        auto bounds = c.request;
        aspect.checkBounds(bounds, {0, 0, 884, 530}, limits, c.top, c.left, c.bottom, c.right);
        EXPECT_EQ(bounds, c.result) << c.request.toString();
    }

    EXPECT_EQ(editor->fittedSize(100, 100), juce::Point<int>(442, 265));
    EXPECT_EQ(editor->fittedSize(100000, 100000), juce::Point<int>(4664, 2120));
    EXPECT_EQ(editor->fittedSize(900, 530), juce::Point<int>(900, 530));
    // The height is kept and the width cut to the widest shape, 1166. The 900 x 530 above is
    // within the range and comes back unchanged.
    EXPECT_EQ(editor->fittedSize(5000, 530), juce::Point<int>(1166, 530));
}

TEST_F(AmpEditorTest, OpensAtTheDisplayScaleAndTellsTheProcessor)
{
    auto editor = open(false, false);
    // Without a display the editor is expected at full size. Otherwise it has to fit the user area
    // with 60 pixels of height held back, though not below 0.5: an area 500 high and wide enough
    // gives 440 / 530, about 0.83.
    float expected = 1.0f;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        expected = juce::jlimit(
            0.5f, 1.0f,
            juce::jmin(display->userArea.getWidth() / 884.0f, (display->userArea.getHeight() - 60) / 530.0f));
    EXPECT_NEAR(editor->getHeight(), 530.0f * expected, 1.0f);
    EXPECT_NEAR(editor->getWidth(), 884.0f * expected, 1.0f);
    EXPECT_NEAR(storage.editorScale.load(), editor->getScale(), 1e-6f);
    editor->setSize(1768, 1060);
    EXPECT_FLOAT_EQ(storage.editorScale.load(), 2.0f);
    editor->setSize(5000, 2400);
    EXPECT_FLOAT_EQ(storage.editorScale.load(), 4.0f) << "clamped for the processor";
}

TEST_F(AmpEditorTest, PresenceSwitchesResizeTheWindow)
{
    auto editor = open(false, false);
    // The opening size depends on the display, so it is fixed here before widths are compared.
    editor->setSize(884, 530);
    ASSERT_NE(editor->getChecklistButton(), nullptr);
    const auto items = entriesOf(editor->buildChecklist());
    ASSERT_NE(findEntry(items, stage::comp + 1), nullptr);
    EXPECT_FALSE(findEntry(items, stage::comp + 1)->ticked);
    // Item ids are the stage plus one, as a popup menu reports 0 when it is dismissed. Switching
    // the comp on adds 334 pixels, which at scale 1 takes the window from 884 to 1218.
    editor->handleChecklistResult(stage::comp + 1);
    EXPECT_EQ(plain("comp_present"), 1.0f);
    EXPECT_EQ(editor->getWidth(), 1218);
    EXPECT_EQ(editor->getContentWidth(), 1214);
    EXPECT_TRUE(editor->getFaceplate().compBlock()->isVisible());
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(gestures.begun, 1);
}

TEST_F(AmpEditorTest, PixelsOfGroundAndPanels)
{
    auto editor = open(false, false);
    editor->setSize(884, 530);
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    // x = 45 falls in the gap between the input column, which ends at 40, and the faceplate, which
    // starts at 50. The ruler that would cover it is hidden.
    EXPECT_EQ(image.getPixelAt(45, 300).getARGB(), palette::ground.getARGB());
    EXPECT_EQ(image.getPixelAt(19, 502).getARGB(), palette::panel.getARGB()) << "the tuner strip's panel";
}

TEST_F(AmpEditorTest, KeysAndGestures)
{
    HostGestureCounter host(*processor);
    auto editor = open(false, false);
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress('g')));
    EXPECT_EQ(plain("gate_on"), 1.0f);
    // This second key code works the same switch, so the gate goes off again.
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress(0x041f)));
    EXPECT_EQ(plain("gate_on"), 0.0f);
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress('g', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress('x')));
    // Two toggles make two gestures; the keys that were refused must not have opened one.
    EXPECT_EQ(host.begun, 2);
    EXPECT_EQ(gestures.begun, 2);
    EXPECT_EQ(host.depth(), 0);
    EXPECT_EQ(gestures.depth, 0);
}

TEST_F(AmpEditorTest, ClosingMidDragLeavesNoGestureOpen)
{
    // Declared before the editor, because the counter is read again after the editor has gone.
    HostGestureCounter host(*processor);
    auto editor = open(false, false);
    editor->setSize(884, 530);
    auto& column = editor->getInputColumn();
    column.mouseDown(mouseAt(column, 19, 200));
    column.mouseDrag(mouseAt(column, {19, 150}, {19, 200}));
    ASSERT_TRUE(column.isDragging());
    EXPECT_TRUE(editor->getInputRuler().isVisible());
    EXPECT_EQ(gestures.depth, 1);
    EXPECT_EQ(host.depth(), 1);
    // No mouseUp has come, so closing the editor has to end the gesture itself. column refers into
    // the editor and must not be used after this line.
    editor.reset();
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(host.depth(), 0);
}

TEST_F(AmpEditorTest, WindowTitleAndTimersOnlyWhileShowing)
{
    juce::DocumentWindow window("", palette::ground, juce::DocumentWindow::allButtons);
    auto editor = open(false, false);
    auto* e = editor.get();
    EXPECT_FALSE(e->getInputColumn().isTimerRunning()) << "not on screen";
    window.setContentOwned(editor.release(), true);
    EXPECT_EQ(window.getName(), "Vashmoor Guitar Amp");
    window.addToDesktop();
    window.setVisible(true);
    EXPECT_TRUE(e->getInputColumn().isTimerRunning());
    EXPECT_TRUE(e->getTunerStrip().isTimerRunning());
    EXPECT_TRUE(e->getFooter().isTimerRunning());
    EXPECT_FALSE(e->getInputRuler().isTimerRunning());
    EXPECT_FALSE(e->getLearnOverlay().isTimerRunning());
    e->getInputRuler().setVisible(true);
    EXPECT_TRUE(e->getInputRuler().isTimerRunning());
    e->getInputRuler().setVisible(false);
    EXPECT_FALSE(e->getInputRuler().isTimerRunning());
    // The lamp's own visible flag does not change here, so its timer has to follow whether it is
    // really showing.
    e->getFaceplate().setVisible(false);
    EXPECT_FALSE(e->getFaceplate().gateBlock().getLamp().isTimerRunning()) << "a hidden parent stops it";
    e->getFaceplate().setVisible(true);
    EXPECT_TRUE(e->getFaceplate().gateBlock().getLamp().isTimerRunning());
    window.setVisible(false);
    EXPECT_FALSE(e->getInputColumn().isTimerRunning());
    EXPECT_FALSE(e->getTunerStrip().isTimerRunning());
}

// On screen, as a host shows it: a stage switched after a quiet spell resizes the editor, and a host's
// automation switching it every 10 ms resizes it once the switching has stood still, so a host that
// closes the editor the moment its automation ends finds no resize of ours in flight.
TEST_F(AmpEditorTest, OnScreenTheWidthFollowsABurstOfSwitchesOnceItEnds)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";
    auto editor = open(false, false);
    const int narrow = editor->getWidth();
    editor->addToDesktop(0);
    editor->setVisible(true);
    ASSERT_TRUE(pumpMessagesUntil([&] { return editor->isShowing(); }, 2000));

    struct Widths : juce::ComponentListener
    {
        std::vector<std::pair<double, int>> changes;
        void componentMovedOrResized(juce::Component& c, bool, bool resized) override
        {
            if (resized)
                changes.emplace_back(juce::Time::getMillisecondCounterHiRes(), c.getWidth());
        }
    } widths;
    editor->addComponentListener(&widths);

    setPlain("comp_present", 1.0f);
    ASSERT_TRUE(pumpMessagesUntil([&] { return editor->getWidth() > narrow; }, 5000)) << "a single switch";
    const int wide = editor->getWidth();
    // The predicate is never true, so this simply runs the loop for 600 ms. The burst below then
    // begins after a quiet spell, and its first switch may resize at once.
    pumpMessagesUntil([] { return false; }, 600);

    widths.changes.clear();
    // Atomic because the automation thread writes these while this thread reads them.
    std::atomic<double> lastSwitchMs{0.0};
    std::atomic<bool> done{false};
    std::thread automation(
        [&]
        {
            // The first pass writes 0 over the 1 set above, so it is a real change. The last, i =
            // 101, is odd and writes 1, so the burst ends with the comp shown. The sleeps alone
            // make it last about a second.
            for (int i = 0; i < 102; ++i)
            {
                setPlain("comp_present", i % 2 == 0 ? 0.0f : 1.0f);
                lastSwitchMs = juce::Time::getMillisecondCounterHiRes();
                juce::Thread::sleep(10);
            }
            done = true;
        });
    // The loop has to run during the burst; otherwise the editor could not react until it was
    // over, and the count of resizes would prove nothing.
    pumpMessagesUntil([&] { return done.load(); }, 10000);
    automation.join();
    EXPECT_TRUE(
        pumpMessagesUntil([&] { return ! widths.changes.empty() && widths.changes.back().second == wide; }, 5000))
        << "the burst ended wide";
    // Gives a late extra resize time to be recorded before the count is checked.
    pumpMessagesUntil([] { return false; }, 100);
    // widths is destroyed before editor, so it must not stay registered with it.
    editor->removeComponentListener(&widths);

    ASSERT_FALSE(widths.changes.empty());
    EXPECT_LE(widths.changes.size(), 2u) << "its first switch at once, then one when it stood still";
    EXPECT_GT(widths.changes.back().first - lastSwitchMs.load(), 300.0) << "resized while switching";
    EXPECT_EQ(editor->getWidth(), wide);
}

TEST(ExportFolders, OnlyAnExistingFolderInTheStandaloneProgram)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("selvane-export-test");
    folder.createDirectory();
    const struct
    {
        juce::String value;
        bool standalone;
        bool honoured;
    } cases[] = {
        {folder.getFullPathName(), true, true},
        {folder.getFullPathName(), false, false},
        {folder.getChildFile("missing").getFullPathName(), true, false},
        {"relative/folder", true, false},
        {"", true, false},
    };
    for (const auto& c : cases)
    {
        setenv("SELVANE_EXPORT_PROBE", c.value.toRawUTF8(), 1);
        // The result is compared with the folder alone, so for a refused value this says that the
        // folder did not come back, not what did.
        EXPECT_EQ(exportFolderFromEnvironment("SELVANE_EXPORT_PROBE", c.standalone) == folder, c.honoured) << c.value;
    }
    // The variable belongs to the whole process and would still be set for later tests.
    unsetenv("SELVANE_EXPORT_PROBE");
    folder.deleteRecursively();
}
} // namespace

// The input column's menu: the amplifier's input choice at its head, the gate console after it.
TEST_F(AmpEditorTest, InputMenuHeadsWithTheAmpsInputChoice)
{
    auto editor = open(false, false);
    auto& hooks = editorHooks();
    // The hooks outlive this test, so the picker found here is put back after the loop.
    const auto savedHook = hooks.addInputPicker;
    struct Case
    {
        const char* name;
        // A plain function pointer, so a picker cannot capture anything. If it returns false the
        // menu falls back to its own Left, Right and L+R; if it returns true, what it added is the
        // head.
        bool (*picker)(juce::PopupMenu&);
        int stereoMode, routing;
        std::vector<juce::String> head; // texts before the first separator
        int ticked;                     // input item ticked, -1 none
    } cases[] = {
        {"own choice", nullptr, 0, 1, {"Left", "Right", "L+R"}, 1},
        {"picker without inputs", [](juce::PopupMenu&) { return false; }, 0, 2, {"Left", "Right", "L+R"}, 2},
        {"two amps", nullptr, 1, 0, {"IN  BOTH, IN STEREO"}, -1},
        {"picker",
         [](juce::PopupMenu& m)
         {
             m.addSectionHeader("IN  IN 3");
             m.addItem(0x7f000001, "HINT", false, false);
             return true;
         },
         1,
         0,
         {"IN  IN 3", "HINT"},
         -1},
    };
    for (const auto& c : cases)
    {
        hooks.addInputPicker = c.picker;
        setPlain("stereo_mode", static_cast<float>(c.stereoMode));
        processor->setInputRouting(c.routing);
        const auto entries = entriesOf(editor->buildInputMenu());
        std::vector<juce::String> head;
        for (const auto& e : entries)
        {
            if (e.separator)
                break;
            head.push_back(e.text);
        }
        EXPECT_EQ(head, c.head) << c.name;
        // Where the head is a lone title or comes from a picker there may be no input items, so a
        // missing one is passed over. The comparison of heads above has already shown which are
        // there.
        for (int i = 0; i < 3; ++i)
            if (const auto* item = findEntry(entries, CapturedBlockPanel::kFirstInputItem + i))
                EXPECT_EQ(item->ticked, i == c.ticked) << c.name << i;
        EXPECT_NE(findEntry(entries, GateConsole::learn), nullptr) << c.name;
    }
    hooks.addInputPicker = savedHook;
    setPlain("stereo_mode", 0.0f);

    // The last case left the routing at 0, so reading 2 proves that the item was acted on. The
    // gate's id then goes through the same handler and must leave the routing alone.
    editor->handleInputResult(CapturedBlockPanel::kFirstInputItem + 2);
    EXPECT_EQ(processor->getInputRouting(), 2);
    setPlain("gate_on", 1.0f);
    editor->handleInputResult(GateConsole::off);
    EXPECT_EQ(plain("gate_on"), 0.0f) << "the gate's items still reach the console";
    EXPECT_EQ(processor->getInputRouting(), 2);
}

namespace
{
// The guitar product with a missing-files helper, as a product that stands in for files has.
const Product& productWithMissingFiles()
{
    // Static, so the returned reference stays valid for the whole run. The helper is added to a
    // copy, which leaves guitarProduct without one for the comparison below.
    static const Product product = []
    {
        Product p = guitarProduct;
        p.createMissingFiles = [](AmpProcessor&) { return std::make_unique<MissingFiles>(); };
        return p;
    }();
    return product;
}

// A saved project whose live state names these files; empty names are left out.
juce::MemoryBlock projectNaming(const juce::String& device, const juce::String& cabinetFile)
{
    // The names go straight into the state tree and the processor serialises it, so the blob has
    // the form a host would save. A null undo manager keeps these edits out of any undo history.
    AmpProcessor source(guitarProduct);
    auto& state = source.getParameterTree().state;
    if (device.isNotEmpty())
        state.setProperty("preamp_device_dev", device, nullptr);
    if (cabinetFile.isNotEmpty())
    {
        state.removeProperty("cab_ir_from", nullptr); // no cabinet document to render it from
        state.setProperty("cab_ir_user", "0123456789abcdef-42", nullptr);
        state.setProperty("cab_ir_name", cabinetFile, nullptr);
    }
    juce::MemoryBlock blob;
    source.getStateInformation(blob);
    return blob;
}

// Looks through the direct children by type, and returns null if none is a banner. The editor
// keeps ownership.
ui::MissingFileBanner* bannerOf(juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* banner = dynamic_cast<ui::MissingFileBanner*>(child))
            return banner;
    return nullptr;
}
} // namespace

// A product with a missing-files helper lays the notice over its whole editor, asking again four
// times a second: first for a device the project names and this computer lacks, then for its
// cabinet file. The guitar product has none.
TEST(EditorMissingFileBanner, OverTheEditorOfAProductWithAMissingFilesHelper)
{
    TempProductFolders temp;
    juce::ScopedJuceInitialiser_GUI juce;
    {
        AmpProcessor plain(guitarProduct);
        std::unique_ptr<juce::AudioProcessorEditor> editor(plain.createEditor());
        EXPECT_EQ(bannerOf(*editor), nullptr);
    }

    AmpProcessor processor(productWithMissingFiles());
    // An editor has to be destroyed before its processor, which the order of these two
    // declarations ensures.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    auto* banner = bannerOf(*editor);
    ASSERT_NE(banner, nullptr) << "before the fix: no banner";
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(banner->isAlwaysOnTop());
    // Both start as true, so the check below can pass only if the banner reports false for each.
    bool self = true, children = true;
    banner->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children) << "the editor stays usable underneath";
    EXPECT_FALSE(banner->getWantsKeyboardFocus());

    const auto quoted = [](const juce::String& name) {
        return juce::String::fromUTF8("This project uses \xe2\x80\x9c") + name + juce::String::fromUTF8("\xe2\x80\x9d");
    };
    // With both files missing, the device alone is reported. The project that names nothing comes
    // last, because it has to clear the notice that the one before it left up.
    const struct
    {
        const char* device;
        const char* cabinet;
        juce::String text;
    } projects[] = {
        {"Gone Amp", "Gone Cab",
         quoted("Gone Amp") + ", which is not on this computer. Ask whoever sent the project for it, or "
                              "choose another channel."},
        {"", "Gone Cab",
         quoted("Gone Cab") + ", which is not on this computer. Ask whoever sent the project for it, or choose "
                              "another cabinet."},
        {"", "", {}},
    };
    for (const auto& project : projects)
    {
        const auto blob = projectNaming(project.device, project.cabinet);
        processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        // The banner asks again every 250 ms, so 300 ms of running the loop takes in a refresh.
        pumpMessagesUntil([] { return false; }, 300);
        EXPECT_EQ(banner->getText(), project.text) << project.device << " / " << project.cabinet;
        EXPECT_EQ(banner->isVisible(), project.text.isNotEmpty());
    }
    editor->setSize(editor->getWidth() + 30, editor->getHeight() + 20);
    EXPECT_EQ(banner->getBounds(), editor->getLocalBounds());
}

// Opening the editor starts the daily update check when it is due; the request runs on the checker's
// thread (the proxy holds it while the message loop goes on) and never reaches the network.
TEST_F(AmpEditorTest, OpeningStartsADueUpdateCheckOffTheMessageThread)
{
    auto& checker = processor->getUpdateChecker();
    auto* store = checker.config().store ? checker.config().store() : nullptr;
    ASSERT_NE(store, nullptr);
    // An https request reaches a proxy as a CONNECT to the host and port, so this name is what the
    // test looks for.
    const auto host = juce::URL(checker.config().site).getDomain();
    const auto now = juce::Time::currentTimeMillis();
    // A check is due when automatic checks are on and the stamp is missing or older than the
    // interval. The last case has no stamp and would be due but for the switch.
    const struct
    {
        const char* name;
        bool automatic;
        juce::int64 lastCheck; // 0: never
        bool asks;
    } cases[] = {
        {"never checked", true, 0, true},
        {"a day and more ago", true, now - checker.config().intervalMs - 1000, true},
        {"an hour ago", true, now - 3600000, false},
        {"automatic checks off", false, 0, false},
    };
    // The proxy sits on a request for 3 s. Seeing the request sooner than that after opening shows
    // that neither the constructor nor the loop waited for its answer.
    constexpr int kHoldMs = 3000;
    for (const auto& c : cases)
    {
        // A new proxy for each case starts with an empty list of requests. It has to be listening
        // before the editor opens, since opening is what starts the check.
        auto proxy = std::make_unique<RecordingProxy>(kHoldMs);
        ASSERT_TRUE(proxy->isListening());
        checker.setAutoCheck(c.automatic);
        if (c.lastCheck == 0)
            store->removeValue(checker.config().keyEpoch);
        else
            store->setValue(checker.config().keyEpoch, juce::String(c.lastCheck));
        const auto opened = juce::Time::getMillisecondCounter();
        auto editor = std::make_unique<AmpEditor>(*processor, link());
        // A check that is due has up to 5 s to appear; one that is not has to stay silent for a
        // full second.
        const bool asked = pumpMessagesUntil(
            [&] { return proxy->requests().joinIntoString("\n").contains("CONNECT " + host + ":443"); },
            c.asks ? 5000 : 1000);
        EXPECT_EQ(asked, c.asks) << c.name << ": " << proxy->requests().joinIntoString(" / ");
        if (c.asks)
            EXPECT_LT(juce::Time::getMillisecondCounter() - opened, static_cast<juce::uint32>(kHoldMs))
                << c.name << ": the window opened and the loop ran while the request was held";
        editor.reset();
        // The held request fails; its result comes back and leaves no stamp, so it is tried again next time.
        proxy.reset();
        pumpMessagesUntil([] { return false; }, 500);
        // Cases that began with a stamp still have the old one, so just those that began without
        // can show that none was written.
        if (c.lastCheck == 0)
            EXPECT_FALSE(store->containsKey(checker.config().keyEpoch)) << c.name;
    }
}
