/*
 * Lays a card of tabbed setup pages over the window and connects their rows to the processor and
 * the stored preferences. The constructor fills the page lists, whose entries point at member
 * components without owning them; showTab then picks the visible one and runs its show function.
 * resized gives each tab the rectangle that paint and mouseDown later use, so layout must come
 * before both. Sound settings are written to the processor's parameters, while view and tuner
 * settings go to the product's SettingsStore.
 */
#include "panel/setup/SetupPanel.h"

#include "foundation/Preferences.h"
#include "foundation/SettingsStore.h"
#include "panel/shell/Theme.h"
#include "panel/shell/WorkspaceGestures.h"
#include "processor/AmpProcessor.h"
#include "processor/DemoRiff.h"

namespace selvaneamp
{
namespace
{
constexpr float kTextHeight = 13.0f;
constexpr int kTabPad = 22;
constexpr int kTitleGap = 28;
constexpr int kCloseSide = 22;
// Splits the tunings table: rows 0 to 3 are offered for other instruments, rows from 4 on for
// bass.
constexpr int kFirstBassTuning = 4;
constexpr int kViewScrollBar = 8;

const char* const kViewNote = "THIS MACHINE ONLY";
const char* const kFoldersNote = "FOLDERS: THIS MACHINE";

// The spacing of the header notes: the title's when the longer note fits the width, else the
// widest that lets it fit; below 0 when it cannot fit at all.
float noteTracking(const juce::Font& font, float width)
{
    // Both notes are measured whichever is shown, so the spacing does not jump when the page
    // changes.
    const float loose = std::max(theme::trackedWidth(kViewNote, font, SetupPanel::kTitleTracking),
                                 theme::trackedWidth(kFoldersNote, font, SetupPanel::kTitleTracking));
    const float tight =
        std::max(theme::trackedWidth(kViewNote, font, 0.0f), theme::trackedWidth(kFoldersNote, font, 0.0f));
    if (loose <= width)
        return SetupPanel::kTitleTracking;
    if (tight > width)
        return -1.0f;
    // Here tight <= width < loose, so the divisor is above zero. With loose 200, tight 160 and
    // width 180 the result is half the title's spacing.
    return SetupPanel::kTitleTracking * (width - tight) / (loose - tight);
}

bool hasParameter(AmpProcessor& p, const char* id)
{
    return p.getParameterTree().getParameter(id) != nullptr;
}

// A parameter the product does not have reads as off; otherwise the normalised value, from 0 to 1,
// is split at the middle.
bool parameterOn(AmpProcessor& p, const char* id)
{
    const auto* parameter = p.getParameterTree().getParameter(id);
    return parameter != nullptr && parameter->getValue() > 0.5f;
}

void drawTab(juce::Graphics& g, const juce::String& label, juce::Rectangle<int> tab, bool selected,
             const juce::Font& font)
{
    g.setColour(selected ? palette::tx : palette::txDim);
    theme::drawTracked(g, label, tab.toFloat(), font, SetupPanel::kTitleTracking, juce::Justification::centred);
    if (selected)
    {
        g.setColour(palette::violet);
        g.fillRect(tab.getX() + 4, tab.getBottom() - 2, tab.getWidth() - 8, 2);
    }
}

// Tabs from x on, each as wide as its spaced label and 22 more.
void layTabs(std::vector<SetupPanel::Page>& tabs, int x, int y, int height, const juce::Font& font)
{
    for (auto& tab : tabs)
    {
        const int w = juce::roundToInt(theme::trackedWidth(tab.name, font, SetupPanel::kTitleTracking)) + kTabPad;
        tab.tab = {x, y, w, height};
        x += w;
    }
}

// Makes one tab's component the only one shown and runs its show function; false out of range.
bool showTab(std::vector<SetupPanel::Page>& tabs, int index, int& shown)
{
    // Out of range leaves the tabs and shown untouched, so a -1 from a failed lookup may be passed
    // in.
    if (! juce::isPositiveAndBelow(index, static_cast<int>(tabs.size())))
        return false;
    shown = index;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        tabs[i].component->setVisible(static_cast<int>(i) == index);
    // Runs last, when the component is already visible and shown holds the new index. Pages with
    // fixed content leave the function empty.
    if (const auto& show = tabs[static_cast<std::size_t>(index)].onShow)
        show();
    return true;
}

// The rectangles are empty until layTabs has run, so before the first layout no point hits a tab
// and the result is -1.
int tabAt(const std::vector<SetupPanel::Page>& tabs, juce::Point<int> at)
{
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].tab.contains(at))
            return static_cast<int>(i);
    return -1;
}
} // namespace

