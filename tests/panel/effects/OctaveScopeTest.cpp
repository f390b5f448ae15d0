/*
 * Feeds generated sines into an OctaveScopeTap and ticks the scope by hand, then checks the pitch
 * lock, the stretch of samples in view, the peak, the showing flag and the drawn pixels. The scope
 * sees the stage through an EffectLink whose callbacks read the fixture's on and active flags, so
 * a test changes those, pushes samples and calls timerCallback, in that order. The last test
 * builds a whole bass faceplate instead and checks the octave block's place, rails and menu.
 */
#include "panel/effects/OctaveScope.h"

#include "EffectPanelSupport.h"
#include "panel/shell/AmpEditor.h"
#include "panel/shell/Theme.h"
#include "support/TempUserFolders.h"
#include "support/TestBassProduct.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
void addOctaveParameters(const Product&, juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"octave_present", 1}, "P", true));
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"octave_on", 1}, "O", true));
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"octave", 1}, "Mix",
                                                           juce::NormalisableRange<float>(0.0f, 1.0f, 0.01f), 0.5f));
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{"octave_tone_hz", 1}, "Tone", juce::NormalisableRange<float>(50.0f, 500.0f, 1.0f), 180.0f));
}

// A bass product of this test only, with the octave block's parameters.
const Product kOctaveBass = bassKindProduct("TestOctaveBass", addOctaveParameters, nullptr, true);

constexpr double kRate = 48000.0;

// The scope is declared after the tap, the showing flag and the link, so it is destroyed before
// them. That order matters because the scope clears the showing flag as it goes.
class OctaveScopeTest : public PanelTest
{
protected:
    OpenerParent opener{gestures};
    core::OctaveScopeTap tap;
    std::atomic<bool> showing{false};
    bool on = true, active = true;
    EffectLink effects;
    std::unique_ptr<OctaveScope> scope;
    double phase = 0.0;

    void SetUp() override
    {
        removeStoreLocksAtExit(kOctaveBass.projectId);
        tap.prepare(kRate);
        effects.octaveTap = &tap;
        effects.octaveScopeShowing = &showing;
        effects.octaveStageActive = [this] { return active; };
        effects.octaveOn = [this] { return on; };
        scope = std::make_unique<OctaveScope>(kOctaveBass, effects);
        opener.addAndMakeVisible(*scope);
        scope->setBounds(10, 10, 150, 90);
        opener.show();
    }

    // The stage's input, a sine at hz, and its output, the input plus a sine an octave down.
    void play(double hz, double seconds, float input = 0.5f, float octave = 0.4f)
    {
        // Samples are pushed in whole blocks of 512. Half a second is 24000 samples, which takes
        // 47 blocks, or 24064 samples.
        std::vector<float> in(512), out(512);
        const int total = static_cast<int>(seconds * kRate);
        for (int done = 0; done < total; done += 512)
        {
            for (size_t i = 0; i < in.size(); ++i)
            {
                const double t = phase + (done + static_cast<double>(i)) / kRate;
                in[i] = input * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * t));
                // Leaving out the factor 2 halves the frequency: for 110 Hz this adds 55 Hz, the
                // octave below.
                out[i] = in[i] + octave * static_cast<float>(std::sin(juce::MathConstants<double>::pi * hz * t));
            }
            tap.push(in.data(), out.data(), static_cast<int>(in.size()));
        }
        phase += total / kRate;
    }
};

