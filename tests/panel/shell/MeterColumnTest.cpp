/*
 * Drives a VolumeColumn by hand, with no running clock or audio: the fixture owns the level and
 * clip atomics, the column reads them through pointers, and the tests call timerCallback and the
 * mouse handlers themselves. Results are read from the column's getters, from painted pixels, from
 * the in_trim parameter and from two gesture counters. A drag needs a press first, since its
 * travel is measured from there. The dB texts and the DragRuler are checked apart from the column.
 */
#include "panel/PanelTestSupport.h"
#include "panel/shell/VolumeColumn.h"
#include "panel/widgets/DragRuler.h"
#include "panel/widgets/GripEditor.h"

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
TEST(GripText, FormatAndCommittableText)
{
    // A value that rounds to zero carries no sign, so 0.04 and -0.02 both give 0, and a zero
    // decimal is dropped, so 3.04 gives +3. The tie at -6.25 must give -6.2.
    const struct
    {
        float v;
        const char* text;
    } formats[] = {{0.0f, "0"},    {0.04f, "0"},  {0.06f, "+0.1"},  {3.0f, "+3"},  {3.04f, "+3"},
                   {3.5f, "+3.5"}, {-6.0f, "-6"}, {-6.25f, "-6.2"}, {-0.02f, "0"}, {24.0f, "+24"}};
    for (const auto& f : formats)
        EXPECT_EQ(meterrail::formatDb(f.v), f.text) << f.v;

    // The first number is kept: words and blanks before it are skipped, and it ends at the first
    // character that cannot continue it, so 4:30 gives 4. A sign without digits gives an empty
    // text.
    const struct
    {
        const char* typed;
        const char* kept;
    } texts[] = {{"+3.5 dB", "+3.5"}, {"-12", "-12"}, {"abc", ""}, {"--", ""},         {"+", ""},
                 {"4:30", "4"},       {"  7 ", "7"},  {"", ""},    {"dB -2.5", "-2.5"}};
    for (const auto& t : texts)
        EXPECT_EQ(meterrail::committableText(t.typed), t.kept) << t.typed;
}

class MeterColumn : public PanelTest
{
protected:
    std::atomic<float> level{-90.0f};
    std::atomic<std::uint8_t> clip{0};
    // Declared after the atomics because make() hands out their addresses: members are destroyed
    // in reverse order, so the column goes before what it reads.
    std::unique_ptr<VolumeColumn> column = make(VolumeColumn::Side::input);

    std::unique_ptr<VolumeColumn> make(VolumeColumn::Side side)
    {
        auto c = std::make_unique<VolumeColumn>(side, &level, &clip, param("in_trim"));
        parent.addAndMakeVisible(*c);
        c->setBounds(0, 0, 38, 400);
        return c;
    }
    void tick(float db, int n = 1)
    {
        level = db;
        for (int i = 0; i < n; ++i)
            column->timerCallback();
    }
    // A press and one move, with no release: the gesture may still be open when this returns.
    void drag(float fromY, float toY)
    {
        column->mouseDown(mouseAt(*column, 19, fromY));
        column->mouseDrag(mouseAt(*column, {19, toY}, {19, fromY}));
    }
};

TEST_F(MeterColumn, BarAndGripGeometry)
{
    // The sides mirror each other across the 38 px: input leaves 12 px on the left and 6 on the
    // right, output the reverse.
    EXPECT_EQ(column->meterBounds(), juce::Rectangle<float>(12, 2, 20, 396));
    auto output = make(VolumeColumn::Side::output);
    EXPECT_EQ(output->meterBounds(), juce::Rectangle<float>(6, 2, 20, 396));
    // Linear from 0 dB at the top to -80 dB at the foot, so -40 dB lies at 2 + 396 / 2 = 200.
    // Lower levels clamp to the foot.
    EXPECT_FLOAT_EQ(column->levelY(0.0f), 2.0f);
    EXPECT_FLOAT_EQ(column->levelY(-80.0f), 398.0f);
    EXPECT_FLOAT_EQ(column->levelY(-120.0f), 398.0f);
    EXPECT_FLOAT_EQ(column->levelY(-40.0f), 200.0f);
    // The grip has its own scale and stays 6 px inside the bar's ends: 384 px for 48 dB, or 8 px
    // per dB.
    EXPECT_FLOAT_EQ(column->gripCentreY(24.0f), 8.0f);
    EXPECT_FLOAT_EQ(column->gripCentreY(-24.0f), 392.0f);
    EXPECT_FLOAT_EQ(column->gripCentreY(0.0f), 200.0f);
    // Smaller than the margins, so the sizes must stop at zero instead of turning negative.
    column->setBounds(0, 0, 3, 2);
    EXPECT_EQ(column->meterBounds().getWidth(), 0.0f);
    EXPECT_EQ(column->innerBounds().getHeight(), 0.0f);
}

