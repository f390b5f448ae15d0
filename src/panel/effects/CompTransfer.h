#pragma once

#include "panel/effects/CompParams.h"
#include "panel/effects/PressDrag.h"
#include "panel/widgets/FrameAttachment.h"

#include <array>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

namespace selvaneamp
{
// The compressor's static input/output curve for the current threshold, ratio and character;
// a vertical drag picks the ratio whose curve ends nearest the pointer.
class CompTransfer : public juce::Component
{
public:
    static constexpr float kRangeDb = 48.0f;
    static constexpr int kCurvePoints = 97;
    static constexpr float kTopThresholdDb = -0.5f;
    static constexpr std::array<float, 7> kRatios{1.5f, 2.0f, 3.0f, 4.0f, 5.0f, 7.0f, 10.0f};

    explicit CompTransfer(juce::AudioProcessorValueTreeState& tree);
    ~CompTransfer() override;

    // Gain change in dB (-60..0) of an input level for a threshold, ratio and character index.
    static float gainDb(float inputDb, float thresholdDb, float ratio, int character);

    juce::Rectangle<float> curveArea() const;
    float yOfLevel(float db) const;
    // The y of the curve's end (input 0 dB) for a ratio at the current threshold and character.
    float endYFor(float ratio) const;
    juce::Path curvePath() const;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    bool isDragging() const { return grab.dragging; }
    CompParams& getParams() { return params; }

    std::function<void(juce::Point<int>)> onRightClick;

private:
    CompParams params;
    std::vector<std::unique_ptr<FrameAttachment>> attachments;
    PressDrag grab;
};
} // namespace selvaneamp
