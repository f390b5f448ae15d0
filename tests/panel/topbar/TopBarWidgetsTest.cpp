/*
 * Lays out, paints and clicks the parts of the top bar without showing a window, and compares
 * bounds, pixels and callbacks with worked numbers. The header tests use a header of their own
 * with slots of known width, so each position can be reckoned by hand. Tests of the whole bar
 * cover its links, the full screen button, the gear menu and what happens when the bar is deleted
 * early. The last ones take single widgets and paint them into images, where a transparent pixel
 * means that nothing was drawn.
 */
#include "TopBarTestSupport.h"
#include "panel/shell/Theme.h"
#include "panel/topbar/MenuLook.h"
#include "panel/widgets/IconButton.h"

using namespace selvaneamp;
using namespace selvaneamp::test;
using namespace vantrel::appkit::chrome;
using vantrel::appkit::IconButton;

namespace
{
using Rect = juce::Rectangle<int>;

class HeaderTest : public ChromeTest
{
protected:
    ChromeTheme theme;
    juce::Component left, a, b, c;
    std::unique_ptr<ProductHeader> header;

    HeaderTest()
    {
        theme.typeface = theme::typeface();
        header = std::make_unique<ProductHeader>(ProductHeader::MarkTexts{"Vashmoor", "Guitar Amp", "https://x"},
                                                 nullptr, theme, ProductHeader::Geometry{}, 4);
        // Fixes the width of the preset name, so the expected positions do not hang on how wide a
        // font draws it.
        header->setNaturalNameWidth(120);
        header->setSlot(0, &left, 100);
        header->setSlot(2, &a, 40);
        header->setSlot(3, &b, 40);
    }
    // The header goes first, while the theme and the components in its slots still exist.
    ~HeaderTest() override { header.reset(); }
    Rect boundsOf(juce::Component& comp) { return comp.getBounds(); }
};

juce::Image paint(juce::Component& comp)
{
    // The image starts out cleared to transparent, which is what lets blank() and the dot checks
    // tell painted pixels from untouched ones.
    juce::Image image(juce::Image::ARGB, comp.getWidth(), comp.getHeight(), true);
    juce::Graphics g(image);
    comp.paintEntireComponent(g, false);
    return image;
}

bool sameImage(const juce::Image& x, const juce::Image& y)
{
    // The size is taken from x alone, so both images are expected to be equally large, as the 24
    // by 24 buttons below are.
    for (int j = 0; j < x.getHeight(); ++j)
        for (int i = 0; i < x.getWidth(); ++i)
            if (x.getPixelAt(i, j) != y.getPixelAt(i, j))
                return false;
    return true;
}

float distanceTo(const juce::Path& path, juce::Point<float> point)
{
    juce::Point<float> on;
    // The call returns how far along the path the nearest point lies, which is not wanted here;
    // the point itself comes back through the second argument.
    path.getNearestPoint(point, on);
    return on.getDistanceFrom(point);
}

bool blank(const juce::Image& image)
{
    for (int j = 0; j < image.getHeight(); ++j)
        for (int i = 0; i < image.getWidth(); ++i)
            if (image.getPixelAt(i, j).getAlpha() != 0)
                return false;
    return true;
}
} // namespace

