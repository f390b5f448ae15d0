#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp::ui
{
// A notice laid over a component while its text is not empty, following the component's size.
// It takes no clicks, so the component stays usable underneath.
class MissingFileBanner : public juce::Component, private juce::ComponentListener, private juce::Timer
{
public:
    MissingFileBanner();
    ~MissingFileBanner() override;

    // Adds the banner to target; text is asked again on every refresh.
    void attachTo(juce::Component& target, std::function<juce::String()> text);
    void refresh();
    // Refreshes by itself, hz times a second.
    void refreshEvery(int hz) { startTimerHz(hz); }
    const juce::String& getText() const { return shown; }

    // The notice for a file the project names that is not here; chooseAnother names what to pick
    // instead ("channel", "cabinet").
    static juce::String textFor(const juce::String& missingName, const juce::String& chooseAnother);

    void paint(juce::Graphics& g) override;

private:
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override;
    void componentBeingDeleted(juce::Component&) override;
    void timerCallback() override { refresh(); }

    juce::Component* target = nullptr;
    std::function<juce::String()> textSource;
    juce::String shown;
};
} // namespace selvaneamp::ui
