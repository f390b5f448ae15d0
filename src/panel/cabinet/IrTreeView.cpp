/*
 * Shows the impulse library as a tree and carries out the moves, renames, imports and deletions
 * asked for by menus, buttons, drags and the inline editor. The operations that change the disk
 * are given the library root and refuse paths outside it. The tree is a snapshot of a scan: after
 * a change rebuild() scans again and replaces all the items. Code that runs inside an item or row
 * asks for this through changedLater(), because rebuild() deletes that item and row. Menu, chooser
 * and prompt callbacks hold a weak reference to the view and plain File values, so they outlive a
 * rebuild.
 */
#include "panel/cabinet/IrTreeView.h"

#include "panel/cabinet/IrImport.h"
#include "panel/shell/Theme.h"
#include "panel/widgets/TextPrompt.h"

#include <set>

namespace selvaneamp
{
namespace
{
const juce::String kEmptyText = juce::String::fromUTF8("No IRs yet \xe2\x80\x94 Add\xe2\x80\xa6 or drop wavs, folders, "
                                                       "or zips here.");
const juce::String kAddText = juce::String::fromUTF8("Add\xe2\x80\xa6");
const juce::String kNewFolderText = juce::String::fromUTF8("New folder\xe2\x80\xa6");
const juce::String kChooserTitle = juce::String::fromUTF8("Add IRs \xe2\x80\x94 files, folders, or zips");
const juce::String kAddHereText = juce::String::fromUTF8("Add IRs here\xe2\x80\xa6");
const juce::String kNewFolderInsideText = juce::String::fromUTF8("New folder inside\xe2\x80\xa6");
constexpr float kCountFont = 13.0f;
constexpr int kRowButtonSize = 16;

int countFiles(const device::IrLibrary::Node& node)
{
    int n = 0;
    // A folder adds only the files below it: one holding a.wav and a sub-folder with two files
    // counts 3, and an empty one 0.
    for (const auto& child : node.children)
        n += child.isFolder ? countFiles(child) : 1;
    return n;
}

// A plain name that stays directly inside parent: the legal form of the text, never "." or "..".
juce::String legalName(const juce::String& text)
{
    // Trimmed again after the illegal characters are gone, as removing them can bare a space: "/
    // Amps" becomes " Amps" and then "Amps".
    const auto name = juce::File::createLegalFileName(text.trim()).trim();
    return name == "." || name == ".." ? juce::String() : name;
}

bool directlyInside(const juce::File& file, const juce::File& parent)
{
    // The parent is compared as written and isWithin() resolves links, so a name that links to
    // somewhere else is refused too.
    return file.getParentDirectory() == parent && IrImport::isWithin(file, parent) && file != parent;
}

juce::Array<juce::File> filesOf(const juce::StringArray& paths)
{
    juce::Array<juce::File> files;
    // Lines of a drag description can be any text; a juce::File must be built from an absolute
    // path.
    for (const auto& p : paths)
        if (juce::File::isAbsolutePath(p))
            files.add(juce::File(p));
    return files;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Disk operations

juce::Array<juce::File> IrTreeView::movableSet(const juce::Array<juce::File>& paths, const juce::File& target,
                                               const juce::File& root)
{
    // The menu, the drag targets and moveInto() share this filter, so a target is offered just
    // when something could move there.
    juce::Array<juce::File> movable;
    for (const auto& path : paths)
    {
        // A path already in target is left out, because moveInto() would find its own name taken
        // and turn "a.wav" into "a 2.wav".
        if (! path.exists() || path == root || ! IrImport::isWithin(path, root) || path.getParentDirectory() == target)
            continue;
        // A folder can't go into itself or into a folder below it.
        if (path == target || (path.isDirectory() && IrImport::isWithin(target, path)))
            continue;
        // With both "Amps" and "Amps/a.wav" selected, only "Amps" is listed: the file travels
        // along inside it, and moved by itself it would end up beside the folder.
        const bool insideOther = std::any_of(paths.begin(), paths.end(),
                                             [&path](const juce::File& other) {
                                                 return other != path && other.isDirectory() && path.isAChildOf(other);
                                             });
        if (! insideOther)
            movable.addIfNotAlreadyThere(path);
    }
    return movable;
}

int IrTreeView::moveInto(const juce::Array<juce::File>& paths, const juce::File& target, const juce::File& root)
{
    if (! target.isDirectory() || ! IrImport::isWithin(target, root))
        return 0;
    int moved = 0;
    for (const auto& path : movableSet(paths, target, root))
    {
        // Looked up anew for each path, since the move before may have taken the name: two files
        // "a.wav" from different folders arrive as "a.wav" and "a 2.wav".
        const auto destination = uniqueChildFile(target, path.getFileName());
        if (destination != juce::File() && path.moveFileTo(destination))
            ++moved;
    }
    return moved;
}

juce::File IrTreeView::renameFolder(const juce::File& folder, const juce::String& text, const juce::File& root)
{
    const auto name = legalName(text);
    if (name.isEmpty() || ! folder.isDirectory() || folder == root || ! IrImport::isWithin(folder, root))
        return {};
    const auto target = folder.getSiblingFile(name);
    // An unchanged name counts as a success, with nothing done on disk.
    if (target == folder)
        return folder;
    // Unlike createFolder(), a rename takes no numbered name: a name in use is refused, and so is
    // a dangling link, which exists() does not report.
    if (target.exists() || target.isSymbolicLink() || ! directlyInside(target, folder.getParentDirectory()))
        return {};
    return folder.moveFileTo(target) ? target : juce::File();
}

juce::File IrTreeView::createFolder(const juce::File& parent, const juce::String& text, const juce::File& root)
{
    const auto name = legalName(text);
    if (name.isEmpty() || ! parent.isDirectory() || ! IrImport::isWithin(parent, root))
        return {};
    // A taken name gets a number here, so asking for "Amps" twice gives "Amps" and "Amps 2".
    const auto folder = uniqueChildFile(parent, name);
    if (folder == juce::File() || ! directlyInside(folder, parent) || ! IrImport::isWithin(folder, root))
        return {};
    return folder.createDirectory().wasOk() ? folder : juce::File();
}

bool IrTreeView::trash(const juce::File& file, const juce::File& root)
{
    // isWithin() counts the root as inside itself, so the library folder needs its own test to be
    // kept from the trash.
    if (! file.exists() || file == root || ! IrImport::isWithin(file, root))
        return false;
    return file.moveToTrash();
}

juce::String IrTreeView::dragDescriptionOf(const juce::Array<juce::File>& files)
{
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add(f.getFullPathName());
    // One path per line behind the prefix; filesOfDescription() reads this back and uses the
    // prefix to ignore drags from other sources.
    return kDragPrefix + paths.joinIntoString("\n");
}

juce::Array<juce::File> IrTreeView::filesOfDescription(const juce::var& description)
{
    const auto text = description.toString();
    if (! text.startsWith(kDragPrefix))
        return {};
    return filesOf(juce::StringArray::fromLines(text.substring(juce::String(kDragPrefix).length())));
}

// ---------------------------------------------------------------------------------------------
// The view

IrTreeView::IrTreeView(const juce::String& id)
    : projectId(id), add(vantrel::appkit::chrome::ChromeTheme(), kAddText),
      newFolder(vantrel::appkit::chrome::ChromeTheme(), kNewFolderText),
      reveal(vantrel::appkit::chrome::ChromeTheme(), "Reveal folder")
{
    // The root item stands for the library folder itself; the top-level rows are its children.
    tree.setRootItemVisible(false);
    tree.setMultiSelectEnabled(true);
    tree.setIndentSize(kIndent);
    tree.setColour(juce::TreeView::backgroundColourId, juce::Colours::transparentBlack);
    tree.setColour(juce::TreeView::selectedItemBackgroundColourId, palette::violet.withAlpha(0.28f));
    tree.setColour(juce::TreeView::dragAndDropIndicatorColourId, palette::orange);
    tree.setLookAndFeel(&look);
    addAndMakeVisible(tree);

    for (auto* button : {&add, &newFolder, &reveal})
    {
        button->fontHeight = 12.0f;
        button->theme.text = palette::tx;
        button->theme.dimText = palette::txDim;
        addAndMakeVisible(*button);
    }
    // The three buttons below the tree work on the top level, whatever is selected, and ask for
    // the folder at the time of the click.
    add.onClick = [this] { addClicked(libraryFolder()); };
    newFolder.onClick = [this] { newFolderPrompt(libraryFolder()); };
    reveal.onClick = [this] { revealClicked(); };
    rebuild();
}

IrTreeView::~IrTreeView()
{
    // The tree does not own its root item, and JUCE expects a look-and-feel to be detached before
    // it is destroyed, so both are let go before the members are.
    tree.setRootItem(nullptr);
    tree.setLookAndFeel(nullptr);
}

juce::File IrTreeView::libraryFolder() const
{
    return folders::userIrFolder(projectId);
}

void IrTreeView::changedLater()
{
    // The view can be closed before the message is handled; the weak reference is then null and
    // nothing happens.
    juce::WeakReference<IrTreeView> safe(this);
    juce::MessageManager::callAsync(
        [safe]
        {
            if (auto* view = safe.get())
                view->rebuild();
        });
}

void IrTreeView::rebuild()
{
    // Must be read while the old items are still in the tree. It is null on the first build, when
    // there is no root yet.
    const auto openness = tree.getOpennessState(true);
    // Detached first, because the assignment below deletes the old root and all its items.
    tree.setRootItem(nullptr);
    root = std::make_unique<Item>(*this, device::IrLibrary::scan(libraryFolder()));
    tree.setRootItem(root.get());
    // A hidden root has no row to open it by, and while closed it would show none of its children.
    root->setOpen(true);
    // The second argument brings back the selection together with the open folders.
    if (openness != nullptr)
        tree.restoreOpennessState(*openness, true);
    // Kept for paint(), which writes the hint text when the library has nothing to list.
    itemsShown = root->getNumSubItems() > 0;
    repaint();
}

juce::Array<juce::File> IrTreeView::selectedFiles() const
{
    juce::Array<juce::File> files;
    for (int i = 0; i < tree.getNumSelectedItems(); ++i)
        if (auto* item = dynamic_cast<Item*>(tree.getSelectedItem(i)))
            files.add(item->getFile());
    return files;
}

juce::Array<juce::File> IrTreeView::allFolders() const
{
    juce::Array<juce::File> folders;
    // Depth first, each folder before those inside it, and closed folders included. rowMenu()
    // numbers its move targets by their place in this list and handleRowMenuResult() reads them
    // back the same way, so the order must stay the same in both.
    std::function<void(juce::TreeViewItem*)> walk = [&](juce::TreeViewItem* parent)
    {
        for (int i = 0; i < parent->getNumSubItems(); ++i)
            if (auto* item = dynamic_cast<Item*>(parent->getSubItem(i)); item != nullptr && item->isFolder())
            {
                folders.add(item->getFile());
                walk(item);
            }
    };
    if (root != nullptr)
        walk(root.get());
    return folders;
}

void IrTreeView::importInto(const juce::Array<juce::File>& files, const juce::File& folder)
{
    const auto r = libraryFolder();
    // Tested at the time of the import, since the folder may have been moved or deleted while the
    // chooser was open. The rebuild below is queued in any case, so such a change shows.
    if (folder.isDirectory() && IrImport::isWithin(folder, r))
        IrImport::importInto(files, folder);
    changedLater();
}

void IrTreeView::addClicked(const juce::File& folder)
{
    // Held in a member because a FileChooser has to live until its callback has run.
    chooser = std::make_unique<juce::FileChooser>(kChooserTitle, juce::File(), "*.wav;*.aif;*.aiff;*.zip");
    juce::WeakReference<IrTreeView> safe(this);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                             juce::FileBrowserComponent::canSelectDirectories |
                             juce::FileBrowserComponent::canSelectMultipleItems,
                         [safe, folder](const juce::FileChooser& fc)
                         {
                             // A cancelled chooser reports no results.
                             if (auto* view = safe.get(); view != nullptr && ! fc.getResults().isEmpty())
                                 view->importInto(fc.getResults(), folder);
                         });
}

void IrTreeView::newFolderPrompt(const juce::File& parent)
{
    juce::WeakReference<IrTreeView> safe(this);
    vantrel::appkit::textPrompt("New folder", "New folder",
                                [safe, parent](const juce::String& text)
                                {
                                    if (auto* view = safe.get())
                                    {
                                        // A refused name gives an empty File, which is not looked
                                        // at; the rebuild just shows the folders as they are.
                                        createFolder(parent, text, view->libraryFolder());
                                        view->rebuild();
                                    }
                                });
}

void IrTreeView::revealClicked()
{
    libraryFolder().revealToUser();
}

juce::PopupMenu IrTreeView::rowMenu(const Item& item) const
{
    juce::PopupMenu menu;
    if (item.isFolder())
    {
        menu.addItem(menuRename, "Rename");
        menu.addItem(menuAddHere, kAddHereText);
        menu.addItem(menuNewFolderInside, kNewFolderInsideText);
        menu.addSeparator();
    }
    // The moves act on the whole selection and not only on item; itemClicked() has made sure that
    // the clicked row is part of it.
    const auto selection = selectedFiles();
    const auto r = libraryFolder();
    juce::PopupMenu targets;
    // kMoveBase is the top level and folder i has the id kMoveBase + 1 + i. A target is greyed out
    // when nothing in the selection could move there.
    targets.addItem(kMoveBase, "Top level", ! movableSet(selection, r, r).isEmpty());
    targets.addSeparator();
    const auto folders = allFolders();
    for (int i = 0; i < folders.size(); ++i)
        targets.addItem(kMoveBase + 1 + i, folders[i].getRelativePathFrom(r).replaceCharacter('\\', '/'),
                        ! movableSet(selection, folders[i], r).isEmpty());
    menu.addSubMenu(selection.size() >= 2 ? "Move " + juce::String(selection.size()) + " to" : juce::String("Move to"),
                    targets);
    return menu;
}

void IrTreeView::handleRowMenuResult(const juce::File& file, bool isFolder, int id)
{
    const auto r = libraryFolder();
    if (id == menuRename && isFolder)
    {
        // The row is looked up again by its file, as the item that opened the menu may have been
        // replaced by a rebuild since.
        for (int i = 0; i < tree.getNumSelectedItems(); ++i)
            if (auto* item = dynamic_cast<Item*>(tree.getSelectedItem(i)); item != nullptr && item->getFile() == file)
                if (auto* row = item->row())
                    row->startRename();
    }
    else if (id == menuAddHere && isFolder)
    {
        addClicked(file);
    }
    else if (id == menuNewFolderInside && isFolder)
    {
        newFolderPrompt(file);
    }
    else if (id >= kMoveBase)
    {
        const auto folders = allFolders();
        // The reverse of the numbering in rowMenu(): kMoveBase gives -1, the top level, and
        // kMoveBase + 3 gives folder 2. An index past the end gives an empty File and moves
        // nothing.
        const int index = id - kMoveBase - 1;
        const auto target = index < 0 ? r : index < folders.size() ? folders[index] : juce::File();
        if (target != juce::File() && moveInto(selectedFiles(), target, r) > 0)
            changedLater();
    }
}

void IrTreeView::resized()
{
    auto area = getLocalBounds();
    auto strip = area.removeFromBottom(std::min(area.getHeight(), kButtonStrip));
    add.setBounds(strip.removeFromLeft(56));
    strip.removeFromLeft(6);
    newFolder.setBounds(strip.removeFromLeft(96));
    strip.removeFromLeft(6);
    reveal.setBounds(strip.removeFromLeft(92));
    area.removeFromBottom(6);
    tree.setBounds(area.reduced(4));
    // Scans the disk too, so a resize also picks up files that were changed from outside.
    rebuild();
}

void IrTreeView::paint(juce::Graphics& g)
{
    // Takes back the 4 pixels by which resized() shrinks the tree, so the panel frames it.
    const auto panel = tree.getBounds().toFloat().expanded(4.0f);
    g.setColour(palette::bezel);
    g.fillRoundedRectangle(panel, 5.0f);
    g.setColour(filesOver ? palette::orange : palette::hair2);
    g.drawRoundedRectangle(panel, 5.0f, filesOver ? 1.5f : 1.0f);
    if (! itemsShown)
    {
        g.setColour(palette::txFaint);
        g.setFont(juce::Font(13.0f));
        g.drawText(kEmptyText, tree.getBounds(), juce::Justification::centred, true);
    }
}

bool IrTreeView::isInterestedInFileDrag(const juce::StringArray& files)
{
    return IrImport::anyImportable(files);
}

void IrTreeView::fileDragEnter(const juce::StringArray&, int, int)
{
    filesOver = true;
    repaint();
}

void IrTreeView::fileDragExit(const juce::StringArray&)
{
    filesOver = false;
    repaint();
}

void IrTreeView::filesDropped(const juce::StringArray& files, int, int)
{
    filesOver = false;
    repaint();
    // A drop taken by the view itself goes to the top level; a folder row puts its drops into its
    // own folder.
    importInto(filesOf(files), libraryFolder());
}

void IrTreeView::TreeLook::drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                                                    bool isOpen, bool isMouseOver)
{
    const auto box = area.reduced(area.getWidth() * 0.32f);
    juce::Path mark;
    // An open folder gets a chevron that points down, a closed one a chevron that points right.
    if (isOpen)
    {
        mark.startNewSubPath(box.getX(), box.getY() + box.getHeight() * 0.25f);
        mark.lineTo(box.getCentreX(), box.getBottom() - box.getHeight() * 0.25f);
        mark.lineTo(box.getRight(), box.getY() + box.getHeight() * 0.25f);
    }
    else
    {
        mark.startNewSubPath(box.getX() + box.getWidth() * 0.25f, box.getY());
        mark.lineTo(box.getRight() - box.getWidth() * 0.25f, box.getCentreY());
        mark.lineTo(box.getX() + box.getWidth() * 0.25f, box.getBottom());
    }
    g.setColour(isMouseOver ? palette::tx : palette::txDim);
    g.strokePath(mark, juce::PathStrokeType(1.4f));
}

// ---------------------------------------------------------------------------------------------
// Items

IrTreeView::Item::Item(IrTreeView& o, const device::IrLibrary::Node& node)
    : owner(o), file(node.file), folder(node.isFolder), count(node.isFolder ? countFiles(node) : 0)
{
    // Builds the whole branch at once, down to the last file. Each parent owns the items added to
    // it, so deleting the root deletes them all.
    for (const auto& child : node.children)
        addSubItem(new Item(owner, child));
}

std::unique_ptr<juce::Component> IrTreeView::Item::createItemComponent()
{
    return std::make_unique<RowComponent>(*this);
}

void IrTreeView::Item::itemClicked(const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    // A right click on an unselected row selects that row alone; on a selected row it keeps the
    // selection, so the menu can move several items together.
    if (! isSelected())
        setSelected(true, true);
    showRowMenu();
}

void IrTreeView::Item::showRowMenu()
{
    juce::WeakReference<IrTreeView> safe(&owner);
    // Copied out of the item, which may be deleted by a rebuild while the menu is open.
    const auto target = file;
    const bool isFolderRow = folder;
    showMenuAsync(owner.rowMenu(*this), juce::PopupMenu::Options(),
                  [safe, target, isFolderRow](int id)
                  {
                      // The id is 0 when the menu is dismissed without a choice.
                      if (auto* view = safe.get(); view != nullptr && id > 0)
                          view->handleRowMenuResult(target, isFolderRow, id);
                  });
}

void IrTreeView::Item::itemDoubleClicked(const juce::MouseEvent&)
{
    if (! folder)
        return;
    if (auto* r = row())
        r->startRename();
}

// Null when the row has no component at the moment: the tree makes them for the rows in view and
// drops those that scroll away.
IrTreeView::Item::RowComponent* IrTreeView::Item::row() const
{
    // The tree wraps each row in a component of its own.
    if (auto* wrapper = owner.tree.getItemComponent(this))
        for (auto* child : wrapper->getChildren())
            if (auto* r = dynamic_cast<RowComponent*>(child))
                return r;
    return nullptr;
}

juce::var IrTreeView::Item::getDragSourceDescription()
{
    // Dragging in the open editor should select text; an empty description keeps the tree from
    // starting a drag.
    if (editing)
        return {};
    // A selected row drags the whole selection along, an unselected one only its own file.
    return dragDescriptionOf(isSelected() ? owner.selectedFiles() : juce::Array<juce::File>{file});
}

bool IrTreeView::Item::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details)
{
    // Only folder rows take drops, and only when at least one dragged path could really move
    // there.
    return folder && ! movableSet(filesOfDescription(details.description), file, owner.libraryFolder()).isEmpty();
}

