#pragma once

#include "panel/BlockFrame.h"
#include "panel/GuardRail.h"

#include <functional>
#include <vector>

namespace selvaneamp
{
// A narrow block of the faceplate with a guard rail on one level parameter, its switch, a scale of
// marks and a lamp that lights with the block's activity (GATE, LIMIT).
class GuardBlock : public BlockFrame
{
public:
    struct Mark
    {
        float value;
        bool labelled;
    };

    GuardBlock(const juce::String& label, juce::AudioProcessorValueTreeState& state, const char* levelId,
               const char* switchId, float minimum, float maximum, std::vector<Mark> marks, int decimals);

    void layoutBody(juce::Rectangle<int> body) override;
    void paintBody(juce::Graphics& g) override;

    GuardRail* getRail() { return rail.get(); }
    GuardLamp& getLamp() { return lamp; }
    const std::vector<Mark>& getMarks() const { return marks; }

    // Activity in 0..1 from the processor's meters.
    std::function<float()> meterSource;

private:
    std::unique_ptr<GuardRail> rail;
    GuardLamp lamp;
    std::vector<Mark> marks;
    int decimals;
    juce::Rectangle<int> scaleArea;
};
} // namespace selvaneamp
