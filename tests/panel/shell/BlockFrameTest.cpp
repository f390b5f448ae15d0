/*
 * Checks how a block frame lays out its header, strip and body, switches its power, dims its
 * children, paints itself and builds its power menus. StripBlock implements the frame's layout and
 * power hooks and records what they receive, so the tests can compare plain values. Clicks are
 * made by calling the mouse handlers directly, while parameter changes go through setPlain and
 * must reach the frame from there.
 */
#include "panel/shell/BlockFrame.h"

#include "panel/PanelTestSupport.h"
#include "panel/shell/Theme.h"
#include "panel/widgets/MenuHelpers.h"

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
// A block with a strip of a given height and one control in its body.
class StripBlock : public BlockFrame
{
public:
    StripBlock(int strip) : BlockFrame("REVERB", 1), stripHeight(strip) { addAndMakeVisible(control); }
    int topStripHeight(int) override { return stripHeight; }
    void layoutTopStrip(juce::Rectangle<int> r) override { stripArea = r; }
    void layoutBody(juce::Rectangle<int> r) override
    {
        body = r;
        control.setBounds(r);
    }
    // Keeps the whole sequence of switches, so a missing or doubled notification shows up as well
    // as a wrong final state.
    void powerChanged(bool on) override { changes.add(on); }

    struct Control : juce::Component
    {
        void mouseDown(const juce::MouseEvent&) override { ++clicks; }
        int clicks = 0;
    } control;
    int stripHeight;
    juce::Rectangle<int> stripArea, body;
    juce::Array<bool> changes;
};

class BlockFrameTest : public PanelTest
{
};

TEST_F(BlockFrameTest, GeometryOfHeaderStripAndBody)
{
    const float title = theme::trackedWidth("REVERB", theme::font(14.0f), 0.15f);
    // The margins are 12 px at each side, 23 above and 11 below: 300 x 200 gives a body 300 - 24 =
    // 276 wide and 200 - 23 - 11 = 166 high. A 40 px strip and a 12 px gap move the body to 23 +
    // 40 + 12 = 75 and leave 114. Sizes that would go negative, such as 20 - 24, become 0. In the
    // 30 px high block the strip shrinks to 0, yet the body still starts at 75, because its offset
    // uses the requested 40.
    const struct
    {
        int w, h, strip;
        juce::Rectangle<int> body, stripArea;
    } cases[] = {
        {300, 200, 0, {12, 23, 276, 166}, {}},
        {300, 200, 40, {12, 75, 276, 114}, {12, 23, 276, 40}},
        {20, 200, 0, {12, 23, 0, 166}, {}},
        {300, 30, 0, {12, 23, 276, 0}, {}},
        {300, 30, 40, {12, 75, 276, 0}, {12, 23, 276, 0}},
    };
    for (const auto& c : cases)
    {
        StripBlock block(c.strip);
        block.setSize(c.w, c.h);
        EXPECT_EQ(block.body, c.body) << c.w << "x" << c.h << " strip " << c.strip;
        EXPECT_EQ(block.stripArea, c.stripArea) << c.w << "x" << c.h << " strip " << c.strip;
        // The switch is placed from the right edge without clamping: at width 20 it starts at -40.
        EXPECT_EQ(block.powerSwitchBounds(), juce::Rectangle<int>(c.w - 60, 1, 42, 22));
        EXPECT_EQ(block.titleBounds(), juce::Rectangle<int>(18, 1, juce::roundToInt(title) + 1, 22));
    }
    StripBlock wide(0);
    wide.setSize(400, 200);
    // The slot lies between the title's right edge, at 18 plus the title's width plus 1, and the
    // switch at 340. It gives up 18 px of that room, 9 on each side.
    const int left = juce::roundToInt(title) + 19, right = 400 - 60, width = right - left - 18;
    EXPECT_EQ(wide.headerSlot(), juce::Rectangle<int>(left + (right - left - width) / 2, 1, width, 22));
    StripBlock narrow(0);
    narrow.setSize(150, 200);
    EXPECT_TRUE(narrow.headerSlot().isEmpty());
}

