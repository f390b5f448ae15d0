/*
 * Builds a whole editor and checks that the gear menu's ids lead to the setup panel and the zoom
 * levels, and that the gear button calls whatever handler is set.
 */
#include "TopBarTestSupport.h"
#include "panel/shell/AmpEditor.h"

using namespace selvaneamp;
using namespace selvaneamp::test;

TEST_F(PanelTest, TheEditorsGearMenuOpensSetupAndZooms)
{
    AmpEditor editor(*processor, link());
    const int H = editor.baseHeight();
    editor.setSize(editor.fittedSize(2000, H).x, H);
    const auto items = listMenu(editor.buildGearMenu());
    ASSERT_EQ(items.size(), 7);
    EXPECT_EQ(items[0], "1 Setup...");
    EXPECT_EQ(items[1], "# Zoom");
    const char* levels[] = {"80 75 %", "81 100 % on", "82 125 %", "83 150 %", "84 200 %"};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(items[i + 2].startsWith(levels[i])) << items[i + 2];

    EXPECT_FALSE(editor.getSetupPanel().isVisible());
    editor.handleGearResult(AmpEditor::kSetupItem);
    EXPECT_TRUE(editor.getSetupPanel().isVisible());
    editor.getSetupPanel().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(editor.getSetupPanel().isVisible());

    // The fourth level, id 83, is 150 %, so the height becomes one and a half times the base.
    editor.handleGearResult(AmpEditor::kFirstZoomItem + 3);
    EXPECT_EQ(editor.getHeight(), juce::roundToInt(H * 1.5));
    EXPECT_EQ(editor.stripLeft(), editor.topBar().getPlateRight());
    EXPECT_GT(editor.stripLeft(), 100);

    int opened = 0;
    // Takes the place of the present handler, so the click is counted and opens no menu.
    editor.topBar().onSettings = [&opened] { ++opened; };
    editor.topBar().getSettingsButton().triggerClick();
    pumpPendingMessages();
    EXPECT_EQ(opened, 1);
}
