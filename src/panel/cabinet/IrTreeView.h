#pragma once

#include "foundation/IrLibrary.h"
#include "panel/widgets/FlatItem.h"
#include "panel/widgets/MenuHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace selvaneamp
{
// The library page's tree of the user IR folder: drop files, folders and zips on it or on a folder
// row, drag rows between folders, rename, add and trash with the row menu and the buttons. Every
// change is made on disk first; the tree is then rebuilt from disk.
class IrTreeView : public juce::Component, public juce::FileDragAndDropTarget, public juce::DragAndDropContainer
{
public:
    static constexpr const char* kDragPrefix = "selvaneamp-ir:";
    static constexpr int kItemHeight = 24;
    static constexpr int kIndent = 14;
    static constexpr int kButtonStrip = 26;
    static constexpr int kCountWidth = 34;
    static constexpr int kRowButtons = 48;

    // Row menu ids; "Move to" targets follow from kMoveBase (0 is the top level).
    enum MenuId
    {
        menuRename = 1,
        menuAddHere = 2,
        menuNewFolderInside = 3,
        kMoveBase = 100
    };

    class Item;

    explicit IrTreeView(const juce::String& projectId);
    ~IrTreeView() override;

    // The user IR folder, created when missing.
    juce::File libraryFolder() const;
    void changedLater();
    void rebuild();
    juce::Array<juce::File> selectedFiles() const;
    juce::Array<juce::File> allFolders() const;
    void addClicked(const juce::File& folder);
    void newFolderPrompt(const juce::File& parent);
    void importInto(const juce::Array<juce::File>& files, const juce::File& folder);
    void revealClicked();

    // Disk operations inside the library folder R; each refuses anything that would leave R.
    // The paths that may move into target: existing, below R, not already directly in target, not
    // target or a folder holding it, not inside another dragged folder; each once.
    static juce::Array<juce::File> movableSet(const juce::Array<juce::File>& paths, const juce::File& target,
                                              const juce::File& root);
    static int moveInto(const juce::Array<juce::File>& paths, const juce::File& target, const juce::File& root);
    // A folder renamed to the legal form of the text: the new file, or an empty File when refused.
    static juce::File renameFolder(const juce::File& folder, const juce::String& text, const juce::File& root);
    // A new folder under a free name from the legal form of the text; an empty File when refused.
    static juce::File createFolder(const juce::File& parent, const juce::String& text, const juce::File& root);
    static bool trash(const juce::File& file, const juce::File& root);
    // The drag description of the given files, and the files of a description (empty when it is
    // not one of ours).
    static juce::String dragDescriptionOf(const juce::Array<juce::File>& files);
    static juce::Array<juce::File> filesOfDescription(const juce::var& description);

    juce::PopupMenu rowMenu(const Item& item) const;
    void handleRowMenuResult(const juce::File& file, bool isFolder, int id);

    juce::TreeView& getTree() { return tree; }
    Item* rootItem() const { return root.get(); }
    bool hasItems() const { return itemsShown; }
    bool filesAreOver() const { return filesOver; }
    vantrel::appkit::chrome::FlatItem& addButton() { return add; }
    vantrel::appkit::chrome::FlatItem& newFolderButton() { return newFolder; }
    vantrel::appkit::chrome::FlatItem& revealButton() { return reveal; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray&, int, int) override;
    void fileDragExit(const juce::StringArray&) override;
    void filesDropped(const juce::StringArray& files, int, int) override;

private:
    class TreeLook : public juce::LookAndFeel_V4
    {
    public:
        void drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour, bool isOpen,
                                      bool isMouseOver) override;
    };

    juce::String projectId;
    TreeLook look;
    juce::TreeView tree;
    std::unique_ptr<Item> root;
    vantrel::appkit::chrome::FlatItem add, newFolder, reveal;
    std::unique_ptr<juce::FileChooser> chooser;
    bool filesOver = false;
    bool itemsShown = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(IrTreeView)
};

class IrTreeView::Item : public juce::TreeViewItem
{
public:
    Item(IrTreeView& owner, const device::IrLibrary::Node& node);

    class RowComponent;

    const juce::File& getFile() const { return file; }
    bool isFolder() const { return folder; }
    // IR files anywhere below this folder, counted when the tree was built.
    int fileCount() const { return count; }
    bool editing = false;

    bool mightContainSubItems() override { return folder; }
    juce::String getUniqueName() const override { return file.getFullPathName(); }
    int getItemHeight() const override { return kItemHeight; }
    bool customComponentUsesTreeViewMouseHandler() const override { return true; }
    std::unique_ptr<juce::Component> createItemComponent() override;
    void itemClicked(const juce::MouseEvent& e) override;
    void itemDoubleClicked(const juce::MouseEvent& e) override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int insertIndex) override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int insertIndex) override;

    // The row component while the tree shows this item, else null.
    RowComponent* row() const;
    // What a rename typed into the label does: true when the folder took the name.
    bool rename(const juce::String& text);
    void showRowMenu();
    IrTreeView& owner;

private:
    juce::File file;
    bool folder;
    int count = 0;
};

class IrTreeView::Item::RowComponent : public juce::Component,
                                       public juce::FileDragAndDropTarget,
                                       public juce::DragAndDropTarget,
                                       public juce::Label::Listener
{
public:
    explicit RowComponent(Item& item);
    ~RowComponent() override;

    void startRename();
    juce::Label& getLabel() { return label; }
    MiniClose& getCloseButton() { return close; }
    MiniPlus* getPlusButton() { return plus.get(); }
    bool isDragOver() const { return dragOver; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray&, int, int) override;
    void fileDragExit(const juce::StringArray&) override;
    void filesDropped(const juce::StringArray& files, int, int) override;
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails&) override;
    void itemDragExit(const SourceDetails&) override;
    void itemDropped(const SourceDetails& details) override;
    void labelTextChanged(juce::Label*) override;
    void editorShown(juce::Label*, juce::TextEditor& editor) override;
    void editorHidden(juce::Label*, juce::TextEditor&) override;

private:
    void setDragOver(bool over);

    Item& item;
    juce::Label label;
    MiniClose close;
    std::unique_ptr<MiniPlus> plus;
    bool dragOver = false;
};
} // namespace selvaneamp
