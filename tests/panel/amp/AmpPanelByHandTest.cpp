#include "AmpPanelTestSupport.h"
#include "foundation/Preferences.h"
#include "panel/shell/AmpEditor.h"
#include "support/BareXServer.h"
#include "support/PrivateDisplay.h"
#include "support/ReviewShot.h"
#include "support/UserHand.h"

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
// The whole editor in a window of its own at scale 1, over a library of four rig packs and two loose
// captures, driven by a hand: every event goes through the window's peer, every menu is clicked where
// it is drawn. The window has an X server of its own, as a player's screen is theirs alone: tests
// running beside it never take its focus (which closes its menus) nor move its pointer.
class AmpPanelByHand : public AmpPanelTest
{
protected:
    void SetUp() override
    {
        if (! haveLibrary || ! writeFourRigLibrary(folders.devicesFolder(), sharedModelsFolder()))
            GTEST_SKIP() << "no public models";
        usePrivateDisplay(); // before JUCE opens its display with the first window
        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs Xvfb or an X display";
        prepareBareXServer();
        processor->refreshDeviceList();
        processor->prepareToPlay(48000.0, kBlock);
        editor = std::make_unique<AmpEditor>(*processor);
        editor->setSize(1442, 530);
        screen = std::make_unique<OnScreen>(*editor);
        settle();
    }

    void TearDown() override
    {
        screen.reset();
        editor.reset();
        AmpPanelTest::TearDown();
    }

    CapturedBlockPanel& amp() { return editor->getFaceplate().ampPanel(); }
    EqCurve& curve() { return amp().eqSection().getCurve(); }
    int undoSteps() { return static_cast<int>(processor->getWorkspace().currentHistory().undoSteps.size()); }
    // The workspace takes a settled change as a step of its own after a dozen quiet ticks; on a
    // loaded machine the ticks come late, so wait until the history has stood still a while.
    void settle()
    {
        constexpr juce::uint32 kQuietMs = 700, kMostMs = 6000;
        const auto now = [] { return juce::Time::getMillisecondCounter(); };
        const auto start = now();
        auto quietSince = start;
        for (int last = undoSteps(); now() - quietSince < kQuietMs && now() - start < kMostMs;)
        {
            UserHand::wait(50);
            if (const int steps = undoSteps(); steps != last)
            {
                last = steps;
                quietSince = now();
            }
        }
    }

    // A device chosen as a host or a restore would: through its parameter.
    void useDevice(const juce::String& name)
    {
        const int index = deviceNamed(name);
        ASSERT_GE(index, 0) << name;
        setPlain("preamp_device", static_cast<float>(index));
        // Audio runs until the device's models have loaded into their slots.
        ASSERT_TRUE(pumpMessagesUntil(
            [this]
            {
                play(2);
                return block().player.rigLoaded && block().player.slotModel[0].load() != 0;
            },
            20000))
            << name;
        play(20);
        UserHand::wait(200);
        settle();
    }

    // A point of the component where a click meets the component itself, not one of its children.
    static std::optional<juce::Point<float>> plainPoint(juce::Component& c, juce::Rectangle<int> within)
    {
        for (int y = within.getY() + 4; y < within.getBottom() - 4; y += 3)
            for (int x = within.getX() + 4; x < within.getRight() - 4; x += 3)
                if (c.getComponentAt(x, y) == &c)
                    return juce::Point<float>(static_cast<float>(x), static_cast<float>(y));
        return std::nullopt;
    }

    std::unique_ptr<AmpEditor> editor;
    std::unique_ptr<OnScreen> screen;
    UserHand hand;
};

