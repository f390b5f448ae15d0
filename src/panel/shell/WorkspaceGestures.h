#pragma once

#include "panel/widgets/FrameAttachment.h"

#include <initializer_list>
#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

namespace selvaneamp
{
// The part of the workspace the editor speaks to: a named gesture around every drag, typed entry
// and menu choice, so that it becomes one undo step.
class WorkspaceGestures
{
public:
    virtual ~WorkspaceGestures() = default;
    virtual void beginGesture(const juce::String& label) = 0;
    virtual void endGesture() = 0;
};

// Implemented by the component (the editor) that knows the workspace; widgets find it among their parents.
class WorkspaceGestureHost
{
public:
    virtual ~WorkspaceGestureHost() = default;
    virtual WorkspaceGestures* workspaceGestures() = 0;
};

WorkspaceGestures* findWorkspaceGestures(const juce::Component* from);

// One open gesture: a workspace gesture around host gestures on some attachments. Whoever holds
// one open ends it at the latest in its destructor, so a window closed mid-drag leaves no gesture open.
class OpenGesture
{
public:
    OpenGesture() = default;
    ~OpenGesture() { end(); }

    void begin(WorkspaceGestures* workspace, std::initializer_list<FrameAttachment*> attachments,
               const juce::String& label = {});
    void end();
    bool isOpen() const { return open; }

private:
    WorkspaceGestures* workspace = nullptr;
    std::vector<FrameAttachment*> attachments;
    bool open = false;

    JUCE_DECLARE_NON_COPYABLE(OpenGesture)
};

// A whole gesture on one parameter: begin, set (notifying the host), end.
void setParameterAsGesture(juce::RangedAudioParameter& parameter, float plainValue);
} // namespace selvaneamp
