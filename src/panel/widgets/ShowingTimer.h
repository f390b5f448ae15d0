#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp
{
// Runs a component's timer only while the component is showing on screen, so hidden parts of the
// window cost nothing; watches the component and all its parents.
class ShowingTimer : private juce::ComponentMovementWatcher
{
public:
    ShowingTimer(juce::Component& component, juce::Timer& timer, int hz);
    ~ShowingTimer() override;

    void setRate(int hz);
    // Re-evaluates now (after a change the watcher does not see, such as a new peer).
    void update();

private:
    void componentMovedOrResized(bool, bool) override {}
    void componentPeerChanged() override { update(); }
    void componentVisibilityChanged() override { update(); }

    juce::Component& component;
    juce::Timer& timer;
    int hz;
};
} // namespace selvaneamp