TEST_F(AmpPanelByHand, OneClickOnTheDeviceSelectorOpensTheDeviceMenu)
{
    const auto& tree = amp().deviceTree();
    juce::StringArray groups;
    for (const auto& l : tree.factoryLists)
        groups.add(l.name);
    for (const auto& l : tree.userLists)
        groups.add(l.name);
    ASSERT_GE(groups.size(), 4) << groups.joinIntoString(", ");

    hand.click(amp().getDeviceSelector());
    ASSERT_TRUE(UserHand::waitForMenu());
    captureScreen("amp-device-menu");
    const auto texts = UserHand::menuTexts();
    for (const auto& g : groups)
        EXPECT_TRUE(texts.contains(g)) << g << " in " << texts.joinIntoString(" | ");
    EXPECT_TRUE(texts.contains("ON")) << "the block's power leads the menu";

    const int steps = undoSteps();
    ASSERT_TRUE(hand.choose("Boost Rig"));
    EXPECT_EQ(juce::roundToInt(plain("preamp_device")), deviceNamed("Boost Rig"));
    EXPECT_GT(plain("preamp_on"), 0.5f) << "a device choice leaves the block on";
    EXPECT_EQ(amp().getDeviceSelector().shownText(), "Boost Rig");
    settle();
    EXPECT_EQ(undoSteps(), steps + 1) << "one menu choice, one undo step";
}

TEST_F(AmpPanelByHand, BoostKeyTogglesOnAClickAndSetsItsOutputFromItsMenu)
{
    useDevice("Boost Rig");
    auto& key = amp().getBoostKey();
    ASSERT_TRUE(key.isShowing());
    ASSERT_EQ(amp().selectorSlot(0).vswitch, nullptr) << "the Boost switch is the key, not a switch";

    const auto before = key.createComponentSnapshot(key.getLocalBounds());
    int steps = undoSteps();
    hand.click(key, {10.0f, key.getHeight() / 2.0f});
    EXPECT_EQ(juce::roundToInt(plain("preamp_sel1")), 1);
    EXPECT_TRUE(key.isLatched());
    settle();
    EXPECT_EQ(undoSteps(), steps + 1);

    // Its output step: the right click and the sub-label at the key's right end both open the menu.
    for (const bool rightButton : {true, false})
    {
        steps = undoSteps();
        const juce::Point<float> subLabel(key.getWidth() - 12.0f, key.getHeight() / 2.0f);
        if (rightButton)
            hand.rightClick(key);
        else
            hand.click(key, subLabel);
        ASSERT_TRUE(UserHand::waitForMenu()) << (rightButton ? "right click" : "sub-label click");
        const auto texts = UserHand::menuTexts();
        EXPECT_TRUE(texts.contains("BOOST OUTPUT")) << texts.joinIntoString(" | ");
        const juce::String pick = rightButton ? "+6 dB" : "-3 dB";
        ASSERT_TRUE(hand.choose(pick));
        EXPECT_FLOAT_EQ(plain("out_boost"), rightButton ? 6.0f : -3.0f);
        EXPECT_EQ(juce::roundToInt(plain("preamp_sel1")), 1) << "the menu leaves the key latched";
        settle();
        EXPECT_EQ(undoSteps(), steps + 1);
    }
    captureScreen("amp-boost-key");

    // The sub-label shows the step: the key's right end is drawn differently for -3 than for 0.
    const auto after = key.createComponentSnapshot(key.getLocalBounds());
    int changed = 0;
    for (int y = 0; y < key.getHeight(); ++y)
        for (int x = key.getWidth() - 30; x < key.getWidth() - 4; ++x)
            changed += before.getPixelAt(x, y) != after.getPixelAt(x, y) ? 1 : 0;
    EXPECT_GT(changed, 10) << "the sub-label follows out_boost";
}

TEST_F(AmpPanelByHand, DoubleClickOnTheCurveAddsBandThreeAndASingleClickTurnsThePage)
{
    ASSERT_EQ(amp().getViz(), CapturedBlockPanel::kEqPicture);
    ASSERT_TRUE(curve().isShowing());
    ASSERT_LT(plain("preamp_eq_b3_on"), 0.5f);
    const juce::Point<float> empty(curve().xOfHz(600.0), curve().yOfDb(11.0));
    ASSERT_LT(curve().nodeAt(empty), 0);

    int steps = undoSteps();
    hand.doubleClick(curve(), empty);
    EXPECT_GT(plain("preamp_eq_b3_on"), 0.5f);
    EXPECT_NEAR(plain("preamp_eq_b3_hz"), 600.0f, 6.0f);
    EXPECT_EQ(amp().getViz(), CapturedBlockPanel::kEqPicture) << "a double click is no page turn";
    EXPECT_TRUE(curve().isShowing());
    EXPECT_TRUE(curve().getNodes()[3].shown);
    settle();
    EXPECT_EQ(undoSteps(), steps + 1) << "adding a band is one undo step";
    captureScreen("amp-curve-band3");

    // A double click on the new node takes it away again.
    steps = undoSteps();
    const auto node = juce::Point<float>(curve().xOfHz(plain("preamp_eq_b3_hz")), curve().yOfDb(0.0));
    ASSERT_EQ(curve().nodeAt(node), 3);
    hand.doubleClick(curve(), node);
    EXPECT_LT(plain("preamp_eq_b3_on"), 0.5f);
    settle();
    EXPECT_EQ(undoSteps(), steps + 1);

    // One click on an empty place, once the double-click time has passed, turns to the next picture.
    hand.click(curve(), empty);
    EXPECT_EQ(amp().getViz(), 0);
    EXPECT_FALSE(curve().isVisible());
}

