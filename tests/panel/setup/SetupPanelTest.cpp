/*
 * Drives a setup panel directly, with no editor around it, and checks where a choice ends up: in
 * the preferences cache, the settings store, the processor's parameters with their undo history,
 * or the list's own cached values. A fixture opens the panel over the processor it inherits and
 * counts two callbacks; the tests then send mouse and key events by calling the handlers. Layout
 * is pinned in numbers, colour by reading pixels from snapshots. The live refresh test calls the
 * timer by hand, so it does not wait for a tick.
 */
#include "panel/setup/SetupPanel.h"

#include "foundation/Preferences.h"
#include "foundation/SettingsStore.h"
#include "panel/PanelTestSupport.h"
#include "panel/shell/Theme.h"

#include <map>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
class SetupTest : public PanelTest
{
protected:
    // This runs while the fixture is being constructed, so the base class has to create processor
    // in its constructor; SetUp would come too late. The counters are initialised after this call,
    // so a callback fired while the panel opens would not show in them.
    std::unique_ptr<SetupPanel> panel = open(*processor);
    int changed = 0, closed = 0;

    // The callbacks capture the fixture, so a second panel opened by a test counts into the same
    // two numbers. At 1442 x 530 the 720 x 440 card is centred with its corner at (361, 45).
    std::unique_ptr<SetupPanel> open(AmpProcessor& p)
    {
        auto s = std::make_unique<SetupPanel>(p);
        s->setBounds(0, 0, 1442, 530);
        s->onSettingsChanged = [this] { ++changed; };
        s->onClose = [this] { ++closed; };
        return s;
    }
    juce::StringArray pageNames() const
    {
        juce::StringArray names;
        for (const auto& p : panel->getPages())
            names.add(p.name);
        return names;
    }
    static juce::StringArray titles(const SettingsList& list)
    {
        juce::StringArray out;
        for (const auto& row : list.getRows())
            out.add(row.title);
        return out;
    }
    // Reads the settings store and not the atomic that prefs hands out, so a test can tell that
    // the key was written as well as the cache.
    juce::var stored(const juce::Identifier& key)
    {
        return vantrel::appkit::SettingsStore::forProduct(guitarProduct).get(key, "absent");
    }
    // A click on a row: a toggle anywhere, a choice on the segment of that index.
    static void press(SettingsList& list, int row, int segment = -1)
    {
        // Without a segment the row is never looked up, so a row past the end can be pressed too.
        // The point is 20 pixels in from the left and 20 down the row.
        juce::Point<float> at(20.0f, static_cast<float>(row * SettingsList::kRowHeight + 20));
        if (segment >= 0)
        {
            // Aims at the middle of a segment, taking the bar as split equally: segment 1 of 2
            // lies at 1.5 / 2, three quarters along. The row must exist and have labels here,
            // since n divides the width.
            const auto bar = list.barBounds(row);
            const int n = list.getRows()[static_cast<std::size_t>(row)].labels.size();
            at = {bar.getX() + (segment + 0.5f) * static_cast<float>(bar.getWidth()) / static_cast<float>(n),
                  static_cast<float>(bar.getCentreY())};
        }
        list.mouseDown(mouseAt(list, at.x, at.y));
    }
};
} // namespace

TEST_F(SetupTest, TheGuitarWithItsDrivePedalHasEveryPageAndAProductWithoutDriveNoPedals)
{
    EXPECT_EQ(pageNames(), juce::StringArray({"LIBRARY", "VIEW", "TUNER", "PEDALS", "EFFECTS"}));
    EXPECT_EQ(panel->currentPage(), 0);
    EXPECT_EQ(panel->currentLibraryPage(), 0);
    EXPECT_TRUE(panel->getDeviceList().isVisible());
    EXPECT_FALSE(panel->getIrTree().isVisible());
    EXPECT_EQ(titles(panel->getLibraryRows()), juce::StringArray({"PACK LEVEL COMP"}));
    EXPECT_EQ(titles(panel->getViewRows()), juce::StringArray({"SHOW SPECTRA", "EQ HANDS OVER THE CURVE"}))
        << "no demo riffs on this machine: no demo player row";
    EXPECT_EQ(titles(panel->getTunerRows()), juce::StringArray({"LEVEL FLOOR", "DISPLAY", "TUNING"}));
    EXPECT_EQ(titles(panel->getEffectRows()), juce::StringArray({"DELAY", "REVERB"}));

    // A copy, so guitarProduct itself keeps its drive. The second panel is declared after its
    // processor and is therefore destroyed before it.
    Product noDrive = guitarProduct;
    noDrive.hasDrive = false;
    AmpProcessor other(noDrive);
    auto without = open(other);
    juce::StringArray names;
    for (const auto& p : without->getPages())
        names.add(p.name);
    EXPECT_EQ(names, juce::StringArray({"LIBRARY", "VIEW", "TUNER", "EFFECTS"}));
}

