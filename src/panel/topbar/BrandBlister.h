#pragma once

#include "panel/topbar/BrandMark.h"
#include "panel/widgets/ChromeTheme.h"

namespace vantrel::appkit::chrome
{
// The plate that hangs below the header's band and holds the brand mark; its right edge (and,
// when curved, its left edge) slopes back up into the band.
class BrandBlister : public juce::Component, private juce::ComponentListener
{
public:
    static constexpr float kSlopeWidth = 30.0f;
    static constexpr float kCurveStart = 12.0f; // flat run before a curved edge
    static constexpr float kCurveInset = 42.0f; // a sloped edge's whole width
    static constexpr int kSlopeSteps = 30;
    static constexpr float kContentPad = 5.0f;

    BrandBlister(const ChromeTheme& theme, float barHeight, float plateHeight, bool curvedPlate);
    ~BrandBlister() override;

    // Appends a smoothstep slope 30 wide from startX, going down from top to bottom or up.
    static void addSlope(juce::Path& path, float startX, float top, float bottom, bool down);

    void setContent(BlisterMark* mark);
    BlisterMark* getContent() const { return content; }
    // The width the header gives the plate.
    int plateWidth() const;
    juce::Path outline() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void componentBeingDeleted(juce::Component& c) override;

    float barHeight, plateHeight;
    bool curvedPlate;
    ChromeTheme theme;
    BlisterMark* content = nullptr;
};
} // namespace vantrel::appkit::chrome
