#pragma once

#include "panel/shell/WorkspaceGestures.h"
#include "panel/widgets/FrameAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <optional>

namespace selvaneamp
{
// How a knob is drawn; sizes are fractions of the knob's diameter. The web export writes these out.
namespace knobLook
{
constexpr float ring = 0.42f, ringStroke = 0.055f;
constexpr float notchOffset = 0.045f, notchLength = 0.05f, notchWidth = 0.018f, notchLitAlpha = 0.75f;
constexpr float body = 0.33f;
constexpr float pointerFrom = 0.55f, pointerTo = 0.94f, pointerWidth = 0.035f, pointerBrighter = 0.3f;
constexpr float valuePx = 0.19f, valueTracking = 0.01f, labelTracking = 0.15f, labelPx = 8.0f;
constexpr juce::uint32 bodyTop = 0xff23222d, bodyBottom = 0xff0e0e14, value = 0xfff6f4fd;
constexpr int heatPieces = 72;
} // namespace knobLook

// The rotary control of the block panels: a small tracked label, a lit arc, optional detent
// notches and a value field at the bottom that takes typed values.
class Knob : public juce::Slider
{
public:
    static constexpr float kStartAngle = 1.25f * juce::MathConstants<float>::pi;
    static constexpr float kEndAngle = 2.75f * juce::MathConstants<float>::pi;
    static constexpr int kLabelStrip = 11;
    static constexpr int kValueFieldHeight = 16;

    class ValueField : public juce::Label
    {
    public:
        explicit ValueField(Knob& k);
        void paint(juce::Graphics& g) override;
        void mouseEnter(const juce::MouseEvent&) override { repaint(); }
        void mouseExit(const juce::MouseEvent&) override { repaint(); }
        // Applies committed text to the knob: only text that holds a digit changes the value.
        void textWasEdited() override;

    protected:
        juce::TextEditor* createEditorComponent() override;
        void editorShown(juce::TextEditor* field) override;

    private:
        Knob& knob;
    };

    Knob(juce::String label, juce::Colour accent, int steps);
    ~Knob() override;

    // Binds the knob to a parameter; drags and typed values become one host and one workspace gesture.
    void attach(juce::RangedAudioParameter& parameter);
    void applyTypedText(const juce::String& text);

    double snapValue(double attemptedValue, DragMode mode) override;
    double getValueFromText(const juce::String& text) override;
    juce::String getTextFromValue(double value) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    // Keys pass on to the editor: a knob's value is typed into its field, never nudged by the arrows.
    bool keyPressed(const juce::KeyPress&) override { return false; }
    // The number of detents (captured positions); below 2 the knob turns freely.
    void setSteps(int count);

    float valueAngle();
    ValueField& getValueField() { return valueField; }
    const juce::String& getLabelText() const { return labelText; }
    juce::Colour getAccent() const { return accent; }
    int getSteps() const { return steps; }
    juce::RangedAudioParameter* getParameter() const { return parameter; }

    bool snap = false;
    bool heat = false;

protected:
    void startedDragging() override;
    void stoppedDragging() override;

private:
    juce::String labelText;
    juce::Colour accent;
    int steps;
    ValueField valueField{*this};
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<FrameSliderAttachment> attachment;
    OpenGesture drag;
};

// The small header selector: a box or pill with the current choice and a menu of all choices.
class VoicingSelector : public juce::Component
{
public:
    struct Item
    {
        juce::String label;
        int colourKey = 0;
    };

    VoicingSelector();

    void setItems(juce::Array<Item> items);
    void setIndex(int index);
    int getIndex() const { return index; }
    int preferredWidth() const;
    juce::Colour textColour() const;
    juce::String shownText() const;

    juce::PopupMenu buildMenu() const;
    void handleMenuResult(int result);

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;

    float fontHeight = 11.0f;
    float tracking = 0.1f;
    bool boxed = true;
    std::optional<juce::Colour> fixedColour;
    bool arrow = true;
    std::function<void(int)> onChange;
    // When set, a press calls it instead of showing the item menu (the owner has a menu of its own).
    std::function<void()> onPress;

private:
    juce::Array<Item> items;
    int index = 0;
    bool hover = false;
};
} // namespace selvaneamp
