#pragma once

#include <atomic>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace selvaneamp
{
class FrameClock;

// Ties a control to a parameter. A change made on the message thread calls back at once; a change
// from any other thread (the host's automation on the audio thread) only marks the attachment, and
// the editor's frame clock calls back the marked ones once a frame. So dense automation costs one
// call per control and frame, never one message per change, and the audio thread neither posts nor
// allocates.
class FrameAttachment : private juce::AudioProcessorParameter::Listener
{
public:
    FrameAttachment(juce::RangedAudioParameter& parameter, std::function<void(float)> parameterChangedCallback);
    ~FrameAttachment() override;

    void sendInitialUpdate();
    void setValueAsCompleteGesture(float newDenormalisedValue);
    void beginGesture();
    void setValueAsPartOfGesture(float newDenormalisedValue);
    void endGesture();

private:
    friend class FrameClock;
    void parameterValueChanged(int, float newValue) override;
    void parameterGestureChanged(int, bool) override {}
    void deliver();
    float normalise(float plain) const { return parameter.convertTo0to1(plain); }

    juce::RangedAudioParameter& parameter;
    std::function<void(float)> setValue;
    std::atomic<float> lastValue{0.0f};
    std::atomic<bool> changed{false};
    juce::SharedResourcePointer<FrameClock> clock;
};

// A slider shown through a FrameAttachment: the slider takes the parameter's range, text and default.
class FrameSliderAttachment : private juce::Slider::Listener
{
public:
    FrameSliderAttachment(juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~FrameSliderAttachment() override;

private:
    void setValue(float plain);
    void sliderValueChanged(juce::Slider*) override;
    void sliderDragStarted(juce::Slider*) override { attachment.beginGesture(); }
    void sliderDragEnded(juce::Slider*) override { attachment.endGesture(); }

    juce::Slider& slider;
    FrameAttachment attachment;
    bool ignoreCallbacks = false;
};

// The one message-thread timer all attachments share.
class FrameClock : private juce::Timer
{
public:
    static constexpr int kFrameHz = 60;

    void add(FrameAttachment* a);
    void remove(FrameAttachment* a);

private:
    void timerCallback() override;

    std::vector<FrameAttachment*> attachments;
    unsigned removals = 0;
};
} // namespace selvaneamp
