/*
 * Checks the compressor panel in three stages. The curve it draws is compared with gain laws
 * computed from the dynamics engine, its controls are driven with synthetic mouse events and menu
 * results, and its meter graph is fed with known signals. In the fixture the block, the meter and
 * the showing flag are joined through effects: feed() writes entries into the meter, copyHistory()
 * brings them into the graph, and the columns, the readout and the gain reduction column are read
 * from there. Entries reach the graph only while it is showing, so the history tests show the
 * opener first.
 */
#include "panel/effects/CompBlock.h"

#include "EffectPanelSupport.h"
#include "dsp/DynamicsChannel.h"
#include "panel/shell/Theme.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
constexpr int kFeedForward[] = {0, 1, 3, 7}; // Smooth, Punchy, FET and an index outside the list
constexpr int kFeedBack[] = {2, 4};          // Opto, Squash
// With the 8 dB knee, a threshold of -0.5 dB has its knee from -4.5 to 3.5 dB, so an input of up
// to 0 dB never leaves it.
constexpr float kThresholds[] = {-48.0f, -30.0f, -12.0f, -0.5f};

// The dynamics engine's static curve for the compressor's feed-forward characters.
float engineGainDb(float x, float threshold, float ratio)
{
    core::GainCurve curve;
    curve.thresholdDb = threshold;
    curve.ratio = ratio;
    curve.kneeDb = 8.0;
    curve.rangeDb = 60.0;
    curve.gainMode = 0;
    return static_cast<float>(core::computeGainDb(curve, x));
}

// The character engine's feedback law at rest: its reduction r answers the output's overshoot,
// r = (R - 1) knee(x - T - r), with the same 8 dB soft knee (the dynamics engine's expander
// curve gives (R - 1) knee(e) for a level of -e against a 0 dB threshold). Solved by bisection.
float feedbackGainDb(float x, float threshold, float ratio)
{
    // Worked example with R = 4 and an overshoot of 20 dB: r = 3 (20 - r) gives r = 15, and the
    // output stays 5 dB over the threshold, just past the knee.
    core::GainCurve expander;
    expander.ratio = ratio;
    expander.kneeDb = 8.0;
    expander.rangeDb = 400.0;
    expander.gainMode = 2;
    const double over = static_cast<double>(x) - threshold;
    // The wanted reduction falls as r grows, so the two sides meet at one point, and halving the
    // interval closes in on it.
    double lo = 0.0, hi = 200.0;
    for (int i = 0; i < 200; ++i)
    {
        const double r = (lo + hi) / 2.0;
        // The expander is asked for the level -(over - r) and answers with a negative gain, so
        // both signs are turned to get a positive reduction.
        const double wanted = -core::computeGainDb(expander, -(over - r));
        (r < wanted ? lo : hi) = r;
    }
    // The reduction is limited to 60 dB, the same figure as rangeDb in engineGainDb.
    return static_cast<float>(std::max(-(lo + hi) / 2.0, -60.0));
}

// Writes one meter window per frame. level and reduction get the absolute frame number, so a
// second call with first set carries on where the previous one stopped.
void feed(core::CompMeter& meter, int frames, const std::function<float(int)>& level,
          const std::function<float(int)>& reduction, int first = 0)
{
    constexpr int hop = 240; // one meter window at 48 kHz
    std::vector<float> dry(hop), wet(hop), compressed(hop), gr(hop);
    for (int k = first; k < first + frames; ++k)
    {
        std::fill(dry.begin(), dry.end(), level(k));
        // The three signals have fixed proportions, 1 to 0.5 to 0.8, so a test can tell from a
        // value which of them it was read from.
        std::fill(wet.begin(), wet.end(), 0.5f * level(k));
        std::fill(compressed.begin(), compressed.end(), 0.8f * level(k));
        std::fill(gr.begin(), gr.end(), reduction(k));
        meter.measure(dry.data(), wet.data(), compressed.data(), gr.data(), hop, false);
    }
}

class CompBlockTest : public EffectPanelTest
{
protected:
    // The block keeps using the meter and the flag through effects, and its destructor writes the
    // flag. Both are declared before block so that they outlive it.
    core::CompMeter meter;
    std::atomic<bool> graphShowing{false};
    std::unique_ptr<CompBlock> block;