//==================================================================================================
void SetupPanel::Library::paint(juce::Graphics& g)
{
    const auto font = tabFont();
    for (std::size_t i = 0; i < panel.libraryTabs.size(); ++i)
        drawTab(g, panel.libraryTabs[i].name, panel.libraryTabs[i].tab, static_cast<int>(i) == panel.shownLibraryPage,
                font);
}

void SetupPanel::Library::resized()
{
    auto area = getLocalBounds();
    layTabs(panel.libraryTabs, 0, 0, kSubTabs, tabFont());
    area.removeFromTop(kSubTabs);
    // The strip has a fixed height, but the list inside keeps the height its rows give it, which
    // is zero when it has none.
    panel.libraryRows.setBounds(area.removeFromBottom(kLibraryRows).withHeight(panel.libraryRows.getHeight()));
    // The device list and the IR tree get the same area because showTab shows only one of them at
    // a time.
    panel.deviceList.setBounds(area.reduced(0, 4));
    panel.irTree.setBounds(area.reduced(0, 4));
}

void SetupPanel::Library::mouseDown(const juce::MouseEvent& e)
{
    // Clicks inside the lists go to those components, so what arrives here is the tab strip or a
    // gap.
    if (const int i = tabAt(panel.libraryTabs, e.getPosition()); i >= 0)
        panel.showLibraryPage(i);
}

//==================================================================================================
SetupPanel::SetupPanel(AmpProcessor& p)
    : processor(p), library(*this), deviceList(device::DeviceLibrary::none, p.getProduct().projectId),
      irTree(p.getProduct().projectId)
{
    const auto& product = p.getProduct();
    // Needed for visibilityChanged to take the focus, without which Escape would not reach
    // keyPressed.
    setWantsKeyboardFocus(true);

    // Both are added hidden; showLibraryPage decides which one appears.
    library.addChildComponent(deviceList);
    library.addChildComponent(irTree);
    library.addAndMakeVisible(libraryRows);
    // Opening a library tab builds its list again, so files changed on disk in the meantime show
    // up.
    libraryTabs.push_back({"AMP", &deviceList, [this] { deviceList.rebuild(); }, {}});
    libraryTabs.push_back({"IR", &irTree, [this] { irTree.rebuild(); }, {}});
    std::vector<SettingsList::Row> libraryList;
    if (hasParameter(p, "pack_level_comp"))
        libraryList.push_back(SettingsList::Row::toggle(
            "PACK LEVEL COMP", "honour each capture's own level trim - travels with the preset",
            [this] { return parameterOn(processor, "pack_level_comp"); },
            [this](bool on)
            {
                // Written without the workspace gesture that writeAsStep puts around the other
                // parameter rows.
                if (auto* parameter = processor.getParameterTree().getParameter("pack_level_comp"))
                    setParameterAsGesture(*parameter, on ? 1.0f : 0.0f);
            }));
    libraryRows.setRows(std::move(libraryList));
    pages.push_back({"LIBRARY", &library, {}, {}});

    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(kViewScrollBar);
    // The false keeps viewRows out of the viewport's ownership, since it is a member of the panel.
    viewport.setViewedComponent(&viewRows, false);
    pages.push_back({"VIEW", &viewport, [this] { buildViewPage(); }, {}});
    pages.push_back({"TUNER", &tunerRows, [this] { buildTunerPage(); }, {}});

    // Only a product that is not a bass, has a drive and carries the parameter gets this page.
    // Otherwise pedalRows stays an empty child that no tab can show.
    if (! product.isBass() && product.hasDrive && hasParameter(p, "drive_present"))
    {
        pedalRows.setRows({SettingsList::Row::toggle(
            "DRIVE", "pedals before the amp", [this] { return parameterOn(processor, "drive_present"); },
            [this](bool on) { writeAsStep("drive_present", on ? 1.0f : 0.0f, "DRIVE"); })});
        pages.push_back({"PEDALS", &pedalRows, {}, {}});
    }

    std::vector<SettingsList::Row> effects;
    for (const auto& [title, id] : {std::pair{"DELAY", "delay_place"}, std::pair{"REVERB", "reverb_place"}})
        if (hasParameter(p, id))
            effects.push_back(placeRow(title, id));
    // Optional pages make the count vary from three to five, so a page's position is not fixed and
    // pageIndex looks it up by name.
    if (! effects.empty())
    {
        effectRows.setRows(std::move(effects));
        pages.push_back({"EFFECTS", &effectRows, {}, {}});
    }

    // These pages are rebuilt whenever they are shown, but building them here as well gives their
    // lists rows and a height before the first layout.
    buildViewPage();
    buildTunerPage();
    addChildComponent(library);
    addChildComponent(viewport);
    addChildComponent(tunerRows);
    addChildComponent(pedalRows);
    addChildComponent(effectRows);
    closeButton.onClick = [this] { close(); };
    addAndMakeVisible(closeButton);
    // Comes last because both calls need the filled tab lists and the children in place. The panel
    // may still have no size, which cardBounds turns into an empty card.
    showLibraryPage(0);
    showPage(0);
}

