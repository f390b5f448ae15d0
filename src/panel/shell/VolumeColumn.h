#pragma once

#include "panel/shell/WorkspaceGestures.h"
#include "panel/widgets/FrameAttachment.h"
#include "panel/widgets/GripEditor.h"
#include "panel/widgets/ShowingTimer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace selvaneamp
{
// How a volume column draws and moves; the web export writes these out.
namespace columnLook
{
constexpr float wellRadius = 5.0f;
constexpr juce::uint32 clipCap = 0xffff3b30;
constexpr float clipCapIdleAlpha = 0.06f, clipCapHeight = 3.0f;
constexpr float gripAlphaAtRest = 0.3f, gripPx = 11.0f;
constexpr float releaseDbPerTick = 1.4f, holdReleaseDbPerTick = 0.8f;
constexpr int holdTicks = 60;
} // namespace columnLook

// A tall meter column at the editor's side: the level of the signal with peak hold and clip strip,
// a grip that sets the trim, the guard marker of the gate or limiter and a dB scale.
class VolumeColumn : public juce::Component, public juce::Timer
{
public:
    enum class Side
    {
        input = 0,
        output = 1
    };

    static constexpr int kTimerHz = 30;
    static constexpr float kFloorDb = -80.0f;
    static constexpr float kTrimRange = 24.0f;
    static constexpr int kGripHeight = 22;

    VolumeColumn(Side side, const std::atomic<float>* level, std::atomic<std::uint8_t>* clip,
                 juce::RangedAudioParameter& value);
    ~VolumeColumn() override;

    void showGuard(juce::RangedAudioParameter& threshold, juce::RangedAudioParameter& on);

    juce::Rectangle<float> innerBounds() const;
    juce::Rectangle<float> meterBounds() const;
    float levelY(float db) const;
    float gripCentreY(float trimDb) const;
    juce::Rectangle<float> gripBounds() const;
    float trim() const;

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override { repaint(); }
    void mouseExit(const juce::MouseEvent&) override { repaint(); }
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    float getShownDb() const { return shownDb; }
    // Shows these levels until the next tick (pictures of the column at given levels).
    void setShownLevels(float shown, float peak)
    {
        shownDb = shown;
        peakDb = peak;
        repaint();
    }
    float getPeakDb() const { return peakDb; }
    bool isDragging() const { return dragging; }
    meterrail::GripEditor& getGripEditor() { return gripEditor; }

    std::function<void(bool)> onDragChanged;
    std::function<void(juce::Point<int>)> onRightClick;

private:
    void setTrimAsGesture(float db);

    const Side side;
    const std::atomic<float>* level;
    std::atomic<std::uint8_t>* clip;
    juce::RangedAudioParameter& value;
    juce::RangedAudioParameter* guardThreshold = nullptr;
    juce::RangedAudioParameter* guardOn = nullptr;
    std::unique_ptr<FrameAttachment> thresholdAttachment, onAttachment;
    FrameAttachment valueAttachment;
    meterrail::GripEditor gripEditor;
    float shownDb = -90.0f;
    float peakDb = -90.0f;
    int holdTicks = 0;
    bool dragging = false;
    bool swallowMouse = false;
    float dragStartValue = 0.0f;
    float dragStartLevel = -90.0f;
    OpenGesture drag;
    ShowingTimer ticking{*this, *this, kTimerHz};
};
} // namespace selvaneamp
