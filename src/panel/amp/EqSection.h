#pragma once

#include "dsp/PreampEq.h"
#include "dsp/RollingSpectrumTap.h"
#include "panel/amp/EqCurve.h"
#include "panel/amp/ToggleSwitch.h"
#include "panel/widgets/FrameAttachment.h"
#include "panel/widgets/Knob.h"
#include "panel/widgets/ZoneSwitch.h"
#include "processor/SpectrumFeed.h"

#include <array>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

namespace selvaneamp
{
class BlockFrame;

// The equaliser row of the amplifier panel: the curve, the band knobs and the pass-filter columns
// with every attachment of the preamp EQ. A private copy of the engine's designer keeps the curve
// exactly on the response the audio path applies.
class EqSection : private juce::Timer
{
public:
    using Analyser = vantrel::analysis::RollingSpectrumTapT<14>;
    static constexpr int kSlopes[] = {6, 12, 18, 24, 48};
    static constexpr int kSlopeCount = 5;
    static constexpr int kUniversalParameterCount = 20;
    static constexpr int kSpectrumOrder = 11;
    static constexpr int kTimerHz = 30;

    enum Standard
    {
        universal = 0,
        bass = 1
    };

    struct Band
    {
        juce::String name;
        juce::Colour colour;
        juce::String paramId;
        int knobStyle = 0;
        bool isGainDb = true;
        double markerHz = 0.0;
        std::function<juce::String(double)> format;
    };

    class SlopeCombo : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        std::function<int()> getIndex;
        std::function<void(int)> onSelect;
        std::function<juce::String()> caption;
        std::function<void()> onClick;
    };

    class PairName : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override;
        juce::String text;
    };

    EqSection(juce::AudioProcessorValueTreeState& state, int, core::SpectrumFeed& tapA, core::SpectrumFeed& tapB,
              std::function<double()> sampleRate);
    ~EqSection() override;

    void addTo(juce::Component& host);
    void setVisible(bool shown);
    // Lays the pass-filter columns and knobs into area and leaves the knobs' rectangle in it.
    void layout(juce::Rectangle<int>& area);
    void setBands(std::vector<Band> newBands);
    void setNativeResponse(std::function<double(double)> response);
    // The bass standard also binds the pass columns to the bass filters; the panel hosts their
    // menus and keeps those controls lit while the amplifier is off.
    void setStandard(int newStandard, BlockFrame& panel);
    int getStandard() const { return standard; }
    void showResetMenu(juce::Point<int> point);
    void resetAll();
    std::unique_ptr<FrameAttachment> attach(const juce::String& id);
    std::vector<Band> universalBands() const;
    void refresh();
    void buildBands(std::vector<Band> newBands);

    // The curve's response in dB: the whole designer, or the device's own tone plus the pass filters.
    double responseDb(double hz) const;
    // The response without the device's tone stages: only the pass filters in the device mode.
    double responseWithoutRigDb(double hz) const;

    void startTimer() { juce::Timer::startTimerHz(kTimerHz); }
    void stopTimer() { juce::Timer::stopTimer(); }
    bool timerRunning() const { return isTimerRunning(); }
    void timerCallback() override;

    EqCurve& getCurve() { return curve; }
    const core::PreampEq& getDesigner() const { return designer; }
    const std::vector<Band>& getBands() const { return bands; }
    const std::vector<std::unique_ptr<Knob>>& getKnobs() const { return knobs; }
    const juce::String& getPairText() const { return pairName.text; }
    const Analyser& analyser(int which) const { return *analysers[static_cast<std::size_t>(which)]; }
    int analysedFrames(int which) const { return analysed[static_cast<std::size_t>(which)]; }
    bool hasNativeResponse() const { return static_cast<bool>(nativeResponse); }
    ZoneSwitch& highPassSwitch() { return hpfZone; }
    ZoneSwitch& lowPassSwitch() { return lpfZone; }
    SlopeCombo& highPassSlope() { return hpfSlope; }
    SlopeCombo& lowPassSlope() { return lpfSlope; }

    juce::Label& passLabel(bool low) { return low ? lpfLabel : hpfLabel; }
    ToggleSwitch& bassSwitch(bool low) { return low ? styleSwitch : stringsSwitch; }
    bool showsBassSwitches() const { return bassSwitchesShown; }

    const bool* spectraShown = nullptr;
    bool userMode = true;
    bool rigEqAvailable = false;
    std::function<void()> onReset;
    std::function<void(juce::Point<int>)> rightClickOverride;
    std::function<void()> onCurveClick;
    // Room the panel asks for beside each pass column, for a switch of its own (0: none), and
    // where layout puts those switches.
    int hpfSwitchWidth = 0, lpfSwitchWidth = 0;
    std::array<juce::Rectangle<int>, 2>* switchAreas = nullptr;

    static const char* const universalIds[kUniversalParameterCount];

private:
    class BandKnob;

    juce::RangedAudioParameter* parameter(const juce::String& id) const;
    float value(const juce::String& id) const;
    void setSlope(const juce::String& id, int index);
    void attachZones(const char* highPassId, const char* lowPassId);
    void installCurveCallbacks();
    void paintSpectra(juce::Graphics& g, juce::Rectangle<float> plot) const;
    FrameAttachment* hzAttachment(int index) const;
    void setKnobDb(int knob, double dB);
    std::array<juce::Component*, 6> passControls();
    void showPassControls();
    void showPassMenu(bool lowPass);
    void choosePassPosition(bool lowPass, int position);

    juce::AudioProcessorValueTreeState& state;
    core::PreampEq designer;
    core::SpectrumFeed& tapA;
    core::SpectrumFeed& tapB;
    std::array<std::unique_ptr<Analyser>, 2> analysers;
    std::array<int, 2> analysed{};
    std::function<double()> sampleRate;
    std::function<double(double)> nativeResponse;
    juce::Component* host = nullptr;
    EqCurve curve;
    std::vector<Band> bands;
    std::vector<std::unique_ptr<Knob>> knobs;
    PairName pairName;
    int standard = universal;
    ZoneSwitch hpfZone, lpfZone;
    juce::Label hpfLabel, lpfLabel;
    SlopeCombo hpfSlope, lpfSlope;
    ToggleSwitch stringsSwitch, styleSwitch;
    std::unique_ptr<FrameAttachment> bassHpfAttachment, bassLpfAttachment;
    bool bassSwitchesShown = false;
    bool controlsShown = true;
    juce::Component::SafePointer<BlockFrame> menuPanel;
    std::array<std::unique_ptr<FrameAttachment>, 7> hzAttachments;
    std::array<std::unique_ptr<FrameAttachment>, 3> qAttachments;
    std::unique_ptr<FrameAttachment> hpfSlopeAttachment, lpfSlopeAttachment, band3OnAttachment, band3GainAttachment;
    std::vector<std::unique_ptr<FrameAttachment>> extraAttachments;
    OpenGesture curveGesture;

    JUCE_DECLARE_NON_COPYABLE(EqSection)
};
} // namespace selvaneamp
