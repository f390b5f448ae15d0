/*
 * Checks, on a whole AmpEditor, that the faceplate finds its blocks by label or stage and opens a
 * block's menu on a right click. Clicks are handed straight to the blocks, and lastMenuLabel tells
 * which menu was asked for, while menuShown tells whether one really popped up. The two differ as
 * long as the editor is not on the desktop, so a test that expects a menu calls show first.
 */
#include "EffectPanelSupport.h"
#include "panel/shell/AmpEditor.h"
#include "processor/ChainStages.h"
#include "support/MessagePump.h"

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
class EffectFaceplateTest : public PanelTest
{
protected:
    std::unique_ptr<AmpEditor> editor;

    void SetUp() override
    {
        // Set before the editor is built, so that its faceplate starts with both blocks present.
        setPlain("comp_present", 1.0f);
        setPlain("drive_present", 1.0f);
        editor = std::make_unique<AmpEditor>(*processor, link());
    }
    FaceplateView& face() { return editor->getFaceplate(); }
    void show()
    {
        editor->addToDesktop(0);
        editor->setVisible(true);
    }
    // Whether a menu popped up since the last call (and closes it). Menus open synchronously, so
    // this looks before pumping: an open menu shuts itself once another program's window on the
    // shared display takes the focus. The pump then lets the dismissed windows go.
    static bool menuShown()
    {
        const bool shown = juce::PopupMenu::dismissAllActiveMenus();
        pumpPendingMessages();
        return shown;
    }
};

TEST_F(EffectFaceplateTest, BlocksAnswerToTheirLabels)
{
    // The null rows are labels that must find no block here, rather than some neighbouring one.
    const struct
    {
        const char* label;
        juce::Component* block;
    } cases[] = {
        {"COMP", face().compBlock()},
        {"DELAY", &face().delayBlock()},
        {"REVERB", &face().reverbBlock()},
        {"AMP", &face().ampPanel()},
        {"CAB IR", &face().cabinetBlock()},
        {"OCTAVE", nullptr},
        {"GATE", nullptr},
        {"ENVELOPE", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(face().blockForLabel(c.label), c.block) << c.label;
    EXPECT_EQ(face().blockForStage(stage::comp), face().compBlock());
    EXPECT_EQ(face().delayBlock().getTitle(), "Delay");
}

TEST_F(EffectFaceplateTest, RightClicksOpenTheBlocksMenuOnlyWhereItShows)
{
    auto& delay = face().delayBlock();
    // The event belongs to a knob but goes to the block, so a right click on a child control has
    // to open the block's menu too.
    delay.mouseDown(mouseAt(delay.knob(1), 5.0f, 5.0f, rightButton));
    EXPECT_EQ(face().lastMenuLabel(), "DELAY");
    EXPECT_FALSE(menuShown()) << "the window is not on screen";

    show();
    auto& reverb = face().reverbBlock();
    reverb.mouseDown(mouseAt(reverb.knob(2), 5.0f, 5.0f, rightButton));
    EXPECT_EQ(face().lastMenuLabel(), "REVERB");
    EXPECT_TRUE(menuShown());

    auto* comp = face().compBlock();
    comp->mouseDown(mouseAt(*comp, 150.0f, 190.0f, rightButton));
    EXPECT_EQ(face().lastMenuLabel(), "COMP");
    EXPECT_TRUE(menuShown());

    setPlain("comp_present", 0.0f);
    // Lays the strip out again at once, so the block is gone before the menu is asked for.
    face().resized();
    face().openMenu("COMP");
    EXPECT_FALSE(menuShown()) << "a block out of the strip opens nothing";
    face().openMenu("LIMIT");
    EXPECT_FALSE(menuShown());
}
} // namespace
