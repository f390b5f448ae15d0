#pragma once

#include "panel/effects/BlockMenus.h"
#include "panel/effects/EffectLink.h"
#include "panel/shell/BlockFrame.h"
#include "panel/shell/WorkspaceGestures.h"
#include "panel/widgets/FrameAttachment.h"
#include "panel/widgets/PictureView.h"
#include "panel/widgets/ValueKnob.h"

#include <array>
#include <deque>
#include <memory>
#include <vector>

namespace selvaneamp
{
class AmpProcessor;

// The delay's panel: the time as a number that is typed or dragged, a time menu between free
// time and tempo divisions, tap tempo, four knobs and a picture of the echoes.
class DelayBlock : public BlockFrame, public juce::Timer
{
public:
    using CombView = PictureView;
    static constexpr const char* kLabel = "DELAY";
    static constexpr int kTimerHz = 30;
    static constexpr double kTapResetMs = 2000.0;
    static constexpr int kTapIntervals = 4;
    static constexpr float kMinBpm = 40.0f;
    static constexpr float kMaxBpm = 240.0f;
    static constexpr int kLevelHistory = 256;
    static constexpr int kMaxEchoes = 24;
    static constexpr int kFreeId = 100;
    static constexpr int kHostId = 101;
    static constexpr int kOwnId = 102;

    // The delay time: typed (digits and a point only, applied once the message loop runs again) or
    // dragged up and down.
    class NumberField : public juce::Component
    {
    public:
        NumberField();
        void beginEdit();
        void endEdit();
        bool isEditing() const { return editor.isVisible(); }
        juce::TextEditor& getEditor() { return editor; }

        void paint(juce::Graphics& g) override;
        void resized() override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void mouseDoubleClick(const juce::MouseEvent& e) override;

        std::function<juce::String()> valueText;
        std::function<juce::String()> unitText;
        std::function<bool()> adjustable;
        std::function<void(float)> onTyped;
        // Vertical drag in pixels from the press (up is negative), with the phase of PictureView.
        std::function<void(float dy, int phase)> onDrag;

    private:
        juce::TextEditor editor;
        bool armed = false, dragging = false;
    };

    class TapButton : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        std::function<void()> onTap;
        float flash = 0.0f;
    };

    // The small button under the time that shows the division (or FREE) and opens the time menu.
    class TimeButton : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        std::function<juce::String()> text;
        std::function<void()> onClick;
    };

    // One echo bar of the picture.
    struct Echo
    {
        float x, height;
        juce::Colour colour;
        float offsetX;
        float offsetAlpha;
        bool hasOffset;
    };

    DelayBlock(AmpProcessor& processor, const EffectLink& link);
    ~DelayBlock() override;

    void layoutBody(juce::Rectangle<int> body) override;
    void timerCallback() override;

    // Tap tempo: counts when synced to the block's own tempo; the clock gives milliseconds.
    void tap();
    std::function<double()> clock;
    bool tapGestureOpen() const { return tapGesture.isOpen(); }
    const std::deque<double>& tapIntervals() const { return intervals; }

    juce::PopupMenu buildTimeMenu() const;
    void handleTimeMenuResult(int id);
    void showTimeMenu();

    bass::Menu combMenu();
    std::vector<Echo> echoes(juce::Rectangle<float> r) const;
    void paintComb(juce::Graphics& g, juce::Rectangle<float> r);
    void pushLevel(float level);
    float levelTicksBack(int ticks) const;
    float shownTimeMs() const;

    bool synced() const;
    bool followsHost() const;
    int markedDivision() const { return marked; }

    NumberField& getNumberField() { return numberField; }
    TapButton& getTapButton() { return tapButton; }
    TimeButton& getTimeButton() { return timeButton; }
    CombView& getCombView() { return comb; }
    ValueKnob& knob(int i) { return *knobs[static_cast<size_t>(i)]; }

private:
    void syncChanged();
    void numberDragged(float dy, int phase);
    void numberTyped(float value);
    float plain(const char* id, float fallback) const;

    AmpProcessor& processor;
    juce::AudioProcessorValueTreeState& tree;
    EffectLink link;
    std::array<std::unique_ptr<ValueKnob>, 4> knobs;
    NumberField numberField;
    TimeButton timeButton;
    TapButton tapButton;
    CombView comb;
    std::unique_ptr<FrameAttachment> bpmAttachment, divAttachment, syncAttachment, hostAttachment, timeAttachment;
    std::vector<std::unique_ptr<FrameAttachment>> repaintAttachments;

    bool hasPreviousTap = false;
    double lastTapMs = 0.0;
    std::deque<double> intervals;
    OpenGesture tapGesture;

    OpenGesture numberDrag;
    float dragStartValue = 0.0f;
    std::array<float, kLevelHistory> levels{};
    int levelIndex = 0;
    double lastHostTempo = -1.0;
    int marked = -1;
};
} // namespace selvaneamp