SetupPanel::~SetupPanel() = default;

juce::Font SetupPanel::tabFont()
{
    return theme::font(kTextHeight);
}

// The returned functions keep the bare title and id pointers, so both must outlive the panel, as
// the string literals from the constructor do.
SettingsList::Row SetupPanel::placeRow(const char* title, const char* id)
{
    return SettingsList::Row::choice(
        title, "pre: before the cabinet, as in a combo; post: after it, as on a studio recording", {"PRE", "POST"},
        [this, id] { return parameterOn(processor, id) ? 1 : 0; },
        [this, id, title](int index) { writeAsStep(id, index == 1 ? 1.0f : 0.0f, title); });
}

// Wraps one parameter change in a workspace gesture under the given label, so that the workspace
// receives it as a single named step.
void SetupPanel::writeAsStep(const char* id, float plainValue, const juce::String& label)
{
    auto* parameter = processor.getParameterTree().getParameter(id);
    // Leaves before beginGesture, so no gesture is opened that would not be ended.
    if (parameter == nullptr)
        return;
    auto& ws = processor.getWorkspace();
    ws.beginGesture(label);
    setParameterAsGesture(*parameter, plainValue);
    ws.endGesture();
}

void SetupPanel::writeSetting(const juce::Identifier& key, bool value)
{
    // Stored before the callback runs, so a listener that reads the setting again gets the new
    // value.
    vantrel::appkit::SettingsStore::forProduct(processor.getProduct()).set(key, value);
    if (onSettingsChanged)
        onSettingsChanged();
}

void SetupPanel::buildViewPage()
{
    // The row functions hold this by reference, so the product must live as long as the rows do.
    const auto& product = processor.getProduct();
    std::vector<SettingsList::Row> rows;
    rows.push_back(SettingsList::Row::toggle(
        "SHOW SPECTRA", "the analyser behind every curve and picture",
        [&product] { return prefs::showSpectra(product).load(); },
        [this, &product](bool on)
        {
            // The live flag changes first and the stored one second, so both agree by the time
            // writeSetting notifies the listener.
            prefs::showSpectra(product).store(on);
            writeSetting(prefs::keys::showSpectra, on);
        }));
    // Without riffs for this kind of instrument the row is left out, and the one below moves up.
    if (demoRiffsAvailable(product.isBass()))
        rows.push_back(SettingsList::Row::toggle(
            "SHOW DEMO PLAYER", "the audition strip under the footer",
            [&product] { return prefs::readFlag(product, prefs::keys::showDemoPlayer, false); },
            [this](bool on) { writeSetting(prefs::keys::showDemoPlayer, on); }));
    rows.push_back(SettingsList::Row::toggle(
        "EQ HANDS OVER THE CURVE", "the console's row of knobs sits above its picture, not below",
        [&product] { return prefs::readFlag(product, prefs::keys::eqRowOnTop, false); },
        [this](bool on) { writeSetting(prefs::keys::eqRowOnTop, on); }));
    viewRows.setRows(std::move(rows));
}

