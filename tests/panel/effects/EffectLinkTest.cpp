/*
 * Joins the effect blocks to a real processor, first to see that rendered audio reaches their
 * pictures and then to see that closing blocks in mid-drag ends their gestures. In the first test
 * the link from effectLinkOf carries data from the processor's stages to the blocks; in the second
 * a default link is enough, since only edits matter. The blocks sit in the fixture's opener, which
 * outlives them.
 */
#include "EffectPanelSupport.h"
#include "panel/effects/CompBlock.h"
#include "panel/effects/DelayBlock.h"
#include "panel/effects/ReverbBlock.h"
#include "processor/ProcessorTestSupport.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
constexpr double kRate = 48000.0;

// Both channels get the same samples. The phase comes from the sample index, so the tone runs on
// unbroken when render cuts it into blocks.
Channels sine(double hz, float level, int length)
{
    Channels out(2, std::vector<float>(static_cast<size_t>(length)));
    for (int i = 0; i < length; ++i)
        out[0][static_cast<size_t>(i)] = out[1][static_cast<size_t>(i)] =
            level * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / kRate));
    return out;
}

class EffectLinkTest : public PanelTest
{
protected:
    OpenerParent opener{gestures};
};

// The panels read what the processor's stages write while they play.
TEST_F(EffectLinkTest, ProcessorFeedsTheEffectPictures)
{
    setPlain("comp_present", 1.0f);
    setPlain("comp_on", 1.0f);
    setPlain("comp_threshold", -30.0f);
    setPlain("reverb_on", 1.0f);
    setPlain("delay_sync", 1.0f);
    setPlain("delay_host_tempo", 0.0f);
    setPlain("delay_bpm", 100.0f);
    prepareProcessor(*processor, kRate, 512);

    const auto link = effectLinkOf(*processor);
    CompBlock comp(tree(), link);
    ReverbBlock reverb(*processor, link);
    DelayBlock delay(*processor, link);
    for (auto* c : std::initializer_list<juce::Component*>{&comp, &reverb, &delay})
        opener.addAndMakeVisible(c);
    comp.setBounds(0, 0, 320, 200);
    reverb.setBounds(0, 200, 400, 200);
    delay.setBounds(0, 400, 400, 200);
    opener.show();
    // Copying the history while the graph is on screen raises compGraphShown, which is why it is
    // called once before any audio is rendered and again afterwards to fetch the result.
    comp.getGraph().copyHistory();
    EXPECT_TRUE(processor->compGraphShown.load());

    render(*processor, sine(750.0, 0.5f, 24000), 512);
    comp.getGraph().copyHistory();
    reverb.timerCallback();

    // 24000 samples at 48 kHz last 500 ms, or 100 windows of 5 ms; asking for more than 90 leaves
    // some slack at the edges.
    EXPECT_GT(comp.getGraph().heldCount(), 90) << "a window of 5 ms";
    EXPECT_LT(comp.getGraph().entry(comp.getGraph().heldCount() - 1).reductionDb, -3.0f);
    const auto& in = reverb.spectrumTap(0);
    ASSERT_EQ(in.binCount(), 1025);
    // 1025 bins come from a 2048-point transform, so bins are 48000 / 2048 = 23.4375 Hz apart and
    // 750 Hz falls exactly on bin 32.
    EXPECT_EQ(std::max_element(in.smoothed(), in.smoothed() + in.binCount()) - in.smoothed(), 32) << "750 Hz";
    EXPECT_FLOAT_EQ(link.delayTimeMs(), 600.0f) << "a quarter at 100 BPM";
    EXPECT_GT(link.delayLevel(), 0.0f);
    EXPECT_EQ(link.hostTempo(), 0.0) << "no host tempo without a play head";
    EXPECT_FALSE(link.octaveStageActive()) << "this product has no octave";
}
} // namespace

namespace
{
TEST_F(EffectLinkTest, BlocksClosedMidDragLeaveNoGestureOpen)
{
    HostGestureCounter host(*processor);
    const EffectLink link;
    auto comp = std::make_unique<CompBlock>(tree(), link);
    auto reverb = std::make_unique<ReverbBlock>(*processor, link);
    auto delay = std::make_unique<DelayBlock>(*processor, link);
    for (auto* c : std::initializer_list<juce::Component*>{comp.get(), reverb.get(), delay.get()})
        opener.addAndMakeVisible(c);
    comp->setBounds(0, 0, 320, 200);
    reverb->setBounds(0, 200, 400, 200);
    delay->setBounds(0, 400, 400, 200);

    // Presses and moves but sends no mouseUp, so the gesture is still open when the block is
    // destroyed.
    const auto dragFrom = [](juce::Component& c, juce::Point<float> down)
    {
        c.mouseDown(mouseAt(c, down, down));
        c.mouseDrag(mouseAt(c, down.translated(0.0f, 20.0f), down));
    };
    dragFrom(comp->getGraph(), {40.0f, comp->getGraph().thresholdY()});
    dragFrom(comp->getTransfer(), {30.0f, 30.0f});
    dragFrom(reverb->getPicture(), {reverb->lowCutX(), 20.0f});
    setPlain("delay_host_tempo", 0.0f);
    delay->tap();
    EXPECT_TRUE(delay->tapGestureOpen());
    // Turned off only after the tap, which needs sync to count. The number field then drags the
    // time, and its gesture opens beside the tap's.
    setPlain("delay_sync", 0.0f);
    dragFrom(delay->getNumberField(), {20.0f, 15.0f});
    // Two drags in the compressor, one in the reverb, the run of taps and the number field make
    // five.
    EXPECT_EQ(gestures.depth, 5);
    EXPECT_GT(host.depth(), 0);
    // Destruction alone must close both counts, the panel's and the host's; a gesture left open
    // would keep them above zero.
    comp.reset();
    reverb.reset();
    delay.reset();
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(host.depth(), 0);
}
} // namespace
