#pragma once

#include "panel/widgets/ShowingTimer.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace selvaneamp
{
// The small dB scale shown beside a grip while it is dragged, with a marker at the current value.
class DragRuler : public juce::Component, public juce::Timer
{
public:
    struct Tick
    {
        float db;
        bool major;
    };

    static constexpr int kTimerHz = 30;

    DragRuler();

    void paint(juce::Graphics& g) override;
    void timerCallback() override { repaint(); }

    std::vector<Tick> ticks;
    std::function<float(juce::Rectangle<float>, float)> yOf;
    std::function<float()> currentValue;
    bool labelsOnLeft = true;
    int decimals = 0;
    juce::Colour markerColour{0xffff8a3d};

private:
    ShowingTimer ticking{*this, *this, kTimerHz};
};
} // namespace selvaneamp