TEST_F(AmpPanelByHand, EqResetFromTheCurvesMenuIsOneUndoStep)
{
    // A picture-menu choice that both switches the EQ mode and turns the page is one step too.
    useDevice("Test Amp Clean");
    ASSERT_TRUE(amp().eqSection().rigEqAvailable);
    hand.click(curve(), {curve().xOfHz(5000.0), curve().yOfDb(-11.0)});
    ASSERT_EQ(amp().getViz(), 0);
    const juce::String otherMode = plain("preamp_eq_mode") > 0.5f ? "EQ RIG" : "EQ";
    settle();
    int before = undoSteps();
    hand.rightClick(amp(), amp().getPictureArea().getCentre().toFloat());
    ASSERT_TRUE(hand.choose(otherMode));
    EXPECT_EQ(amp().getViz(), CapturedBlockPanel::kEqPicture);
    settle();
    EXPECT_EQ(undoSteps(), before + 1) << otherMode;

    for (const auto& [id, v] : {std::pair{"preamp_eq_lo_db", 6.0f}, std::pair{"preamp_eq_hi_db", -4.0f},
                                std::pair{"preamp_eq_b1_hz", 900.0f}, std::pair{"preamp_eq_hpf_on", 1.0f}})
        setPlain(id, v);
    settle();
    const int steps = undoSteps();
    hand.rightClick(curve(), {curve().xOfHz(5000.0), curve().yOfDb(-11.0)});
    ASSERT_TRUE(UserHand::waitForMenu());
    ASSERT_TRUE(hand.choose("RESET"));
    for (const char* id : EqSection::universalIds)
        EXPECT_FLOAT_EQ(param(id).getValue(), param(id).getDefaultValue()) << id;
    settle();
    EXPECT_EQ(undoSteps(), steps + 1);
    processor->getWorkspace().undo();
    EXPECT_FLOAT_EQ(plain("preamp_eq_lo_db"), 6.0f) << "one undo brings the whole curve back";
    EXPECT_FLOAT_EQ(plain("preamp_eq_hi_db"), -4.0f);
    EXPECT_GT(plain("preamp_eq_hpf_on"), 0.5f);
}

TEST_F(AmpPanelByHand, ArrowKeysStepTheImpulseWhereverTheFocusSits)
{
    auto& delay = editor->getFaceplate().delayBlock();
    Knob* mix = nullptr;
    for (int i = 0; i < 4; ++i)
        if (auto* p = delay.knob(i).getParameter(); p != nullptr && p->getParameterID() == "delay_mix")
            mix = &delay.knob(i);
    ASSERT_NE(mix, nullptr);
    const float mixBefore = plain("delay_mix");
    auto& cabinet = editor->getFaceplate().cabinetBlock();

    // A click on a plain place of the block: the focus goes where JUCE puts it, inside the block.
    const auto plainSpot = plainPoint(delay, delay.getLocalBounds().withTrimmedTop(delay.getHeight() / 3));
    ASSERT_TRUE(plainSpot.has_value());
    hand.click(delay, *plainSpot);
    EXPECT_TRUE(delay.isParentOf(juce::Component::getCurrentlyFocusedComponent()))
        << "the click left the focus in the block";
    const int first = cabinet.currentSlotIndex();
    hand.press(juce::KeyPress::rightKey);
    EXPECT_TRUE(pumpMessagesUntil([&] { return cabinet.currentSlotIndex() != first; }, 3000))
        << "Right steps the impulse";
    for (int i = 0; i < 14; ++i)
        hand.press(juce::KeyPress::rightKey);
    hand.press(juce::KeyPress::leftKey);
    settle();
    EXPECT_FLOAT_EQ(plain("delay_mix"), mixBefore) << "no knob took the arrows";
    EXPECT_EQ(juce::roundToInt(plain("gate_on")), juce::roundToInt(plain("gate_on")));
    const float gate = plain("gate_on");
    hand.type("g");
    EXPECT_NE(plain("gate_on") > 0.5f, gate > 0.5f) << "G switches the gate from there too";

    // While a value is typed the keys are the text's.
    hand.click(mix->getValueField());
    ASSERT_TRUE(mix->getValueField().isBeingEdited());
    const int slot = cabinet.currentSlotIndex();
    hand.type("12");
    hand.press(juce::KeyPress::leftKey);
    EXPECT_EQ(cabinet.currentSlotIndex(), slot);
    const int steps = undoSteps();
    hand.press(juce::KeyPress::returnKey);
    EXPECT_NEAR(plain("delay_mix"), 12.0f, 0.5f);
    settle();
    EXPECT_EQ(undoSteps(), steps + 1);
}

