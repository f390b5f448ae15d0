/*
 * Connects the top bar's widgets to the processor, its workspace of compare registers and the
 * preset files. The constructor hooks the cells' callbacks to the methods here, and refresh()
 * carries state the other way, from workspace and store into the header; it also runs whenever the
 * workspace reports a history change. Loading checks a file completely before altering anything,
 * then stores it as an undoable snapshot and marks the workspace clean. Menus and dialogs are
 * asynchronous, so their callbacks hold a SafePointer and do nothing once the bar is gone.
 */
#include "panel/topbar/Chrome.h"

#include "foundation/Product.h"
#include "panel/about/AboutConfig.h"
#include "panel/shell/Theme.h"
#include "panel/widgets/TextPrompt.h"
#include "processor/AmpProcessor.h"

#include <cstring>

namespace selvaneamp
{
namespace
{
namespace presetmenu = vantrel::appkit::presetmenu;
using vantrel::appkit::chrome::ProductHeader;

constexpr int kStampPad = 15;
// Starts at 1 because a menu dismissed without a choice reports 0.
constexpr int kRegisterMenuBase = 1;
const juce::Identifier kChain{"chain"}, kParam{"PARAM"}, kParamId{"id"};

bool standaloneWrapper(const AmpProcessor& p)
{
    return p.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

juce::String wrapperText(const AmpProcessor& p)
{
    return juce::AudioProcessor::getWrapperTypeDescription(p.wrapperType);
}

vantrel::appkit::chrome::ChromeTheme barTheme()
{
    vantrel::appkit::chrome::ChromeTheme t;
    t.background = palette::panel;
    t.hairline = juce::Colour(0x00000000);
    t.accent = palette::violet;
    t.warmAccent = palette::orange;
    t.text = palette::tx;
    t.dimText = palette::txDim;
    t.bright = juce::Colours::white;
    t.typeface = theme::typeface();
    t.tracking = Chrome::kTracking;
    return t;
}

// A product with no info entry shows its id as the name and has an empty page link. The null check
// comes first because strlen() needs a real string.
ProductHeader::MarkTexts markTexts(const Product& product)
{
    const char* id = product.projectId != nullptr ? product.projectId : "";
    if (const auto* info = findProductInfo(id, std::strlen(id)))
        return {info->maker.toString(), info->displayName.toString(), info->pageUrl.toString()};
    return {"Vashmoor", juce::String::fromUTF8(id), {}};
}

juce::String letter(int index)
{
    return juce::String::charToString(static_cast<juce::juce_wchar>('A' + index));
}

std::vector<std::string> toStrings(const juce::StringArray& names)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(names.size()));
    for (const auto& n : names)
        out.push_back(n.toStdString());
    return out;
}

// Turns the menu model into a JUCE menu, calling itself for submenus. The plain Save row is added
// here, directly before the save-as row wherever that one sits, and saveEnabled is passed down so
// that it works at any depth.
void addItems(juce::PopupMenu& menu, const std::vector<presetmenu::Item>& items, bool saveEnabled)
{
    for (const auto& item : items)
        switch (item.kind)
        {
        case presetmenu::Item::item:
            if (item.id == presetmenu::kSaveAsId)
                menu.addItem(presetmenu::kSaveId, "Save", saveEnabled, false);
            menu.addItem(item.id, item.text, item.enabled, item.ticked);
            break;
        case presetmenu::Item::submenu:
        {
            juce::PopupMenu sub;
            addItems(sub, item.children, saveEnabled);
            menu.addSubMenu(item.text, sub, true, nullptr, item.ticked, 0);
            break;
        }
        case presetmenu::Item::separator:
            menu.addSeparator();
            break;
        default:
            menu.addSectionHeader(item.text);
            break;
        }
}
} // namespace

