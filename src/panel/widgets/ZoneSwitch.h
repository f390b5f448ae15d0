#pragma once

#include "panel/widgets/FrameAttachment.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace selvaneamp
{
// A small pill on/off switch. Free-standing it flips itself; bound to a parameter with attach it
// follows the parameter and a click only asks the parameter to flip.
class ZoneSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    ZoneSwitch();
    ~ZoneSwitch() override;

    void attach(juce::RangedAudioParameter& p);
    void toggle();
    bool isOn() const { return on; }
    // The owner's path for a state it learnt elsewhere: repaints and tells onChange on a change.
    void setOn(bool state);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

    std::function<void(bool)> onChange;
    juce::Colour colour;

private:
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<FrameAttachment> attachment;
    bool on = false;
};
} // namespace selvaneamp