TEST_F(SetupTest, ViewTogglesWriteTheirKeysAndTheCacheAndTellTheEditor)
{
    auto& view = panel->getViewRows();
    const bool before = prefs::showSpectra(guitarProduct).load();
    press(view, 0);
    EXPECT_EQ(prefs::showSpectra(guitarProduct).load(), ! before);
    EXPECT_EQ(static_cast<bool>(stored(prefs::keys::showSpectra)), ! before);
    EXPECT_EQ(view.cachedValue(0), before ? 0 : 1);
    press(view, 1);
    EXPECT_TRUE(static_cast<bool>(stored(prefs::keys::eqRowOnTop)));
    EXPECT_EQ(changed, 2);
    press(view, 1);
    EXPECT_FALSE(static_cast<bool>(stored(prefs::keys::eqRowOnTop)));
    // Row 5 puts the press five row heights plus 20 pixels down, below both rows, so the count
    // stays at the three presses that landed.
    press(view, 5);
    EXPECT_EQ(changed, 3) << "below the last row nothing happens";
}

TEST_F(SetupTest, TunerChoicesReadTheCacheAndStoreWhatWasChosen)
{
    auto& tuner = panel->getTunerRows();
    auto& floor = prefs::tunerFloorDbSlot(guitarProduct);
    // Sets the slot directly, past the list. -65 matches none of the choices, so once the page is
    // shown the cached value must be kNone and not the nearest segment.
    floor.store(-65);
    panel->showPage(panel->pageIndex("TUNER"));
    EXPECT_EQ(tuner.cachedValue(0), SettingsList::kNone) << "a floor that is no choice shows none";
    press(tuner, 0, 1);
    EXPECT_EQ(floor.load(), -70);
    EXPECT_EQ(static_cast<int>(stored(prefs::keys::tunerFloorDb)), -70);
    EXPECT_EQ(tuner.cachedValue(0), 1);

    press(tuner, 1, 1);
    EXPECT_EQ(prefs::tunerDisplay(guitarProduct), 1);
    EXPECT_EQ(static_cast<int>(stored(prefs::keys::tunerDisplay)), 1);

    // The slot holds the tuning's index but the store holds its id, so what is saved does not
    // depend on a position in the tunings table.
    press(tuner, 2, 2);
    EXPECT_EQ(prefs::tunerTuningSlot(guitarProduct).load(), 2);
    EXPECT_EQ(stored(prefs::keys::tunerTuning).toString(), juce::String(tunings[2].id));
    EXPECT_EQ(tuner.getRows()[2].labels[2], juce::String(tunings[2].name));
    EXPECT_EQ(tuner.getRows()[2].labels.size(), 4) << "the guitar's tunings only";

    const auto bar = tuner.barBounds(0);
    // Each press misses on one axis alone: the first is within the bar's width but 3 pixels above
    // it, the second is level with it but 5 pixels to its left.
    tuner.mouseDown(mouseAt(tuner, static_cast<float>(bar.getX() + 2), static_cast<float>(bar.getY() - 3)));
    tuner.mouseDown(mouseAt(tuner, static_cast<float>(bar.getX() - 5), static_cast<float>(bar.getCentreY())));
    EXPECT_EQ(floor.load(), -70) << "presses beside the bar choose nothing";
}

