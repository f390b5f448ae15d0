#pragma once

#include "panel/widgets/ChromeTheme.h"

#include <functional>
#include <optional>

namespace vantrel::appkit::chrome
{
// Something the brand plate can hold: it says how wide it wants to be at a height.
class BlisterMark : public juce::Component
{
public:
    static constexpr float kLooseInset = 47.0f;

    virtual int widthForHeight(int height) const = 0;

    float leftInset = kLooseInset;
    bool held = false;
};

// The maker's logo and two lines of text: the maker's name and, larger, the product's.
class BrandMark : public BlisterMark
{
public:
    // Paints the ornament of the full mark into an area; lit while the pointer is over the mark.
    using Ornament = std::function<void(juce::Graphics&, juce::Rectangle<float>, bool lit)>;

    static constexpr float kMeasureHeight = 100.0f;
    static constexpr float kLineGap = 0.3f; // first-line font heights between the lines
    static constexpr float kTop = 5.0f;

    struct Metrics
    {
        float titleWidth = 0, titleAscent = 0, titleDescent = 0;
        float subtitleWidth = 0, subtitleAscent = 0, subtitleDescent = 0;
        float ascender = 0, descender = 0; // per unit of font height
    };

    // The layout of the mark at one height.
    struct Geometry
    {
        float logoSide = 0, textX = 0, unit = 0, titleSize = 0, ratio = 1, blockHeight = 0;
        bool valid = false, fits = false;
    };

    BrandMark(juce::String title, juce::String subtitle, juce::Typeface::Ptr typeface, Ornament ornament = {});

    Geometry geometryFor(int height) const;
    int widthForHeight(int height) const override;
    void setColours(juce::Colour title, juce::Colour subtitle);
    const Metrics& getMetrics() const { return metrics; }

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent& e) override;

    std::function<void(const juce::URL&)> openLink;
    juce::String title, subtitle, link;
    float sizeRatio = 1.6f;
    juce::Colour titleColour{juce::Colours::white}, subtitleColour{juce::Colours::white};
    juce::Colour logoColour{juce::Colours::white};
    std::optional<juce::Colour> titleHoverColour, subtitleHoverColour;
    bool compact = false;
    bool hovered = false;

private:
    juce::Font fontAt(float height) const;
    void drawLine(juce::Graphics& g, const juce::String& text, float size, float x, float baseline,
                  juce::Colour colour) const;

    juce::Typeface::Ptr typeface;
    Ornament ornament;
    Metrics metrics;
};

// The logo, made once from the built-in drawing; null when it cannot be read.
const juce::Drawable* brandLogo();
// The logo with its white, light grey and dark grey parts in shades of a colour; cached per colour.
const juce::Drawable* brandLogoIn(juce::Colour colour);
} // namespace vantrel::appkit::chrome