// badge is initialised before standalone because members are built in declaration order, so its
// config calls standaloneWrapper(p) instead of reading the member, which has no value from p yet.
Chrome::Chrome(AmpProcessor& p)
    : processor(p), theme(barTheme()), stamp(p.getUpdateChecker(), wrapperText(p)),
      badge(p.getUpdateChecker(), badgeConfig(p.getProduct(), standaloneWrapper(p)), wrapperText(p)),
      standalone(standaloneWrapper(p)), store(p.getProduct().projectId)
{
    const auto& product = p.getProduct();
    const bool bass = product.isBass();
    // bass is captured by value because the header keeps this function and calls it long after the
    // constructor has returned.
    auto ornament = [bass](juce::Graphics& g, juce::Rectangle<float> area, bool lit)
    {
        const auto c = area.getCentre();
        vantrel::appkit::drawBadgeEmblem(g, c.x, c.y, area.getWidth(), lit);
        if (bass)
        {
            // The ring scales with the area: a width of 47 gives u = 1.175, a radius of about 9.9
            // and a line about 1.9 thick.
            const float u = area.getWidth() / 40.0f, r = u * 8.4f;
            g.setColour(palette::lilac);
            g.drawEllipse(c.x - r, c.y - r, 2.0f * r, 2.0f * r, u * 1.6f);
        }
    };
    header =
        std::make_unique<ProductHeader>(markTexts(product), ornament, theme,
                                        ProductHeader::Geometry{28.0f, 58.0f, false}, p.getWorkspace().getSlotCount());

    // Replaces the mark's default of opening its own link. The address is worked out at the click,
    // and goes through openPage so that replacing that one function redirects it.
    header->getMark().openLink = [this](const juce::URL&)
    {
        if (openPage)
            openPage(juce::URL(productPageLink(processor.getProduct(), standalone)));
    };
    addAndMakeVisible(*header);

    auto& cell = header->getCompareCell();
    cell.onSelect = [this](int i) { selectRegister(i); };
    cell.onCopy = [this](int from, int to) { copyRegister(from, to); };
    cell.onUndo = [this] { undo(); };
    cell.onRedo = [this] { redo(); };
    cell.onRegisterMenu = [this](int i) { showRegisterMenu(i); };

    auto& preset = header->getPresetCell();
    preset.onOpenMenu = [this](juce::Component& anchor) { showPresetMenu(anchor); };
    preset.onStep = [this](const presetmenu::Step& s) { step(s); };
    preset.name.setTooltip("The preset: click for Default, yours, save, delete and the folder");
    preset.previous.setTooltip("The previous preset");
    preset.next.setTooltip("The next preset");

    badge.setTypeface(theme::typeface());
    // addChildComponent() leaves the badge invisible at first; clicking the stamp asks it for its
    // about page.
    addChildComponent(badge);
    stamp.typeface = header->getTheme().typeface;
    stamp.tracking = kTracking;
    stamp.normalColour = palette::txDim;
    stamp.hoverColour = palette::tx;
    stamp.dotColour = palette::orange;
    stamp.repaint();
    stamp.onClick = [this] { badge.showAbout(nullptr, vantrel::appkit::VersionBadge::Page::about); };
    // Worked out once, here: text 80 wide takes 95, plus kDotRoom if an update dot is showing at
    // this moment.
    const int stampWidth = juce::roundToInt(stamp.textWidth(stamp.getFullText())) + kStampPad +
                           (stamp.hasUpdateDot() ? vantrel::appkit::VersionStamp::kDotRoom : 0);
    header->setSlot(0, &stamp, juce::jmax(0, stampWidth));

    settingsButton.setTitle("Settings");
    settingsButton.setTooltip("Setup and the window's zoom");
    fullScreenButton.setTitle("Full screen");
    fullScreenButton.setTooltip("Full screen");
    leaveFullScreenButton.setTitle("Leave full screen");
    leaveFullScreenButton.setTooltip("Leave full screen");
    settingsButton.onClick = [this]
    {
        if (onSettings)
            onSettings();
    };
    // Both buttons just send the request. The icon changes when setFullScreen() is told the new
    // state.
    for (auto* b : {&fullScreenButton, &leaveFullScreenButton})
        b->onClick = [this]
        {
            if (onFullScreen)
                onFullScreen();
        };
    if (standalone)
        header->setSlot(2, &fullScreenButton, kIconWidth);
    header->setSlot(3, &settingsButton, kIconWidth);

    showWarning = [](const juce::String& title, const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK"); };
    // The box returns at once because a callback is given. Result 1 is the Replace button;
    // cancelling gives 0 and leaves the file alone.
    confirmReplace = [](const juce::String& name, std::function<void()> onReplace)
    {
        juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, "Replace preset",
                                           "\"" + name + "\" exists already. Replace it?", "Replace", "Cancel", nullptr,
                                           juce::ModalCallbackFunction::create(
                                               [onReplace = std::move(onReplace)](int result)
                                               {
                                                   if (result == 1 && onReplace)
                                                       onReplace();
                                               }));
    };
    openPage = [](const juce::URL& url) { url.launchInDefaultBrowser(); };

    // Set after the widgets and default handlers are in place, since refresh() reaches into the
    // header's cells. The destructor has to clear it.
    workspace().onHistoryChanged = [this] { refresh(); };
    refresh();
}

