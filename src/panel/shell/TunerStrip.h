#pragma once

#include "dsp/NoteAndCents.h"
#include "panel/widgets/ShowingTimer.h"
#include "processor/TunerRecords.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp
{
NoteAndCents noteAndCentsOf(const TunerPitchReading& reading);
juce::String noteName(int midiNote);
int noteOctave(int midiNote);

// The tuner line of the editor: note, cents, hum, and a needle or a three-band strobe, or one cell
// per string while the polyphonic analysis runs. It only draws what the analysis published.
class TunerStrip : public juce::Component, public juce::Timer
{
public:
    static constexpr int kTimerHz = 30;
    static constexpr float kInTuneCents = 2.5f;

    // What the monophonic display shows for the current records.
    struct Display
    {
        bool hasPitch = false;
        bool hum = false;
        bool inTune = false;
        int note = 0;
        float cents = 0.0f;
    };

    TunerStrip(const TunerPitchReading* pitch, const TunerStrobeState* strobe, const TunerPolyReading* poly);

    Display display() const;
    juce::String centsText() const;
    juce::Colour needleColour() const;

    void timerCallback() override { repaint(); }
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

    std::function<bool()> isMuted;
    std::function<void(const juce::MouseEvent&)> onClick;
    std::function<void(juce::Point<int>)> onRightClick;
    // The millisecond clock the mute icon blinks by.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

private:
    void paintMono(juce::Graphics& g, juce::Rectangle<float> content);
    void paintPoly(juce::Graphics& g, juce::Rectangle<float> content);

    const TunerPitchReading* pitch;
    const TunerStrobeState* strobe;
    const TunerPolyReading* poly;
    ShowingTimer ticking{*this, *this, kTimerHz};
};
} // namespace selvaneamp
