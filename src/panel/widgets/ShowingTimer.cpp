/*
 * Starts and stops a borrowed timer as its component appears and disappears; the timer must
 * outlive this object, whose destructor stops it.
 */
#include "panel/widgets/ShowingTimer.h"

namespace selvaneamp
{
ShowingTimer::ShowingTimer(juce::Component& c, juce::Timer& t, int rate)
    : juce::ComponentMovementWatcher(&c), component(c), timer(t), hz(rate)
{
    update();
}

ShowingTimer::~ShowingTimer()
{
    timer.stopTimer();
}

void ShowingTimer::setRate(int rate)
{
    hz = rate;
    // startTimerHz restarts a running timer, so the new rate applies at once.
    if (timer.isTimerRunning())
        timer.startTimerHz(hz);
    update();
}

void ShowingTimer::update()
{
    if (component.isShowing())
    {
        if (! timer.isTimerRunning())
            timer.startTimerHz(hz);
    }
    else
    {
        timer.stopTimer();
    }
}
} // namespace selvaneamp