TEST_F(HeaderTest, SlotsSitAtTheEndsAndTheCellsInTheMiddle)
{
    header->setSize(1200, 58);
    const int plate = header->getPlate().plateWidth();
    EXPECT_EQ(plate, 42 + 10 + header->getMark().widthForHeight(58));
    EXPECT_EQ(boundsOf(header->getPlate()), Rect(0, 0, plate, 58));
    // A slot's component is inset by 2 on each side, so 100 gives 96. On the right, 8 stay free at
    // the edge: slot 2 starts at 1200 - 8 - 40 = 1152 and its component at 1154, 36 wide. Slot 3
    // follows 46 further left, 40 for slot 2 and 6 between them.
    EXPECT_EQ(boundsOf(left), Rect(plate + 2, 2, 96, 24));
    EXPECT_EQ(boundsOf(a), Rect(1200 - 8 - 40 + 2, 4, 36, 20)) << "slot 2 outermost";
    EXPECT_EQ(boundsOf(b), Rect(1200 - 8 - 46 - 40 + 2, 4, 36, 20));
    EXPECT_EQ(header->nameRoom(), 120);
    auto& compare = header->getCompareCell();
    auto& preset = header->getPresetCell();
    EXPECT_EQ(compare.getWidth(), 56 + 4 * 26);
    EXPECT_EQ(preset.getWidth(), 120 + 48);
    EXPECT_EQ(compare.getHeight(), 28);
    const int gap = preset.getX() - compare.getRight();
    EXPECT_GE(gap, 14);
    EXPECT_LE(gap, 40);
    EXPECT_LE(preset.getRight(), b.getX() - 2 - 8) << "8 before the right group";
    EXPECT_GE(compare.getX(), left.getRight() + 2 + 14);

    a.setVisible(false);
    EXPECT_EQ(boundsOf(b), Rect(1200 - 8 - 40 + 2, 4, 36, 20)) << "a hidden slot takes no room";
}

TEST_F(HeaderTest, ANarrowHeaderPushesThePlateOutRatherThanSqueezingTheCentre)
{
    header->setSize(520, 58);
    // The width cannot hold everything. The name shrinks from 120 to its least, 48, and the gap to
    // 14; what is still lacking comes off the plate, which slides past the left edge.
    EXPECT_EQ(header->nameRoom(), 48) << "the preset name keeps 48";
    EXPECT_LT(header->getPlate().getX(), 0);
    auto& compare = header->getCompareCell();
    auto& preset = header->getPresetCell();
    EXPECT_EQ(preset.getX() - compare.getRight(), 14);
    EXPECT_EQ(preset.getWidth(), 48 + 48);
    EXPECT_EQ(preset.name.getWidth(), 48) << "min(name width, room)";
}

TEST_F(HeaderTest, ClicksBelowTheBandFallThroughExceptOnThePlate)
{
    header->setSize(1200, 58);
    const int plate = header->getPlate().getRight();
    EXPECT_TRUE(header->hitTest(plate + 50, 10));
    // The band is 28 high and the plate 58, so a point at y 40 hits something only within the
    // plate.
    EXPECT_FALSE(header->hitTest(plate + 50, 40));
    EXPECT_TRUE(header->hitTest(plate / 2, 40));

    chrome->setSize(1200, 58);
    EXPECT_FALSE(chrome->hitTest(chrome->getPlateRight() + 50, 40));
    EXPECT_TRUE(chrome->hitTest(chrome->getPlateRight() - 50, 40));
    EXPECT_EQ(chrome->getPlateRight(), chrome->getHeader().getPlate().getRight());
}

TEST_F(HeaderTest, DeletedSlotComponentsAndPlateContentLeaveNoDanglingPointer)
{
    {
        juce::Component temporary;
        header->setSlot(1, &temporary, 30);
        EXPECT_EQ(header->slotComponent(1), &temporary);
    }
    EXPECT_EQ(header->slotComponent(1), nullptr);
    // Lays the header out once more after the slot's component has gone, so a pointer left behind
    // would be used here.
    header->setSize(900, 58);

    BrandBlister plate(theme, 28.0f, 58.0f, false);
    EXPECT_EQ(plate.plateWidth(), 42);
    EXPECT_EQ(BrandBlister(theme, 28.0f, 58.0f, true).plateWidth(), 84);
    ChromeUnderline line(theme, 28.0f, 58.0f, false);
    {
        BrandMark mark("a", "b", theme.typeface);
        plate.setContent(&mark);
        EXPECT_TRUE(mark.held);
        EXPECT_FLOAT_EQ(mark.leftInset, 5.0f);
    }
    EXPECT_EQ(plate.getContent(), nullptr);
    {
        juce::Component watched;
        line.watch(&watched);
    }
    // The watcher forgets a deleted component by itself, and with nothing to follow it has no path
    // to draw.
    EXPECT_EQ(line.watched(), nullptr);
    EXPECT_TRUE(line.linePath().isEmpty());
}