void IrTreeView::Item::itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int)
{
    if (folder && moveInto(filesOfDescription(details.description), file, owner.libraryFolder()) > 0)
        owner.changedLater();
}

bool IrTreeView::Item::isInterestedInFileDrag(const juce::StringArray& files)
{
    return folder && IrImport::anyImportable(files);
}

void IrTreeView::Item::filesDropped(const juce::StringArray& files, int)
{
    if (folder)
        owner.importInto(filesOf(files), file);
}

bool IrTreeView::Item::rename(const juce::String& text)
{
    const auto renamed = renameFolder(file, text, owner.libraryFolder());
    // The false tells the row to put the old name back.
    if (renamed == juce::File())
        return false;
    // Deferred because this runs inside a callback of the row's label, which a rebuild would
    // delete.
    owner.changedLater();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Rows

IrTreeView::Item::RowComponent::RowComponent(Item& i) : item(i)
{
    label.setText(item.getFile().getFileName(), juce::dontSendNotification);
    label.setFont(juce::Font(13.0f));
    label.setBorderSize({1, 2, 1, 2});
    label.setColour(juce::Label::textColourId, item.isFolder() ? palette::tx : palette::txDim);
    label.setColour(juce::Label::textWhenEditingColourId, palette::tx);
    label.setColour(juce::TextEditor::highlightColourId, palette::violet.withAlpha(0.4f));
    // Lets clicks fall through to the tree, which needs them for selecting, dragging and double
    // clicks. editorShown() and editorHidden() switch this for the time of a rename.
    label.setInterceptsMouseClicks(false, false);
    label.addListener(this);
    addAndMakeVisible(label);

    close.colour = juce::Colour(0xffe06a6a);
    close.onClick = [this]
    {
        auto& view = item.owner;
        // Acts on this row's file alone, however many are selected. The rebuild has to wait, as it
        // would delete the button whose click is being handled.
        if (trash(item.getFile(), view.libraryFolder()))
            view.changedLater();
    };
    addAndMakeVisible(close);
    if (item.isFolder())
    {
        // File rows have no such button and leave plus null, which resized() checks for.
        plus = std::make_unique<MiniPlus>();
        plus->setName("add");
        plus->setTooltip("Add IRs into this folder");
        plus->onClick = [this] { item.owner.addClicked(item.getFile()); };
        addAndMakeVisible(*plus);
    }
}

IrTreeView::Item::RowComponent::~RowComponent()
{
    label.removeListener(this);
}

void IrTreeView::Item::RowComponent::startRename()
{
    // showEditor() leads to editorShown(), and a changed text arrives in labelTextChanged().
    if (item.isFolder())
        label.showEditor();
}

void IrTreeView::Item::RowComponent::resized()
{
    auto area = getLocalBounds();
    auto buttons = area.removeFromRight(kRowButtons);
    const int y = (getHeight() - kRowButtonSize) / 2;
    // Placed from the right: in a row 200 wide, close starts at 180 and plus at 160.
    close.setBounds(buttons.getRight() - 4 - kRowButtonSize, y, kRowButtonSize, kRowButtonSize);
    if (plus != nullptr)
        plus->setBounds(close.getX() - 4 - kRowButtonSize, y, kRowButtonSize, kRowButtonSize);
    // Left free on file rows as well, so all labels end at the same x; paint() draws a folder's
    // count in this column.
    area.removeFromRight(kCountWidth);
    label.setBounds(area);
}

void IrTreeView::Item::RowComponent::paint(juce::Graphics& g)
{
    if (! item.isFolder())
        return;
    if (dragOver)
    {
        // Half a pixel in, so the outline of 1 pixel fills whole pixels and stays inside the row.
        const auto r = getLocalBounds().toFloat().reduced(0.5f);
        g.setColour(palette::orange.withAlpha(0.16f));
        g.fillRoundedRectangle(r, 3.0f);
        g.setColour(palette::orange);
        g.drawRoundedRectangle(r, 3.0f, 1.0f);
    }
    g.setColour(palette::txFaint);
    g.setFont(juce::Font(kCountFont));
    // The count was taken when the item was built, so it changes only with a rebuild.
    g.drawText(juce::String(item.fileCount()), getWidth() - kRowButtons - kCountWidth, 0, kCountWidth, getHeight(),
               juce::Justification::centredRight, false);
}

void IrTreeView::Item::RowComponent::setDragOver(bool over)
{
    // Repaints only when the state really changes.
    if (dragOver != over)
    {
        dragOver = over;
        repaint();
    }
}

bool IrTreeView::Item::RowComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    // The row lies over the tree and so is asked first; it passes the question on, which keeps the
    // rule about folders in Item.
    return item.isInterestedInFileDrag(files);
}