    void SetUp() override
    {
        meter.prepare(48000.0);
        // The pointers have to be in effects before the block is built from it.
        effects.compMeter = &meter;
        effects.compGraphShowing = &graphShowing;
        block = std::make_unique<CompBlock>(tree(), effects);
        // The block is visible inside the opener, but the opener itself is not on screen yet;
        // tests that need a showing graph call opener.show().
        opener.addAndMakeVisible(*block);
        block->setBounds(0, 0, 320, 200);
    }
    CompGraph& graph() { return block->getGraph(); }
};

TEST(CompTransferCurve, MatchesTheEnginesStaticCurveForEveryCharacter)
{
    // Kept across all the cases and printed at the end, so the margin below the 0.1 dB limit can
    // be seen in a passing run too.
    float worst = 0.0f;
    for (const float t : kThresholds)
        for (const float r : CompTransfer::kRatios)
            for (float x = -48.0f; x <= 0.0f; x += 0.25f)
            {
                // The quarter-dB steps are exact in binary, so the sweep includes x = 0 itself.
                for (const int c : kFeedForward)
                {
                    const float error = std::abs(CompTransfer::gainDb(x, t, r, c) - engineGainDb(x, t, r));
                    worst = std::max(worst, error);
                    ASSERT_LE(error, 0.1f) << "character " << c << " T " << t << " R " << r << " x " << x;
                }
                for (const int c : kFeedBack)
                {
                    const float error = std::abs(CompTransfer::gainDb(x, t, r, c) - feedbackGainDb(x, t, r));
                    worst = std::max(worst, error);
                    ASSERT_LE(error, 0.1f) << "character " << c << " T " << t << " R " << r << " x " << x;
                }
            }
    std::printf("largest difference to the engines' curves: %.2e dB\n", worst);
}

TEST(CompTransferCurve, ContinuousThroughTheKneeEdges)
{
    // The output level x + gain never moves faster than the input, so no step anywhere, knee
    // edges (overshoot -4, 4 and 4R) included.
    constexpr float h = 0.001f;
    // For the feedback characters the knee ends at an overshoot of 4R: with R = 4 the output is 4
    // dB over, the reduction is 3 x 4 = 12 dB and the input is therefore 16 dB over.
    for (const int c : {0, 1, 2, 3, 4})
        for (const float r : CompTransfer::kRatios)
            for (const float t : kThresholds)
                for (float x = -60.0f; x < 0.0f; x += h)
                {
                    const float step =
                        (x + h + CompTransfer::gainDb(x + h, t, r, c)) - (x + CompTransfer::gainDb(x, t, r, c));
                    // Per step of h the output may neither fall nor rise by more than h. The extra
                    // 1e-4 dB absorbs float rounding.
                    ASSERT_GE(step, -1e-4f) << c << " " << r << " " << t << " " << x;
                    ASSERT_LE(step, h + 1e-4f) << c << " " << r << " " << t << " " << x;
                }
    EXPECT_EQ(CompTransfer::gainDb(0.0f, -10.0f, 1.0f, 2), 0.0f) << "ratio 1 leaves the opto curve flat";
    // A NaN input has to come out as 0 dB of gain instead of passing on into the result.
    EXPECT_EQ(CompTransfer::gainDb(std::nanf(""), -10.0f, 4.0f, 0), 0.0f);
}