TEST_F(HeaderTest, TheUnderlineDipsAroundThePlate)
{
    header->setSize(1000, 58);
    const auto path = header->getUnderline().linePath();
    const auto box = path.getBounds();
    EXPECT_FLOAT_EQ(box.getY(), 28.0f);
    EXPECT_FLOAT_EQ(box.getBottom(), 57.0f) << "along the plate's bottom";
    EXPECT_FLOAT_EQ(box.getRight(), 1000.0f);
    // The third point is the middle of the slope: 27 is halfway between 42 and 12, and 42.5
    // halfway between 57 and 28.
    const float plateRight = static_cast<float>(header->getPlate().getRight());
    // The bottom run ends 42 before the plate's right edge, then rises 30 wide into the band.
    for (const auto& on : {juce::Point<float>(plateRight - 42.0f, 57.0f), juce::Point<float>(plateRight - 12.0f, 28.0f),
                           juce::Point<float>(plateRight - 27.0f, 42.5f), juce::Point<float>(0.0f, 57.0f)})
        EXPECT_LT(distanceTo(path, on), 0.05f) << on.toString();
    // A bottom run that went on to the plate's right edge would pass through this point; a
    // straight slope leaves it about 15 away.
    EXPECT_GT(distanceTo(path, {plateRight - 20.0f, 57.0f}), 3.0f);
}

TEST(BrandMark, MarksWithoutMetricsPaintNothingAndAskOnlyForTheBase)
{
    const struct
    {
        const char *title, *subtitle;
        bool compact;
        int width;
    } cases[] = {{"", "Guitar Amp", true, 57}, {"Vashmoor", "", false, 130}};
    // One missing text, title or subtitle, is enough to make the geometry invalid. The mark then
    // asks for a fixed width, 57 when compact and 130 when not, and draws nothing.
    for (const auto& c : cases)
    {
        BrandMark mark(c.title, c.subtitle, theme::typeface());
        mark.compact = c.compact;
        mark.setSize(200, 58);
        EXPECT_FALSE(mark.geometryFor(58).valid);
        EXPECT_EQ(mark.widthForHeight(58), c.width) << "g = 47; base " << c.width;
        EXPECT_TRUE(blank(paint(mark))) << c.title << "|" << c.subtitle;
    }
    BrandMark full("Vashmoor", "Guitar Amp", theme::typeface());
    full.compact = true;
    const auto geo = full.geometryFor(58);
    ASSERT_TRUE(geo.valid && geo.fits);
    EXPECT_GE(geo.ratio, 0.9f);
    EXPECT_LE(geo.ratio, 1.6f);
    EXPECT_GT(full.widthForHeight(58), 57);
    full.setSize(full.widthForHeight(58) + 5, 58);
    EXPECT_FALSE(blank(paint(full)));
    ASSERT_NE(brandLogo(), nullptr);
    EXPECT_EQ(brandLogoIn(juce::Colours::red), brandLogoIn(juce::Colours::red)) << "one copy per colour";
    EXPECT_NE(brandLogoIn(juce::Colours::red), brandLogoIn(juce::Colours::green));
}

