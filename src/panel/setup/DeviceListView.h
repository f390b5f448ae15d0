#pragma once

#include "library/DeviceLibrary.h"
#include "panel/widgets/FlatItem.h"
#include "panel/widgets/MenuHelpers.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace selvaneamp
{
// The user's own capture devices of the "Devices" folder, one row each with a remove button;
// packs and captures are added with the chooser or by dropping them here. An import never
// overwrites a file, refuses what the product already ships and replaces older copies of a rig.
class DeviceListView : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    static constexpr int kRowHeight = 26;
    static constexpr int kStrip = 26;
    static constexpr int kCopyDepth = 16;

    class Row : public juce::Component
    {
    public:
        Row(DeviceListView& owner, device::DeviceLibrary::Pack pack);

        void paint(juce::Graphics& g) override;
        void resized() override;
        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;

        device::DeviceLibrary::Pack pack;
        bool hovered = false;
        MiniClose remove;
    };

    DeviceListView(int slot, juce::String projectId);
    ~DeviceListView() override;

    void rebuild();
    void importPaths(const juce::StringArray& paths);
    void addClicked();
    void revealClicked();
    void changedLater();
    // Moves a user pack of the "Devices" folder to the trash; anything else is left alone.
    bool removePack(const device::DeviceLibrary::Pack& pack);

    // A folder holding "rig.json", or an existing ".nam", ".namz" or ".selvanerig.zip" file.
    static bool isDevice(const juce::File& file);
    // The "rig_id" of a rig pack's description; empty for a loose capture or an unreadable pack.
    static juce::String rigIdOf(const juce::File& file);

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    const std::vector<std::unique_ptr<Row>>& getRows() const { return rows; }
    const juce::String& getNotice() const { return notice; }
    bool isDragHovering() const { return dragHover; }
    juce::Viewport& getViewport() { return viewport; }
    vantrel::appkit::chrome::FlatItem& getAddButton() { return addButton; }
    vantrel::appkit::chrome::FlatItem& getRevealButton() { return revealButton; }

    std::function<void()> onChange;

private:
    juce::File devicesFolder() const;

    juce::String projectId;
    int slot;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<Row>> rows;
    vantrel::appkit::chrome::FlatItem addButton, revealButton;
    std::unique_ptr<juce::FileChooser> chooser;
    bool dragHover = false;
    juce::String notice;
    juce::Rectangle<int> noticeArea;

    JUCE_DECLARE_WEAK_REFERENCEABLE(DeviceListView)
};
} // namespace selvaneamp
