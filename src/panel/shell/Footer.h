/*
 * Declares the bottom bar and the load pop-up, both of which draw text and refresh on a JUCE
 * timer. Both keep a reference to the processor and their own copy of the link, so the processor
 * and whatever the link points at must outlive them. The bar holds the pop-up and its call-out box
 * through safe pointers, which turn null once those components are deleted elsewhere.
 */
#pragma once

#include "panel/shell/PanelLink.h"
#include "panel/widgets/FrameAttachment.h"
#include "panel/widgets/ShowingTimer.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace selvaneamp
{
class AmpProcessor;

// The pop-up that lists the processing load of every stage, the recent total load and the overruns.
class LoadBreakdown : public juce::Component, public juce::Timer
{
public:
    static constexpr int kTimerHz = 15;
    static constexpr int kRowHeight = 22;
    // Counted in timer ticks: at 15 ticks a second, 24 ticks last 1.6 seconds.
    static constexpr int kCopiedTicks = 24;

    LoadBreakdown(AmpProcessor& processor, const PanelLink& link);

    // Load slots shown for the product: TOTAL and every slot whose stage exists.
    juce::Array<int> shownSlots() const;
    juce::String slotName(int slot) const;
    juce::String reportText() const;
    static juce::String rawSlotName(int slot);
    static int stageOfSlot(int slot);
    // Depends on the slots shown at the time of the call: ten rows give 22 * 10 + 164 = 384
    // pixels.
    int preferredHeight() const { return kRowHeight * shownSlots().size() + 164; }

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    int getCopiedTicks() const { return copiedTicks; }

    std::function<juce::String(int)> labelOf;
    bool frozen = false;

private:
    AmpProcessor& processor;
    PanelLink link;
    int copiedTicks = 0;
};

// The bottom bar: sample rate, DSP load (opens the breakdown), DEVICES and the stereo mode.
class Footer : public juce::Component, public juce::Timer
{
public:
    static constexpr int kTimerHz = 4;

    class ClickTarget : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        void mouseDown(const juce::MouseEvent&) override
        {
            // Calling an empty std::function throws, so a target without a handler ignores the
            // click.
            if (onClick)
                onClick();
        }
        void paint(juce::Graphics& g) override;
        juce::String text;
        std::function<void()> onClick;
    };

    class ModeButton : public juce::Component
    {
    public:
        explicit ModeButton(juce::RangedAudioParameter* parameter);
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent&) override;
        juce::PopupMenu buildMenu() const;
        void handleResult(int id);
        int preferredWidth() const;

    private:
        // A plain pointer that the button does not own.
        juce::RangedAudioParameter* parameter;
        std::unique_ptr<FrameAttachment> attachment;
    };

    Footer(AmpProcessor& processor, const PanelLink& link);
    ~Footer() override;

    static juce::String rateText(double sampleRate);
    const juce::String& getRateText() const { return rate; }
    const juce::String& getLoadText() const { return loadText; }
    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    // Opens the breakdown, or closes it when it is open.
    void toggleBreakdown();
    LoadBreakdown* openBreakdown() const;

    ClickTarget loadTarget, devicesTarget;

private:
    AmpProcessor& processor;
    PanelLink link;
    std::unique_ptr<ModeButton> modeButton;
    juce::String rate, loadText;
    juce::Component::SafePointer<juce::CallOutBox> callOut;
    juce::Component::SafePointer<LoadBreakdown> breakdown;
    // Declared last, so it is built after the members above and destroyed before them.
    ShowingTimer ticking{*this, *this, kTimerHz};
};
} // namespace selvaneamp
