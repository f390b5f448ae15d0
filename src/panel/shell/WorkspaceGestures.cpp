/*
 * Groups parameter changes into gestures, with the workspace gesture opened first and closed last
 * around those of the attachments.
 */
#include "panel/shell/WorkspaceGestures.h"

namespace selvaneamp
{
WorkspaceGestures* findWorkspaceGestures(const juce::Component* from)
{
    // The search includes the starting component, and the nearest host wins even if it returns
    // null.
    for (auto* c = from; c != nullptr; c = c->getParentComponent())
        if (auto* host = dynamic_cast<const WorkspaceGestureHost*>(c))
            return const_cast<WorkspaceGestureHost*>(host)->workspaceGestures();
    return nullptr;
}

void OpenGesture::begin(WorkspaceGestures* ws, std::initializer_list<FrameAttachment*> list, const juce::String& label)
{
    // Beginning again first closes the earlier gesture, keeping begins and ends paired.
    end();
    workspace = ws;
    attachments.clear();
    if (workspace != nullptr)
        workspace->beginGesture(label);
    for (auto* a : list)
        if (a != nullptr)
        {
            a->beginGesture();
            attachments.push_back(a);
        }
    open = true;
}

void OpenGesture::end()
{
    if (! open)
        return;
    // Cleared first, so a nested call returns at once.
    open = false;
    for (auto it = attachments.rbegin(); it != attachments.rend(); ++it)
        (*it)->endGesture();
    attachments.clear();
    if (workspace != nullptr)
        workspace->endGesture();
    workspace = nullptr;
}

void setParameterAsGesture(juce::RangedAudioParameter& parameter, float plainValue)
{
    parameter.beginChangeGesture();
    // The host expects a normalised value.
    parameter.setValueNotifyingHost(parameter.convertTo0to1(plainValue));
    parameter.endChangeGesture();
}
} // namespace selvaneamp
