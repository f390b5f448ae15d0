#include "panel/amp/AmpPanelTestSupport.h"
#include "panel/shell/AmpEditor.h"
#include "panel/shell/Theme.h"
#include "support/PrivateDisplay.h"
#include "support/ReviewShot.h"
#include "support/RigPackWriter.h"
#include "support/TempUserFolders.h"
#include "support/TestBassProduct.h"
#include "support/UserHand.h"

namespace selvaneamp::test
{
namespace
{
// A bass rig with a continuous tone control and three switches among its tone controls.
const char* const kSwitchRig = R"({"format":"selvanerig","rig_id":"test-bass-switch","name":"Test Bass Switch",
 "chain":[{"kind":"nam","slot":"amp","gear":{"make":"Corvid","model":"B 300"},"tone_type":"clean",
 "controls":[{"name":"Gain","role":"gain","values":["2","8"]}],
 "files":[{"file":"a.nam","settings":{"Gain":"2"}},{"file":"b.nam","settings":{"Gain":"8"}}],
 "tone":[{"name":"Bass","sweep":10,"reference":"5","sections":[{"type":"low_shelf","hz":120,"q":0.7,"range_db":[-9,9]}]},
   {"name":"Bright","reference":"OFF","positions":[{"value":"OFF","sections":[]},
     {"value":"ON","sections":[{"type":"high_shelf","hz":3000,"q":0.7,"gain_db":6}]}]},
   {"name":"Mid Shift","reference":"MID","positions":[
     {"value":"LOW","sections":[{"type":"bell","hz":250,"q":1,"gain_db":4}]},
     {"value":"MID","sections":[{"type":"bell","hz":500,"q":1,"gain_db":4}]},
     {"value":"HIGH","sections":[{"type":"bell","hz":1000,"q":1,"gain_db":4}]}]},
   {"name":"Deep","reference":"OFF","positions":[{"value":"OFF","sections":[]},
     {"value":"ON","sections":[{"type":"low_shelf","hz":80,"q":0.7,"gain_db":5}]}]}]}]})";

// The test bass product's amplifier panel in a window of its own, on an X server of its own so that
// no other program takes its focus or its pointer, driven by a hand through the window's peer.
class BassAmpPanelTest : public AmpPanelTest
{
protected:
    BassAmpPanelTest() : AmpPanelTest(testBassProduct) {}

    void SetUp() override
    {
        usePrivateDisplay(); // before JUCE opens its display with the first window
        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs Xvfb or an X display";
        removeStoreLocksAtExit(product.projectId);
        if (! haveLibrary)
            GTEST_SKIP() << "no public models";
        const auto models = sharedModelsFolder();
        const auto rig = folders.devicesFolder().getChildFile("Test Bass Switch");
        writeBytes(rig.getChildFile("a.nam"), models.getChildFile("wavenet.nam").loadFileAsString().toStdString());
        writeBytes(rig.getChildFile("b.nam"),
                   models.getChildFile("wavenet_a1_standard.nam").loadFileAsString().toStdString());
        writeBytes(rig.getChildFile("rig.json"), kSwitchRig);
        processor->refreshDeviceList();
        AmpPanelTest::SetUp();
        parent.setSize(1120, 330);
        screen = std::make_unique<OnScreen>(parent, juce::Point<int>(20, 20));
    }

    void TearDown() override
    {
        screen.reset();
        AmpPanelTest::TearDown();
    }

    // Selects a device and waits until its rig plays and the panel shows it.
    void open(const juce::String& name)
    {
        panel->switchChannel(deviceNamed(name));
        ASSERT_TRUE(waitForRig()) << name;
        panel->refreshNameplate();
    }

    static bool isTicked(const juce::String& text)
    {
        const auto item = UserHand::menuItem(text);
        return item.has_value() && item->ticked;
    }

    std::unique_ptr<OnScreen> screen;
    UserHand hand;
};
} // namespace

