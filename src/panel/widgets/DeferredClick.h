#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp
{
// A single click acted on only once no second click followed within the double-click time
// (at most 300 ms), so a double click never also runs the single click's action.
class DeferredClick : public juce::Timer
{
public:
    void schedule(std::function<void()> action)
    {
        pending = std::move(action);
        startTimer(juce::jmin(juce::MouseEvent::getDoubleClickTimeout(), 300));
    }
    void cancel()
    {
        stopTimer();
        pending = nullptr;
    }
    bool isPending() const { return isTimerRunning(); }
    void timerCallback() override
    {
        stopTimer();
        if (auto action = std::exchange(pending, nullptr))
            action();
    }

private:
    std::function<void()> pending;
};
} // namespace selvaneamp
