#pragma once

#include "panel/shell/Theme.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp
{
// A multi-position switch of a captured device: positions top to bottom, one step per click
// toward the clicked side of the lever, or one step per vertical drag.
class ToggleSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr float kDragStep = 6.0f;

    ToggleSwitch();

    void setPositions(const juce::String& name, const juce::StringArray& positionNames, int position);
    int getPosition() const { return position; }
    int getPositionCount() const { return count; }
    juce::String displayName() const;
    // Its name and its first and last position names side by side, with room for the lever.
    int preferredWidth() const;
    juce::Rectangle<float> leverArea() const;
    float markerY() const;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    juce::Colour accent = palette::orange;
    bool compact = false;
    bool labelBeside = false;
    float labelWidth = -1.0f;
    std::function<void(int)> onChange;
    std::function<void(const juce::MouseEvent&)> onRightClick;

private:
    void moveTo(int newPosition);
    float shownLabelWidth() const;

    juce::String name;
    juce::StringArray names;
    int count = 0;
    int position = 0;
    bool dragged = false;
    bool rightClicked = false;
};

// A two-way vertical switch: a press flips it and reports the new position.
class VSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    VSwitch();
    void setPositions(const juce::String& name, const juce::StringArray& positionNames, int position);
    int getPosition() const { return position; }
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

    juce::Colour accent = palette::orange;
    std::function<void(int)> onChange;

private:
    juce::String name;
    juce::StringArray names;
    int position = 0;
};

// A latching key: a press toggles it; its tooltip is asked for when shown. An optional sub-label at
// its right end shows a setting of the key; a right click, or a click on the sub-label, asks for its menu.
class LatchKey : public juce::Component, public juce::TooltipClient
{
public:
    explicit LatchKey(juce::String label);
    void setLatched(bool latched);
    bool isLatched() const { return latched; }
    // textWidth is the room kept for the widest text the sub-label takes.
    void setSubLabel(const juce::String& text, int textWidth);
    // The right end the sub-label takes (0 without one): 10 + 4 + text + 8 + 7 px.
    int subLabelPart() const;
    juce::Rectangle<float> subLabelArea() const;
    juce::String getTooltip() override { return tooltipSource ? tooltipSource() : juce::String(); }
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

    juce::Colour accent = palette::orange;
    std::function<void(bool)> onChange;
    std::function<void()> onMenu;
    std::function<juce::String()> tooltipSource;

private:
    juce::String label;
    juce::String subLabel;
    int subLabelWidth = 0;
    bool latched = false;
};
} // namespace selvaneamp