TEST_F(BlockFrameTest, PowerSwitchIsOneGestureAndTheShieldGuardsTheBody)
{
    HostGestureCounter host(*processor);
    StripBlock block(0);
    parent.addAndMakeVisible(block);
    block.setBounds(0, 0, 300, 200);
    // The parameter is already on, so attaching it must not report a change: the sequence checked
    // further down begins with the false of the click.
    block.attachPower(param("reverb_on"));
    ASSERT_TRUE(block.isOn());

    block.mouseDown(mouseAt(block, 260, 10));
    EXPECT_FALSE(block.isOn());
    EXPECT_EQ(plain("reverb_on"), 0.0f);
    EXPECT_EQ(host.begun, 1);
    EXPECT_EQ(host.depth(), 0);
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.depth, 0);

    // Automation switches it back on and off: the body is shielded only while off.
    setPlain("reverb_on", 1.0f);
    EXPECT_TRUE(block.isOn());
    setPlain("reverb_on", 0.0f);
    EXPECT_FALSE(block.isOn());
    EXPECT_EQ(block.changes, juce::Array<bool>({false, true, false}));
    // JUCE hit-tests the last child first, so the shield must stay the last child to catch clicks
    // meant for the control.
    EXPECT_EQ(block.getComponentAt(100, 100), block.getChildComponent(block.getNumChildComponents() - 1));
    EXPECT_NE(block.getComponentAt(100, 100), &block.control);
    EXPECT_NEAR(block.control.getAlpha(), palette::offAlpha, 0.005f);

    // A click on the switch through the shield turns it on.
    auto* shield = block.getComponentAt(260, 10);
    // getComponentAt returns the block itself where no child is hit, so this shows that the shield
    // covers the header too and has to handle clicks on the switch.
    ASSERT_NE(shield, &block);
    shield->mouseDown(mouseAt(*shield, 260, 10));
    EXPECT_TRUE(block.isOn());
    EXPECT_EQ(block.getComponentAt(100, 100), &block.control);
    EXPECT_NEAR(block.control.getAlpha(), 1.0f, 0.005f);
}

TEST_F(BlockFrameTest, FrameWithoutParameterTogglesItselfAndOffersOneOnItem)
{
    StripBlock block(0);
    block.setSize(300, 200);
    juce::Array<bool> toggles;
    block.onPowerToggle = [&](bool on) { toggles.add(on); };
    block.mouseDown(mouseAt(block, 260, 10));
    EXPECT_FALSE(block.isOn());
    EXPECT_EQ(toggles, juce::Array<bool>({false}));

    const auto menu = entriesOf(block.buildPowerMenu());
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_TRUE(menu[0].header);
    EXPECT_EQ(menu[0].text, "REVERB");
    EXPECT_EQ(menu[1].id, 1);
    EXPECT_EQ(menu[1].text, "ON");
    EXPECT_FALSE(menu[1].ticked);
    // Id 1 switches the block back on; 0 is what a dismissed JUCE menu returns and must change
    // nothing.
    block.handlePowerMenuResult(1);
    EXPECT_TRUE(block.isOn());
    EXPECT_EQ(toggles, juce::Array<bool>({false, true}));
    block.handlePowerMenuResult(0);
    EXPECT_TRUE(block.isOn());

    // With a parameter, the menu carries only the title: the ON item comes from the owner.
    block.attachPower(param("delay_on"));
    EXPECT_EQ(entriesOf(block.buildPowerMenu()).size(), 1u);
}

TEST_F(BlockFrameTest, DimTargetsAndLateChildren)
{
    StripBlock block(0);
    block.setSize(300, 200);
    block.attachPower(param("reverb_on"));
    juce::Component direct, holder, nested;
    block.addAndMakeVisible(direct);
    block.addAndMakeVisible(holder);
    holder.addAndMakeVisible(nested);
    block.dimWhenIdle(nested, param("reverb_mix"));

    setPlain("reverb_mix", 0.0f);
    EXPECT_NEAR(nested.getAlpha(), palette::offAlpha, 0.005f) << "idle while on";
    setPlain("reverb_on", 0.0f);
    EXPECT_NEAR(holder.getAlpha(), palette::offAlpha, 0.005f);
    // Alpha multiplies down the component tree: with the holder at 0.33, a nested target also at
    // 0.33 would show at about 0.11. It therefore goes back to 1 while the block is off, although
    // its mix is still 0.
    EXPECT_NEAR(nested.getAlpha(), 1.0f, 0.005f) << "not dimmed twice";
    EXPECT_NEAR(direct.getAlpha(), palette::offAlpha, 0.005f);

    juce::Component late;
    block.addAndMakeVisible(late);
    // A child added while the block is off takes the off alpha at once, without waiting for the
    // next switch.
    EXPECT_NEAR(late.getAlpha(), palette::offAlpha, 0.005f);

    block.dimWhenIdle(direct, param("reverb_mix"));
    setPlain("reverb_on", 1.0f);
    EXPECT_NEAR(direct.getAlpha(), palette::offAlpha, 0.005f) << "a direct target dims while idle";
    setPlain("reverb_mix", 30.0f);
    EXPECT_NEAR(direct.getAlpha(), 1.0f, 0.005f);
}