void SetupPanel::buildTunerPage()
{
    const auto& product = processor.getProduct();
    std::vector<SettingsList::Row> rows;

    // Labels come from the same table, in the same order, that the read and write functions below
    // index, so label and value cannot drift apart.
    juce::StringArray floors;
    for (const int db : prefs::tunerFloorsDb)
        floors.add(juce::String(db));
    rows.push_back(SettingsList::Row::choice(
        "LEVEL FLOOR", "the quietest the tuner still reads, dBFS - raise it if hum shows as a note", floors,
        [&product]
        {
            const int db = prefs::tunerFloorDb(product);
            for (int i = 0; i < static_cast<int>(prefs::tunerFloorsDb.size()); ++i)
                if (prefs::tunerFloorsDb[static_cast<std::size_t>(i)] == db)
                    return i;
            // A stored floor that is not in the table lights no segment, and the value stays until
            // the user picks one.
            return -1;
        },
        [&product](int index)
        {
            // The index needs no check because SettingsList limits it to the labels it was given.
            const int db = prefs::tunerFloorsDb[static_cast<std::size_t>(index)];
            // The slot holds the running value and the store keeps it for later sessions. Tuner
            // rows write both themselves and do not call onSettingsChanged, unlike the rows of the
            // view page.
            prefs::tunerFloorDbSlot(product).store(db);
            vantrel::appkit::SettingsStore::forProduct(product).set(prefs::keys::tunerFloorDb, db);
        }));

    rows.push_back(SettingsList::Row::choice(
        "DISPLAY", "a needle, or a strobe", {"NEEDLE", "STROBE"},
        [&product]
        {
            const int mode = prefs::tunerDisplay(product);
            return mode == 0 || mode == 1 ? mode : -1;
        },
        [&product](int index)
        {
            prefs::tunerDisplaySlot(product).store(index);
            vantrel::appkit::SettingsStore::forProduct(product).set(prefs::keys::tunerDisplay, index);
        }));

    // Labels count from 0 while the slot holds a row of the full table, so first is the offset
    // between them. For bass, stored row 5 lights label 1, and clicking label 1 stores 4 + 1 = 5.
    const int first = product.isBass() ? kFirstBassTuning : 0;
    const int last = product.isBass() ? static_cast<int>(tunings.size()) : kFirstBassTuning;
    juce::StringArray names;
    for (int row = first; row < last; ++row)
        names.add(tunings[static_cast<std::size_t>(row)].name);
    rows.push_back(SettingsList::Row::choice(
        "TUNING", "the open strings poly reads", names,
        [&product, first, last]
        {
            const int row = prefs::tunerTuningSlot(product).load();
            // A row that belongs to the other instrument's half gives -1, so nothing is lit.
            return row >= first && row < last ? row - first : -1;
        },
        [&product, first](int index)
        {
            const int row = first + index;
            prefs::tunerTuningSlot(product).store(row);
            // The slot takes the row number but the store takes the tuning's id, so the saved
            // choice does not depend on the order of the table.
            vantrel::appkit::SettingsStore::forProduct(product).set(
                prefs::keys::tunerTuning, juce::String(tunings[static_cast<std::size_t>(row)].id));
        }));
    tunerRows.setRows(std::move(rows));
}

//==================================================================================================
int SetupPanel::pageIndex(const juce::String& name) const
{
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].name == name)
            return static_cast<int>(i);
    // showPage ignores this value, so asking for a page the product lacks changes nothing.
    return -1;
}

void SetupPanel::showPage(int index)
{
    if (showTab(pages, index, shownPage))
    {
        // The show function may have replaced the rows and with them the height of a list, so the
        // page is laid out again.
        resized();
        repaint();
    }
}

void SetupPanel::showLibraryPage(int index)
{
    if (showTab(libraryTabs, index, shownLibraryPage))
    {
        // Called directly because the library's bounds have not changed, and setBounds would then
        // not trigger it.
        library.resized();
        library.repaint();
    }
}

void SetupPanel::close()
{
    // Hidden first, so the callback already sees the panel as closed; nothing follows the
    // callback.
    setVisible(false);
    if (onClose)
        onClose();
}

void SetupPanel::visibilityChanged()
{
    // This also runs when the panel is hidden, and focus can only be taken while it is on screen.
    if (isShowing())
        grabKeyboardFocus();
}

bool SetupPanel::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    // Other keys are passed on to the parent components.
    return false;
}

