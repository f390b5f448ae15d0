#pragma once

#include "panel/WorkspaceGestures.h"

namespace selvaneamp
{
// One menu choice or click on a parameter: a workspace gesture around a complete host gesture.
// An absent parameter does nothing.
inline void setInWorkspace(const juce::Component* from, juce::RangedAudioParameter* parameter, float plainValue)
{
    if (parameter == nullptr)
        return;
    OpenGesture gesture;
    gesture.begin(findWorkspaceGestures(from), {});
    setParameterAsGesture(*parameter, plainValue);
}

// The plain value of a parameter; 0 for one the product does not define.
inline float plainValueOf(juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    const auto* raw = state.getRawParameterValue(id);
    return raw != nullptr ? raw->load() : 0.0f;
}
} // namespace selvaneamp
