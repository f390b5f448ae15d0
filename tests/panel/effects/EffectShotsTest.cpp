/*
 * Takes pictures of the effect blocks for a person to look at, and checks a few measurable facts
 * alongside. The first test builds the full editor with the blocks switched on and then off, and
 * compares how bright their bodies are. The second needs no audio from the processor: it fills an
 * EffectLink with made-up meters, levels and spectra, pushes synthetic notes through them, ticks
 * the blocks by hand and then takes the snapshot. There the signals have to be pushed before the
 * ticks, because the ticks are what bring them into the pictures.
 */
#include "EffectPanelSupport.h"
#include "panel/effects/OctaveScope.h"
#include "panel/shell/AmpEditor.h"
#include "processor/GuitarProduct.h"
#include "support/MessagePump.h"
#include "support/ReviewShot.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
constexpr const char* kSwitches[] = {"gate_on",  "comp_on",   "drive_on", "preamp_on",
                                     "delay_on", "reverb_on", "cab_on",   "limiter_on"};

// Averages perceived brightness over the area in image pixels. An empty area gives 0 instead of
// dividing by zero.
float meanBrightness(const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x, ++n)
            sum += image.getPixelAt(x, y).getPerceivedBrightness();
    return n > 0 ? static_cast<float>(sum / n) : 0.0f;
}

class EffectShotsTest : public PanelTest
{
};

TEST_F(EffectShotsTest, FaceplateWithEveryBlockOnAndOff)
{
    setPlain("comp_present", 1.0f);
    setPlain("drive_present", 1.0f);
    // Index 0 holds the values with the blocks on, index 1 those with them off.
    std::map<juce::String, float> brightness[2];
    for (const bool on : {true, false})
    {
        for (const char* id : kSwitches)
            setPlain(id, on ? 1.0f : 0.0f);
        // A fresh editor for each pass, built after the switches are set, so nothing is left over
        // from the other state.
        AmpEditor editor(*processor, link());
        editor.setTopLeftPosition(0, 0);
        editor.addToDesktop(0);
        editor.setVisible(true);
        // The condition never holds, so this pumps messages for its full limit and lets the editor
        // settle and paint before the snapshot.
        pumpMessagesUntil([] { return false; }, 300);
        const auto image = editor.createComponentSnapshot(editor.getLocalBounds());
        const juce::String name = on ? "faceplate-blocks-on" : "faceplate-blocks-off";
        keepForReview(image, name);
        captureScreen(name + "-screen");

        auto& face = editor.getFaceplate();
        const std::pair<const char*, juce::Component*> blocks[] = {{"COMP", face.compBlock()},
                                                                   {"DRIVE", face.driveBlock()},
                                                                   {"DELAY", &face.delayBlock()},
                                                                   {"REVERB", &face.reverbBlock()}};
        for (const auto& [label, block] : blocks)
        {
            ASSERT_TRUE(block->isShowing()) << label;
            // The body, below the header with its power switch.
            const auto body = editor.getLocalArea(block, block->getLocalBounds().reduced(12).withTrimmedTop(24));
            brightness[on ? 0 : 1][label] = meanBrightness(image, body);
        }
    }
    for (const auto& [label, lit] : brightness[0])
        EXPECT_LT(brightness[1][label], 0.7f * lit) << label << " is dimmed while off";
}

