#pragma once

#include "panel/about/VersionPanel.h"

namespace vantrel::appkit
{
// The version panel as a modal layer over the editor: a dimmed backdrop that closes it on a press
// or Escape, the panel centred at its own size.
class VersionBadge::AboutOverlay : public juce::Component, private juce::ComponentListener
{
public:
    AboutOverlay(juce::Component& parent, std::unique_ptr<Panel> panel);
    ~AboutOverlay() override;

    std::function<void()> onClose;
    Panel& getPanel() { return *panel; }
    void stopListening();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged(juce::Component* child) override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;

    static constexpr float kBackdropAlpha = 0.22f;

private:
    void componentMovedOrResized(juce::Component& component, bool moved, bool resized) override;

    juce::Component::SafePointer<juce::Component> parent;
    std::unique_ptr<Panel> panel;
};
} // namespace vantrel::appkit
