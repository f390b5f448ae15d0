/*
 * Declares the reverb panel, which ties the parameters to a selector, four knobs and one picture.
 * The timer feeds the tail and the two spectrum taps, and the picture's callbacks paint them and
 * handle the low cut drag. Processor and parameter tree are held by reference and must outlive the
 * panel.
 */
#pragma once

#include "dsp/RollingSpectrumTap.h"
#include "panel/effects/BlockMenus.h"
#include "panel/effects/EffectLink.h"
#include "panel/effects/ReverbTail.h"
#include "panel/shell/BlockFrame.h"
#include "panel/shell/WorkspaceGestures.h"
#include "panel/widgets/FrameAttachment.h"
#include "panel/widgets/PictureView.h"
#include "panel/widgets/ValueKnob.h"

#include <array>
#include <memory>
#include <vector>

namespace selvaneamp
{
class AmpProcessor;

// The reverb's panel: type in the header, four knobs, and a picture of the reverb's own decay,
// the spectra before and after it and the low cut, whose dashed line drags.
class ReverbBlock : public BlockFrame, public juce::Timer
{
public:
    using SpectraView = PictureView;
    using SpectrumTap = vantrel::analysis::RollingSpectrumTapT<11>;
    static constexpr const char* kLabel = "REVERB";
    static constexpr int kTimerHz = 30;
    // takeSpectrum accepts frames of 2^11 = 2048 samples and drops others.
    static constexpr int kFrameOrder = 11;
    static constexpr float kLowCutGrabPx = 5.0f;

    ReverbBlock(AmpProcessor& processor, const EffectLink& link);
    ~ReverbBlock() override;

    void layoutBody(juce::Rectangle<int> body) override;
    void timerCallback() override;

    // Frequency axis of the picture: 20 Hz to 20 kHz, logarithmic across the width.
    static float xOfFrequency(float hz, juce::Rectangle<float> r);
    static float frequencyAtX(float x, juce::Rectangle<float> r);
    float lowCutX() const;

    bass::Menu pictureMenu();
    void paintPicture(juce::Graphics& g, juce::Rectangle<float> r);

    SpectraView& getPicture() { return picture; }
    VoicingSelector& getTypeSelector() { return typeSelector; }
    // The index runs from 0 to 3 and is not checked.
    ValueKnob& knob(int i) { return *knobs[static_cast<size_t>(i)]; }
    const ReverbTail& getTail() const { return tail; }
    const SpectrumTap& spectrumTap(int which) const { return *taps[static_cast<size_t>(which)]; }
    bool lowCutHighlighted() const { return highlight; }
    bool tailPending() const { return tailDirty; }

private:
    void updateTail();
    void dragLowCut(float x, int phase);
    void takeSpectrum(int which);
    void paintSpectrum(juce::Graphics& g, juce::Rectangle<float> r, const SpectrumTap& tap, juce::Colour colour,
                       float fillAlpha, float lineAlpha) const;
    float plain(const char* id, float fallback) const;

    AmpProcessor& processor;
    juce::AudioProcessorValueTreeState& tree;
    // This is the panel's own copy of the link, so the object passed to the constructor may go
    // away.
    EffectLink link;
    VoicingSelector typeSelector;
    std::array<std::unique_ptr<ValueKnob>, 4> knobs;
    SpectraView picture;
    std::array<std::unique_ptr<SpectrumTap>, 2> taps;
    std::vector<float> frameScratch;
    ReverbTail tail;
    // Members are destroyed in reverse order, so the attachments, whose callbacks capture this
    // panel, go before the tail and the picture they touch.
    std::unique_ptr<FrameAttachment> typeAttachment;
    std::unique_ptr<FrameAttachment> lowCutAttachment;
    std::vector<std::unique_ptr<FrameAttachment>> tailAttachments;
    OpenGesture lowCutDrag;
    // Starts true so that the first tick with a visible picture renders a tail.
    bool tailDirty = true;
    bool highlight = false;
};
} // namespace selvaneamp
