/*
 * Lists the user's own packs as rows and copies new ones into the devices folder. The chooser and
 * a file drop both end in importPaths, which filters the paths, compares rig ids, copies, trashes
 * older copies and then queues changedLater. That call rebuilds the rows from a fresh scan, so the
 * folder on disk is the model and the rows are only a picture of it. Rebuilding destroys the rows,
 * so a row's own button never triggers it directly but goes through the message queue.
 */
#include "panel/setup/DeviceListView.h"

#include "foundation/FilesystemPath.h"
#include "foundation/ProductFolders.h"
#include "foundation/RegularFile.h"
#include "library/Rig.h"
#include "panel/cabinet/IrImport.h"
#include "panel/shell/Theme.h"

#include <filesystem>
#include <set>

namespace selvaneamp
{
namespace
{
using Pack = device::DeviceLibrary::Pack;

constexpr const char* kRigFile = "rig.json";
constexpr const char* kZipSuffix = ".selvanerig.zip";
// The escapes are UTF-8 bytes, so the text has to go through juce::String::fromUTF8, as paint
// does.
constexpr const char* kEmptyText =
    "No devices yet \xe2\x80\x94 Add\xe2\x80\xa6 or drop .nam / .namz / .selvanerig packs here.";
const juce::Colour kRemoveColour{0xffe06a6a};
constexpr float kFontHeight = 13.0f;

vantrel::appkit::chrome::ChromeTheme listTheme()
{
    vantrel::appkit::chrome::ChromeTheme t;
    t.text = palette::tx;
    t.dimText = palette::txDim;
    t.typeface = theme::typeface();
    return t;
}

// Resolves links and relative parts so that two spellings of one place compare equal. The path
// must exist: a missing or unreadable one gives an empty string, which callers treat as "unknown"
// and not as a match.
juce::String canonicalOf(const juce::File& file)
{
    std::error_code error;
    const auto path = std::filesystem::canonical(filesystemPath(file), error);
    return error ? juce::String() : pathText(path);
}

bool copyRegularFile(const juce::File& source, const juce::File& target)
{
    // Checked before the copy because opening a named pipe for reading can wait without end.
    if (! isRegularFile(source))
        return false;
    if (source.copyFileTo(target))
        return true;
    // A failed copy may leave half a file behind, which a later scan could list as a device.
    target.deleteFile();
    return false;
}

// A pack folder's regular files and sub-folders; hidden entries, pipes and devices are skipped and
// a folder reached again through a link is not entered twice.
bool copyPackFolder(const juce::File& source, const juce::File& target, std::set<juce::String>& visited, int depth)
{
    // This also succeeds when the folder already exists; only a real failure stops the copy.
    if (! target.createDirectory())
        return false;
    for (const auto& child :
         source.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes))
    {
        if (child.getFileName().startsWithChar('.'))
            continue;
        const auto destination = target.getChildFile(child.getFileName());
        if (child.isDirectory())
        {
            const auto canonical = canonicalOf(child);
            // These cases leave the sub-folder out without failing the copy. The root runs at
            // depth 0, so folders up to 16 levels below it are entered and deeper ones are not.
            // The insert stands last so that a folder turned away for its depth is not marked as
            // visited.
            if (canonical.isEmpty() || depth >= DeviceListView::kCopyDepth || ! visited.insert(canonical).second)
                continue;
            // One failed entry ends the whole recursion, and copyDevice then removes what was
            // written so far.
            if (! copyPackFolder(child, destination, visited, depth + 1))
                return false;
        }
        else if (isRegularFile(child) && ! copyRegularFile(child, destination))
            return false;
    }
    return true;
}

bool copyDevice(const juce::File& source, const juce::File& target)
{
    if (! source.isDirectory())
        return copyRegularFile(source, target);
    // The root is entered in the set first, so a link inside the pack that points back to the top
    // is not followed.
    std::set<juce::String> visited{canonicalOf(source)};
    if (copyPackFolder(source, target, visited, 0))
        return true;
    // A pack is copied whole or not at all; without this, a partial folder that already holds its
    // rig.json would pass as a device.
    target.deleteRecursively();
    return false;
}

juce::Array<Pack> withRigId(juce::Array<Pack> packs, const juce::String& rigId)
{
    packs.removeIf([&rigId](const Pack& p) { return p.rigId != rigId; });
    return packs;
}

// Two paths that cannot be resolved are not equal, since both would otherwise match as empty
// strings.
bool sameFile(const juce::File& a, const juce::File& b)
{
    const auto ca = canonicalOf(a);
    return ca.isNotEmpty() && ca == canonicalOf(b);
}
} // namespace

