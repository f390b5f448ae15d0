#pragma once

#include "panel/shell/WorkspaceGestures.h"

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

// The plain value of a parameter; 0 for one the product does not define. Read from the parameter
// itself: inside another listener's change callback the tree's raw value may not have caught up.
inline float plainValueOf(juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    const auto* p = state.getParameter(id);
    return p != nullptr ? p->convertFrom0to1(p->getValue()) : 0.0f;
}
} // namespace selvaneamp
