/*
 * Runs a real processor over a temporary device library so that panel tests can set parameters,
 * feed audio and read back what the panel shows. The fixture's members build the library and
 * processor, then SetUp prepares the audio and attaches the panel to a parent. Device loading
 * needs both messages and audio, so waitForRig pumps the message loop while play sends sine blocks
 * through the same processor.
 */
#pragma once

#include "capture/core/CapturedBlock.h"
#include "panel/PanelTestSupport.h"
#include "panel/amp/CapturedBlockPanel.h"
#include "support/AmpLibraryFixture.h"

namespace selvaneamp::test
{
// A processor (the guitar product unless a test names another) over the small public-model
// library, prepared at 48 kHz, with the amplifier panel in a parent that lends it a counting
// workspace.
class AmpPanelTest : public ::testing::Test
{
protected:
    static constexpr int kBlock = 512;

    explicit AmpPanelTest(const Product& p = guitarProduct) : product(p) {}

    const Product& product;
    // Declaration order matters from here on: the library is written before the processor is
    // constructed, and the panel, declared after the processor and parent it uses, is destroyed
    // before them.
    TempProductFolders folders{product.projectId};
    bool haveLibrary = writeAmpLibrary(folders.devicesFolder(), sharedModelsFolder());
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<AmpProcessor> processor = std::make_unique<AmpProcessor>(product);
    CountingGestures gestures;
    GestureParent parent{gestures};
    std::unique_ptr<CapturedBlockPanel> panel;

    void SetUp() override
    {
        if (! haveLibrary)
            GTEST_SKIP() << "no public models";
        processor->prepareToPlay(48000.0, kBlock);
        makePanel();
    }

    void TearDown() override
    {
        // The panel goes first, so messages still queued are delivered while the processor is
        // alive but no panel is left.
        panel.reset();
        pumpPendingMessages();
    }

    void makePanel()
    {
        // Without this reset, make_unique would build the new panel while the old one still
        // existed.
        panel.reset();
        panel = std::make_unique<CapturedBlockPanel>(*processor, processor->capturedBlock(), "AMP", "preamp", 0,
                                                     processor->spectrum(AmpProcessor::preEqSpectrum),
                                                     processor->spectrum(AmpProcessor::postEqSpectrum));
        parent.addAndMakeVisible(*panel);
        panel->setBounds(0, 0, 1120, 330);
    }

    core::CapturedBlock& block() { return processor->capturedBlock(); }
    juce::AudioProcessorValueTreeState& tree() { return processor->getParameterTree(); }
    juce::RangedAudioParameter& param(const juce::String& id)
    {
        auto* p = tree().getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }
    float plain(const juce::String& id) { return param(id).convertFrom0to1(param(id).getValue()); }
    void setPlain(const juce::String& id, float v) { param(id).setValueNotifyingHost(param(id).convertTo0to1(v)); }
    int deviceNamed(const juce::String& name)
    {
        for (int i = 0; i < block().devices.size(); ++i)
            if (block().devices.getReference(i).shownName() == name)
                return i;
        return -1;
    }

    // Lets the processor's timer and the model loads run, with audio going through, until the
    // selected rig's output reaches the scope ring.
    bool waitForRig()
    {
        return pumpMessagesUntil(
            [this]
            {
                play(2);
                float energy = 0.0f;
                // Squaring keeps the positive and negative halves of the wave from cancelling, so
                // a sum above zero means some sample is not silent.
                for (const auto& v : block().scopeTap.output)
                    energy += v.load() * v.load();
                return block().player.rigLoaded && energy > 0.0f;
            },
            20000);
    }

    // Runs blocks of a sine through the processor.
    void play(int blocks, float amplitude = 0.3f, double hz = 220.0)
    {
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const auto v = static_cast<float>(
                    amplitude * std::sin(2.0 * juce::MathConstants<double>::pi * hz * (phase + i) / 48000.0));
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            // Carrying the sample count over keeps the sine continuous: at 220 Hz a block of 512
            // holds about 2.35 cycles, so restarting at zero would make a jump at each block edge.
            phase += kBlock;
            processor->processBlock(buffer, midi);
        }
    }

    double phase = 0.0;
};
} // namespace selvaneamp::test
