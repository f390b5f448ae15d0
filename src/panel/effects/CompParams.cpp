/*
 * Finds the compressor's parameters once and turns ratio changes into paired begin and end calls.
 * Between beginRatioEdit() and endRatioEdit(), setRatio() may write repeatedly; the editing flag
 * and the stored workspace pointer carry the open edit, so closing it needs no arguments.
 */
#include "panel/effects/CompParams.h"

namespace selvaneamp
{
namespace
{
constexpr float kMinRatio = 1.5f;
constexpr float kMaxRatio = 10.0f;
} // namespace

CompParams::CompParams(juce::AudioProcessorValueTreeState& t)
    : tree(t), on(t.getParameter("comp_on")), mix(t.getParameter("comp")), character(t.getParameter("comp_character")),
      ratio(t.getParameter("comp_ratio")), threshold(t.getParameter("comp_threshold"))
{
}

CompParams::~CompParams()
{
    endRatioEdit();
}

float CompParams::plain(const juce::RangedAudioParameter* p, float fallback)
{
    return p != nullptr ? p->convertFrom0to1(p->getValue()) : fallback;
}

int CompParams::characterIndex() const
{
    return juce::roundToInt(plain(character, 0.0f));
}

void CompParams::beginRatioEdit(WorkspaceGestures* workspace)
{
    // Closes an edit that is still open, so that a second begin cannot leave the first one's
    // gestures unpaired.
    endRatioEdit();
    editing = true;
    editWorkspace = workspace;
    if (editWorkspace != nullptr)
        editWorkspace->beginGesture({});
    if (on != nullptr)
    {
        on->beginChangeGesture();
        on->setValueNotifyingHost(1.0f);
    }
    if (ratio != nullptr)
        ratio->beginChangeGesture();
}

void CompParams::setRatio(float value)
{
    // Values outside the limits are clamped, so 12 is written as 10.
    if (ratio != nullptr)
        ratio->setValueNotifyingHost(ratio->convertTo0to1(juce::jlimit(kMinRatio, kMaxRatio, value)));
}

void CompParams::endRatioEdit()
{
    // Makes repeated calls harmless: mouse-up and both destructors may each ask for the end.
    if (! editing)
        return;
    editing = false;
    if (ratio != nullptr)
        ratio->endChangeGesture();
    if (on != nullptr)
        on->endChangeGesture();
    if (editWorkspace != nullptr)
        editWorkspace->endGesture();
    editWorkspace = nullptr;
}
} // namespace selvaneamp
