#pragma once

#include "panel/widgets/ChromeTheme.h"

namespace vantrel::appkit::chrome
{
// The hairline along the header's band that dips around the brand plate it watches.
class ChromeUnderline : public juce::Component, private juce::ComponentListener
{
public:
    ChromeUnderline(const ChromeTheme& theme, float barHeight, float plateHeight, bool curvedPlate);
    ~ChromeUnderline() override;

    void watch(juce::Component* plate);
    juce::Component* watched() const { return plate; }
    // The stroke's path in this component's coordinates; empty while nothing is watched.
    juce::Path linePath() const;

    void paint(juce::Graphics& g) override;

private:
    void componentMovedOrResized(juce::Component&, bool, bool) override { repaint(); }
    void componentBeingDeleted(juce::Component& c) override;

    juce::Component* plate = nullptr;
    float barHeight, plateHeight;
    bool curvedPlate;
    ChromeTheme theme;
};
} // namespace vantrel::appkit::chrome
