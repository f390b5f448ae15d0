#pragma once

#include "panel/shell/BlockFrame.h"
#include "panel/widgets/GuardRail.h"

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

    // The OCTAVE block's extras: a second rail beside the first and a picture beside both.
    void setPicture(std::unique_ptr<juce::Component> picture);
    GuardRail& addSecondRail(juce::RangedAudioParameter& value, float minimum, float maximum);

    GuardRail* getRail() { return rail.get(); }
    GuardRail* getSecondRail() { return secondRail.get(); }
    juce::Component* getPicture() { return picture.get(); }
    GuardLamp& getLamp() { return lamp; }
    const std::vector<Mark>& getMarks() const { return marks; }

    // Activity in 0..1 from the processor's meters.
    std::function<float()> meterSource;

private:
    std::unique_ptr<GuardRail> rail;
    std::unique_ptr<GuardRail> secondRail;
    std::unique_ptr<juce::Component> picture;
    GuardLamp lamp;
    std::vector<Mark> marks;
    int decimals;
    juce::Rectangle<int> scaleArea;
};
} // namespace selvaneamp