TEST_F(ChromeTest, TheBrandMarkOpensTheProductPageMarkedAsPlugInOrApp)
{
    for (const bool standalone : {false, true})
    {
        // The type applies to processors created after this call, so it is set before the
        // constructor and put back right after it. Otherwise later processors would take it over.
        juce::AudioProcessor::setTypeOfNextNewPlugin(standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                                : juce::AudioProcessor::wrapperType_VST3);
        AmpProcessor p(guitarProduct);
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        auto c = makeChrome(p);
        juce::String opened;
        c->openPage = [&opened](const juce::URL& url) { opened = url.toString(true); };
        auto& mark = c->getHeader().getMark();
        mark.mouseUp(mouseAt(mark, 10, 10));
        EXPECT_EQ(opened, productPageLink(guitarProduct, standalone));
        EXPECT_TRUE(opened.endsWith(standalone ? "&utm_medium=app" : "&utm_medium=plugin")) << opened;
        opened = {};
        // Pressed inside the mark and released left of it, which must not count as a click. The
        // link was cleared above, so an old one cannot hide a mistake.
        mark.mouseUp(mouseAt(mark, {-5.0f, 10.0f}, {10.0f, 10.0f}));
        EXPECT_TRUE(opened.isEmpty()) << "released outside";

        EXPECT_EQ(c->isStandalone(), standalone);
        auto& header = c->getHeader();
        EXPECT_EQ(header.slotComponent(2), standalone ? &c->getFullScreenButton() : nullptr);
        EXPECT_EQ(header.slotComponent(3), &c->getSettingsButton());
        // In a plug-in the call changes nothing and slot 2 stays empty; in the standalone program
        // the slot swaps one button for the other.
        c->setFullScreen(true);
        EXPECT_EQ(c->isFullScreen(), standalone) << "only the standalone program goes full screen";
        EXPECT_EQ(header.slotComponent(2), standalone ? &c->getLeaveFullScreenButton() : nullptr);
        c->setFullScreen(false);
        EXPECT_EQ(header.slotComponent(2), standalone ? &c->getFullScreenButton() : nullptr);
    }
}

TEST_F(ChromeTest, AGearMenuThatOutlivesTheBarReportsNothing)
{
    int results = 0;
    juce::PopupMenu menu;
    menu.addItem(1, "Setup...");
    chrome->showGearMenu(menu, [&results](int) { ++results; });
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessagesUntil([&results] { return results > 0; }, 1000);
    EXPECT_EQ(results, 1) << "a dismissed menu gives 0 to the callback";

    chrome->showGearMenu(menu, [&results](int) { ++results; });
    // The bar goes while its menu is still open, so the callback must not run when the menu
    // closes.
    chrome.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    // The condition is never true, so the queue runs for the full 200 ms and a late callback has
    // time to show up.
    pumpMessagesUntil([] { return false; }, 200);
    EXPECT_EQ(results, 1);
    // The workspace belongs to the processor and outlives the bar; a hook left in it would call
    // into a deleted object.
    EXPECT_FALSE(static_cast<bool>(processor->getWorkspace().onHistoryChanged)) << "the bar unhooked itself";
}

TEST_F(ChromeTest, ButtonsCarryTheirTitlesTooltipsAndSlots)
{
    EXPECT_EQ(chrome->getSettingsButton().getTitle(), "Settings");
    EXPECT_EQ(chrome->getSettingsButton().getTooltip(), "Setup and the window's zoom");
    EXPECT_EQ(chrome->getFullScreenButton().getTooltip(), "Full screen");
    EXPECT_EQ(chrome->getLeaveFullScreenButton().getTitle(), "Leave full screen");
    EXPECT_EQ(chrome->getPresetCell().previous.getTooltip(), "The previous preset");
    EXPECT_EQ(chrome->getPresetCell().next.getName(), "Next preset");
    EXPECT_EQ(chrome->getPresetCell().name.getTooltip(),
              "The preset: click for Default, yours, save, delete and the folder");
    auto& stamp = chrome->getStamp();
    EXPECT_EQ(chrome->getHeader().slotComponent(0), &stamp);
    // The slot is as wide as the whole text plus 15, and 13 more when the update dot is shown.
    EXPECT_EQ(chrome->getHeader().slotWidth(0),
              juce::roundToInt(stamp.textWidth(stamp.getFullText())) + 15 + (stamp.hasUpdateDot() ? 13 : 0));
    EXPECT_FALSE(chrome->getBadge().isVisible());
    int settings = 0;
    chrome->onSettings = [&settings] { ++settings; };
    chrome->getSettingsButton().triggerClick();
    pumpPendingMessages();
    EXPECT_EQ(settings, 1);
}

