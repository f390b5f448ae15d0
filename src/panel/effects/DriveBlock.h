#pragma once

#include "panel/shell/BlockFrame.h"
#include "panel/widgets/Knob.h"

#include <array>
#include <memory>

namespace selvaneamp
{
// The drive pedal: gain, tone and volume knobs in a green frame.
class DriveBlock : public BlockFrame
{
public:
    explicit DriveBlock(juce::AudioProcessorValueTreeState& state);
    void layoutBody(juce::Rectangle<int> body) override;
    Knob* knob(int i) { return knobs[static_cast<size_t>(i)].get(); }

private:
    std::array<std::unique_ptr<Knob>, 3> knobs;
};
} // namespace selvaneamp