// The effect pictures with signals in them, for a look by eye.
TEST_F(EffectShotsTest, PicturesWithSignals)
{
    // The link keeps the addresses of the meter, the tap and the two flags. They are declared
    // before the blocks so that they are destroyed after them.
    core::CompMeter meter;
    meter.prepare(48000.0);
    std::atomic<bool> graphShown{false}, scopeShown{false};
    core::OctaveScopeTap tap;
    tap.prepare(48000.0);
    EffectLink fx;
    fx.compMeter = &meter;
    fx.compGraphShowing = &graphShown;
    fx.sampleRate = [] { return 48000.0; };
    // Harmonics of 110 Hz, louder before the reverb than in its wet signal.
    fx.takeReverbFrame = [](int which, float* out, int capacity, int& order)
    {
        // The order is the power of two of the frame length: 2 to the 11th is 2048 samples.
        order = 11;
        for (int i = 0; i < 2048 && i < capacity; ++i)
        {
            float v = 0.0f;
            // Eleven harmonics, each at 1/h of the base strength, with 0.4 for tap 0 and 0.15 for
            // the other.
            for (int h = 1; h < 12; ++h)
                v += (which == 0 ? 0.4f : 0.15f) / static_cast<float>(h) *
                     static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * h * i / 48000.0));
            out[i] = v;
        }
        return 2048;
    };
    fx.delayLevel = [] { return 0.6f; };
    fx.delayTimeMs = [] { return 375.0f; };
    fx.delayOffsetMs = [] { return 8.0f; };
    fx.octaveTap = &tap;
    fx.octaveScopeShowing = &scopeShown;
    fx.octaveStageActive = [] { return true; };
    fx.octaveOn = [] { return true; };
    setPlain("delay_mix", 40.0f);
    setPlain("delay_repeats", 55.0f);
    setPlain("comp_threshold", -30.0f);

    juce::Component window;
    window.setBounds(0, 0, 1380, 220);
    CompBlock comp(tree(), fx);
    ReverbBlock reverb(*processor, fx);
    DelayBlock delay(*processor, fx);
    OctaveScope scope(guitarProduct, fx);
    for (auto* c : std::initializer_list<juce::Component*>{&comp, &reverb, &delay, &scope})
        window.addAndMakeVisible(c);
    comp.setBounds(10, 10, 320, 200);
    reverb.setBounds(340, 10, 420, 200);
    delay.setBounds(770, 10, 420, 200);
    scope.setBounds(1200, 40, 170, 120);
    window.addToDesktop(0);
    window.setVisible(true);

    // Picked notes that the compressor squeezes and lets go.
    std::vector<float> dry(240), wet(240), compressed(240), gr(240);
    // Each pass is 240 samples, or 5 ms, which makes one entry in the graph's history. A note
    // starts every 140 passes, so 700 passes hold five notes of 700 ms.
    for (int k = 0; k < 700; ++k)
    {
        const float envelope = std::exp(-0.01f * static_cast<float>(k % 140));
        const float level = 0.6f * envelope + 0.01f;
        // At the start of a note the envelope is 1 and the reduction is 2 - 12 = -10 dB. By the
        // note's last pass the envelope is about 0.25 and the reduction about -1 dB.
        const float reduction = std::min(0.0f, 2.0f - 12.0f * envelope);
        std::fill(dry.begin(), dry.end(), level);
        std::fill(compressed.begin(), compressed.end(), level * std::pow(10.0f, reduction / 20.0f));
        // An even blend of dry and compressed, so the compressed buffer must already be filled. At
        // a note's start that is half of 0.61 + 0.193, about 0.40.
        std::fill(wet.begin(), wet.end(), 0.5f * (level + compressed[0]));
        std::fill(gr.begin(), gr.end(), reduction);
        meter.measure(dry.data(), wet.data(), compressed.data(), gr.data(), 240, false);
    }
    // A low G with its octave below as a square.
    std::vector<float> in(512), out(512);
    for (int b = 0; b < 40; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            // Time runs on across blocks, so the wave has no jump every 512 samples that could
            // upset the pitch lock.
            const double t = (b * 512 + i) / 48000.0;
            const double w = 2.0 * juce::MathConstants<double>::pi * 98.0 * t;
            in[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(w) + 0.2 * std::sin(2.0 * w));
            // The square follows the sign of a sine at half the frequency, 49 Hz, which puts it an
            // octave below the 98 Hz note.
            out[static_cast<size_t>(i)] = in[static_cast<size_t>(i)] + (std::sin(w / 2.0) > 0.0 ? 0.4f : -0.4f);
        }
        tap.push(in.data(), out.data(), 512);
    }
    // Ticks each view directly, so the number of updates does not depend on how fast real timers
    // run.
    for (int i = 0; i < 40; ++i)
    {
        comp.getGraph().timerCallback();
        comp.getGrColumn().timerCallback();
        reverb.timerCallback();
        delay.timerCallback();
        scope.timerCallback();
    }
    pumpMessagesUntil([] { return false; }, 200);
    keepForReview(window.createComponentSnapshot(window.getLocalBounds()), "effect-pictures");
    captureScreen("effect-pictures-screen");

    EXPECT_EQ(comp.getGraph().heldCount(), 700);
    EXPECT_LT(comp.getGrColumn().shownReductionDb(), -0.05f);
    EXPECT_TRUE(scope.isLocked());
    EXPECT_EQ(OctaveScope::noteName(scope.pitchHz(), 440.0), "G2");
    // Bins are 23.4375 Hz apart, so 110 Hz lies at 4.7 and bin 5 is the nearest.
    EXPECT_GT(reverb.spectrumTap(0).smoothed()[5], reverb.spectrumTap(1).smoothed()[5]) << "110 Hz";
    // At 375 ms a step the fifth echo falls at 1875 ms; a sixth, at 2250 ms, would be past the
    // 2000 ms span.
    EXPECT_EQ(delay.echoes(delay.getCombView().getLocalBounds().toFloat()).size(), 5u);
}
} // namespace
