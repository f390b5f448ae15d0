#pragma once

#include "panel/effects/EffectLink.h"
#include "panel/effects/PressDrag.h"
#include "panel/shell/WorkspaceGestures.h"
#include "panel/widgets/FrameAttachment.h"

#include <array>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

namespace selvaneamp
{
// The compressor's recent levels and gain reduction, scrolling in whole columns, with the
// threshold as a line that a vertical drag moves.
class CompGraph : public juce::Component, public juce::Timer
{
public:
    using Entry = core::CompMeter::Frame;
    static constexpr int kHistory = core::CompMeter::kFrames;
    static constexpr int kVisibleEntries = 500;
    static constexpr int kTimerHz = 30;
    static constexpr int kPlotTopInset = 33;
    static constexpr int kPlotBottomInset = 12;
    static constexpr int kBand = 30;
    static constexpr float kRangeDb = 48.0f;

    // One pixel column: maxima of the levels, the lowest gain change, and whether a trace breaks.
    struct Column
    {
        bool hasData = false;
        float input = 0.0f;
        float blend = 0.0f;
        float preGain = 0.0f;
        float grDb = 0.0f;
        bool breaks = false;
    };

    CompGraph(juce::AudioProcessorValueTreeState& tree, const EffectLink& link);
    ~CompGraph() override;

    // The bounds one pixel in, less the gain-reduction band above and a margin below.
    juce::Rectangle<int> plotArea() const;
    int bandHeight() const;
    float yOfLevel(float linear) const;
    float yOfDb(float db) const;
    float thresholdY() const;

    // Copies the newest history (and tells the processor whether the graph shows).
    void copyHistory();
    void timerCallback() override { copyHistory(); }
    void visibilityChanged() override { copyHistory(); }
    void parentHierarchyChanged() override { copyHistory(); }

    int heldCount() const { return held; }
    std::uint32_t totalCount() const { return total; }
    // Held entries, oldest first.
    const Entry& entry(int i) const { return history->frames[static_cast<size_t>(i)]; }
    std::vector<Column> columns(int count) const;
    float newestReductionDb() const;
    juce::String readoutText() const;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    std::function<void(juce::Point<int>)> onRightClick;

private:
    struct alignas(32) History
    {
        std::array<Entry, kHistory> frames;
    };

    EffectLink link;
    juce::RangedAudioParameter* mix;
    juce::RangedAudioParameter* character;
    juce::RangedAudioParameter* threshold;
    juce::RangedAudioParameter* on;
    std::vector<std::unique_ptr<FrameAttachment>> repaintAttachments;
    std::unique_ptr<FrameAttachment> thresholdAttachment;
    std::unique_ptr<FrameAttachment> onAttachment;
    std::unique_ptr<History> history = std::make_unique<History>();
    int held = 0;
    std::uint32_t total = 0;
    std::uint32_t lastSeen = 0;
    PressDrag grab;
    OpenGesture drag;
};
} // namespace selvaneamp
