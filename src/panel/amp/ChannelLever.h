#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace selvaneamp
{
namespace face
{
// A lever with one detent per choice: owns the index, the spring that animates the handle toward
// its detent and the wheel gesture.
class DetentLever : public juce::Component, public juce::Timer
{
public:
    static constexpr int kAnimationHz = 60;

    DetentLever();

    void setDetentCount(int count);
    int getDetentCount() const { return detentCount; }
    int getIndex() const { return index; }
    float getPosition() const { return position; }
    float getTarget() const { return target; }
    // Moves to a detent (clamped), animating the handle there.
    void setIndex(int newIndex);
    // One spring step of 1/60 s; true once settled.
    bool stepSpring();

    virtual float detentToPosition(float detent) = 0;
    virtual float positionToDetent(float pixels) = 0;

    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void timerCallback() override;

    std::function<void(int)> onChange;
    std::function<void(float)> onMove;
    float stiffness = 900.0f;
    float damping = 42.0f;

protected:
    int detentCount = 1;
    int index = 0;
    float position = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f;
};
} // namespace face

// The lever of the captured-amplifier panel that chooses one of the device's channels.
class ChannelLever : public face::DetentLever, public juce::SettableTooltipClient
{
public:
    static constexpr float kSnapWindow = 0.22f;
    static constexpr float kGrabReach = 12.0f;

    ChannelLever();

    void setChannels(const juce::StringArray& names, int current);
    float detentToPosition(float detent) override;
    float positionToDetent(float pixels) override;
    float getDraggedPosition() const { return draggedPosition; }
    bool isDragging() const { return dragging; }
    const std::vector<juce::Rectangle<float>>& labelRects() const { return labels; }
    const juce::StringArray& channelNames() const { return names; }

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void(float)> onDrag;
    std::function<void()> onRelease;

private:
    void dragTo(float pixels);
    void layoutLabels();

    juce::StringArray names;
    bool dragging = false;
    float grabOffset = 0.0f;
    float draggedPosition = 0.0f;
    std::vector<juce::Rectangle<float>> labels;
    int hoveredLabel = -1;
};
} // namespace selvaneamp
