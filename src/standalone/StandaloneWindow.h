#pragma once

#include "standalone/StandaloneHolder.h"

namespace selvaneamp
{
// The standalone program's main window: the processor's editor, a bar that warns while the input
// is muted, and an options button with the device dialog and the state file commands.
class StandaloneWindow : public juce::DocumentWindow
{
public:
    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem,
        loadStateItem,
        resetItem
    };

    StandaloneWindow(const juce::String& title, juce::Colour background, std::unique_ptr<StandaloneHolder> holder);
    ~StandaloneWindow() override;

    StandaloneHolder* getPluginHolder() const { return holder.get(); }
    juce::AudioProcessor* getAudioProcessor() const { return holder->processor.get(); }
    juce::AudioProcessorEditor* getEditor() const;
    juce::Button& getOptionsButton() { return optionsButton; }

    // Deletes and re-creates the processor with its default state.
    void resetToDefaultState();
    void handleMenuResult(int item);
    void closeButtonPressed() override;
    void resized() override;

private:
    class Content;

    // Asks the editor's constrainer about every window size, so the window is never sized twice.
    class Constrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                         const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override;
        Content* content = nullptr;
    };

    void updateContent();
    void showOptionsMenu();

    std::unique_ptr<StandaloneHolder> holder;
    juce::TextButton optionsButton{"Options"};
    Constrainer constrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandaloneWindow)
};
} // namespace selvaneamp