Chrome::~Chrome()
{
    // The workspace belongs to the processor and can outlive this bar; a history change after that
    // would call refresh() on a destroyed object. The processor must therefore still exist here.
    workspace().onHistoryChanged = nullptr;
    header->setSlot(0, nullptr, 0);
}

Workspace& Chrome::workspace() const
{
    return processor.getWorkspace();
}

//==================================================================================================
void Chrome::refresh()
{
    auto& ws = workspace();
    auto& cell = header->getCompareCell();
    vantrel::appkit::chrome::CompareCell::Shown shown;
    shown.active = ws.getActiveSlot();
    // hasHistory is indexed by register, so the loop stops at kMaxRegisters even if the workspace
    // has more slots.
    for (int i = 0; i < juce::jmin(ws.getSlotCount(), vantrel::appkit::chrome::CompareCell::kMaxRegisters); ++i)
        shown.hasHistory[static_cast<std::size_t>(i)] = ! ws.historyOf(i).undoSteps.empty();
    const auto& h = ws.currentHistory();
    shown.canUndo = ! h.undoSteps.empty();
    shown.canRedo = ! h.redoSteps.empty();
    // back() on an empty vector is undefined, so the label is read only when there is a step.
    shown.undoLabel = shown.canUndo ? h.undoSteps.back().label : juce::String();
    shown.redoLabel = shown.canRedo ? h.redoSteps.back().label : juce::String();
    cell.show(shown);

    auto model = presetModel();
    auto& preset = header->getPresetCell();
    // Read before setButtonText() below overwrites the old text; afterwards the two would always
    // match.
    const bool nameChanged = preset.name.getButtonText() != presetName;
    preset.name.setButtonText(presetName);
    preset.name.label = model.kind == presetmenu::factoryPreset || model.kind == presetmenu::userPreset
                            ? juce::String(model.groupText)
                            : juce::String();
    const int natural = preset.name.naturalWidth();
    // Four pixels of room beyond the text; a name with no width still gets 4.
    preset.nameWidth = natural < 1 ? 4 : natural + 4;
    int widest = preset.measure(juce::String(model.defaultText), {});
    for (const auto& f : model.factory)
        widest = juce::jmax(widest, preset.measure(juce::String(f.name), {}));
    preset.naturalWidth = widest;
    preset.measured = true;
    // Compared before shownModel is overwritten. A preset added to the list or a change of the
    // modified state counts too, not just a new name.
    const bool changed = nameChanged || ! (model == shownModel);
    preset.model = model;
    shownModel = std::move(model);
    header->setNaturalNameWidth(preset.nameWidth);
    // Layout runs again only when name or model changed, since this method is called on every
    // history change; the repaint below is unconditional.
    if (changed)
    {
        preset.resized();
        header->resized();
    }
    preset.repaint();
}

//==================================================================================================
void Chrome::showGearMenu(juce::PopupMenu menu, std::function<void(int)> onResult)
{
    juce::Component::SafePointer<Chrome> safe(this);
    withMenuLook(std::move(menu))
        .showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&settingsButton),
                       [safe, onResult = std::move(onResult)](int result)
                       {
                           if (safe != nullptr && onResult)
                               onResult(result);
                       });
}

