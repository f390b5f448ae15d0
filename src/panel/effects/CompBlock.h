#pragma once

#include "panel/effects/CompGraph.h"
#include "panel/effects/CompParams.h"
#include "panel/effects/CompTransfer.h"
#include "panel/effects/EffectLink.h"
#include "panel/shell/BlockFrame.h"
#include "panel/widgets/FrameAttachment.h"
#include "panel/widgets/GuardRail.h"
#include "panel/widgets/Knob.h"

#include <memory>

namespace selvaneamp
{
// The ratio box above the transfer view: shows the ratio and lists the seven steps.
class CompRatioCombo : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit CompRatioCombo(juce::AudioProcessorValueTreeState& tree);

    static juce::String ratioText(float ratio);
    juce::PopupMenu buildMenu() const;
    // Id 1..7 switches the compressor on and sets the ratio, in one workspace gesture.
    void handleMenuResult(int id);
    void openList();

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    bool isHovered() const { return hover; }

    std::function<void(juce::Point<int>)> onRightClick;

private:
    CompParams params;
    std::unique_ptr<FrameAttachment> attachment;
    bool hover = false;
};

// The gain-reduction bar beside the graph, from the graph's newest history entries.
class CompGrColumn : public juce::Component, public juce::Timer
{
public:
    static constexpr int kTimerHz = 30;
    static constexpr int kRecentEntries = 7;

    explicit CompGrColumn(const CompGraph& graph);
    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    float shownReductionDb() const { return shown; }

private:
    const CompGraph& graph;
    float shown = 0.0f;
};

// The compressor's panel: threshold and mix rails, the graph and transfer view, the ratio box and
// the character in the header.
class CompBlock : public BlockFrame
{
public:
    static constexpr const char* kLabel = "COMP";

    CompBlock(juce::AudioProcessorValueTreeState& tree, const EffectLink& link);
    ~CompBlock() override;

    void layoutBody(juce::Rectangle<int> body) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void openMenu();

    GuardRail* thresholdRail() { return threshold.get(); }
    GuardRail* mixRail() { return mix.get(); }
    CompGraph& getGraph() { return graph; }
    CompGrColumn& getGrColumn() { return grColumn; }
    CompRatioCombo& getRatio() { return ratio; }
    CompTransfer& getTransfer() { return transfer; }
    VoicingSelector& getCharacter() { return characterSelector; }
    juce::Label& getUnitLabel() { return unit; }

private:
    juce::AudioProcessorValueTreeState& tree;
    juce::Label unit;
    std::unique_ptr<GuardRail> threshold;
    std::unique_ptr<GuardRail> mix;
    CompGraph graph;
    CompGrColumn grColumn;
    CompRatioCombo ratio;
    CompTransfer transfer;
    VoicingSelector characterSelector;
    std::unique_ptr<FrameAttachment> characterAttachment;
};
} // namespace selvaneamp