TEST_F(AmpPanelByHand, GainDialLandsOnTheCapturedPositionsInStep)
{
    useDevice("Boost Rig");
    ASSERT_LT(plain("preamp_smooth"), 0.5f) << "STEP is the default";
    auto& gain = amp().getGainKnob();
    EXPECT_EQ(gain.getSteps(), 3) << "three captures along the dial";

    // A notch stands at the top of the dial, where the middle capture lies.
    const auto picture = gain.createComponentSnapshot(gain.getLocalBounds());
    const float w = static_cast<float>(gain.getWidth());
    const float area = static_cast<float>(gain.getHeight() - Knob::kLabelStrip);
    const float s = std::min(w, area);
    const juce::Point<float> c(w / 2.0f, Knob::kLabelStrip + area / 2.0f);
    const float r = knobLook::ring * s + knobLook::notchOffset * s + knobLook::notchLength * s / 2.0f;
    const auto at = [&](float angle)
    {
        return picture.getPixelAt(juce::roundToInt(c.x + r * std::sin(angle)),
                                  juce::roundToInt(c.y - r * std::cos(angle)));
    };
    const float middle = (Knob::kStartAngle + Knob::kEndAngle) / 2.0f;
    EXPECT_NE(at(middle), at(middle + 0.35f)) << "a notch, not the panel";

    for (const float pixels : {-37.0f, 23.0f, 61.0f, -90.0f})
    {
        const auto centre = UserHand::centreOf(gain);
        hand.drag(gain, centre, centre.translated(0.0f, pixels));
        const float v = plain("preamp_gain");
        EXPECT_TRUE(v == 0.0f || v == 5.0f || v == 10.0f) << v << " after a drag of " << pixels;
    }
}

