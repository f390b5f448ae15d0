/*
 * Declares the bar that owns the header, version widgets, icon buttons and preset store, and keeps
 * the name and kind of the loaded preset. Menus are split into build, show and handle steps, so a
 * choice can be carried out without opening a popup. Actions that leave the bar, such as warnings,
 * questions and the product page, go through public std::function members. The processor is held
 * by reference and has to outlive the bar.
 */
#pragma once

#include "panel/about/VersionBadge.h"
#include "panel/about/VersionStamp.h"
#include "panel/topbar/PresetMenu.h"
#include "panel/topbar/PresetStore.h"
#include "panel/topbar/ProductHeader.h"
#include "panel/widgets/IconButton.h"

#include <functional>
#include <memory>

namespace selvaneamp
{
class AmpProcessor;
class Workspace;

// The editor's top bar: the product header with the brand plate, the compare registers, the preset
// cell and its menu, the version stamp and the setup and full-screen icons.
class Chrome : public juce::Component, public juce::DragAndDropContainer
{
public:
    static constexpr int kBarHeight = 58;
    static constexpr int kIconWidth = 40;
    static constexpr float kTracking = 0.06f;

    explicit Chrome(AmpProcessor& processor);
    ~Chrome() override;

    // Call after changing the preset's name or kind; the widgets show copies of that state.
    void refresh();
    void showGearMenu(juce::PopupMenu menu, std::function<void(int)> onResult);
    // Records the state and swaps the icon, without calling onFullScreen.
    void setFullScreen(bool on);

    // Presets.
    void showPresetMenu(juce::Component& anchor);
    juce::PopupMenu buildPresetMenu();
    void handlePresetMenuResult(int id);
    // Leaves the current preset in place and calls showWarning if the file cannot be used.
    void loadPreset(const juce::String& name);
    void loadDefault();
    void savePreset(bool saveAs);
    void deleteCurrentPreset();
    void step(const vantrel::appkit::presetmenu::Step& step);
    vantrel::appkit::presetmenu::Model presetModel() const;
    bool presetModified() const;

    // Compare registers.
    void selectRegister(int index);
    // Ignores equal or out-of-range registers, and a source that holds no state.
    void copyRegister(int from, int to);
    void undo();
    void redo();
    void showRegisterMenu(int index);
    juce::PopupMenu buildRegisterMenu(int index);
    void handleRegisterMenuResult(int index, int id);

    bool hitTest(int x, int y) override;
    void resized() override;

    int getPresetKind() const { return presetKind; }
    const juce::String& getPresetName() const { return presetName; }
    const PresetStore& getPresetStore() const { return store; }
    bool isStandalone() const { return standalone; }
    bool isFullScreen() const { return fullScreen; }
    int getPlateRight() const { return plateRight; }
    vantrel::appkit::chrome::ProductHeader& getHeader() { return *header; }
    vantrel::appkit::chrome::CompareCell& getCompareCell() { return header->getCompareCell(); }
    vantrel::appkit::chrome::PresetSlotCell& getPresetCell() { return header->getPresetCell(); }
    vantrel::appkit::VersionStamp& getStamp() { return stamp; }
    vantrel::appkit::VersionBadge& getBadge() { return badge; }
    vantrel::appkit::IconButton& getSettingsButton() { return settingsButton; }
    vantrel::appkit::IconButton& getFullScreenButton() { return fullScreenButton; }
    vantrel::appkit::IconButton& getLeaveFullScreenButton() { return leaveFullScreenButton; }
    // The save prompt while it is open.
    juce::AlertWindow* getPrompt() const { return prompt.getComponent(); }

    // May be left empty; the buttons check before calling, as with onFullScreen.
    std::function<void()> onSettings;
    std::function<void()> onFullScreen;
    // Tells the user why something was not done; an asynchronous warning box unless replaced.
    std::function<void(const juce::String& title, const juce::String& message)> showWarning;
    // Asks before a preset file is replaced; an asynchronous question box unless replaced.
    std::function<void(const juce::String& name, std::function<void()> onReplace)> confirmReplace;
    // Opens the product page; the default browser unless replaced.
    std::function<void(const juce::URL&)> openPage;

private:
    void markClean();
    void writePreset(const juce::String& storedName);
    void saveAsNamed(const juce::String& text);
    juce::PopupMenu withMenuLook(juce::PopupMenu menu);
    Workspace& workspace() const;

    AmpProcessor& processor;
    vantrel::appkit::chrome::ChromeTheme theme;
    // The stamp, badge and buttons are declared before header, so header is destroyed first, while
    // the components placed in its slots still exist.
    vantrel::appkit::VersionStamp stamp;
    vantrel::appkit::VersionBadge badge;
    vantrel::appkit::IconButton settingsButton{vantrel::appkit::IconButton::gear};
    vantrel::appkit::IconButton fullScreenButton{vantrel::appkit::IconButton::enterFullScreen};
    vantrel::appkit::IconButton leaveFullScreenButton{vantrel::appkit::IconButton::leaveFullScreen};
    bool standalone = false;
    bool fullScreen = false;
    std::unique_ptr<vantrel::appkit::chrome::ProductHeader> header;
    int presetKind = vantrel::appkit::presetmenu::defaultPreset;
    // Once a user preset is loaded or saved this holds the stored form of its name, which
    // deleteCurrentPreset() looks up in the store.
    juce::String presetName{"Default"};
    int plateRight = 0;
    PresetStore store;
    // What refresh() last showed, kept to tell whether a new layout is needed.
    vantrel::appkit::presetmenu::Model shownModel;
    // Does not own the window, and turns null when the window is deleted.
    juce::Component::SafePointer<juce::AlertWindow> prompt;
};
} // namespace selvaneamp
