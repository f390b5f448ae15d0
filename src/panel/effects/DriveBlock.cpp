/*
 * Builds a knob for each row of one constant table and lays the knobs side by side in the frame's
 * body. The table's order is therefore the order on the panel and the index that knob() takes.
 */
#include "panel/effects/DriveBlock.h"

#include "panel/shell/Theme.h"
#include "panel/widgets/ValueKnob.h"

namespace selvaneamp
{
namespace
{
juce::String tenths(double v)
{
    return juce::String(v, 1);
}

// The plus needs more than 0.05, so 0.04 prints as 0.0dB and 3 as +3.0dB.
juce::String decibels(double v)
{
    return (v > 0.05 ? "+" : "") + juce::String(v, 1) + "dB";
}

const std::array<KnobSpec, 3> kControls{{
    {"drive_gain", "GAIN", "GAIN:   how hard the pedal drives the amplifier", tenths},
    {"drive_tone", "TONE", "TONE:   the pedal's voice, from dark to bright", tenths},
    {"drive_volume", "LEVEL", "LEVEL:   the pedal's output into the amplifier, in dB", decibels},
}};
} // namespace

DriveBlock::DriveBlock(juce::AudioProcessorValueTreeState& state) : BlockFrame("DRIVE", 1)
{
    setAccent(palette::driveGreen);
    if (auto* p = state.getParameter("drive_on"))
        attachPower(*p);
    for (size_t i = 0; i < kControls.size(); ++i)
    {
        knobs[i] = makeKnob(kControls[i], palette::driveGreen, state);
        addAndMakeVisible(*knobs[i]);
    }
}

void DriveBlock::layoutBody(juce::Rectangle<int> body)
{
    // Whole-pixel division can leave up to two pixels over at the right: a body 200 wide gives
    // columns of 66.
    const int w = body.getWidth() / static_cast<int>(knobs.size());
    for (auto& knob : knobs)
        knob->setBounds(body.removeFromLeft(w).reduced(2, 0));
}
} // namespace selvaneamp
