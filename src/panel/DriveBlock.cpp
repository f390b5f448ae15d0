/*
 * Builds the drive pedal's block from a table of parameter ids and labels, one knob per entry in
 * left-to-right order. A parameter that is absent leaves its knob visible but unattached.
 */
#include "panel/DriveBlock.h"

#include "panel/Theme.h"

namespace selvaneamp
{
namespace
{
struct DriveControl
{
    const char* id;
    const char* label;
};
constexpr std::array<DriveControl, 3> kControls{
    {{"drive_gain", "GAIN"}, {"drive_tone", "TONE"}, {"drive_volume", "LEVEL"}}};
} // namespace

DriveBlock::DriveBlock(juce::AudioProcessorValueTreeState& state) : BlockFrame("DRIVE", 1)
{
    setAccent(palette::driveGreen);
    if (auto* p = state.getParameter("drive_on"))
        attachPower(*p);
    for (size_t i = 0; i < kControls.size(); ++i)
    {
        auto knob = std::make_unique<Knob>(kControls[i].label, palette::driveGreen, 0);
        if (auto* p = state.getParameter(kControls[i].id))
            knob->attach(*p);
        addAndMakeVisible(*knob);
        knobs[i] = std::move(knob);
    }
}

void DriveBlock::layoutBody(juce::Rectangle<int> body)
{
    // Whole-pixel division: a body 200 wide gives three knobs 66 each and leaves 2 pixels unused
    // at the right.
    const int w = body.getWidth() / static_cast<int>(knobs.size());
    for (auto& knob : knobs)
        knob->setBounds(body.removeFromLeft(w).reduced(2, 0));
}
} // namespace selvaneamp