TEST_F(CompBlockTest, LayoutFollowsThePlotArea)
{
    // These numbers hold for the 320 x 200 block of the fixture and are in its coordinates.
    const struct
    {
        juce::Component* child;
        juce::Rectangle<int> bounds;
    } cases[] = {
        {&block->getUnitLabel(), {12, 23, 30, 21}},  {block->thresholdRail(), {12, 44, 30, 145}},
        {block->mixRail(), {278, 23, 30, 166}},      {&block->getGraph(), {52, 23, 122, 166}},
        {&block->getGrColumn(), {180, 24, 8, 152}},  {&block->getRatio(), {198, 23, 70, 26}},
        {&block->getTransfer(), {198, 56, 70, 121}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.child->getBounds(), c.bounds) << c.child->getBounds().toString();
    // This area is relative to the graph. In the block it covers y from 57 to 176, so the transfer
    // view, from 56 to 177, frames it by one pixel, and the gain reduction column ends on the same
    // bottom edge.
    EXPECT_EQ(graph().plotArea(), juce::Rectangle<int>(1, 34, 120, 119));
    const auto slot = block->headerSlot();
    EXPECT_EQ(block->getCharacter().getBounds().getCentreX(), slot.getCentreX());
    EXPECT_EQ(block->headerGap, block->getCharacter().getBounds());
    EXPECT_EQ(block->getCharacter().getIndex(), 2) << "Opto";
    EXPECT_EQ(block->mixRail()->valueText(), "50%");
    EXPECT_EQ(block->thresholdRail()->valueText(), "-24");
}

TEST_F(CompBlockTest, ThresholdDragStartsBeyondThreePixels)
{
    // The compressor starts switched off so that the drag has to switch it on. The log is cleared
    // afterwards, since this change would be heard as well.
    setPlain("comp_on", 0.0f);
    heard.clear();
    auto& g = graph();
    const juce::Point<float> down(60.0f, g.thresholdY());
    g.mouseDown(mouseAt(g, down, down));
    // Exactly three pixels still count as a click: no gesture begins and the threshold stays put.
    g.mouseDrag(mouseAt(g, down.translated(0.0f, 3.0f), down));
    EXPECT_EQ(gestures.begun, 0);
    EXPECT_EQ(plain("comp_threshold"), -24.0f);

    const float to = g.yOfDb(-12.0f);
    g.mouseDrag(mouseAt(g, {60.0f, to}, down));
    EXPECT_NEAR(plain("comp_threshold"), -12.0f, 0.21f);
    EXPECT_EQ(plain("comp_on"), 1.0f);
    g.mouseDrag(mouseAt(g, {60.0f, -500.0f}, down));
    EXPECT_EQ(plain("comp_threshold"), 0.0f) << "clamped at the top";
    g.mouseUp(mouseAt(g, {60.0f, -500.0f}, down));
    // The two s are the drags to -12 dB and to the top. They share one gesture that lasts until
    // the mouse is released, and the short first drag adds nothing.
    EXPECT_EQ(heard.summary(), "comp_on:bse comp_threshold:bsse");
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.depth, 0);

    heard.clear();
    g.mouseDoubleClick(mouseAt(g, {60.0f, 80.0f}, {60.0f, 80.0f}, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ(plain("comp_threshold"), -24.0f) << "its default";
    EXPECT_EQ(heard.summary(), "comp_threshold:bse") << "the switch was on already";
    EXPECT_EQ(gestures.begun, 2);
}

TEST_F(CompBlockTest, RatioDragPicksTheNearestCurveEnd)
{
    setPlain("comp_on", 0.0f);
    auto& t = block->getTransfer();
    const float x = 30.0f;
    const juce::Point<float> down(x, t.endYFor(4.0f));
    t.mouseDown(mouseAt(t, down, down));
    // 0.4 pixels beside the end of the 10:1 curve still selects 10 exactly; the drag picks from
    // the listed ratios and does not interpolate.
    t.mouseDrag(mouseAt(t, {x, t.endYFor(10.0f) + 0.4f}, down));
    EXPECT_EQ(plain("comp_ratio"), 10.0f);
    EXPECT_EQ(plain("comp_on"), 1.0f);
    // Flatter ratios end higher up, so a point above the 1.5:1 end has that curve as its nearest.
    t.mouseDrag(mouseAt(t, {x, t.endYFor(1.5f) - 30.0f}, down));
    EXPECT_EQ(plain("comp_ratio"), 1.5f);
    t.mouseUp(mouseAt(t, {x, 0.0f}, down));
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.depth, 0);

    // With the threshold this close to 0 dB the height no longer tells the ratios apart, so the
    // drag keeps the ratio but still switches the compressor on.
    setPlain("comp_threshold", -0.3f);
    setPlain("comp_on", 0.0f);
    t.mouseDown(mouseAt(t, down, down));
    t.mouseDrag(mouseAt(t, {x, 5.0f}, down));
    t.mouseUp(mouseAt(t, {x, 5.0f}, down));
    EXPECT_EQ(plain("comp_ratio"), 1.5f) << "near 0 dB every curve ends alike";
    EXPECT_EQ(plain("comp_on"), 1.0f);
}

TEST_F(CompBlockTest, RatioMenuTicksAndSwitchesTheCompressorOn)
{
    auto& ratio = block->getRatio();
    const struct
    {
        float value;
        // Zero means that no item is ticked. 4.004 still counts as 4:1, while 4.2 matches no
        // listed ratio.
        int ticked;
    } cases[] = {{4.0f, 4}, {4.004f, 4}, {1.5f, 1}, {4.2f, 0}};
    for (const auto& c : cases)
    {
        setPlain("comp_ratio", c.value);
        int ticked = 0;
        for (const auto& e : entriesOf(ratio.buildMenu()))
            if (e.ticked)
                ticked = e.id;
        EXPECT_EQ(ticked, c.ticked) << c.value;
    }
    EXPECT_EQ(CompRatioCombo::ratioText(1.5f), "1.5:1");
    EXPECT_EQ(CompRatioCombo::ratioText(4.004f), "4:1");
    EXPECT_EQ(CompRatioCombo::ratioText(2.5f), "2.5:1");

    setPlain("comp_on", 0.0f);
    heard.clear();
    // Ids count the ratios from 1, so 7 is 10:1. Below, 0 is a dismissed menu and 8 lies beyond
    // the list; neither may begin a gesture.
    ratio.handleMenuResult(7);
    EXPECT_EQ(plain("comp_ratio"), 10.0f);
    EXPECT_EQ(heard.summary(), "comp_on:bse comp_ratio:bse");
    EXPECT_EQ(gestures.begun, 1);
    ratio.handleMenuResult(0);
    ratio.handleMenuResult(8);
    EXPECT_EQ(gestures.begun, 1);
}

TEST_F(CompBlockTest, RightClicksOpenTheCompMenuAndLeftClicksOnTheBodyDoNothing)
{
    // The children end at y = 189, so this point is on the block's own body.
    block->mouseDown(mouseAt(*block, 150.0f, 190.0f));
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_TRUE(heard.summary().isEmpty());
    block->mouseDown(mouseAt(*block, 150.0f, 190.0f, rightButton));
    // The events go straight to each child, so each one has to pass its right click on to the
    // opener by itself. With the body that makes six calls.
    graph().mouseDown(mouseAt(graph(), 20.0f, 20.0f, rightButton));
    block->getTransfer().mouseDown(mouseAt(block->getTransfer(), 5.0f, 5.0f, rightButton));
    block->getRatio().mouseDown(mouseAt(block->getRatio(), 5.0f, 5.0f, rightButton));
    block->mixRail()->mouseDown(mouseAt(*block->mixRail(), 5.0f, 5.0f, rightButton));
    block->thresholdRail()->mouseDown(mouseAt(*block->thresholdRail(), 5.0f, 5.0f, rightButton));
    EXPECT_EQ(opener.opened.joinIntoString(","), "COMP,COMP,COMP,COMP,COMP,COMP");
    const auto sw = block->powerSwitchBounds().getCentre().toFloat();
    block->mouseDown(mouseAt(*block, sw.x, sw.y));
    EXPECT_EQ(plain("comp_on"), 0.0f) << "the power switch still answers";
}

TEST_F(CompBlockTest, HistoryKeepsTheNewestEntriesTheWriterCannotHaveOverwritten)
{
    // The level rises with the frame number, so a value read back tells which entry it is.
    feed(
        meter, 1500, [](int k) { return 0.001f + 1e-5f * static_cast<float>(k); }, [](int) { return 0.0f; });
    graph().copyHistory();
    EXPECT_EQ(graph().heldCount(), 0) << "nothing is read while the graph is not showing";
    EXPECT_FALSE(graphShowing.load());

    opener.show();
    graph().copyHistory();
    EXPECT_TRUE(graphShowing.load());
    ASSERT_EQ(graph().heldCount(), 1023) << "the slot the writer fills next is left out";
    EXPECT_EQ(graph().totalCount(), 1500u);
    // 1500 entries less the 1023 held leaves 477 as the oldest number, and index 1022 is then
    // entry 1499.
    EXPECT_FLOAT_EQ(graph().entry(0).dry, 0.001f + 1e-5f * 477.0f);
    EXPECT_FLOAT_EQ(graph().entry(1022).dry, 0.001f + 1e-5f * 1499.0f);

    // Hiding alone is not what is tested: the flag is checked after the next copyHistory() call,
    // which updates it.
    opener.setVisible(false);
    graph().copyHistory();
    EXPECT_FALSE(graphShowing.load()) << "the processor stops feeding a hidden graph";
    opener.setVisible(true);
    graph().copyHistory();
    EXPECT_TRUE(graphShowing.load());
    block.reset();
    EXPECT_FALSE(graphShowing.load()) << "cleared by the destructor";
}

TEST_F(CompBlockTest, ColumnsAggregateWholeBlocksOfEntries)
{
    opener.show();
    feed(
        meter, 10, [](int k) { return 0.01f * static_cast<float>(k + 1); },
        [](int k) { return -0.5f * static_cast<float>(k); });
    // Clearing between the two runs marks a break at entry 10 but does not restart the numbering:
    // 21 entries are held afterwards.
    meter.clear();
    feed(
        meter, 11, [](int k) { return 0.01f * static_cast<float>(k + 1); },
        [](int k) { return -0.5f * static_cast<float>(k); }, 10);
    graph().copyHistory();
    ASSERT_EQ(graph().heldCount(), 21);
    // 250 columns take two entries each; the last holds entry 20 alone, aligned to absolute numbers.
    const auto cols = graph().columns(250);
    // A column shows the highest input and the lowest gain of its pair. Column 244 holds entries
    // 10 and 11, so 0.12 and -5.5 dB, and breaks because of the clear. Column 239 holds entries 0
    // and 1, where the data begins, and 238 is empty.
    const struct
    {
        int column;
        bool data;
        float input, grDb;
        bool breaks;
    } cases[] = {
        {249, true, 0.21f, -10.0f, false}, {248, true, 0.20f, -9.5f, false}, {245, true, 0.14f, -6.5f, false},
        {244, true, 0.12f, -5.5f, true},   {239, true, 0.02f, -0.5f, true},  {238, false, 0.0f, 0.0f, false},
    };
    for (const auto& c : cases)
    {
        const auto& col = cols[static_cast<size_t>(c.column)];
        EXPECT_EQ(col.hasData, c.data) << c.column;
        EXPECT_FLOAT_EQ(col.input, c.input) << c.column;
        EXPECT_FLOAT_EQ(col.grDb, c.grDb) << c.column;
        EXPECT_EQ(col.breaks, c.breaks) << c.column;
    }
    EXPECT_FLOAT_EQ(cols[249].blend, 0.5f * 0.21f);
    EXPECT_FLOAT_EQ(cols[249].preGain, 0.8f * 0.21f);
    EXPECT_EQ(graph().readoutText(), "-10 dB");
}

TEST_F(CompBlockTest, GainReductionColumnShowsTheRecentLowestAndKeepsItWhileHidden)
{
    opener.show();
    // Of the 20 entries the last seven are 13 to 19. They include the -4 dB of entry 14 but not
    // the -9 dB of entry 12.
    feed(
        meter, 20, [](int) { return 0.1f; }, [](int k) { return k == 12 ? -9.0f : (k == 14 ? -4.0f : -1.0f); });
    graph().copyHistory();
    auto& column = block->getGrColumn();
    // The timer is called by hand, after copyHistory(), because the column reads what the graph
    // holds.
    column.timerCallback();
    EXPECT_FLOAT_EQ(column.shownReductionDb(), -4.0f) << "entry 12 is older than the last seven";
    opener.setVisible(false);
    feed(
        meter, 20, [](int) { return 0.1f; }, [](int) { return -12.0f; }, 20);
    column.timerCallback();
    EXPECT_FLOAT_EQ(column.shownReductionDb(), -4.0f);
}

TEST_F(CompBlockTest, EmptyGraphPaintsGridThresholdAndZeroReadout)
{
    EXPECT_EQ(graph().readoutText(), "0 dB");
    // The snapshot paints the graph without a window. At scale 1 the image's pixels match the
    // graph's own coordinates.
    const auto image = graph().createComponentSnapshot(graph().getLocalBounds(), true, 1.0f);
    const int y = static_cast<int>(graph().thresholdY());
    EXPECT_EQ(image.getPixelAt(60, y), palette::lilac);
    // Six pixels lower the colour differs, so the threshold is drawn as a line and not as a filled
    // area.
    EXPECT_NE(image.getPixelAt(60, y + 6), palette::lilac);
}
} // namespace