// The bass layout: the BLEND rail in the right 66 px of the nameplate column, the narrower controls
// column, and the device's first two switches beside the pass columns, which fold into the STR
// and STYL switches.
TEST_F(BassAmpPanelTest, BlendRailAndSwitchesTakeTheirPlaces)
{
    open("Test Bass Switch");
    // Body 12, 23, 1096 x 296: nameplate 200 + 66, gap 16, controls 80, gap 16, pictures.
    auto* rail = panel->getBlendRail();
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->getBounds(), juce::Rectangle<int>(12 + 200 + 13, 23, 40, 296));
    EXPECT_TRUE(rail->isReadout());
    EXPECT_EQ(rail->label, "BLEND");
    EXPECT_EQ(rail->getTooltip(), "BLEND: 100% AMP, 0% CLEAN LOWS");
    EXPECT_EQ(rail->valueText(), "100%");
    EXPECT_EQ(panel->getDividers(), (std::array<int, 2>{12 + 266 + 8, 12 + 266 + 16 + 80 + 8}));
    EXPECT_EQ(panel->getPictureArea().getX(), 390);
    EXPECT_LE(panel->getGainKnob().getRight(), 12 + 200) << "the dial keeps clear of the rail";

    // Two switches of the device's tone controls, in order; the third is left out.
    auto* bright = panel->toneSwitch(0).toggle.get();
    auto* shift = panel->toneSwitch(1).toggle.get();
    ASSERT_NE(bright, nullptr);
    ASSERT_NE(shift, nullptr);
    EXPECT_EQ(bright->displayName(), "BRIGHT");
    EXPECT_EQ(shift->displayName(), "M-SHIFT");
    EXPECT_EQ(shift->getPosition(), 1) << "MID, the rig's default";
    EXPECT_TRUE(bright->getTooltip().startsWith("BRIGHT:   OFF"));
    const int strip = 23 + 296 - 72, hpfWidth = 64 + bright->preferredWidth(), lpfWidth = 64 + shift->preferredWidth();
    const juce::Rectangle<int> hpf(390, strip, hpfWidth, 72), lpf(1108 - lpfWidth, strip, lpfWidth, 72);
    EXPECT_EQ(bright->getBounds(), juce::Rectangle<int>(hpf.getCentreX() - bright->preferredWidth() / 2,
                                                        strip + 48 - 11, bright->preferredWidth(), 24));
    EXPECT_EQ(shift->getBounds(), juce::Rectangle<int>(lpf.getCentreX() - shift->preferredWidth() / 2, strip + 48 - 11,
                                                       shift->preferredWidth(), 24));
    auto& eq = panel->eqSection();
    auto& strings = eq.bassSwitch(false);
    auto& style = eq.bassSwitch(true);
    EXPECT_EQ(strings.getBounds(), juce::Rectangle<int>(hpf.getCentreX() - strings.preferredWidth() / 2,
                                                        strip + 24 - 12, strings.preferredWidth(), 24));
    EXPECT_EQ(style.getBounds().getY(), strip + 12);
    EXPECT_EQ(eq.getKnobs()[0]->getX(), hpf.getRight()) << "the knobs have what the columns leave";
    EXPECT_TRUE(strings.isShowing() && style.isShowing());
    for (auto* c :
         std::initializer_list<juce::Component*>{&eq.highPassSwitch(), &eq.lowPassSwitch(), &eq.passLabel(false),
                                                 &eq.passLabel(true), &eq.highPassSlope(), &eq.lowPassSlope()})
        EXPECT_FALSE(c->isVisible());

    // The whole picture hides them all; back from it they return.
    panel->setExpanded(true);
    for (auto* c : std::initializer_list<juce::Component*>{rail, bright, shift, &strings, &style})
        EXPECT_FALSE(c->isVisible());
    panel->setExpanded(false);
    for (auto* c : std::initializer_list<juce::Component*>{rail, bright, shift, &strings, &style})
        EXPECT_TRUE(c->isVisible());
    EXPECT_FALSE(eq.highPassSlope().isVisible());
}

// STR and STYL follow their filter choices, and a click picks the other corner as one undo step,
// switching its filter on when it was off.
TEST_F(BassAmpPanelTest, StringAndStyleSwitchesPickTheirCorners)
{
    open("Test Bass Switch");
    auto& strings = panel->eqSection().bassSwitch(false);
    auto& style = panel->eqSection().bassSwitch(true);
    EXPECT_EQ(strings.getPosition(), 1) << "5 Str";
    EXPECT_EQ(style.getPosition(), 0) << "Fingers";
    setPlain("bass_lpf", 1.0f);
    EXPECT_EQ(style.getPosition(), 1) << "automation moves the switch";
    setPlain("bass_lpf", 0.0f);

    HostGestureCounter host(*processor);
    const int steps = gestures.begun;
    const auto upper = juce::Point<float>(strings.leverArea().getCentreX(), strings.leverArea().getY() + 2.0f);
    hand.click(strings, upper);
    EXPECT_EQ(strings.getPosition(), 0);
    EXPECT_EQ(plain("bass_hpf"), 1.0f) << "4 Str";
    EXPECT_EQ(plain("bass_hpf_on"), 1.0f);
    EXPECT_EQ(gestures.begun, steps + 1);
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(host.begun, 2);
    EXPECT_EQ(host.depth(), 0);

    // With the filter on, a click touches the choice alone.
    const auto lower = juce::Point<float>(style.leverArea().getCentreX(), style.leverArea().getBottom() - 2.0f);
    setPlain("bass_lpf_on", 1.0f);
    hand.click(style, lower);
    EXPECT_EQ(plain("bass_lpf"), 1.0f) << "Slap";
    EXPECT_EQ(host.begun, 3);
    EXPECT_EQ(gestures.begun, steps + 2);
}

