/*
 * Declares a rail driven by the mouse and a lamp driven by a timer, neither of which owns the
 * parameters passed to it. The rail's public fields are plain settings read at the next paint or
 * mouse event, so changing one does not repaint by itself, while setReadout does. Its private
 * flags carry one press from mouseDown through mouseDrag to mouseUp. The lamp pulls level, flag
 * and text through functions that may be left empty.
 */
#pragma once

#include "panel/shell/Theme.h"
#include "panel/shell/WorkspaceGestures.h"
#include "panel/widgets/DeferredClick.h"
#include "panel/widgets/FrameAttachment.h"
#include "panel/widgets/GripEditor.h"
#include "panel/widgets/ShowingTimer.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace selvaneamp
{
// A vertical rail bound to one parameter, optionally with a power parameter that the bottom of the
// rail switches off. Drawn as a handle on a well, or in readout mode as a grip with label and value.
class GuardRail : public juce::Component, public juce::SettableTooltipClient
{
public:
    // Distance in pixels that the pointer must exceed before a press becomes a drag.
    static constexpr float kDragThreshold = 3.0f;
    static constexpr float kHandleHeight = 22.0f;

    GuardRail(juce::RangedAudioParameter& value, juce::RangedAudioParameter* power, float minimum, float maximum,
              bool offAtBottom);
    GuardRail(juce::RangedAudioParameter& value, float minimum, float maximum);
    ~GuardRail() override;

    void setReadout(bool readout);
    bool isReadout() const { return readout; }

    float trackTop() const;
    float trackBottom() const;
    float yOfValue(float v) const;
    float valueAtY(float y) const;
    float shownValue() const;
    bool isOff() const;
    juce::String valueText() const;
    juce::Rectangle<float> valueStrip() const;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override { mouseMove(e); }
    void mouseExit(const juce::MouseEvent& e) override;

    meterrail::GripEditor& getGripEditor() { return gripEditor; }
    DeferredClick& pendingClick() { return deferredClick; }

    bool logScale = false;
    // Applied only to the number in the typing field; the text drawn on the rail comes from
    // formatter or the decibel default.
    float displayScale = 1.0f;
    // Passed on to the typing field. While negative, a readout's value strip cannot be clicked for
    // typing and such a click goes to onMenu.
    int decimals = -1;
    std::function<juce::String(float)> formatter;
    juce::String label;
    float fontHeight = 11.0f;
    juce::Colour railColour = palette::lilac;
    juce::Colour readoutColour = palette::violet;
    std::function<void(juce::Point<int>)> onMenu;
    // Called with true when a drag or a whole change starts and with false when it ends, so calls
    // come in pairs.
    std::function<void(bool)> onGesture;

private:
    void openTyping();
    void commitTyped(float typed);
    float clampToRanges(float v) const;
    void setWholeGesture(float v);

    // Held by reference, so the parameter must outlive the rail.
    juce::RangedAudioParameter& value;
    juce::RangedAudioParameter* power;
    float minimum, maximum;
    bool offAtBottom;
    bool readout = false;
    FrameAttachment valueAttachment;
    // Null exactly when there is no power parameter.
    std::unique_ptr<FrameAttachment> powerAttachment;
    meterrail::GripEditor gripEditor;
    DeferredClick deferredClick;
    bool armed = false;
    bool dragging = false;
    bool rightButton = false;
    bool hoverValue = false;
    // Added to the pointer's y during a drag; set in mouseDown.
    float grabOffset = 0.0f;
    OpenGesture drag;
};

// A small lit box showing an activity level and a text, refreshed by its timer.
class GuardLamp : public juce::Component, public juce::Timer
{
public:
    static constexpr int kTimerHz = 30;

    GuardLamp(juce::RangedAudioParameter* power, juce::String label);

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    juce::Rectangle<float> textBox() const;
    float getLevel() const { return level; }

    std::function<float()> levelSource;
    std::function<bool()> flagSource;
    std::function<juce::String()> textSource;
    std::function<void()> onValueClick;

private:
    juce::RangedAudioParameter* power;
    juce::String label;
    float level = 0.0f;
    bool flag = false;
    bool lit = false;
    juce::String text;
    // Declared last, so it is destroyed first, before the fields that timerCallback reads and
    // writes.
    ShowingTimer ticking{*this, *this, kTimerHz};
};
} // namespace selvaneamp