TEST_F(MeterColumn, ReleaseAndPeakHold)
{
    // A rise is taken over in one tick, while a fall is limited to 1.4 dB per tick.
    tick(-10.0f);
    EXPECT_FLOAT_EQ(column->getShownDb(), -10.0f);
    tick(-90.0f);
    EXPECT_FLOAT_EQ(column->getShownDb(), -11.4f);
    // With the tick before, this makes 60. The next tick starts the peak's fall, at 0.8 dB per
    // tick.
    tick(-90.0f, 59);
    EXPECT_FLOAT_EQ(column->getPeakDb(), -10.0f) << "held for 60 ticks";
    tick(-90.0f);
    EXPECT_FLOAT_EQ(column->getPeakDb(), -10.8f);
    tick(-90.0f, 200);
    EXPECT_FLOAT_EQ(column->getPeakDb(), -80.0f) << "never below -80";
    EXPECT_FLOAT_EQ(column->getShownDb(), -90.0f);
}

TEST_F(MeterColumn, ClipStripClearsOnlyNearTheTop)
{
    const auto stripColour = [&] { return pixelOf(*column, 20, 3).getARGB(); };
    clip = 1;
    EXPECT_EQ(stripColour(), 0xffff3b30u);
    column->mouseDown(mouseAt(*column, 19, 30));
    EXPECT_EQ(clip.load(), 1) << "a press lower down leaves it";
    // The column clears the flag through its pointer, so the fixture's own atomic changes.
    column->mouseDown(mouseAt(*column, 19, 6));
    EXPECT_EQ(clip.load(), 0);
    column->mouseDrag(mouseAt(*column, {19, 100}, {19, 6}));
    EXPECT_FALSE(column->isDragging()) << "the clearing click is swallowed";
    column->mouseUp(mouseAt(*column, 19, 100));
    EXPECT_NE(stripColour(), 0xffff3b30u);
}

TEST_F(MeterColumn, DragFollowsThePointerAsOneGesture)
{
    HostGestureCounter host(*processor);
    juce::Array<bool> shown;
    column->onDragChanged = [&](bool d) { shown.add(d); };
    drag(200.0f, 196.0f);
    EXPECT_FALSE(column->isDragging()) << "4 px is not a drag";
    EXPECT_EQ(plain("in_trim"), 0.0f);
    // The value follows the whole 96 px from the press, at 8 px per dB, so the 4 px of the earlier
    // move are not lost.
    column->mouseDrag(mouseAt(*column, {19, 104}, {19, 200}));
    EXPECT_TRUE(column->isDragging());
    EXPECT_FLOAT_EQ(plain("in_trim"), 12.0f) << "(200 - 104) / (198 - 6) x 24";
    column->mouseDrag(mouseAt(*column, {19, -500}, {19, 200}));
    EXPECT_FLOAT_EQ(plain("in_trim"), 24.0f);
    column->mouseDrag(mouseAt(*column, {19, 5000}, {19, 200}));
    EXPECT_FLOAT_EQ(plain("in_trim"), -24.0f);
    EXPECT_EQ(gestures.depth, 1);
    column->mouseUp(mouseAt(*column, 19, 5000));
    EXPECT_EQ(shown, juce::Array<bool>({true, false}));
    EXPECT_EQ(host.begun, 1);
    EXPECT_EQ(host.depth(), 0);
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.depth, 0);
}

TEST_F(MeterColumn, ClosingMidDragEndsEveryGesture)
{
    HostGestureCounter host(*processor);
    drag(200.0f, 150.0f);
    ASSERT_TRUE(column->isDragging());
    ASSERT_EQ(gestures.depth, 1);
    // No mouseUp will come any more, so the destructor has to close the gestures, or the host
    // would be left with one open.
    column.reset();
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(host.depth(), 0);
}