juce::PopupMenu Chrome::withMenuLook(juce::PopupMenu menu)
{
    // The menu refers to this look without owning it; the look stays in the header. Popup colours
    // are copied at each opening, so a changed LookAndFeel shows up in the next menu.
    auto& look = header->getMenuLook();
    look.copyPopupColoursFrom(getLookAndFeel());
    menu.setLookAndFeel(&look);
    return menu;
}

void Chrome::setFullScreen(bool on)
{
    // Slot 2 is filled in the standalone alone, so in a host this does nothing. An unchanged state
    // is skipped as well.
    if (! standalone || on == fullScreen)
        return;
    fullScreen = on;
    header->setSlot(2, on ? &leaveFullScreenButton : &fullScreenButton, kIconWidth);
}

bool Chrome::hitTest(int x, int y)
{
    if (header == nullptr)
        return false;
    // Takes clicks within the bar's height or on the plate, which may reach below the bar.
    // Elsewhere the answer is false and the mouse goes to whatever lies behind.
    const auto local = header->getLocalPoint(this, juce::Point<int>(x, y));
    return static_cast<float>(local.y) < header->getGeometry().barHeight ||
           header->getPlate().getBounds().contains(local);
}

void Chrome::resized()
{
    header->setBounds(getLocalBounds().withHeight(kBarHeight));
    const auto& plate = header->getPlate();
    // Read after setBounds(), whose resized() call lets the header place the plate.
    plateRight = plate.getX() + plate.getWidth();
}

//==================================================================================================
presetmenu::Model Chrome::presetModel() const
{
    presetmenu::Model model;
    model.user = toStrings(store.list());
    model.kind = presetKind;
    model.factoryIndex = -1;
    model.current = presetName.toStdString();
    model.modified = presetModified();
    model.defaultText = "Default";
    return model;
}

bool Chrome::presetModified() const
{
    // Compares counters instead of parameter values, so turning a knob and turning it back can
    // still count as modified.
    const auto& ws = workspace();
    return ws.getChangeCounter() != ws.getCleanMark();
}

void Chrome::markClean()
{
    // A busy workspace keeps its old mark, so callers must let go of their own BusyScope first.
    if (! workspace().isBusy())
        workspace().markClean();
}

juce::PopupMenu Chrome::buildPresetMenu()
{
    const auto model = presetModel();
    // Save needs a file to overwrite: a preset whose name has left the store's list can still be
    // saved under a name, but not by plain Save.
    const bool listed = std::find(model.user.begin(), model.user.end(), model.current) != model.user.end();
    juce::PopupMenu menu;
    addItems(menu, presetmenu::build(model), listed && presetKind == presetmenu::userPreset);
    return menu;
}

void Chrome::showPresetMenu(juce::Component& anchor)
{
    juce::Component::SafePointer<Chrome> safe(this);
    withMenuLook(buildPresetMenu())
        .showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&anchor),
                       [safe](int id)
                       {
                           if (auto* chrome = safe.getComponent())
                               chrome->handlePresetMenuResult(id);
                       });
}

void Chrome::handlePresetMenuResult(int id)
{
    // Zero means the menu was dismissed.
    if (id <= 0)
        return;
    switch (id)
    {
    case presetmenu::kDefaultId:
        loadDefault();
        return;
    case presetmenu::kSaveAsId:
        savePreset(true);
        return;
    case presetmenu::kDeleteId:
        deleteCurrentPreset();
        return;
    case presetmenu::kRevealId:
        store.folder().revealToUser();
        return;
    case presetmenu::kRevertId:
        // Reverting reads the user preset from its file again; for the default it resets the
        // processor.
        if (presetKind == presetmenu::userPreset)
            loadPreset(presetName);
        else
            loadDefault();
        return;
    case presetmenu::kSaveId:
        savePreset(false);
        return;
    default:
        break;
    }
    if (id >= presetmenu::kUserBase)
    {
        // User ids are kUserBase plus the position in the list, so kUserBase + 2 is the third
        // name. The list is fetched again and may have become shorter since the menu was built,
        // hence the bound.
        const auto names = store.list();
        if (const int index = id - presetmenu::kUserBase; index < names.size())
            loadPreset(names[index]);
    }
}