// A right click on STR opens the high-pass menu at the panel; choosing a five-string corner sets
// it, goes back to five strings and the switch follows.
TEST_F(BassAmpPanelTest, SwitchRightClickOpensThePassMenu)
{
    open("Test Bass Switch");
    setPlain("bass_hpf", 1.0f);
    auto& strings = panel->eqSection().bassSwitch(false);
    hand.rightClick(strings);
    ASSERT_TRUE(UserHand::waitForMenu());
    EXPECT_EQ(UserHand::menuTexts(),
              juce::StringArray({"ON", "5 STR", "18 Hz", "20 Hz", "22 Hz", "25 Hz", "28 Hz", "4 STR", "28 Hz", "30 Hz",
                                 "32 Hz", "35 Hz", "40 Hz", "RESET"}));
    EXPECT_FALSE(isTicked("ON"));
    EXPECT_TRUE(isTicked("32 Hz"));
    ASSERT_TRUE(hand.choose("20 Hz"));
    EXPECT_EQ(plain("bass_hpf_hz_5"), 20.0f);
    EXPECT_EQ(plain("bass_hpf"), 0.0f);
    EXPECT_EQ(plain("bass_hpf_on"), 1.0f);
    EXPECT_EQ(strings.getPosition(), 1);
    EXPECT_EQ(gestures.depth, 0);
}

// Without switches of the device the pass columns stay: their captions name the corner in use, a
// click opens the bass filter's menu, and they keep working while the amplifier is off.
TEST_F(BassAmpPanelTest, PassColumnsNameTheirCornersAndOpenTheirMenus)
{
    open("Test Amp Clean");
    auto& eq = panel->eqSection();
    EXPECT_EQ(panel->toneSwitch(0).toggle, nullptr);
    EXPECT_FALSE(eq.showsBassSwitches());
    EXPECT_TRUE(eq.highPassSlope().isShowing());
    EXPECT_FALSE(eq.bassSwitch(false).isVisible());
    EXPECT_EQ(eq.highPassSlope().caption(), "5 STR");
    EXPECT_EQ(eq.lowPassSlope().caption(), "FINGERS");

    setPlain("preamp_on", 0.0f);
    EXPECT_FLOAT_EQ(eq.highPassSlope().getAlpha(), 1.0f);
    EXPECT_NEAR(panel->getGainKnob().getAlpha(), palette::offAlpha, 0.01f);
    hand.click(eq.highPassSlope());
    ASSERT_TRUE(UserHand::waitForMenu());
    EXPECT_TRUE(isTicked("22 Hz"));
    ASSERT_TRUE(hand.choose("35 Hz"));
    EXPECT_EQ(plain("bass_hpf_hz_4"), 35.0f);
    EXPECT_EQ(eq.highPassSlope().caption(), "4 STR");
    EXPECT_EQ(plain("bass_hpf_on"), 1.0f);
    EXPECT_TRUE(eq.highPassSwitch().isOn());
    EXPECT_NEAR(eq.getDesigner().settingsInForce().hpfHz, 35.0, 1e-3) << "the curve follows the bass filter";

    hand.click(eq.lowPassSlope());
    ASSERT_TRUE(hand.choose("9.0 kHz"));
    EXPECT_EQ(plain("bass_lpf_hz_slap"), 9000.0f);
    EXPECT_EQ(eq.lowPassSlope().caption(), "SLAP");

    // RESET returns the high-pass corners, never its switch.
    hand.click(eq.highPassSlope());
    ASSERT_TRUE(hand.choose("RESET"));
    EXPECT_EQ(plain("bass_hpf_hz_4"), 32.0f);
    EXPECT_EQ(plain("bass_hpf"), 0.0f);
    EXPECT_EQ(plain("bass_hpf_on"), 1.0f);
    EXPECT_EQ(plain("bass_lpf"), 1.0f) << "the low-pass keeps its corner";
    EXPECT_EQ(gestures.depth, 0);
}