TEST_F(MeterColumn, DoubleClicksTypeOnTheGripAndResetElsewhere)
{
    HostGestureCounter host(*processor);
    setPlain("in_trim", 6.0f);
    // 6 dB puts the grip at 200 - 6 x 8 = 152, and the 22 px editor is centred on it, from y 141.
    const float gripY = column->gripCentreY(6.0f);
    column->mouseDoubleClick(mouseAt(*column, 19, gripY + 8.0f, juce::ModifierKeys::leftButtonModifier, 2));
    auto& typing = column->getGripEditor();
    ASSERT_TRUE(typing.isVisible());
    EXPECT_EQ(typing.getText(), "6");
    EXPECT_EQ(typing.getBounds(), juce::Rectangle<int>(0, juce::roundToInt(gripY - 11.0f), 38, 22));

    // Each row starts from the value the row before left. A text without a number and a number
    // equal to the present value open no gesture; -99 clamps to -24 and opens one.
    const struct
    {
        const char* typed;
        float expected;
        int gestures;
    } entries[] = {{"+3.5 dB", 3.5f, 1}, {"dB", 3.5f, 0}, {"3.5", 3.5f, 0}, {"-99", -24.0f, 1}};
    for (const auto& e : entries)
    {
        const int before = gestures.begun;
        const int hostBefore = host.begun;
        // The grip moves with the value, so its place is worked out anew for each row.
        column->mouseDoubleClick(
            mouseAt(*column, 19, column->gripCentreY(plain("in_trim")), juce::ModifierKeys::leftButtonModifier, 2));
        typing.setText(e.typed);
        typing.commit();
        EXPECT_FALSE(typing.isVisible());
        EXPECT_FLOAT_EQ(plain("in_trim"), e.expected) << e.typed;
        EXPECT_EQ(gestures.begun - before, e.gestures) << e.typed;
        EXPECT_EQ(host.begun - hostBefore, e.gestures) << e.typed;
    }
    column->mouseDoubleClick(mouseAt(*column, 19, column->gripCentreY(plain("in_trim"))));
    typing.setText("12");
    typing.cancel();
    EXPECT_FLOAT_EQ(plain("in_trim"), -24.0f) << "escape commits nothing";

    // At -24 dB the grip is at y 392, far from this click.
    column->mouseDoubleClick(mouseAt(*column, 19, 30.0f, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ(plain("in_trim"), 0.0f);
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(host.depth(), 0);
}

TEST_F(MeterColumn, GhostLineOnlyAfterAMoveWithAPeakShowing)
{
    const auto ghostAt = [&](float db)
    {
        const auto image = column->createComponentSnapshot(column->getLocalBounds(), true, 1.0f);
        const int y = juce::roundToInt(column->levelY(db));
        for (int x = 12; x < 32; ++x)
            if (image.getPixelAt(x, y).getBrightness() > 0.5f)
                return true;
        return false;
    };
    tick(-30.0f);
    // 30 ticks stay inside the 60-tick hold: the peak is still at -30 while the bar has fallen to
    // -30 - 30 x 1.4 = -72, well away from the line looked for.
    tick(-90.0f, 30);
    drag(200.0f, 150.0f);
    const float moved = plain("in_trim");
    ASSERT_GT(moved, 0.05f);
    EXPECT_TRUE(ghostAt(-30.0f + moved));
    column->mouseUp(mouseAt(*column, 19, 150));
    EXPECT_FALSE(ghostAt(-30.0f + moved));
}

TEST_F(MeterColumn, RulerDrawsOnlyWithAMapAndNeverTakesClicks)
{
    DragRuler ruler;
    ruler.setSize(56, 300);
    bool self = true, children = true;
    ruler.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
    const auto empty = ruler.createComponentSnapshot(ruler.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(empty.getPixelAt(28, 150).getAlpha(), 0);
    // 5 px per dB around the centre at y 150 puts +6 at y 120, where the marker is read.
    ruler.yOf = [](juce::Rectangle<float> r, float db) { return r.getCentreY() - db * 5.0f; };
    ruler.ticks = {{0.0f, true}, {6.0f, true}, {3.0f, false}};
    ruler.currentValue = [] { return 6.0f; };
    const auto image = ruler.createComponentSnapshot(ruler.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getPixelAt(30, 120).getARGB(), 0xffff8a3du) << "the marker at +6";
    EXPECT_GT(image.getPixelAt(28, 10).getAlpha(), 200) << "the panel fill";
}
} // namespace