TEST(IconButton, UnknownIconsDrawTheImportTray)
{
    const auto drawn = [](int icon)
    {
        IconButton button(icon);
        button.setSize(24, 24);
        return paint(button);
    };
    EXPECT_TRUE(sameImage(drawn(42), drawn(IconButton::importTray)));
    EXPECT_TRUE(sameImage(drawn(-1), drawn(IconButton::importTray)));
    // Icons 0 to 9 each draw something, and none but the tray itself looks like the tray, so the
    // fallback above cannot pass just because all icons are alike.
    for (int icon = 0; icon <= 9; ++icon)
    {
        EXPECT_FALSE(blank(drawn(icon))) << icon;
        if (icon != IconButton::importTray)
            EXPECT_FALSE(sameImage(drawn(icon), drawn(IconButton::importTray))) << icon;
    }
    IconButton gear(IconButton::gear);
    EXPECT_EQ(gear.getName(), "icon");
    EXPECT_EQ(gear.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
}

TEST(PresetSlotCell, TheNameTakesItsWidthUpToTheRoomAndTheDotFollowsIt)
{
    ChromeTheme theme;
    PresetSlotCell cell(theme);
    EXPECT_EQ(cell.measure("", ""), 4) << "an empty name";
    EXPECT_GT(cell.measure("Default", ""), 4);
    EXPECT_GT(cell.measure("Default", "User"), cell.measure("Default", ""));
    // The name gets the smaller of the two, 60. It starts at 40, after two arrows of 18 and a gap
    // of 4, and ends at 100; the right edge is noted as 101.
    cell.nameWidth = 90;
    cell.room = 60;
    cell.setSize(200, 28);
    EXPECT_EQ(cell.previous.getBounds(), Rect(0, 0, 18, 28));
    EXPECT_EQ(cell.next.getBounds(), Rect(18, 0, 18, 28));
    EXPECT_EQ(cell.name.getBounds(), Rect(40, 4, 60, 20));
    EXPECT_EQ(cell.rightEdge, 101);
    cell.name.setButtonText("A long preset name that cannot fit");
    EXPECT_TRUE(cell.name.fittedText().endsWith("..."));

    // Samples just right of the name, at x = 101 + 2 and y = 14 - 6 - 1 + 2 = 9. Each call paints
    // the cell anew, so a changed model shows without a repaint.
    const auto dotAt = [&cell] { return paint(cell).getPixelAt(cell.rightEdge + 2, 14 - 6 - 1 + 2); };
    EXPECT_EQ(dotAt().getAlpha(), 0);
    cell.model.modified = true;
    EXPECT_GT(dotAt().getRed(), 200) << "the orange dot of a modified preset";
}

TEST(MenuLook, WithoutATypefaceTheStandardFontAndPainterStay)
{
    ChromeTheme plain;
    MenuLook look(plain);
    juce::LookAndFeel_V4 standard;
    // Without a typeface the font is that of the standard look, but the colours below still come
    // from the theme.
    EXPECT_EQ(look.getPopupMenuFont().getHeight(), standard.getPopupMenuFont().getHeight());
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedBackgroundColourId), plain.accent.withAlpha(0.35f));
    EXPECT_EQ(look.findColour(juce::PopupMenu::backgroundColourId), plain.background.brighter(0.25f));

    ChromeTheme typed;
    typed.typeface = theme::typeface();
    typed.tracking = 0.06f;
    MenuLook spaced(typed);
    EXPECT_FLOAT_EQ(spaced.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_FLOAT_EQ(spaced.getPopupMenuFont().getExtraKerningFactor(), 0.06f);
    // Overwrites the popup colours taken from the theme with those of another look.
    spaced.copyPopupColoursFrom(standard);
    EXPECT_EQ(spaced.findColour(juce::PopupMenu::textColourId), standard.findColour(juce::PopupMenu::textColourId));
}
