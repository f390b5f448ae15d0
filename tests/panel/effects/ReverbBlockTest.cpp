/*
 * Checks the reverb block in two layers: ReverbTail alone, as a decay envelope in decibel bins,
 * and the block with its picture, knobs, type selector and menus. The block is ticked by hand, and
 * a stub in the effect link supplies its spectrum frames and logs the requests. Tests that count
 * renders or frames depend on visibility, so they show the opener first. Parameter changes take
 * effect in the tail at the next tick.
 */
#include "panel/effects/ReverbBlock.h"

#include "EffectPanelSupport.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
class ReverbBlockTest : public EffectPanelTest
{
protected:
    std::unique_ptr<ReverbBlock> block;
    std::vector<int> framesAsked;
    int frameOrder[2] = {11, 11};

    void SetUp() override
    {
        effects.sampleRate = [] { return 48000.0; };
        // Stands in for the audio side. It reports the order even when the frame does not fit,
        // then returns 0 and writes nothing; otherwise it fills 2 to the power of order samples
        // with a 1500 Hz sine.
        effects.takeReverbFrame = [this](int which, float* out, int capacity, int& order)
        {
            framesAsked.push_back(which);
            order = frameOrder[which];
            const int size = 1 << order;
            if (size > capacity)
                return 0;
            for (int i = 0; i < size; ++i)
                out[i] = 0.5f * std::sin(2.0 * juce::MathConstants<double>::pi * 1500.0 * i / 48000.0);
            return size;
        };
        block = std::make_unique<ReverbBlock>(*processor, effects);
        opener.addAndMakeVisible(*block);
        block->setBounds(0, 0, 400, 200);
    }
    PictureView& picture() { return block->getPicture(); }
};

TEST(ReverbTailTest, EnvelopeNeverRisesAfterItsPeakAndScalesWithTheMix)
{
    for (int type = 0; type < core::Reverb::kTypes; ++type)
        for (const float decay : {0.5f, 1.0f, 2.0f})
            for (const float predelay : {0.0f, 60.0f})
            {
                ReverbTail full, third;
                ASSERT_TRUE(full.setSettings(type, 100.0f, decay, predelay));
                ASSERT_TRUE(third.setSettings(type, 30.0f, decay, predelay));
                full.render();
                third.render();
                const auto& env = full.envelope();
                const auto loudest = std::max_element(env.begin(), env.end()) - env.begin();
                // Starts just after the loudest bin, because a predelay keeps the early bins
                // silent and the envelope has to rise to its peak first.
                for (auto b = loudest + 1; b < ReverbTail::kBins; ++b)
                    ASSERT_LE(env[static_cast<size_t>(b)], env[static_cast<size_t>(b - 1)]) << type << " " << b;
                EXPECT_GT(env[static_cast<size_t>(loudest)], -40.0f) << "a tail to draw, not the floor";
                EXPECT_LT(env[static_cast<size_t>(loudest)], -6.0f) << "the impulse itself is no part of the tail";
                // 60 ms hold the first 9 bins (2880 samples) silent.
                if (predelay > 0.0f)
                {
                    EXPECT_GE(loudest, 9) << type;
                    EXPECT_EQ(env[0], ReverbTail::kQuietDb);
                }
                // The wet signal scales with the mix: 20 log10(100 / 30) dB apart at the peak.
                EXPECT_NEAR(env[static_cast<size_t>(loudest)] - third.envelope()[static_cast<size_t>(loudest)],
                            10.4576f, 0.01f)
                    << type;
            }
    ReverbTail tail;
    tail.setSettings(3, 30.0f, 1.0f, 0.0f);
    EXPECT_FALSE(tail.setSettings(3, 30.0f, 1.0f, 0.0f)) << "unchanged settings need no render";
    // Type 9 is held to the last type, 5. The next call asks for 5 itself and returns false, which
    // shows that the held value is what gets stored and compared.
    EXPECT_TRUE(tail.setSettings(9, 30.0f, 1.0f, 0.0f)) << "a type beyond the list is the last";
    EXPECT_FALSE(tail.setSettings(5, 30.0f, 1.0f, 0.0f));
}

TEST_F(ReverbBlockTest, TailIsRenderedAtMostOncePerTickWhileAKnobMoves)
{
    block->timerCallback();
    EXPECT_EQ(block->getTail().renders(), 0) << "a hidden picture renders nothing";
    opener.show();
    block->timerCallback();
    EXPECT_EQ(block->getTail().renders(), 1);
    // Twelve changes between two ticks, from 0.8 to 1.9, mark the tail as pending but render
    // nothing yet. The next tick does one render for the lot, and the tick after it finds nothing
    // to do.
    for (int i = 0; i < 12; ++i)
        setPlain("reverb_decay", 0.8f + 0.1f * static_cast<float>(i));
    EXPECT_TRUE(block->tailPending());
    block->timerCallback();
    EXPECT_EQ(block->getTail().renders(), 2);
    block->timerCallback();
    EXPECT_EQ(block->getTail().renders(), 2);
    setPlain("reverb_hpf_hz", 300.0f);
    block->timerCallback();
    EXPECT_EQ(block->getTail().renders(), 2) << "the low cut is drawn, not rendered";
    setPlain("reverb_type", 0.0f);
    block->timerCallback();
    EXPECT_EQ(block->getTail().renders(), 3);
    EXPECT_EQ(block->getTail().engine().currentType(), 0);
    EXPECT_EQ(block->getTypeSelector().getIndex(), 0);
}