//==================================================================================================
DeviceListView::Row::Row(DeviceListView& owner, Pack p) : pack(std::move(p))
{
    remove.colour = kRemoveColour;
    remove.setTooltip("Remove");
    // Removing only queues the rebuild, because rebuilding here would destroy the button while its
    // callback is still running. The row can be captured plainly, as the button and its callback
    // are part of it.
    juce::WeakReference<DeviceListView> view(&owner);
    remove.onClick = [view, this]
    {
        if (auto* v = view.get(); v != nullptr && v->removePack(pack))
            v->changedLater();
    };
    addAndMakeVisible(remove);
}

void DeviceListView::Row::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (hovered)
        g.fillAll(juce::Colour(0x10ffffff));
    // The layout works from the right, with d as the width still free after an 8 px margin and the
    // 24 px remove strip. For a row 300 wide, inner is 284 and d is 260, so the tag spans 212 to
    // 268 and stays clear of the button, which starts at 278. The minimums keep d from going below
    // zero in a narrow row.
    const int inner = juce::jmax(w - 16, 0);
    int d = inner - juce::jmin(inner, 24);
    const int margin = 8;

    g.setFont(theme::font(kFontHeight));
    g.setColour(palette::txFaint);
    const int tagW = juce::jmin(d, 56);
    g.drawText(pack.loose ? "NAM" : "PACK", margin + d - tagW, 0, tagW, h, juce::Justification::centredRight, false);
    d -= tagW;
    if (pack.slot == device::DeviceLibrary::none)
    {
        const int anyW = juce::jmin(d, 44);
        g.drawText("ANY", margin + d - anyW, 0, anyW, h, juce::Justification::centredRight, false);
        d -= anyW;
    }

    // The 6 px dot is centred in a 14 px area at the left edge, so it spans x 12 to 18.
    const int dotArea = juce::jmin(d, 14);
    g.setColour(theme::heatColour(pack.tone));
    g.fillEllipse(static_cast<float>(margin) + (static_cast<float>(dotArea) - 6.0f) / 2.0f, (h - 6.0f) / 2.0f, 6.0f,
                  6.0f);
    d -= dotArea;

    // The name starts 12 px after the dot area and ends 4 px before the tags. In the 300 px row
    // without "ANY", d is 190 here, so the name runs from 34 to 208 and the tag begins at 212.
    const int nameX = margin + dotArea + 12;
    g.setFont(juce::Font(kFontHeight));
    g.setColour(palette::tx);
    g.drawText(pack.shownName(), nameX, 0, juce::jmax(0, d - 12 - 4), h, juce::Justification::centredLeft, true);
}

void DeviceListView::Row::resized()
{
    // This strip must stay as wide as the 24 px that paint sets aside, or the tag and the button
    // would overlap.
    const int strip = juce::jmin(getWidth(), 24);
    remove.setBounds(getWidth() - strip + 2, 4, juce::jmax(0, strip - 4), juce::jmax(0, getHeight() - 8));
}

void DeviceListView::Row::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void DeviceListView::Row::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

//==================================================================================================
DeviceListView::DeviceListView(int deviceSlot, juce::String id)
    : projectId(std::move(id)), slot(deviceSlot), addButton(listTheme(), juce::String::fromUTF8("Add\xe2\x80\xa6")),
      revealButton(listTheme(), "Reveal folder")
{
    viewport.setScrollBarsShown(true, false);
    // The false keeps ownership here: content is a member, and the viewport must not delete it.
    viewport.setViewedComponent(&content, false);
    addAndMakeVisible(viewport);
    for (auto* b : {&addButton, &revealButton})
    {
        b->fontHeight = 12.0f;
        b->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible(*b);
    }
    addButton.onClick = [this] { addClicked(); };
    revealButton.onClick = [this] { revealClicked(); };
}

DeviceListView::~DeviceListView()
{
    rows.clear();
}

juce::File DeviceListView::devicesFolder() const
{
    return device::DeviceLibrary::devicesFolder(projectId);
}

// Throws the rows away and builds them anew from disk, so row pointers taken before this call are
// dead after it. It must not run inside a row's own callback; changedLater is the way in from
// there.
void DeviceListView::rebuild()
{
    rows.clear();
    auto packs = device::DeviceLibrary::scan(projectId, slot, false);
    packs.removeIf([](const Pack& p) { return p.factory; });
    for (auto& pack : packs)
    {
        auto row = std::make_unique<Row>(*this, std::move(pack));
        content.addAndMakeVisible(*row);
        rows.push_back(std::move(row));
    }
    const int height = kRowHeight * static_cast<int>(rows.size());
    // The scroll bar takes width only when the rows are taller than the view: ten rows need 260
    // px, so a view 200 high shows the bar. Without the deduction the bar would cover the right
    // end of the rows, where the remove buttons sit.
    const int bar = height > viewport.getHeight() ? viewport.getScrollBarThickness() : 0;
    const int width = juce::jmax(0, viewport.getWidth() - bar);
    content.setSize(width, height);
    for (std::size_t k = 0; k < rows.size(); ++k)
        rows[k]->setBounds(0, kRowHeight * static_cast<int>(k), width, kRowHeight);
    repaint();
}