TEST_F(OctaveScopeTest, SinesLockToTheirNotes)
{
    const struct
    {
        double hz;
        const char *note, *below;
    } cases[] = {
        {41.2, "E1", "E0"}, {110.0, "A2", "A1"}, {261.63, "C4", "C3"}, {440.0, "A4", "A3"}, {587.33, "D5", "D4"}};
    for (const auto& c : cases)
    {
        // Builds a new scope for this case, so a lock on the previous note cannot pass for one on
        // this note.
        SetUp();
        play(c.hz, 0.5);
        scope->timerCallback();
        ASSERT_TRUE(scope->isLocked()) << c.hz;
        EXPECT_NEAR(scope->pitchHz(), c.hz, c.hz * 0.002) << c.hz;
        EXPECT_EQ(OctaveScope::noteName(scope->pitchHz(), 440.0), c.note);
        EXPECT_EQ(OctaveScope::noteName(scope->pitchHz() / 2.0, 440.0), c.below);
        // Samples in one input period. At 110 Hz that is about 436.4, so the view spans four
        // periods, about 1745 samples, and the output, an octave lower, repeats after about 873.
        const double w = kRate / c.hz;
        EXPECT_NEAR(scope->viewLength(), 4.0 * w, 0.01 * w);
        EXPECT_NEAR(scope->outputPeriod(), 2.0 * w, 0.01 * w);
        // A sixteenth of four periods puts the locked crossing a quarter of an input period in
        // from the left edge.
        EXPECT_DOUBLE_EQ(scope->viewStart(), scope->lockCrossing() - scope->viewLength() / 16.0);
        EXPECT_LE(scope->viewStart() + scope->viewLength(), scope->sampleCount() - 1.0);
    }
    EXPECT_EQ(OctaveScope::noteName(442.0, 442.0), "A4") << "the tuner's reference";
}

TEST_F(OctaveScopeTest, PitchesAboveTheRangeNeverLockAndTheLastLockedViewStays)
{
    play(700.0, 0.5);
    scope->timerCallback();
    EXPECT_FALSE(scope->isLocked());
    EXPECT_EQ(scope->pitchHz(), 0.0);
    // Before the first lock the view falls back to 48000 * 4 / 41.2, about 4660 samples, and ends
    // at the newest sample.
    EXPECT_NEAR(scope->viewLength(), kRate * 4.0 / 41.2, 1e-6) << "four periods of the lowest string";
    EXPECT_DOUBLE_EQ(scope->viewStart(), scope->sampleCount() - 1.0 - scope->viewLength());

    play(220.0, 0.5);
    scope->timerCallback();
    ASSERT_TRUE(scope->isLocked());
    play(650.0, 0.5);
    scope->timerCallback();
    EXPECT_FALSE(scope->isLocked());
    // The length kept is that of the 220 Hz lock, about 873 samples. Four periods of 650 Hz would
    // be about 295, far outside the tolerance.
    EXPECT_NEAR(scope->viewLength(), 4.0 * kRate / 220.0, 0.04 * kRate / 220.0);

    // The same 220 Hz locked above, so the switch alone accounts for the missing lock.
    on = false;
    play(220.0, 0.5);
    scope->timerCallback();
    EXPECT_FALSE(scope->isLocked()) << "a switched-off octave shows only its input";
}

TEST_F(OctaveScopeTest, QuietInputDrivesThePeakDownToItsFloor)
{
    play(110.0, 0.5);
    scope->timerCallback();
    const float loud = scope->peak();
    // The output reaches about 0.8 with the octave added, so a peak near 0.5 shows that the input
    // is what gets measured.
    EXPECT_NEAR(loud, 0.5f, 0.05f);
    // The ring's length of quiet first, so that the loud part has left it.
    play(110.0, 0.4, 5e-4f, 0.0f);
    scope->timerCallback();
    EXPECT_FLOAT_EQ(scope->peak(), 0.8f * loud);
    float last = scope->peak();
    // From about 0.4, a factor of 0.8 per tick meets the 0.001 floor after some 27 ticks, so 60
    // leave room to see it hold. New samples are pushed before every tick because a tick without
    // news leaves the peak alone.
    for (int tick = 0; tick < 60; ++tick)
    {
        play(110.0, 1.0 / 30.0, 5e-4f, 0.0f);
        scope->timerCallback();
        EXPECT_FLOAT_EQ(scope->peak(), std::max(0.8f * last, 0.001f)) << tick;
        last = scope->peak();
    }
    EXPECT_EQ(scope->peak(), 0.001f);
}