void IrTreeView::Item::RowComponent::fileDragEnter(const juce::StringArray&, int, int)
{
    setDragOver(true);
}

void IrTreeView::Item::RowComponent::fileDragExit(const juce::StringArray&)
{
    setDragOver(false);
}

void IrTreeView::Item::RowComponent::filesDropped(const juce::StringArray& files, int, int)
{
    setDragOver(false);
    // Item does not use the insert index, so 0 will do.
    item.filesDropped(files, 0);
}

bool IrTreeView::Item::RowComponent::isInterestedInDragSource(const SourceDetails& details)
{
    return item.isInterestedInDragSource(details);
}

void IrTreeView::Item::RowComponent::itemDragEnter(const SourceDetails&)
{
    setDragOver(true);
}

void IrTreeView::Item::RowComponent::itemDragExit(const SourceDetails&)
{
    setDragOver(false);
}

void IrTreeView::Item::RowComponent::itemDropped(const SourceDetails& details)
{
    setDragOver(false);
    // A successful move queues its rebuild, so this row still exists when the call returns.
    item.itemDropped(details, 0);
}

void IrTreeView::Item::RowComponent::labelTextChanged(juce::Label*)
{
    // A refused name, such as an empty one or one in use, is replaced by the real one, without a
    // notification that would call this method again. After a success the label keeps the new text
    // until the rebuild replaces the row.
    if (! item.rename(label.getText()))
        label.setText(item.getFile().getFileName(), juce::dontSendNotification);
}

void IrTreeView::Item::RowComponent::editorShown(juce::Label*, juce::TextEditor& editor)
{
    // Read by getDragSourceDescription() to hold back drags during the edit.
    item.editing = true;
    // The editor is a child of the label and gets no clicks, for placing the caret or selecting,
    // unless the label lets them in.
    label.setInterceptsMouseClicks(true, true);
    editor.setColour(juce::TextEditor::highlightColourId, palette::violet.withAlpha(0.4f));
}

void IrTreeView::Item::RowComponent::editorHidden(juce::Label*, juce::TextEditor&)
{
    item.editing = false;
    // Gives the clicks back to the tree; otherwise the row could no longer be selected or dragged
    // by its name.
    label.setInterceptsMouseClicks(false, false);
}
} // namespace selvaneamp