bool DeviceListView::removePack(const Pack& pack)
{
    const auto devices = devicesFolder();
    // The devices folder itself is refused on its own, so that an entry pointing at it cannot send
    // the whole collection to the trash.
    if (pack.factory || ! IrImport::isWithin(pack.file, devices) || sameFile(pack.file, devices))
        return false;
    return pack.file.moveToTrash();
}

void DeviceListView::changedLater()
{
    // The view may be deleted before the message arrives, so the queued call holds only a weak
    // reference.
    juce::WeakReference<DeviceListView> self(this);
    juce::MessageManager::callAsync(
        [self]
        {
            if (auto* view = self.get())
            {
                // The rows are rebuilt first so that the listener finds the new list, and nothing
                // touches the view once onChange has run.
                view->rebuild();
                if (view->onChange)
                    view->onChange();
            }
        });
}

bool DeviceListView::isDevice(const juce::File& file)
{
    if (file.isDirectory())
        return file.getChildFile(kRigFile).existsAsFile();
    if (! file.existsAsFile())
        return false;
    // The pack suffix holds two dots, so it is matched against the end of the whole name:
    // "Combo.selvanerig.zip" passes, while a plain "Combo.zip" does not.
    return file.hasFileExtension("nam") || file.hasFileExtension("namz") ||
           file.getFileName().endsWithIgnoreCase(kZipSuffix);
}

juce::String DeviceListView::rigIdOf(const juce::File& file)
{
    const bool zip = ! file.isDirectory() && file.getFileName().endsWithIgnoreCase(kZipSuffix);
    if (! zip && ! file.isDirectory())
        return {};
    Pack probe;
    probe.file = file;
    probe.isZip = zip;
    const auto bytes = device::DeviceLibrary::readMember(probe, kRigFile);
    // With an empty id importPaths skips the shipped and older checks and simply adds the item
    // under a free name.
    if (bytes.isEmpty())
        return {};
    const auto rig = device::readRig(std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()), nullptr);
    return juce::String::fromUTF8(rig.rig_id.data(), static_cast<int>(rig.rig_id.size())).trim();
}

// Handles each path by itself: one that is skipped, refused or fails to copy does not stop the
// others. The refusals are gathered into one notice, and the list is rebuilt once at the end
// however many items came in.
void DeviceListView::importPaths(const juce::StringArray& paths)
{
    const auto factoryRoot = folders::factoryFolder(projectId);
    const auto devices = devicesFolder();
    const auto setList = device::DeviceLibrary::readSetList(factoryRoot, projectId);
    juce::StringArray refused;
    bool added = false;
    for (const auto& path : paths)
    {
        // A juce::File must be built from an absolute path, so anything else is dropped before the
        // constructor sees it.
        if (! juce::File::isAbsolutePath(path))
            continue;
        const juce::File item(path);
        // A folder that is the destination or holds it would be copied into itself.
        if (! isDevice(item) || (item.isDirectory() && IrImport::isWithin(devices, item)))
            continue;

        const auto rigId = rigIdOf(item);
        // Stays empty for items without a rig id, so the clean-up after the copy then has nothing
        // to trash.
        juce::Array<Pack> older;
        if (rigId.isNotEmpty())
        {
            juce::Array<Pack> shipped;
            device::DeviceLibrary::scanFolder(factoryRoot, true, shipped, {}, 0,
                                              setList.isEmpty() ? nullptr : &setList);
            shipped = withRigId(std::move(shipped), rigId);
            if (! shipped.isEmpty())
            {
                // The notice names the shipped pack and not the dropped file, cut at the first
                // dot: "Combo.selvanerig.zip" becomes "Combo". Dropping the same rig twice lists
                // it once.
                refused.addIfNotAlreadyThere(
                    shipped.getReference(0).file.getFileName().upToFirstOccurrenceOf(".", false, false));
                continue;
            }
            juce::Array<Pack> own;
            device::DeviceLibrary::scanFolder(devices, false, own, {}, 1, nullptr);
            older = withRigId(std::move(own), rigId);
            // The item already lies in the devices folder. Going on would copy it and then trash
            // the original as an older version, so it only counts as added to refresh the list.
            if (std::any_of(older.begin(), older.end(), [&item](const Pack& p) { return sameFile(p.file, item); }))
            {
                added = true;
                continue;
            }
        }

        // The copy goes to a free name while the older versions still stand, so a copy that fails
        // leaves the user's existing pack in place.
        const auto target = uniqueChildFile(devices, item.getFileName());
        if (target == juce::File() || ! copyDevice(item, target))
            continue;
        for (const auto& old : older)
            if (IrImport::isWithin(old.file, devices) && ! sameFile(old.file, devices))
                old.file.moveToTrash();
        // Trashing the old version may have freed the item's own name, and the copy then moves to
        // it from its unique one. The link test is needed because exists() follows links and
        // reports a dangling one as missing.
        const auto ownName = devices.getChildFile(item.getFileName());
        if (target.getFileName() != item.getFileName() && ! ownName.exists() && ! ownName.isSymbolicLink())
            target.moveFileTo(ownName);
        added = true;
    }
    // An import with no refusals clears the notice left by the one before.
    if (refused.size() == 1)
        notice = refused[0] + " already ships with SelvaneAmp - not added";
    else if (refused.size() > 1)
        notice = refused.joinIntoString(", ") + " already ship with SelvaneAmp - not added";
    else
        notice = {};
    repaint();
    if (added)
        changedLater();
}