TEST_F(BlockFrameTest, PaintedColoursOfPlateAndSwitch)
{
    const struct
    {
        int style;
        juce::Colour plateTop;
    } styles[] = {{0, palette::capTop}, {1, palette::plateTop}};
    for (const auto& s : styles)
    {
        BlockFrame block("AMP", s.style);
        block.setSize(300, 200);
        const auto on = block.createComponentSnapshot(block.getLocalBounds(), true, 1.0f);
        // Just inside the plate's top edge the gradient starts at the plate-top colour.
        const auto top = on.getPixelAt(150, 15);
        EXPECT_NEAR(top.getRed(), s.plateTop.getRed(), 1) << s.style;
        EXPECT_NEAR(top.getGreen(), s.plateTop.getGreen(), 1) << s.style;
        EXPECT_NEAR(top.getBlue(), s.plateTop.getBlue(), 1) << s.style;
        // The pill's knob sits white at its right end when on.
        EXPECT_EQ(on.getPixelAt(300 - 60 + 42 - 2 - 8, 12).getARGB(), 0xffffffffu);
        // The pill spans x 240 to 282, and the knob's centre sits 2 + 8 px from one end: at 274
        // when on, at 250 when off. The samples at 244 and 278 fall on the bare track at the end
        // the knob has left.
        EXPECT_EQ(on.getPixelAt(300 - 60 + 4, 12).getARGB(), 0xff26262fu);

        block.setPower(false, false);
        const auto off = block.createComponentSnapshot(block.getLocalBounds(), true, 1.0f);
        const auto plate = off.getPixelAt(150, 100);
        EXPECT_NEAR(plate.getFloatAlpha(), palette::offAlpha, 0.01f) << "an off block's plate at 0.33";
        // The exact, fully opaque values show that the switch keeps its full alpha while the plate
        // around it is dimmed.
        EXPECT_EQ(off.getPixelAt(300 - 60 + 2 + 8, 12).getARGB(), 0xff8a8a96u) << "knob grey at the left when off";
        EXPECT_EQ(off.getPixelAt(300 - 60 + 42 - 4, 12).getARGB(), 0xff26262fu);
    }
}

TEST_F(BlockFrameTest, RightClickHandlerReplacesThePowerMenu)
{
    StripBlock block(0);
    block.setSize(300, 200);
    int calls = 0;
    block.setRightClickHandler([&](const juce::MouseEvent&) { ++calls; });
    block.listenToNestedRightClicks();
    block.listenToNestedRightClicks();
    block.mouseDown(mouseAt(block, 100, 100, rightButton));
    EXPECT_EQ(calls, 1);
    block.mouseDown(mouseAt(block, 100, 100));
    EXPECT_EQ(calls, 1) << "left clicks are not menu requests";
}

TEST_F(BlockFrameTest, MenusFromInsideABlockLeadWithItsPowerItem)
{
    HostGestureCounter host(*processor);
    BlockFrame block("DELAY", 1);
    parent.addAndMakeVisible(block);
    block.attachPower(param("delay_on"));
    juce::Component child;
    block.addAndMakeVisible(child);

    // The lookup goes from a component up to the block around it, so the child finds the block's
    // parameter, while the parent above the block finds none.
    EXPECT_EQ(onfirst::ownerParameterOf(&child), &param("delay_on"));
    EXPECT_EQ(onfirst::ownerParameterOf(&parent), nullptr);

    juce::PopupMenu menu;
    menu.addItem(7, "SYNC", true, false);
    menu.addItem(8, "TAP");
    const auto shown = entriesOf(onfirst::withPowerItem(menu, param("delay_on")));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].id, onfirst::kPowerItemId);
    EXPECT_EQ(shown[0].text, "ON");
    EXPECT_EQ(shown[0].ticked, plain("delay_on") > 0.5f);
    EXPECT_TRUE(shown[1].separator);
    EXPECT_EQ(shown[2].id, 7);
    EXPECT_EQ(shown[3].id, 8);

    juce::Array<int> chosen;
    const std::function<void(int)> callback = [&](int id) { chosen.add(id); };
    const float before = plain("delay_on");
    // The power item changes the parameter in one closed gesture and does not reach the callback;
    // id 8 and the 0 of a dismissed menu are passed on unchanged.
    onfirst::handleResult(onfirst::kPowerItemId, &param("delay_on"), &child, callback);
    EXPECT_NE(plain("delay_on"), before);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(host.begun, 1);
    EXPECT_EQ(host.depth(), 0);
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.depth, 0);
    onfirst::handleResult(8, &param("delay_on"), &child, callback);
    onfirst::handleResult(0, &param("delay_on"), &child, callback);
    EXPECT_EQ(chosen, juce::Array<int>({8, 0}));
}
} // namespace