TEST_F(AmpPanelByHand, LooseCaptureWithoutGearShowsItsOwnName)
{
    int loose = -1;
    for (int i = 0; i < block().devices.size(); ++i)
        if (block().devices.getReference(i).file.getFileName() == "bare.nam")
            loose = i;
    ASSERT_GE(loose, 0);
    const auto name = block().devices.getReference(loose).shownName();
    // The controls column above the BOOST row, as a named rig pack of one channel leaves it: empty.
    useDevice("Boost Rig");
    const auto area = amp().noDeviceArea().withTrimmedBottom(CapturedBlockPanel::kEqStripHeight + 8);
    const auto empty = amp().createComponentSnapshot(area);

    useDevice(name);
    EXPECT_EQ(amp().getNameplateTitle(), name);
    EXPECT_TRUE(amp().scope(0).getLines().contains(name));
    const auto shown = amp().createComponentSnapshot(area);
    int written = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            written += shown.getPixelAt(x, y) != empty.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(written, 0) << "no \"No device loaded\", no data-folder message";
    captureScreen("amp-loose-capture");
}
TEST_F(AmpPanelByHand, ViewSwitchesOfTheSetupPanelReachTheAmpPanel)
{
    auto& eq = amp().eqSection();
    const auto knobTop = [&] { return eq.getKnobs().front()->getY(); };
    ASSERT_GT(knobTop(), amp().getPictureArea().getY()) << "the EQ row sits below its picture at first";
    ASSERT_NE(eq.spectraShown, nullptr);
    ASSERT_TRUE(*eq.spectraShown);

    hand.click(editor->topBar().getSettingsButton());
    ASSERT_TRUE(hand.choose("Setup..."));
    auto& setup = editor->getSetupPanel();
    ASSERT_TRUE(setup.isShowing());
    hand.click(setup, setup.getPages()[static_cast<std::size_t>(setup.pageIndex("VIEW"))].tab.getCentre().toFloat());
    auto& rows = setup.getViewRows();
    ASSERT_TRUE(rows.isShowing());
    for (const juce::String title : {"EQ HANDS OVER THE CURVE", "SHOW SPECTRA"})
        for (int i = 0; i < static_cast<int>(rows.getRows().size()); ++i)
            if (rows.getRows()[static_cast<std::size_t>(i)].title == title)
                hand.click(rows, rows.toggleBounds(i).getCentre().toFloat());
    captureScreen("amp-setup-view");
    hand.press(juce::KeyPress::escapeKey);
    EXPECT_FALSE(setup.isVisible());

    EXPECT_TRUE(prefs::readFlag(processor->getProduct(), prefs::keys::eqRowOnTop, false));
    EXPECT_LT(knobTop(), amp().getPictureArea().getY()) << "the row of knobs went above the picture";
    EXPECT_GE(amp().getPictureArea().getY(), eq.getKnobs().front()->getBottom());
    EXPECT_FALSE(*eq.spectraShown) << "the curve stops drawing the spectra";
    captureScreen("amp-eq-row-on-top");

    // Opened again, the editor keeps the row where it was put.
    screen.reset();
    editor = std::make_unique<AmpEditor>(*processor);
    editor->setSize(1442, 530);
    screen = std::make_unique<OnScreen>(*editor);
    EXPECT_LT(amp().eqSection().getKnobs().front()->getY(), amp().getPictureArea().getY());
    prefs::showSpectra(processor->getProduct()).store(true);
}