void DeviceListView::addClicked()
{
    // The dialog runs asynchronously, so the chooser has to live in a member beyond this call.
    chooser = std::make_unique<juce::FileChooser>(
        juce::String::fromUTF8("Add devices \xe2\x80\x94 models, packs, or pack folders"), juce::File(),
        "*.nam;*.namz;*.zip", true);
    juce::WeakReference<DeviceListView> self(this);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                             juce::FileBrowserComponent::canSelectDirectories |
                             juce::FileBrowserComponent::canSelectMultipleItems,
                         [self](const juce::FileChooser& fc)
                         {
                             auto* view = self.get();
                             if (view == nullptr)
                                 return;
                             juce::StringArray chosen;
                             for (const auto& f : fc.getResults())
                                 chosen.add(f.getFullPathName());
                             // A cancelled dialog gives no results, and the current notice then
                             // stays as it is.
                             if (! chosen.isEmpty())
                                 view->importPaths(chosen);
                         });
}

void DeviceListView::revealClicked()
{
    devicesFolder().revealToUser();
}

// One usable item is enough to accept the drag, since importPaths sorts out the rest after the
// drop.
bool DeviceListView::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const auto& f : files)
        if (juce::File::isAbsolutePath(f) && isDevice(juce::File(f)))
            return true;
    return false;
}

void DeviceListView::fileDragEnter(const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void DeviceListView::fileDragExit(const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void DeviceListView::filesDropped(const juce::StringArray& files, int, int)
{
    // Reset here too, so the highlight does not depend on an exit call following the drop.
    dragHover = false;
    importPaths(files);
}

void DeviceListView::resized()
{
    // Each piece is capped at what is left, so a tiny view gives empty rectangles and not negative
    // ones. The buttons and gaps take 56 + 6 + 92 + 12 = 166 px, and the notice gets the rest of
    // the strip.
    auto area = getLocalBounds();
    auto strip = area.removeFromBottom(juce::jmin(area.getHeight(), kStrip));
    addButton.setBounds(strip.removeFromLeft(juce::jmin(strip.getWidth(), 56)));
    strip.removeFromLeft(juce::jmin(strip.getWidth(), 6));
    revealButton.setBounds(strip.removeFromLeft(juce::jmin(strip.getWidth(), 92)));
    strip.removeFromLeft(juce::jmin(strip.getWidth(), 12));
    noticeArea = strip;
    area.removeFromBottom(juce::jmin(area.getHeight(), 6));
    viewport.setBounds(area);
    // Row widths follow the viewport, so they are laid out again through rebuild, which also scans
    // the folder on each resize.
    rebuild();
}

void DeviceListView::paint(juce::Graphics& g)
{
    const auto list = viewport.getBounds().toFloat();
    g.setColour(palette::bezel);
    g.fillRoundedRectangle(list, 5.0f);
    g.setColour(dragHover ? palette::orange : palette::hair2);
    g.drawRoundedRectangle(list.reduced(0.5f), 5.0f, dragHover ? 1.5f : 1.0f);
    if (notice.isNotEmpty())
    {
        g.setFont(theme::font(kFontHeight));
        g.setColour(palette::txDim);
        g.drawText(notice, noticeArea, juce::Justification::centredLeft, true);
    }
    // The hint is drawn behind the viewport and shows through because content paints nothing of
    // its own.
    if (rows.empty())
    {
        g.setFont(juce::Font(kFontHeight));
        g.setColour(palette::txFaint);
        g.drawText(juce::String::fromUTF8(kEmptyText), viewport.getBounds(), juce::Justification::centred, true);
    }
}
} // namespace selvaneamp