// The device's switches set their measurement as one undo step each, and follow automation.
TEST_F(BassAmpPanelTest, ToneSwitchesSetTheDevicesOwnControls)
{
    open("Test Bass Switch");
    auto* bright = panel->toneSwitch(0).toggle.get();
    auto* shift = panel->toneSwitch(1).toggle.get();
    ASSERT_NE(bright, nullptr);
    ASSERT_NE(shift, nullptr);
    const int steps = gestures.begun;
    hand.click(*bright, {bright->leverArea().getCentreX(), bright->leverArea().getBottom() - 2.0f});
    EXPECT_EQ(bright->getPosition(), 1);
    EXPECT_FLOAT_EQ(plain("preamp_meas2"), 1.0f) << "ON of OFF, ON";
    hand.click(*shift, {shift->leverArea().getCentreX(), shift->leverArea().getY() + 1.0f});
    EXPECT_EQ(shift->getPosition(), 0);
    EXPECT_FLOAT_EQ(plain("preamp_meas3"), 0.0f) << "LOW of LOW, MID, HIGH";
    EXPECT_EQ(gestures.begun, steps + 2);
    EXPECT_EQ(gestures.depth, 0);
    setPlain("preamp_meas3", 0.5f);
    EXPECT_EQ(shift->getPosition(), 1);
    setPlain("preamp_meas3", 1.0f);
    EXPECT_EQ(shift->getPosition(), 2);

    // A device without such switches leaves none behind.
    open("Test Amp Clean");
    EXPECT_EQ(panel->toneSwitch(0).toggle, nullptr);
    int toggles = 0;
    for (auto* child : panel->getChildren())
        toggles += dynamic_cast<ToggleSwitch*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(toggles, 2) << "STR and STYL only";
}

// The BLEND rail drags the amp blend and opens the AMP menu on a right click: at the panel on its
// own, through the faceplate inside the editor.
TEST_F(BassAmpPanelTest, BlendRailDragsAndOpensTheAmpMenu)
{
    open("Test Bass Switch");
    auto* rail = panel->getBlendRail();
    ASSERT_NE(rail, nullptr);
    const float top = rail->yOfValue(1.0f), low = rail->yOfValue(0.5f);
    const float x = rail->getWidth() / 2.0f;
    hand.drag(*rail, {x, top}, {x, low}, 4);
    EXPECT_NEAR(plain("amp_blend_wet"), 0.5f, 0.02f);
    EXPECT_EQ(gestures.depth, 0);

    hand.rightClick(*rail);
    ASSERT_TRUE(UserHand::waitForMenu());
    EXPECT_TRUE(UserHand::menuItem("BLEND CROSSOVER").has_value());
    EXPECT_TRUE(UserHand::menuItem("RESET").has_value());
    hand.dismissMenu();

    panel.reset();
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());
    auto* amp = dynamic_cast<AmpEditor*>(editor.get());
    ASSERT_NE(amp, nullptr);
    const OnScreen editorScreen(*editor, {20, 20});
    auto* faceRail = amp->getFaceplate().ampPanel().getBlendRail();
    ASSERT_NE(faceRail, nullptr);
    hand.rightClick(*faceRail);
    ASSERT_TRUE(UserHand::waitForMenu());
    EXPECT_TRUE(UserHand::menuItem("BLEND CROSSOVER").has_value());
    EXPECT_EQ(amp->getFaceplate().lastMenuLabel(), "AMP");
    hand.dismissMenu();
}

// The bass product plays the device's own tone whenever the rig has one, whatever the EQ mode.
TEST_F(BassAmpPanelTest, DeviceToneRulesTheBassEq)
{
    setPlain("preamp_eq_mode", 1.0f);
    open("Test Amp Clean");
    auto& eq = panel->eqSection();
    EXPECT_EQ(eq.getStandard(), EqSection::bass);
    EXPECT_FALSE(eq.userMode);
    EXPECT_FALSE(eq.rigEqAvailable) << "no EQ RIG choice in the bass product";
    ASSERT_EQ(eq.getBands().size(), 2u);
    EXPECT_EQ(eq.getBands()[0].name, "BASS");
    EXPECT_EQ(eq.getBands()[0].paramId, "preamp_meas1");
    EXPECT_TRUE(eq.hasNativeResponse());
}

// Review pictures, only when SELVANE_REVIEW_DIR names a folder: the panel with the device's
// switches, with the plain pass columns, and the whole bass editor.
TEST_F(BassAmpPanelTest, Screens)
{
    const juce::File dir(juce::SystemStats::getEnvironmentVariable("SELVANE_REVIEW_DIR", {}));
    if (! dir.isDirectory())
        GTEST_SKIP();
    const auto save = [](juce::Component& c, const juce::String& name)
    { keepForReview(c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f), name); };
    open("Test Bass Switch");
    save(*panel, "bass-amp-switches");
    open("Test Amp Clean");
    save(*panel, "bass-amp-pass-columns");
    panel.reset();
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());
    ASSERT_NE(editor, nullptr);
    dynamic_cast<AmpEditor&>(*editor).getFaceplate().ampPanel().switchChannel(deviceNamed("Test Bass Switch"));
    ASSERT_TRUE(waitForRig());
    dynamic_cast<AmpEditor&>(*editor).getFaceplate().ampPanel().refreshNameplate();
    save(*editor, "bass-editor");
}
} // namespace selvaneamp::test
