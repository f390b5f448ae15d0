/*
 * Checks the impulse tree against a real library folder, first through static calls that take the
 * library root as an argument, then through a live view with its rows, menus, drags and painting.
 * Tests put files on disk before building the view, act on it, and compare both the tree and the
 * disk. Disk changes made through the view reach the tree later, by way of the message loop, so
 * tests pump messages until the expected row or count shows. Rows are looked up again from the
 * root after such a change instead of being kept across it.
 */
#include "panel/cabinet/IrTreeView.h"

#include "foundation/IrLibrary.h"
#include "panel/PanelTestSupport.h"
#include "support/MessagePump.h"
#include "support/RigPackWriter.h"
#include "support/TempProductFolders.h"
#include "support/TempUserFolders.h"

#include <gtest/gtest.h>
#include <set>

namespace selvaneamp
{
namespace
{
using Names = std::set<juce::String>;
using Item = IrTreeView::Item;

// Every entry below folder by its path relative to it, folders with a trailing "/".
Names entriesBelow(const juce::File& folder)
{
    // The trailing slash makes empty folders visible and tells a folder from a file of the same
    // name, so one comparison covers moves of both.
    Names names;
    for (const auto& f :
         folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        names.insert(f.getRelativePathFrom(folder).replaceCharacter('\\', '/') + (f.isDirectory() ? "/" : ""));
    return names;
}

struct IrTreeTest : ::testing::Test
{
    // Members are built in this order: the product folders must be in place before r asks for the
    // library's path, and JUCE must be running before a test creates a view. Views are locals of
    // the test bodies, so they are gone before JUCE shuts down.
    test::TempProductFolders folders;
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File r = folders::userIrFolder("SelvaneAmp");
    juce::File outside = test::makeTempFolder("selvane-tree-");

    // A juce::File is just a path and removes nothing when destroyed, so the outside folder has to
    // be deleted by hand.
    ~IrTreeTest() override { outside.deleteRecursively(); }

    juce::File put(const juce::String& relative, const juce::File& base)
    {
        const auto f = base.getChildFile(relative);
        // A trailing slash asks for an empty folder; anything else becomes a small file.
        if (relative.endsWithChar('/'))
            f.createDirectory();
        else
            test::writeBytes(f, "RIFF");
        return f;
    }
    juce::File put(const juce::String& relative) { return put(relative, r); }

    static Item* child(juce::TreeViewItem* parent, const juce::String& name)
    {
        // Looks at direct children only, so a deeper row takes nested calls. Null means no such
        // row, which the pump loops below read as "not there yet".
        for (int i = 0; i < parent->getNumSubItems(); ++i)
            if (auto* item = dynamic_cast<Item*>(parent->getSubItem(i)); item->getFile().getFileName() == name)
                return item;
        return nullptr;
    }
};

TEST_F(IrTreeTest, MovesRefuseFoldersIntoThemselvesAndFilesIntoTheirOwnFolder)
{
    const auto a = put("a.wav");
    const auto b = put("Cabs/b.wav");
    const auto cabs = r.getChildFile("Cabs");
    const auto deep = put("Cabs/Deep/");
    const auto inner = put("Cabs/Deep/c.wav");
    const auto stranger = put("x.wav", outside);

    struct Case
    {
        // The expected list is compared as an array, so the order of the surviving paths counts
        // too.
        juce::Array<juce::File> paths;
        juce::File target;
        juce::Array<juce::File> movable;
    };
    const Case cases[] = {
        {{a}, cabs, {a}},
        {{b}, cabs, {}},                                // already there
        {{cabs}, cabs, {}},                             // onto itself
        {{cabs}, deep, {}},                             // into its own sub-folder
        {{cabs, inner}, r.getChildFile("New"), {cabs}}, // the file moves with its folder
        {{a, a}, cabs, {a}},                            // once
        {{stranger, r}, cabs, {}},                      // outside the library, or the library itself
        {{inner}, r, {inner}},
        {{r.getChildFile("gone.wav")}, cabs, {}},
    };
    // movableSet only answers what could move and changes nothing on disk, so all cases share one
    // layout.
    for (const auto& c : cases)
        EXPECT_EQ(IrTreeView::movableSet(c.paths, c.target, r), c.movable) << c.target.getFileName();

    // A clash takes a free name; an outside target is refused whole.
    put("Cabs/Deep/a.wav");
    // Deep already holds an a.wav, so the moved file becomes "a 2.wav".
    EXPECT_EQ(IrTreeView::moveInto({a}, deep, r), 1);
    EXPECT_EQ(IrTreeView::moveInto({inner}, outside, r), 0);
    // The count is of entries moved, not of files: Deep carries three files with it and still
    // counts as 1.
    EXPECT_EQ(IrTreeView::moveInto({deep}, r, r), 1);
    EXPECT_EQ(entriesBelow(r), (Names{"Cabs/", "Cabs/b.wav", "Deep/", "Deep/a.wav", "Deep/a 2.wav", "Deep/c.wav"}));
    EXPECT_TRUE(stranger.existsAsFile());
}

TEST_F(IrTreeTest, RenamesAndNewFoldersStayLegalAndInsideTheLibrary)
{
    const auto cabs = put("Cabs/");
    put("Taken/");
    put("Cabs/file.wav");

    struct Rename
    {
        const char* text;
        const char* result; // the folder's name afterwards, empty when refused
    };
    // Path separators and colons are dropped from the text instead of being obeyed, so "../Out"
    // turns into the plain name "..Out" and cannot climb. Outer blanks are trimmed. A name that is
    // blank, only dots or already taken is refused.
    const Rename renames[] = {
        {"   ", ""}, {"Taken", ""}, {"..", ""}, {".", ""}, {"../Out", "..Out"}, {"  Cabs  ", "Cabs"}, {"a/b:c", "abc"},
    };
    for (const auto& c : renames)
    {
        // The cases build on each other. The first four are refused and leave Cabs; "../Out"
        // renames it to "..Out", the next case turns that back into Cabs, and the last makes it
        // abc. So the folder is looked up under whichever name it has now.
        const auto folder = r.getChildFile(r.getChildFile("..Out").isDirectory() ? "..Out" : "Cabs");
        const auto renamed = IrTreeView::renameFolder(folder, c.text, r);
        // A refusal returns an empty File, whose file name is empty too and so matches the "" in
        // the table.
        EXPECT_EQ(renamed.getFileName(), juce::String(c.result)) << c.text;
        EXPECT_TRUE(renamed == juce::File() || renamed.getParentDirectory() == r) << c.text;
    }
    // The library folder itself cannot be renamed, even to a legal name.
    EXPECT_EQ(IrTreeView::renameFolder(r, "Other", r), juce::File());
    EXPECT_TRUE(r.getChildFile("abc/file.wav").existsAsFile());

    struct Create
    {
        const char* text;
        const char* result;
    };
    // Unlike a rename, creating a folder under a taken name succeeds with a number: "Taken" gives
    // "Taken 2" here but was refused above.
    const Create creates[] = {
        {"New folder", "New folder"},
        {"New folder", "New folder 2"},
        {"..", ""},
        {"  ", ""},
        {"../../evil", "....evil"},
        {"C:\\x", "Cx"},
        {"Taken", "Taken 2"},
    };
    for (const auto& c : creates)
    {
        const auto made = IrTreeView::createFolder(r, c.text, r);
        EXPECT_EQ(made.getFileName(), juce::String(c.result)) << c.text;
        EXPECT_TRUE(made == juce::File() || (made.isDirectory() && made.getParentDirectory() == r)) << c.text;
    }
    EXPECT_EQ(IrTreeView::createFolder(r.getChildFile("abc"), "Inner", r).getRelativePathFrom(r),
              juce::File::addTrailingSeparator("abc") + "Inner");
    // The parent is checked as well as the name: a legal name under a folder outside the library
    // creates nothing.
    EXPECT_EQ(IrTreeView::createFolder(outside, "Nope", r), juce::File());
    EXPECT_FALSE(outside.getChildFile("Nope").exists());
    EXPECT_FALSE(r.getParentDirectory().getChildFile("evil").exists());
}

TEST_F(IrTreeTest, TrashTakesOnlyWhatLiesInsideTheLibrary)
{
    const auto a = put("a.wav");
    const auto stranger = put("x.wav", outside);
    EXPECT_FALSE(IrTreeView::trash(r, r));
    EXPECT_FALSE(IrTreeView::trash(stranger, r));
    EXPECT_TRUE(stranger.existsAsFile());
    // The desktop's trash folder in the redirected home.
    const auto can = juce::File("~/.local/share/Trash/files");
    // A fatal check on purpose: if the home folder were not redirected, the test has to stop
    // before it creates or fills the user's real trash.
    ASSERT_TRUE(can.isAChildOf(test::redirectUserFolders()));
    ASSERT_TRUE(can.createDirectory());
    EXPECT_TRUE(IrTreeView::trash(a, r));
    EXPECT_FALSE(a.exists());
    EXPECT_TRUE(can.getChildFile("a.wav").existsAsFile());
}

TEST_F(IrTreeTest, TheTreeShowsTheDiskWithCountsAndRebuildsAfterChanges)
{
    put("z.wav");
    put("Cabs/one.wav");
    put("Cabs/two.aiff");
    put("Cabs/Deep/three.wav");
    put("Cabs/readme.txt");
    put("Empty/");

    // The view reads the disk while it is built, so the files above have to exist by now; no
    // pumping is needed before the first checks.
    IrTreeView view("SelvaneAmp");
    view.setBounds(0, 0, 400, 300);
    ASSERT_TRUE(view.hasItems());
    auto* root = view.rootItem();
    ASSERT_EQ(root->getNumSubItems(), 3);
    EXPECT_EQ(dynamic_cast<Item*>(root->getSubItem(0))->getFile().getFileName(), "Cabs"); // folders first
    // Counts include sub-folders and only impulses: one.wav, two.aiff and Deep/three.wav make 3,
    // while readme.txt is left out.
    EXPECT_EQ(child(root, "Cabs")->fileCount(), 3);
    EXPECT_EQ(child(child(root, "Cabs"), "Deep")->fileCount(), 1);
    EXPECT_EQ(child(root, "Empty")->fileCount(), 0);
    EXPECT_TRUE(child(root, "Cabs")->mightContainSubItems());
    EXPECT_FALSE(child(root, "z.wav")->mightContainSubItems());
    // Cabs, Cabs/Deep and Empty are the three folders below the library, so nested ones are listed
    // as well.
    EXPECT_EQ(view.allFolders().size(), 3);

    // A file dropped into a folder that holds its name arrives as a free name; counts follow the disk.
    const auto dropped = put("one.wav", outside);
    view.importInto({dropped}, r.getChildFile("Cabs"));
    // The row is fetched from the root on every pass, because a rebuild during pumping may replace
    // the items and leave an older pointer dangling.
    ASSERT_TRUE(test::pumpMessagesUntil([&] { return child(view.rootItem(), "Cabs")->fileCount() == 4; }));
    EXPECT_TRUE(r.getChildFile("Cabs/one 2.wav").existsAsFile());

    // A zip dropped on the view goes into the top level as a folder of its own.
    const auto zip = outside.getChildFile("Pack.zip");
    test::writeZip(zip, {{"Pack/a.wav", "1"}, {"Pack/b.wav", "2"}});
    EXPECT_TRUE(view.isInterestedInFileDrag({zip.getFullPathName()}));
    EXPECT_FALSE(view.isInterestedInFileDrag({outside.getChildFile("notes.txt").getFullPathName()}));
    view.filesDropped({zip.getFullPathName()}, 10, 10);
    ASSERT_TRUE(test::pumpMessagesUntil([&] { return child(view.rootItem(), "Pack") != nullptr; }));
    // The zip's single top folder is also called Pack, so the files sit directly in it and not in
    // Pack/Pack.
    EXPECT_EQ(child(view.rootItem(), "Pack")->fileCount(), 2);

    // Files changed behind the view's back show after a rebuild.
    r.getChildFile("Empty").deleteRecursively();
    // A direct rebuild takes effect before it returns, so the next line checks without pumping.
    view.rebuild();
    EXPECT_EQ(child(view.rootItem(), "Empty"), nullptr);
}

TEST_F(IrTreeTest, RowsDragTheSelectionAndOfferMovesThatCanHappen)
{
    put("a.wav");
    put("b.wav");
    put("c.wav");
    put("Cabs/d.wav");
    IrTreeView view("SelvaneAmp");
    view.setBounds(0, 0, 400, 300);
    auto* root = view.rootItem();
    auto* a = child(root, "a.wav");
    auto* cabs = child(root, "Cabs");

    // An unselected row drags itself alone; a selected one drags the selection.
    EXPECT_EQ(a->getDragSourceDescription().toString(), "selvaneamp-ir:" + r.getChildFile("a.wav").getFullPathName());
    // The second argument keeps the existing selection; with true, each call would deselect the
    // row before it and leave one file to drag.
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        child(root, name)->setSelected(true, false);
    // The description holds the paths as they are now, three of them, and is used again for the
    // drop further down.
    const auto description = a->getDragSourceDescription();
    EXPECT_EQ(IrTreeView::filesOfDescription(description).size(), 3);
    // Text without the tree's own prefix yields no files, so a drag from elsewhere cannot be
    // mistaken for a move.
    EXPECT_TRUE(IrTreeView::filesOfDescription("something else").isEmpty());

    // The menu is opened on one row but acts on the whole selection that row belongs to, hence
    // "Move 3 to".
    const auto entries = test::entriesOf(view.rowMenu(*a));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].text, "Move 3 to");
    // Target ids count up from kMoveBase: the library itself comes first, then its folders.
    EXPECT_EQ(test::findEntry(entries, IrTreeView::kMoveBase)->text, "Top level");
    EXPECT_EQ(test::findEntry(entries, IrTreeView::kMoveBase + 1)->text, "Cabs");
    const auto enabled = [&](int id)
    {
        // The move targets sit in a submenu, so the search has to descend, and a std::function
        // lets the lambda call itself. False means disabled or absent; the lookups above have
        // already shown that both ids exist.
        std::function<bool(const juce::PopupMenu&)> find = [&](const juce::PopupMenu& m)
        {
            for (juce::PopupMenu::MenuItemIterator it(m); it.next();)
            {
                if (it.getItem().itemID == id)
                    return it.getItem().isEnabled;
                if (it.getItem().subMenu != nullptr && find(*it.getItem().subMenu))
                    return true;
            }
            return false;
        };
        return find(view.rowMenu(*a));
    };
    EXPECT_FALSE(enabled(IrTreeView::kMoveBase)); // all at the top already
    EXPECT_TRUE(enabled(IrTreeView::kMoveBase + 1));