TEST_F(ReverbBlockTest, SpectraTakeFramesOfOrderElevenOnlyWhileOnAndShowing)
{
    opener.show();
    block->timerCallback();
    EXPECT_EQ(framesAsked, (std::vector<int>{0, 1}));
    const auto& in = block->spectrumTap(0);
    // A frame of order 11 has 2048 points, giving 2048 / 2 + 1 bins. The sine falls in bin 1500 *
    // 2048 / 48000 = 64.
    ASSERT_EQ(in.binCount(), 1025);
    const auto peak = std::max_element(in.smoothed(), in.smoothed() + in.binCount()) - in.smoothed();
    EXPECT_EQ(peak, 64) << "1500 Hz of 48 kHz in 2048 points";

    // Order 12 means 4096 points, which would give 2049 bins. The count staying at 1025 shows that
    // the frame was not analysed.
    frameOrder[1] = 12;
    block->timerCallback();
    EXPECT_EQ(block->spectrumTap(1).binCount(), 1025) << "a frame of another order is taken but not analysed";

    framesAsked.clear();
    setPlain("reverb_on", 0.0f);
    block->timerCallback();
    opener.setVisible(false);
    // Switched on again while hidden, so that hiding is now the one reason left for asking no
    // frames.
    setPlain("reverb_on", 1.0f);
    block->timerCallback();
    EXPECT_TRUE(framesAsked.empty());
}

TEST_F(ReverbBlockTest, DashedLowCutDragsAlongTheFrequencyAxis)
{
    auto& p = picture();
    const auto r = p.getLocalBounds().toFloat();
    const float x = block->lowCutX();
    EXPECT_NEAR(x, ReverbBlock::xOfFrequency(120.0f, r), 1e-3f);
    EXPECT_NEAR(ReverbBlock::frequencyAtX(ReverbBlock::xOfFrequency(300.0f, r), r), 300.0f, 0.01f);

    // Within 4 pixels the line can be grabbed; at 8 it cannot.
    p.mouseMove(mouseAt(p, x + 4.0f, 20.0f));
    EXPECT_TRUE(block->lowCutHighlighted());
    p.mouseMove(mouseAt(p, x + 8.0f, 20.0f));
    EXPECT_FALSE(block->lowCutHighlighted());

    p.mouseDown(mouseAt(p, x + 8.0f, 20.0f));
    EXPECT_EQ(gestures.begun, 0) << "a press beside the line drags nothing";
    p.mouseUp(mouseAt(p, x + 8.0f, 20.0f));

    const juce::Point<float> down(x, 20.0f);
    // The press lands exactly on the line, and the drags pass the same point as where the button
    // went down. The first drag goes to 300 Hz and the second runs past the right edge, where the
    // value stops at 500. Press, two moves and release are heard as one begin, two sets and one
    // end.
    p.mouseDown(mouseAt(p, down, down));
    p.mouseDrag(mouseAt(p, {ReverbBlock::xOfFrequency(300.0f, r), 20.0f}, down));
    EXPECT_NEAR(plain("reverb_hpf_hz"), 300.0f, 0.1f);
    p.mouseDrag(mouseAt(p, {r.getRight() + 50.0f, 20.0f}, down));
    p.mouseUp(mouseAt(p, {r.getRight() + 50.0f, 20.0f}, down));
    EXPECT_EQ(plain("reverb_hpf_hz"), 500.0f) << "held to the parameter's range";
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(heard.summary(), "reverb_hpf_hz:bsse");
}

TEST_F(ReverbBlockTest, PictureMenuPlacesAndResetsTheReverb)
{
    EXPECT_EQ(rendered(block->pictureMenu().menu),
              "# PLACE\n1 PRE, before the cabinet x\n2 POST, after the cabinet\n-\n3 RESET TO DEFAULT");
    // Item numbers start at 1 while the parameter starts at 0, so item 2 stores place 1.
    bass::resultHandler(block->pictureMenu(), &picture())(2);
    EXPECT_EQ(plain("reverb_place"), 1.0f);
    setPlain("reverb_type", 0.0f);
    setPlain("reverb_mix", 80.0f);
    // Switched off so that the reset has something to leave alone: type, mix and place return to
    // their defaults, but the reverb must stay off.
    setPlain("reverb_on", 0.0f);
    bass::resultHandler(block->pictureMenu(), &picture())(3);
    EXPECT_EQ(plain("reverb_type"), 3.0f) << "Plate";
    EXPECT_EQ(plain("reverb_mix"), 30.0f);
    EXPECT_EQ(plain("reverb_place"), 0.0f);
    EXPECT_EQ(plain("reverb_on"), 0.0f);
    EXPECT_EQ(gestures.begun, 2);
}

TEST_F(ReverbBlockTest, KnobsTypeAndBlockMenu)
{
    const char* texts[] = {"30%", "1.00x", "0ms", "120Hz"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(block->knob(i).getTextFromValue(block->knob(i).getValue()), texts[i]) << i;
    EXPECT_TRUE(block->knob(3).getTooltip().startsWith("LOW CUT:"));
    EXPECT_EQ(block->getTitle(), "Reverb");

    block->getTypeSelector().handleMenuResult(3);
    EXPECT_EQ(plain("reverb_type"), 2.0f) << "Hall";
    EXPECT_EQ(gestures.begun, 1);

    // All three presses go to the block's own handler, as if passed on from a child. The one from
    // the picture opens nothing, so two of the three are counted.
    block->mouseDown(mouseAt(block->knob(0), 5.0f, 5.0f, rightButton));
    block->mouseDown(mouseAt(picture(), 5.0f, 5.0f, rightButton));
    block->mouseDown(mouseAt(*block, 5.0f, 150.0f, rightButton));
    EXPECT_EQ(opener.opened.joinIntoString(","), "REVERB,REVERB") << "the picture keeps its own menu";
}
} // namespace