// The other controls of the panel, each by the gestures a player gives it: switches, lever, tags,
// pictures and the EQ strip, with the values they set and one undo step for each.
TEST_F(AmpPanelByHand, EveryOtherControlAnswersTheHand)
{
    useDevice("Channel Rig");
    const auto& slot = amp().selectorSlot(0);
    ASSERT_NE(slot.vswitch, nullptr);
    ASSERT_EQ(slot.name, "Channel");
    const auto oneStep = [this](const char* what, const std::function<void()>& gesture)
    {
        settle();
        const int steps = undoSteps();
        gesture();
        settle();
        EXPECT_EQ(undoSteps(), steps + 1) << what;
    };

    // The selector's switch and its label both step it.
    oneStep("switch", [&] { hand.click(*slot.vswitch); });
    EXPECT_EQ(juce::roundToInt(plain("preamp_sel1")), 1);
    oneStep("label", [&] { hand.click(amp(), slot.labelArea.toFloat().getCentre().translated(20.0f, 0.0f)); });
    EXPECT_EQ(juce::roundToInt(plain("preamp_sel1")), 0);
    oneStep("SMOOTH", [&] { hand.click(amp().getSmoothTag()); });
    EXPECT_GT(plain("preamp_smooth"), 0.5f);

    // The channel lever of a group of two: a click on the other channel's name switches to it.
    useDevice("Test Amp Clean");
    const auto keys = amp().channelKeys();
    ASSERT_EQ(keys.size(), 2u);
    hand.click(amp(), keys[1].bounds.getCentre());
    EXPECT_TRUE(pumpMessagesUntil([&] { return juce::roundToInt(plain("preamp_device")) == keys[1].device; }, 2000));

    // Pictures: a right click opens their menu, a click turns the page, the tags do what they show.
    hand.rightClick(curve(), {curve().xOfHz(3000.0), curve().yOfDb(-12.0)});
    ASSERT_TRUE(hand.choose("WAVE"));
    EXPECT_EQ(amp().getViz(), 4);
    hand.click(amp(), amp().getPictureArea().getCentre().toFloat());
    EXPECT_EQ(amp().getViz(), 5);
    // The tags show while the pointer rests on the picture; the shared display's pointer is not the test's to move.
    amp().setGlyphsShown(true);
    hand.click(amp().getExpandTag());
    EXPECT_TRUE(amp().isExpanded());
    hand.click(amp().getExpandTag());
    EXPECT_FALSE(amp().isExpanded());
    hand.click(amp().getPageTag());
    ASSERT_TRUE(hand.choose("WAVE"));
    ASSERT_TRUE(amp().getHalfTag().isShowing());
    const bool half = amp().getHalfTag().on;
    hand.click(amp().getHalfTag());
    EXPECT_NE(amp().getHalfTag().on, half);
    hand.click(amp().getPageTag());
    ASSERT_TRUE(hand.choose("WHOLE SCREEN"));
    ASSERT_NE(amp().getTheater(), nullptr);
    captureScreen("amp-theater");
    hand.click(*amp().getTheater());
    EXPECT_TRUE(pumpMessagesUntil([&] { return amp().getTheater() == nullptr; }, 2000)) << "a click closes it";
    hand.click(amp().getPageTag());
    ASSERT_TRUE(hand.choose("WHOLE SCREEN"));
    ASSERT_NE(amp().getTheater(), nullptr);
    hand.press(juce::KeyPress::escapeKey);
    EXPECT_TRUE(pumpMessagesUntil([&] { return amp().getTheater() == nullptr; }, 2000)) << "Escape closes it";
    hand.click(amp().getPageTag());
    ASSERT_TRUE(hand.choose("EQ"));
    ASSERT_TRUE(curve().isShowing());

    // The EQ strip: a node dragged, a node's Q on the wheel, a pass filter switched, its slope chosen.
    auto& eq = amp().eqSection();
    const auto shelf =
        juce::Point<float>(curve().xOfHz(plain("preamp_eq_lo_hz")), curve().yOfDb(plain("preamp_eq_lo_db")));
    ASSERT_EQ(curve().nodeAt(shelf), 0);
    oneStep("node drag", [&] { hand.drag(curve(), shelf, {curve().xOfHz(200.0), curve().yOfDb(6.0)}); });
    EXPECT_NEAR(plain("preamp_eq_lo_db"), 6.0f, 0.3f);
    EXPECT_NEAR(plain("preamp_eq_lo_hz"), 200.0f, 6.0f);
    const auto bell =
        juce::Point<float>(curve().xOfHz(plain("preamp_eq_b1_hz")), curve().yOfDb(plain("preamp_eq_b1_db")));
    ASSERT_EQ(curve().nodeAt(bell), 1);
    const float q = plain("preamp_eq_b1_q");
    oneStep("wheel", [&] { hand.wheel(curve(), bell, 0.25f); });
    EXPECT_GT(plain("preamp_eq_b1_q"), q);
    oneStep("HPF switch", [&] { hand.click(eq.highPassSwitch()); });
    EXPECT_GT(plain("preamp_eq_hpf_on"), 0.5f);
    oneStep("slope menu",
            [&]
            {
                hand.click(eq.highPassSlope());
                ASSERT_TRUE(hand.choose("24 dB/oct"));
            });
    EXPECT_EQ(juce::roundToInt(plain("preamp_eq_hpf_slope")), 3);
    auto& band = *eq.getKnobs().front();
    const float before = plain("preamp_eq_lo_db");
    oneStep("knob drag",
            [&] { hand.drag(band, UserHand::centreOf(band), UserHand::centreOf(band).translated(0.0f, 40.0f)); });
    EXPECT_LT(plain("preamp_eq_lo_db"), before);
    oneStep("typed value",
            [&]
            {
                hand.click(band.getValueField());
                hand.type("-4.5");
                hand.press(juce::KeyPress::returnKey);
            });
    EXPECT_NEAR(plain("preamp_eq_lo_db"), -4.5f, 0.05f);

    // The editor's keys from wherever the focus sits now: the gate and the compare registers.
    const bool gate = plain("gate_on") > 0.5f;
    hand.type("g");
    EXPECT_NE(plain("gate_on") > 0.5f, gate);
    hand.type("b");
    EXPECT_EQ(processor->getWorkspace().getActiveSlot(), 1);
    hand.type("1");
    EXPECT_EQ(processor->getWorkspace().getActiveSlot(), 0);
}
} // namespace
