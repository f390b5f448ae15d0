#pragma once

#include "panel/widgets/FrameAttachment.h"
#include "panel/widgets/MenuHelpers.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace selvaneamp
{
// The base of every block panel: a rounded plate with the title set into its top border, a power
// pill in the header, the body dimmed and shielded from clicks while the block is off, and a
// right-click power menu. Derived blocks lay out and paint their body.
class BlockFrame : public juce::Component, public onfirst::Owner
{
public:
    static constexpr int kHeaderHeight = 22;
    static constexpr int kPowerSwitchWidth = 42;

    BlockFrame(juce::String title, int style);
    ~BlockFrame() override;

    virtual juce::Rectangle<int> titleBounds() const;
    virtual int topStripHeight(int availableHeight) { return 0; }
    virtual void layoutTopStrip(juce::Rectangle<int>) {}
    virtual void layoutBody(juce::Rectangle<int>) {}
    virtual void paintBody(juce::Graphics&) {}
    virtual void powerChanged(bool) {}

    void mouseDown(const juce::MouseEvent& e) override;
    void childrenChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void attachPower(juce::RangedAudioParameter& parameter);
    void dimWhenIdle(juce::Component& child, juce::RangedAudioParameter& parameter);
    // A child that works on while the block is off: full opacity, and clicks pass the shield.
    void keepLitWhenOff(juce::Component& child);
    void setRightClickHandler(std::function<void(const juce::MouseEvent&)> handler);
    // Registers the listener that brings right clicks on nested children to the handler (once).
    void listenToNestedRightClicks();

    juce::Rectangle<int> headerSlot() const;
    juce::Rectangle<int> powerSwitchBounds() const;
    void setPower(bool on, bool notify);
    bool isOn() const { return on; }
    juce::RangedAudioParameter* owner() override { return power; }

    const juce::String& getTitle() const { return title; }
    int getStyle() const { return style; }
    void setAccent(juce::Colour c);
    juce::Colour accent() const;
    juce::Colour titleColour() const;
    void setShowPowerSwitch(bool show);
    void setShowTitle(bool show);

    // The items of the power menu shown on a right click (without the owner's ON item).
    juce::PopupMenu buildPowerMenu() const;
    void handlePowerMenuResult(int id);

    std::function<void(bool)> onPowerToggle;
    juce::Rectangle<int> headerGap;
    float titleFontHeight = 14.0f;
    int powerSwitchWidth = kPowerSwitchWidth;
    int headerHeight = kHeaderHeight;
    bool showTitle = true;
    float borderAlpha = 1.0f;
    bool shieldEnabled = true;

protected:
    juce::Array<juce::Component*> keepLit;

private:
    class RightClicks : public juce::MouseListener
    {
    public:
        explicit RightClicks(BlockFrame& f) : frame(f) {}
        void mouseDown(const juce::MouseEvent& e) override;
        BlockFrame& frame;
    };
    class OffShield : public juce::Component
    {
    public:
        explicit OffShield(BlockFrame& f) : frame(f) {}
        bool hitTest(int x, int y) override;
        void mouseDown(const juce::MouseEvent& e) override;
        BlockFrame& frame;
    };

    void togglePower();
    void applyPowerValue(float value);
    void applyDimming();
    void raiseShield();
    float trackedTitleWidth() const;

    std::function<void(const juce::MouseEvent&)> rightClickHandler;
    RightClicks rightClicks{*this};
    bool rightClicksRegistered = false;
    juce::String title;
    int style;
    juce::Colour customAccent;
    bool hasCustomAccent = false;
    bool showPowerSwitch = true;
    bool on = true;
    bool raisingShield = false;
    OffShield shield{*this};
    juce::RangedAudioParameter* power = nullptr;
    std::unique_ptr<FrameAttachment> powerAttachment;
    std::unique_ptr<FrameAttachment> dimAttachment;
    juce::Component::SafePointer<juce::Component> dimTarget;
    bool idle = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(BlockFrame)
};
} // namespace selvaneamp