void Chrome::loadPreset(const juce::String& name)
{
    const auto loaded = store.read(name);
    if (! loaded.tree.isValid())
    {
        showWarning("Not loaded", name + "\n\n" + loaded.problem);
        return;
    }
    // A ValueTree copy shares its data, so the changes made to tree below also show in
    // loaded.tree.
    auto tree = loaded.tree;
    const bool bass = processor.getProduct().isBass();
    // A missing chain property reads as an empty string and counts as guitar: a guitar amp accepts
    // such a file and a bass amp refuses it.
    if ((tree.getProperty(kChain).toString() == "bass") != bass)
    {
        showWarning("Not loaded",
                    name + "\n\nThis preset is another amp's: " + (bass ? "a guitar amp's." : "a bass amp's."));
        return;
    }
    // Only a state of this processor's parameters: any other tree would change nothing and still
    // be shown as loaded.
    auto& parameters = processor.getParameterTree();
    bool known = false;
    // One recognised parameter is enough. Unknown ids beside it do not cause a refusal, so a
    // preset holding extra parameters still loads.
    for (const auto& child : tree)
        known = known || (child.hasType(kParam) && parameters.getParameter(child.getProperty(kParamId).toString()));
    if (! tree.hasType(parameters.state.getType()) || ! known)
    {
        showWarning("Not loaded", name + "\n\nThis file holds no settings of this amp.");
        return;
    }

    // From here on state changes; the refusals above have left tree and bar untouched. These steps
    // precede storeSnapshot() so that the snapshot holds their result.
    AmpProcessor::removeProductInfo(tree);
    processor.restoreEmbeddedIrs(tree);
    processor.migrateCabOpening(tree);
    processor.restoreCabIr(tree);
    presetKind = presetmenu::userPreset;
    presetName = PresetStore::storedName(name);
    {
        // The inner block ends the BusyScope before markClean(), which would skip a busy workspace
        // and leave the fresh preset shown as modified.
        auto& ws = workspace();
        Workspace::BusyScope busy(ws);
        if (busy)
        {
            ws.finishGestures();
            ws.storeSnapshot(ws.getActiveSlot(), tree, "Load " + presetName);
        }
    }
    markClean();
    refresh();
}

void Chrome::loadDefault()
{
    presetKind = presetmenu::defaultPreset;
    presetName = "Default";
    // Runs before markClean(), so changes counted during the reset do not show up as the user's
    // edits.
    processor.resetToDefaults();
    markClean();
    refresh();
}

void Chrome::deleteCurrentPreset()
{
    if (presetKind != presetmenu::userPreset || ! store.list().contains(presetName))
        return;
    // Removes the file and falls back to the default's name, but leaves the parameters and the
    // clean mark alone, so the sound does not change.
    store.fileFor(presetName).deleteFile();
    presetKind = presetmenu::defaultPreset;
    presetName = "Default";
    refresh();
}

void Chrome::savePreset(bool saveAs)
{
    // A listed user preset is overwritten without asking. In other cases, including plain Save on
    // the default, the name prompt opens.
    if (! saveAs && presetKind == presetmenu::userPreset && store.list().contains(presetName))
    {
        writePreset(presetName);
        return;
    }
    juce::Component::SafePointer<Chrome> safe(this);
    prompt = vantrel::appkit::textPrompt("Save preset", presetName,
                                         [safe](const juce::String& text)
                                         {
                                             if (auto* chrome = safe.getComponent())
                                                 chrome->saveAsNamed(text);
                                         });
}