    // Folder rows lead with their own items; a file row has none of them.
    const auto folderEntries = test::entriesOf(view.rowMenu(*cabs));
    EXPECT_EQ(folderEntries[0].text, "Rename");
    EXPECT_EQ(folderEntries[1].text, juce::String::fromUTF8("Add IRs here\xe2\x80\xa6"));
    EXPECT_EQ(test::findEntry(entries, IrTreeView::menuRename), nullptr);

    // A folder row takes the tree drag; the move happens on disk, then the tree is rebuilt.
    juce::DragAndDropTarget::SourceDetails details(description, nullptr, {});
    // A row accepts a drag only if at least one dragged file could move there. Cabs/d.wav already
    // lies in Cabs, so the second drag is turned down.
    EXPECT_TRUE(cabs->isInterestedInDragSource(details));
    EXPECT_FALSE(
        cabs->isInterestedInDragSource({IrTreeView::dragDescriptionOf({r.getChildFile("Cabs/d.wav")}), nullptr, {}}));
    cabs->itemDropped(details, 0);
    // The three moved files join d.wav, which makes 4.
    ASSERT_TRUE(test::pumpMessagesUntil([&] { return child(view.rootItem(), "Cabs")->fileCount() == 4; }));
    EXPECT_EQ(entriesBelow(r), (Names{"Cabs/", "Cabs/a.wav", "Cabs/b.wav", "Cabs/c.wav", "Cabs/d.wav"}));
}

TEST_F(IrTreeTest, AFolderRenamedInItsLabelMovesOrKeepsItsName)
{
    put("Cabs/x.wav");
    put("Taken/");
    IrTreeView view("SelvaneAmp");
    view.setBounds(0, 0, 400, 300);
    auto* cabs = child(view.rootItem(), "Cabs");
    // A taken name makes rename return false and leaves the folder and its content where they
    // were.
    EXPECT_FALSE(cabs->rename("Taken"));
    EXPECT_TRUE(r.getChildFile("Cabs/x.wav").existsAsFile());
    EXPECT_TRUE(cabs->rename("Renamed"));
    // The folder has moved on disk by the time rename returns, so this needs no pumping; the tree
    // catches up afterwards.
    EXPECT_TRUE(r.getChildFile("Renamed/x.wav").existsAsFile());
    ASSERT_TRUE(test::pumpMessagesUntil([&] { return child(view.rootItem(), "Renamed") != nullptr; }));

    // The label of a shown row: a refused name comes back as the old one.
    auto* renamed = child(view.rootItem(), "Renamed");
    // An item has no row component until the tree view creates one for display, so the label can
    // be reached only after messages have run.
    ASSERT_TRUE(test::pumpMessagesUntil([&] { return renamed->row() != nullptr; }));
    auto& label = renamed->row()->getLabel();
    // The synchronous notification runs the label's listeners before setText returns, so the
    // restored name can be read on the next line.
    label.setText("Taken", juce::sendNotificationSync);
    EXPECT_EQ(label.getText(), "Renamed");
    // While editing, the row gives no drag description.
    renamed->editing = true;
    // An empty var tells JUCE's tree view not to start a drag, so selecting text with the mouse
    // cannot drag the folder away.
    EXPECT_TRUE(renamed->getDragSourceDescription().isVoid());
}

TEST_F(IrTreeTest, PaintingShowsTheEmptyTextAndTheDropOutline)
{
    IrTreeView view("SelvaneAmp");
    view.setBounds(0, 0, 400, 300);
    EXPECT_FALSE(view.hasItems());
    // Painting into an image needs no window. The tree starts at x = 4, so the sampled pixel lies
    // in column 0, on the panel's edge. The children are not drawn by this call, so they cannot
    // cover it.
    const auto outlineAt = [&view]
    {
        juce::Image image(juce::Image::ARGB, 400, 300, true);
        juce::Graphics g(image);
        view.paint(g);
        // The panel's outline on its left edge, halfway down.
        return image.getPixelAt(view.getTree().getX() - 4, 130);
    };
    const auto idle = outlineAt();
    view.fileDragEnter({}, 0, 0);
    EXPECT_TRUE(view.filesAreOver());
    const auto over = outlineAt();
    // The check asks for a clear rise in red rather than an exact colour, so small changes to the
    // palette do not break it.
    EXPECT_GT(over.getRed(), idle.getRed() + 60);
    view.fileDragExit({});
    EXPECT_FALSE(view.filesAreOver());

    // The three buttons sit in the bottom strip at their widths.
    EXPECT_EQ(view.addButton().getBounds(), juce::Rectangle<int>(0, 274, 56, 26));
    // The strip is the bottom 26 of 300 pixels, so it starts at 274. Each button begins 6 pixels
    // after the one before: 0 + 56 + 6 = 62, then 62 + 96 + 6 = 164.
    EXPECT_EQ(view.newFolderButton().getBounds(), juce::Rectangle<int>(62, 274, 96, 26));
    EXPECT_EQ(view.revealButton().getBounds(), juce::Rectangle<int>(164, 274, 92, 26));
    // The tree is inset by 4 on each side, so its width is 400 - 8 = 392. It ends at 264, which
    // leaves 10 pixels above the buttons.
    EXPECT_EQ(view.getTree().getBounds(), juce::Rectangle<int>(4, 4, 392, 260));
}
} // namespace
} // namespace selvaneamp
