/*
 * Declares an overlay with two levels of tabs: the main pages and, inside the library, a second
 * list of its own. Both levels are vectors of Page and are selected by index, while the components
 * they point to are members of the panel. The nested Library component handles its own painting,
 * layout and clicks and reaches the panel through a back reference. The embedding editor hears
 * about changes and closing through two callbacks, and it can reselect the current pages to have
 * them shown again.
 */
#pragma once

#include "panel/cabinet/IrTreeView.h"
#include "panel/setup/DeviceListView.h"
#include "panel/setup/SettingsList.h"
#include "panel/widgets/MenuHelpers.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace selvaneamp
{
class AmpProcessor;

// The setup overlay: a card of pages (library, view, tuner, pedals, effects) that edit this
// machine's settings and a few parameters. Escape, the close button or a press outside the card
// hides it.
class SetupPanel : public juce::Component
{
public:
    // The strip runs from 12 to 12 + 30 = 42, so a page starting at 48 leaves 6 units below it.
    static constexpr int kCardWidth = 720;
    static constexpr int kCardHeight = 440;
    static constexpr int kStripTop = 12;
    static constexpr int kStrip = 30;
    static constexpr int kPageLeft = 16;
    static constexpr int kPageTop = 48;
    static constexpr int kSubTabs = 24;
    static constexpr int kLibraryRows = 40;
    static constexpr float kTitleTracking = 0.15f;

    // Holds a plain pointer and does not own the component, so whatever it points to must live as
    // long as the entry.
    struct Page
    {
        juce::String name;
        juce::Component* component = nullptr;
        std::function<void()> onShow;
        juce::Rectangle<int> tab; // as last laid out
    };

    explicit SetupPanel(AmpProcessor& processor);
    ~SetupPanel() override;

    void showPage(int index);
    void showLibraryPage(int index);
    void buildViewPage();
    void buildTunerPage();
    void close();

    int currentPage() const { return shownPage; }
    int currentLibraryPage() const { return shownLibraryPage; }
    int pageIndex(const juce::String& name) const;
    const std::vector<Page>& getPages() const { return pages; }
    const std::vector<Page>& getLibraryPages() const { return libraryTabs; }
    juce::Rectangle<int> cardBounds() const;
    SettingsList& getLibraryRows() { return libraryRows; }
    SettingsList& getViewRows() { return viewRows; }
    SettingsList& getTunerRows() { return tunerRows; }
    SettingsList& getPedalRows() { return pedalRows; }
    SettingsList& getEffectRows() { return effectRows; }
    DeviceListView& getDeviceList() { return deviceList; }
    IrTreeView& getIrTree() { return irTree; }
    MiniClose& getCloseButton() { return closeButton; }

    bool keyPressed(const juce::KeyPress& key) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    // Both callbacks are empty until assigned, and calling an empty std::function throws, so test
    // them before a call.
    std::function<void()> onSettingsChanged;
    std::function<void()> onClose;

private:
    // The reference to the panel stays valid because the panel owns its one Library as a member.
    class Library : public juce::Component
    {
    public:
        explicit Library(SetupPanel& owner) : panel(owner) {}
        void paint(juce::Graphics& g) override;
        void resized() override;
        void mouseDown(const juce::MouseEvent& e) override;
        SetupPanel& panel;
    };

    void writeSetting(const juce::Identifier& key, bool value);
    void writeAsStep(const char* parameterId, float plainValue, const juce::String& label);
    SettingsList::Row placeRow(const char* title, const char* parameterId);
    static juce::Font tabFont();

    AmpProcessor& processor;
    std::vector<Page> pages;
    // Stays -1 until a page has been chosen, so test the index before using it on the vector.
    int shownPage = -1;
    std::vector<Page> libraryTabs;
    int shownLibraryPage = -1;
    Library library;
    DeviceListView deviceList;
    IrTreeView irTree;
    SettingsList libraryRows;
    SettingsList viewRows;
    juce::Viewport viewport;
    SettingsList tunerRows;
    SettingsList pedalRows;
    SettingsList effectRows;
    MiniClose closeButton;
};
} // namespace selvaneamp
