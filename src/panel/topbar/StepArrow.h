#pragma once

#include "panel/widgets/ChromeTheme.h"

namespace vantrel::appkit::chrome
{
// One of the preset cell's two chevrons.
class StepArrow : public juce::Button
{
public:
    StepArrow(const ChromeTheme& theme, bool forward);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    ChromeTheme theme;
    bool forward;
};
} // namespace vantrel::appkit::chrome