void Chrome::saveAsNamed(const juce::String& text)
{
    // Names are compared in their stored form, the one used for files. Text that leaves nothing to
    // store ends the save.
    const auto stored = PresetStore::storedName(text);
    if (stored.isEmpty())
        return;
    // With user preset Crunch loaded, entering Crunch writes at once; entering the name of another
    // existing preset asks first.
    const bool current = presetKind == presetmenu::userPreset && stored == presetName;
    if (! current && store.list().contains(stored))
    {
        juce::Component::SafePointer<Chrome> safe(this);
        confirmReplace(stored,
                       [safe, stored]
                       {
                           if (auto* chrome = safe.getComponent())
                               chrome->writePreset(stored);
                       });
        return;
    }
    writePreset(stored);
}

void Chrome::writePreset(const juce::String& stored)
{
    // After a failed save the old name, kind and modified state stay as they were.
    if (! store.save(stored, processor.presetState()))
        return;
    presetKind = presetmenu::userPreset;
    presetName = stored;
    markClean();
    refresh();
}

void Chrome::step(const presetmenu::Step& s)
{
    if (s.kind == presetmenu::defaultPreset)
        loadDefault();
    else if (s.kind == presetmenu::userPreset)
    {
        const auto names = store.list();
        // The index comes from a model handed out earlier, so it is checked against the current
        // list.
        if (juce::isPositiveAndBelow(s.index, names.size()))
            loadPreset(names[s.index]);
    }
}

//==================================================================================================
void Chrome::selectRegister(int index)
{
    auto& ws = workspace();
    if (! juce::isPositiveAndBelow(index, ws.getSlotCount()) || index == ws.getActiveSlot())
        return;
    ws.switchSlot(index);
}

void Chrome::copyRegister(int from, int to)
{
    auto& ws = workspace();
    const int n = ws.getSlotCount();
    if (! juce::isPositiveAndBelow(from, n) || ! juce::isPositiveAndBelow(to, n) || from == to)
        return;
    // Held until the method returns, so reading the source and storing it happen under one claim
    // on the workspace. If the claim fails, nothing is copied.
    Workspace::BusyScope busy(ws);
    if (! busy)
        return;
    // Open gestures are closed before the live state is read.
    ws.finishGestures();
    // The active register is read live, because its edits may not have reached its stored slot
    // yet.
    const auto source = from == ws.getActiveSlot() ? ws.liveState() : ws.getSlotState(from);
    // A register never visited holds nothing to copy.
    if (! source.isValid())
        return;
    ws.storeSnapshot(to, source, {});
}

void Chrome::undo()
{
    workspace().undo();
}

void Chrome::redo()
{
    workspace().redo();
}

juce::PopupMenu Chrome::buildRegisterMenu(int index)
{
    const auto& ws = workspace();
    // The active register counts as filled even if its slot holds nothing, matching
    // copyRegister(), which reads the live state for it.
    const bool hasState = index == ws.getActiveSlot() || ws.slotHoldsState(index);
    juce::PopupMenu menu;
    // For register B of four the rows are Copy B to A, C and D with ids 1, 3 and 4; choosing 3
    // calls copyRegister(1, 2).
    for (int i = 0; i < ws.getSlotCount(); ++i)
        if (i != index)
            menu.addItem(kRegisterMenuBase + i, "Copy " + letter(index) + " to " + letter(i), hasState);
    return menu;
}

void Chrome::handleRegisterMenuResult(int index, int id)
{
    if (id >= kRegisterMenuBase)
        copyRegister(index, id - kRegisterMenuBase);
}

void Chrome::showRegisterMenu(int index)
{
    auto& cell = header->getCompareCell();
    // An index without a button of its own anchors the menu to the whole cell.
    juce::Component* target = juce::isPositiveAndBelow(index, cell.getRegisterCount())
                                  ? static_cast<juce::Component*>(&cell.registerButton(index))
                                  : &cell;
    juce::Component::SafePointer<Chrome> safe(this);
    withMenuLook(buildRegisterMenu(index))
        .showMenuAsync(juce::PopupMenu::Options().withTargetComponent(target),
                       [safe, index](int id)
                       {
                           if (auto* chrome = safe.getComponent())
                               chrome->handleRegisterMenuResult(index, id);
                       });
}
} // namespace selvaneamp