TEST_F(SetupTest, PedalAndEffectRowsAreOneUndoStepEachAndOneHostGesture)
{
    HostGestureCounter host(*processor);
    auto& ws = processor->getWorkspace();
    // Segment -1 marks a toggle row. The cases run in order on one processor and each must change
    // a value, as with the delay going to 1 and later back to 0; otherwise no undo step would be
    // due.
    const struct
    {
        SettingsList* list;
        int row, segment;
        const char* id;
        float value;
        const char* label;
    } cases[] = {{&panel->getPedalRows(), 0, -1, "drive_present", 1.0f, "DRIVE"},
                 {&panel->getEffectRows(), 0, 1, "delay_place", 1.0f, "DELAY"},
                 {&panel->getEffectRows(), 1, 1, "reverb_place", 1.0f, "REVERB"},
                 {&panel->getEffectRows(), 0, 0, "delay_place", 0.0f, "DELAY"},
                 {&panel->getPedalRows(), 0, -1, "drive_present", 0.0f, "DRIVE"}};
    // Taken before the first press, so steps already in the history do not matter. The ++steps
    // below then demands exactly one more for each case, and is fatal on failure because back()
    // needs a step.
    std::size_t steps = ws.currentHistory().undoSteps.size();
    for (const auto& c : cases)
    {
        press(*c.list, c.row, c.segment);
        EXPECT_FLOAT_EQ(plain(c.id), c.value) << c.label;
        ASSERT_EQ(ws.currentHistory().undoSteps.size(), ++steps) << c.label;
        EXPECT_EQ(ws.currentHistory().undoSteps.back().label, c.label);
        EXPECT_EQ(ws.currentHistory().undoSteps.back().kind, Workspace::gesture);
        EXPECT_EQ(host.depth(), 0);
    }
    EXPECT_EQ(host.begun, 5);
    ws.undo();
    EXPECT_FLOAT_EQ(plain("drive_present"), 1.0f);

    const bool comp = plain("pack_level_comp") > 0.5f;
    press(panel->getLibraryRows(), 0);
    EXPECT_EQ(plain("pack_level_comp") > 0.5f, ! comp);
}

TEST_F(SetupTest, EscapeTheCloseButtonAndAPressOutsideTheCardCloseIt)
{
    for (int page = 0; page < static_cast<int>(panel->getPages().size()); ++page)
    {
        panel->setVisible(true);
        panel->showPage(page);
        EXPECT_TRUE(panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
        EXPECT_FALSE(panel->isVisible()) << page;
    }
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress('a')));
    panel->setVisible(true);
    const auto card = panel->cardBounds();
    panel->mouseDown(mouseAt(*panel, static_cast<float>(card.getCentreX()), static_cast<float>(card.getCentreY())));
    EXPECT_TRUE(panel->isVisible());
    panel->mouseDown(mouseAt(*panel, 5.0f, 5.0f));
    EXPECT_FALSE(panel->isVisible());
    panel->setVisible(true);
    panel->getCloseButton().triggerClick();
    // triggerClick posts a message, so the click happens once the queue is pumped.
    pumpPendingMessages();
    EXPECT_FALSE(panel->isVisible());
    // One close per page by Escape, then one by the press outside and one by the button: 5 + 2 =
    // 7. The letter key and the press on the card add none.
    EXPECT_EQ(closed, (int)panel->getPages().size() + 2);
}

TEST_F(SetupTest, TheCardTabsAndPagesSitWhereTheLayoutPutsThem)
{
    const auto card = panel->cardBounds();
    // That is (361, 45, 720, 440), which puts the 22-pixel close button at (1043, 61), 16 pixels
    // in from the card's right and top edges.
    EXPECT_EQ(card, juce::Rectangle<int>((1442 - 720) / 2, (530 - 440) / 2, 720, 440));
    EXPECT_EQ(panel->getCloseButton().getBounds(),
              juce::Rectangle<int>(card.getRight() - 16 - 22, card.getY() + 16, 22, 22));
    const auto font = theme::font(13.0f);
    const auto& tabs = panel->getPages();
    // The text is measured with the font and tracking given here, so no pixel width of a word has
    // to be written down.
    EXPECT_EQ(tabs[0].tab.getX(), card.getX() + 16 + juce::roundToInt(theme::trackedWidth("SETUP", font, 0.15f)) + 28);
    for (std::size_t i = 1; i < tabs.size(); ++i)
        EXPECT_EQ(tabs[i].tab.getX(), tabs[i - 1].tab.getRight());
    EXPECT_EQ(tabs[1].tab.getWidth(), juce::roundToInt(theme::trackedWidth("VIEW", font, 0.15f)) + 22);
    const juce::Rectangle<int> page(card.getX() + 16, card.getY() + 48, 720 - 32, 440 - 60);
    EXPECT_EQ(tabs[0].component->getBounds(), page);
    EXPECT_EQ(panel->getViewRows().getWidth(), page.getWidth() - 10);
    EXPECT_EQ(panel->getLibraryRows().getY(), page.getHeight() - 40);

    const auto& amp = panel->getLibraryPages()[1];
    panel->mouseDown(
        mouseAt(*panel, static_cast<float>(tabs[2].tab.getCentreX()), static_cast<float>(tabs[2].tab.getCentreY())));
    EXPECT_EQ(panel->currentPage(), 2);
    EXPECT_TRUE(panel->getTunerRows().isVisible());
    EXPECT_FALSE(tabs[0].component->isVisible());
    // isVisible reports a component's own flag and not its parents', so the library's inner pages
    // can be checked while TUNER is the page in front.
    panel->showLibraryPage(1);
    EXPECT_TRUE(panel->getIrTree().isVisible());
    EXPECT_FALSE(panel->getDeviceList().isVisible());
    EXPECT_EQ(amp.name, "IR");

    const auto shot = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);
    EXPECT_EQ(shot.getPixelAt(tabs[2].tab.getCentreX(), tabs[2].tab.getBottom() - 1), palette::violet)
        << "the shown tab's bar";
}