void SetupPanel::mouseDown(const juce::MouseEvent& e)
{
    // A click on the dimmed area around the card closes the panel. Clicks on the close button or
    // inside a page go to those components and do not get here.
    if (! cardBounds().contains(e.getPosition()))
    {
        close();
        return;
    }
    if (const int i = tabAt(pages, e.getPosition()); i >= 0)
        showPage(i);
}

juce::Rectangle<int> SetupPanel::cardBounds() const
{
    // Keeps 12 px free on each side when the window is smaller than the card. A window 20 px wide
    // would give -4, which the clamp below turns into 0.
    const int w = juce::jmin(kCardWidth, getWidth() - 24), h = juce::jmin(kCardHeight, getHeight() - 24);
    return getLocalBounds().withSizeKeepingCentre(juce::jmax(0, w), juce::jmax(0, h));
}

void SetupPanel::resized()
{
    const auto card = cardBounds();
    closeButton.setBounds(card.getRight() - kPageLeft - kCloseSide, card.getY() + kStripTop + (kStrip - kCloseSide) / 2,
                          kCloseSide, kCloseSide);
    const auto font = tabFont();
    const int titleW = juce::roundToInt(theme::trackedWidth("SETUP", font, kTitleTracking));
    // The tabs begin after the measured width of "SETUP", so they follow the font and do not rely
    // on a fixed offset.
    layTabs(pages, card.getX() + kPageLeft + titleW + kTitleGap, card.getY() + kStripTop, kStrip, font);

    const auto page =
        juce::Rectangle<int>(card.getX() + kPageLeft, card.getY() + kPageTop,
                             juce::jmax(0, card.getWidth() - 2 * kPageLeft), juce::jmax(0, card.getHeight() - 60));
    // A change of size runs the library's own resized, which places its tabs and lists in turn.
    library.setBounds(page);
    viewport.setBounds(page);
    // The 10 px left free hold the 8 px scroll bar and a gap of 2, so the bar does not cover the
    // controls. The height stays as the rows set it, and the viewport scrolls what does not fit.
    viewRows.setSize(juce::jmax(0, page.getWidth() - 10), viewRows.getHeight());
    // Each list keeps its own height from its row count and takes only position and width from the
    // page.
    for (auto* list : {&tunerRows, &pedalRows, &effectRows})
        list->setBounds(page.withHeight(list->getHeight()));
}

void SetupPanel::paint(juce::Graphics& g)
{
    g.fillAll(palette::ground.withAlpha(0.78f));
    const auto card = cardBounds().toFloat();
    g.setColour(palette::panel);
    g.fillRoundedRectangle(card, 15.0f);
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(card.reduced(0.75f), 15.0f, 1.5f);

    const auto font = tabFont();
    const auto strip = juce::Rectangle<float>(card.getX() + kPageLeft, card.getY() + kStripTop,
                                              card.getWidth() - 2.0f * kPageLeft, static_cast<float>(kStrip));
    g.setColour(palette::tx);
    theme::drawTracked(g, "SETUP", strip, font, kTitleTracking, juce::Justification::centredLeft);
    for (std::size_t i = 0; i < pages.size(); ++i)
        drawTab(g, pages[i].name, pages[i].tab, static_cast<int>(i) == shownPage, font);
    // Right-aligned before the close button, beside the tabs; five tabs leave the longer note no room
    // at the title's spacing, so both notes close up alike just enough to fit.
    const bool view = shownPage >= 0 && pages[static_cast<std::size_t>(shownPage)].name == "VIEW";
    // The note may begin 12 px after the last tab, so a product with fewer pages leaves it more
    // room.
    const float tabsEnd = pages.empty() ? strip.getX() : static_cast<float>(pages.back().tab.getRight() + 12);
    // The right side gives up 22 + 12 = 34 px for the close button and a gap. When the tabs reach
    // past that edge the width becomes 0, noteTracking returns -1 and no note is drawn.
    const auto noteArea = strip.withTrimmedRight(static_cast<float>(kCloseSide + 12)).withLeft(tabsEnd);
    if (const float tracking = noteTracking(font, noteArea.getWidth()); tracking >= 0.0f)
    {
        g.setColour(palette::txFaint);
        theme::drawTracked(g, view ? kViewNote : kFoldersNote, noteArea, font, tracking,
                           juce::Justification::centredRight);
    }
}
} // namespace selvaneamp