TEST_F(OctaveScopeTest, FewSamplesShowUnlockedAndATickWithoutNewsRepaintsNothing)
{
    std::vector<float> in(40, 0.3f), out(40, 0.3f);
    tap.push(in.data(), out.data(), 40);
    scope->timerCallback();
    EXPECT_EQ(scope->sampleCount(), 40);
    EXPECT_FALSE(scope->isLocked());
    // Forty samples hold 39 steps between first and last, far short of the unlocked view, so the
    // view shrinks to what there is.
    EXPECT_EQ(scope->viewLength(), 39.0);
    EXPECT_EQ(scope->viewStart(), 0.0);

    const float before = scope->peak();
    scope->timerCallback();
    EXPECT_EQ(scope->peak(), before) << "same end count, switch and count: nothing new";

    active = false;
    play(110.0, 0.5);
    scope->timerCallback();
    EXPECT_EQ(scope->sampleCount(), 40) << "an inactive stage is not read";
}

TEST_F(OctaveScopeTest, ShowingFlagFollowsTheScopeAndClearsWithIt)
{
    scope->timerCallback();
    EXPECT_TRUE(showing.load());
    opener.setVisible(false);
    scope->timerCallback();
    EXPECT_FALSE(showing.load());
    // No tick follows here: becoming visible must set the flag by itself, whereas hiding was
    // checked after a tick.
    opener.setVisible(true);
    EXPECT_TRUE(showing.load()) << "told on a visibility change";
    scope.reset();
    EXPECT_FALSE(showing.load());
}

TEST_F(OctaveScopeTest, LockedScopeDrawsBothNotesAndTheOctaveLine)
{
    play(110.0, 0.5);
    scope->timerCallback();
    ASSERT_TRUE(scope->isLocked());
    // A scale of 1 makes image pixels equal component coordinates, so kStripHeight can divide the
    // note strip from the curves below.
    const auto image = scope->createComponentSnapshot(scope->getLocalBounds(), true, 1.0f);
    int orange = 0, violet = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            orange += y < OctaveScope::kStripHeight && p.getRed() > 200 && p.getGreen() > 100 && p.getBlue() < 100;
            violet += y > OctaveScope::kStripHeight && p.getBlue() > 200 && p.getRed() > 120 && p.getGreen() < 160;
        }
    EXPECT_GT(orange, 10) << "the input note";
    EXPECT_GT(violet, 50) << "the octave line";
}

TEST_F(OctaveScopeTest, BassFaceplateHoldsTheOctaveBlockWithItsScopeAndRails)
{
    AmpProcessor bass(kOctaveBass);
    PanelLinkStorage storage2;
    FaceplateView face(bass, storage2.link());
    face.setBounds(0, 0, 1400, 416);
    auto* block = face.octaveBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->isVisible());
    EXPECT_EQ(block->getBounds(), juce::Rectangle<int>(428, 0, 170, 200)) << "after GATE and COMP";
    ASSERT_NE(dynamic_cast<OctaveScope*>(block->getPicture()), nullptr);
    ASSERT_NE(block->getRail(), nullptr);
    ASSERT_NE(block->getSecondRail(), nullptr);
    // The rails show the defaults from addOctaveParameters: a mix of 0.5 reads as 50% and a tone
    // of 180 as 180 Hz.
    EXPECT_EQ(block->getRail()->valueText(), "50%");
    EXPECT_EQ(block->getRail()->label, "MIX");
    EXPECT_EQ(block->getSecondRail()->valueText(), "180 Hz");
    EXPECT_EQ(block->getSecondRail()->getTooltip(), "TONE");
    EXPECT_LE(block->getRail()->getRight(), block->getSecondRail()->getX());
    EXPECT_LE(block->getSecondRail()->getRight(), block->getPicture()->getX());
    EXPECT_GE(block->getPicture()->getWidth(), 56) << "room for both notes";
    EXPECT_LE(block->getPicture()->getBottom(), block->getLamp().getY());
    EXPECT_EQ(face.blockForLabel("OCTAVE"), block);
    // A right click on a rail must lead to the menu of the block that holds it.
    block->getRail()->mouseDown(mouseAt(*block->getRail(), 5.0f, 5.0f, rightButton));
    EXPECT_EQ(face.lastMenuLabel(), "OCTAVE");
}
} // namespace