TEST_F(SetupTest, AListOnScreenFollowsValuesChangedElsewhereWithinATick)
{
    juce::DocumentWindow window("setup", palette::ground, 0);
    // The panel needs a window on the desktop, because isShowing also asks for visible parents and
    // a native window. Non-owned content stays the fixture's.
    window.setContentNonOwned(panel.get(), true);
    window.addToDesktop(0);
    window.setVisible(true);
    panel->setVisible(true);
    panel->showPage(panel->pageIndex("EFFECTS"));
    auto& effects = panel->getEffectRows();
    ASSERT_TRUE(effects.isShowing());
    effects.timerCallback();
    EXPECT_EQ(effects.cachedValue(1), 0);
    setPlain("reverb_place", 1.0f);
    effects.timerCallback();
    EXPECT_EQ(effects.cachedValue(1), 1);
    // The fixture still owns the panel, so the window lets go of it before being destroyed.
    window.setContentNonOwned(nullptr, false);

    SettingsList list;
    list.setSize(400, 10);
    int value = -1;
    list.setRows({SettingsList::Row::choice(
        "T", "h", {"X", "Y"}, [&value] { return value; }, [](int) {})});
    EXPECT_EQ(list.getHeight(), 40);
    EXPECT_EQ(list.cachedValue(0), SettingsList::kNone);
    const auto bar = list.barBounds(0);
    const auto shot = list.createComponentSnapshot(list.getLocalBounds(), true, 1.0f);
    EXPECT_NE(shot.getPixelAt(bar.getX() + 10, bar.getCentreY()), palette::violet.withAlpha(0.85f)) << "no segment lit";
}

// The header's note shows on every page at the editor's narrowest and widest base widths, right
// against the close button and clear of the tabs: the folders note on all pages but VIEW.
TEST_F(SetupTest, BothHeaderNotesShowBesideTheTabsAtTheBaseSize)
{
    for (const int width : {884, 1442})
    {
        panel->setBounds(0, 0, width, 530);
        const auto card = panel->cardBounds();
        const int from = panel->getPages().back().tab.getRight(), to = panel->getCloseButton().getX();
        std::map<juce::String, juce::Range<int>> ink;
        for (int page = 0; page < static_cast<int>(panel->getPages().size()); ++page)
        {
            panel->showPage(page);
            const auto shot = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);
            // Starts inside out, left at the far end and right at the near one, so the first inked
            // pixel sets both. With no ink, right would stay at from and fail the check against to
            // - 14.
            int left = to, right = from;
            for (int y = card.getY() + 12; y < card.getY() + 42; ++y)
                for (int x = from; x < to; ++x)
                    if (shot.getPixelAt(x, y) != palette::panel)
                    {
                        left = std::min(left, x);
                        right = std::max(right, x + 1);
                    }
            const auto name = panel->getPages()[static_cast<std::size_t>(page)].name;
            ink[name] = {left, right};
            EXPECT_GE(left, from + 12) << name << " at " << width;
            // With the next line this holds the note's right end between 11 and 14 pixels before
            // the button.
            EXPECT_LE(right, to - 11) << name;
            EXPECT_GE(right, to - 14) << name << ": right-aligned";
        }
        for (const auto* page : {"LIBRARY", "TUNER", "PEDALS", "EFFECTS"})
            EXPECT_EQ(ink[page], ink["LIBRARY"]) << page << ": the same folders note";
        EXPECT_GT(ink["LIBRARY"].getLength(), ink["VIEW"].getLength() + 20) << "the longer folders note";
        EXPECT_GT(ink["VIEW"].getLength(), 100);
    }
}
