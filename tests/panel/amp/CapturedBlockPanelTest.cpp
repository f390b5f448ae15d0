#include "foundation/ProductFolders.h"
#include "panel/amp/AmpPanelTestSupport.h"
#include "panel/shell/AmpEditor.h"
#include "processor/DeviceDefaults.h"
#include "support/ReviewShot.h"

namespace selvaneamp::test
{
// Review pictures, only when SELVANE_REVIEW_DIR names a folder: the whole editor in each picture
// mode, expanded TONE, and the TONE theater as the X screen shows it.
TEST_F(AmpPanelTest, Screens)
{
    const juce::File dir(juce::SystemStats::getEnvironmentVariable("SELVANE_REVIEW_DIR", {}));
    if (! dir.isDirectory())
        GTEST_SKIP();
    panel.reset();
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());
    ASSERT_NE(editor, nullptr);
    editor->addToDesktop(0);
    editor->setVisible(true);
    auto* amp = dynamic_cast<AmpEditor*>(editor.get());
    ASSERT_NE(amp, nullptr);
    auto& face = amp->getFaceplate().ampPanel();
    face.switchChannel(deviceNamed("Test Amp Clean"));
    ASSERT_TRUE(waitForRig());
    face.refreshNameplate();
    auto run = [this](double ms)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        pumpMessagesUntil(
            [&]
            {
                play(2, 0.3f, 196.0);
                return juce::Time::getMillisecondCounterHiRes() > end;
            },
            static_cast<int>(ms) + 2000);
    };
    auto save = [&](const juce::String& name)
    { keepForReview(editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f), "amp-" + name); };
    for (int viz = 0; viz < 8; ++viz)
    {
        face.setViz(viz);
        run(3200.0);
        save("viz" + juce::String(viz));
    }
    face.setViz(3);
    face.setExpanded(true);
    run(1500.0);
    save("expanded-tone");
    face.setExpanded(false);
    face.openTheater();
    run(2000.0);
    std::system(("import -window root " + dir.getChildFile("amp-theater.png").getFullPathName().quoted()).toRawUTF8());
    face.closeTheater();
}
} // namespace selvaneamp::test

namespace selvaneamp::test
{
namespace
{
std::vector<juce::String> textsOf(const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    for (const auto& e : entriesOf(menu))
        texts.push_back(e.separator ? juce::String("-") : e.text + (e.ticked ? " *" : ""));
    return texts;
}
} // namespace

// The device menu lists the library's groups in the library's order, ticks the current one and
// opens a group on the channel last used.
TEST_F(AmpPanelTest, DeviceMenuFollowsTheLibrary)
{
    const int clean = deviceNamed("Test Amp Clean"), lead = deviceNamed("Test Amp Lead");
    ASSERT_GE(clean, 0);
    ASSERT_GE(lead, 0);
    panel->switchChannel(clean);

    const auto tree = device::DeviceLibrary::buildTree(block().devices);
    std::vector<juce::String> expected;
    for (const auto* lists : {&tree.factoryLists, &tree.userLists})
        for (const auto& l : *lists)
            expected.push_back(l.name + (l.packs.contains(clean) ? " *" : ""));
    std::vector<int> devices;
    const auto texts = textsOf(panel->buildDeviceMenu(devices));
    std::vector<juce::String> groups;
    for (const auto& t : texts)
        if (t != "-")
            groups.push_back(t);
    EXPECT_EQ(groups, expected);
    ASSERT_EQ(expected.size(), 2u);

    // The two channels of one group: a lever that names both.
    auto* lever = panel->getChannelLever();
    ASSERT_NE(lever, nullptr);
    EXPECT_EQ(lever->getTooltip(), juce::String::fromUTF8("CHANNEL: Test Amp Clean   \xc2\xb7   Test Amp Lead"));
    EXPECT_EQ(panel->getDeviceSelector().shownText(), "Test Amp");

    // The group reopens on the channel used last.
    panel->switchChannel(lead);
    int loose = -1;
    for (int i = 0; i < block().devices.size(); ++i)
        if (block().devices.getReference(i).loose)
            loose = i;
    ASSERT_GE(loose, 0);
    panel->switchChannel(loose);
    EXPECT_EQ(panel->getChannelLever(), nullptr);
    panel->buildDeviceMenu(devices);
    EXPECT_NE(std::find(devices.begin(), devices.end(), lead), devices.end());
    EXPECT_EQ(std::find(devices.begin(), devices.end(), clean), devices.end());
    EXPECT_EQ(gestures.depth, 0);
}

// Each channel keeps its own settings: A to B to A restores A as it was left, a new channel starts
// at its device's defaults, and the memory travels in the saved state.
TEST_F(AmpPanelTest, ChannelsRememberTheirSettings)
{
    const int a = deviceNamed("Test Amp Clean"), b = deviceNamed("Test Amp Lead");
    panel->switchChannel(a);
    struct Value
    {
        const char* id;
        float a, b;
    };
    const std::vector<Value> values = {
        {"preamp_gain", 7.5f, 2.0f},          {"preamp_smooth", 1.0f, 0.0f},    {"preamp_boost", 1.0f, 0.0f},
        {"preamp_meas1", 0.2f, 0.9f},         {"preamp_meas2", 0.8f, 0.1f},     {"preamp_meas6", 0.3f, 0.6f},
        {"preamp_sel1", 2.0f, 1.0f},          {"preamp_eq_lo_db", 4.0f, -3.0f}, {"preamp_eq_hpf_slope", 3.0f, 1.0f},
        {"preamp_eq_b3_hz", 5000.0f, 900.0f}, {"preamp_eq_mode", 1.0f, 0.0f}};
    for (const auto& v : values)
        setPlain(v.id, v.a);

    panel->switchChannel(b);
    // Never visited: the device's defaults and no boost.
    const auto defaults = params::defaultControlPositions(block().devices.getReference(b));
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(plain(params::preampMeasId(i)), defaults.positions[static_cast<std::size_t>(i)], 1e-3f) << i;
    EXPECT_EQ(plain("preamp_boost"), 0.0f);
    for (const auto& v : values)
        setPlain(v.id, v.b);

    panel->switchChannel(a);
    for (const auto& v : values)
        EXPECT_NEAR(plain(v.id), v.a, 1e-3f) << v.id;
    EXPECT_EQ(gestures.depth, 0);

    // Saved and restored into another processor, the memory brings B back as it was left.
    juce::MemoryBlock blob;
    processor->getStateInformation(blob);
    panel.reset();
    processor = std::make_unique<AmpProcessor>(guitarProduct);
    processor->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    processor->prepareToPlay(48000.0, kBlock);
    makePanel();
    const auto memory = tree().state.getChildWithName("AmpChannels");
    ASSERT_TRUE(memory.isValid());
    // The channel the panel started on, A and B.
    EXPECT_EQ(memory.getNumChildren(), 3);
    panel->switchChannel(b);
    for (const auto& v : values)
        EXPECT_NEAR(plain(v.id), v.b, 1e-3f) << v.id;
}

// The picture menu, picture stepping and the two EQ modes.
TEST_F(AmpPanelTest, PictureMenuAndEqModes)
{
    panel->switchChannel(deviceNamed("Test Amp Clean"));
    ASSERT_TRUE(waitForRig());
    panel->refreshNameplate();
    panel->setViz(7);
    ASSERT_TRUE(panel->eqSection().rigEqAvailable);
    // The DEVICE picture at this size shows the photo itself, so PHOTO is not offered.
    ASSERT_TRUE(panel->scope(5).deviceShowsPhoto());
    const std::vector<juce::String> expected = {"WHOLE SCREEN", "-",        "PICTURE",  "EQ RIG *", "EQ",
                                                "SHAPE",        "ENVELOPE", "TRANSFER", "TONE",     "WAVE",
                                                "DEVICE",       "-",        "RESET"};
    EXPECT_EQ(textsOf(panel->buildVizMenu()), expected);
    EXPECT_EQ(panel->getPageTag().text, "EQ RIG");

    panel->handleVizMenuResult(8);
    EXPECT_EQ(plain("preamp_eq_mode"), 1.0f);
    EXPECT_EQ(panel->getPageTag().text, "EQ");
    EXPECT_TRUE(panel->eqSection().userMode);
    EXPECT_EQ(panel->eqSection().getBands().size(), 4u);
    panel->handleVizMenuResult(10);
    EXPECT_EQ(plain("preamp_eq_mode"), 0.0f);
    EXPECT_EQ(panel->getPageTag().text, "EQ RIG");
    ASSERT_EQ(panel->eqSection().getBands().size(), 2u);
    EXPECT_EQ(panel->eqSection().getBands()[0].name, "BASS");

    // Stepping: EQ wraps to SHAPE; DEVICE goes on to EQ while it shows the photo itself.
    panel->nextPicture();
    EXPECT_EQ(panel->getViz(), 0);
    panel->setViz(5);
    panel->nextPicture();
    EXPECT_EQ(panel->getViz(), 7);
    EXPECT_EQ(static_cast<int>(tree().state.getProperty("preamp_viz")), 7);

    // A device without a photo leaves PHOTO for DEVICE on refresh.
    panel->setViz(6);
    panel->switchChannel(deviceNamed("Test Amp Lead"));
    EXPECT_EQ(panel->getViz(), 5);
    EXPECT_FALSE(panel->scope(6).hasPhoto());
    EXPECT_EQ(gestures.depth, 0);
}

// Whole screen: the theater covers the primary display in kiosk mode and asks for the detailed
// spectrum; Escape closes it and kiosk mode ends, as it does when the panel goes with it open.
TEST_F(AmpPanelTest, TheaterOpensFullScreenAndEscapeCloses)
{
    panel->setViz(3);
    panel->openTheater();
    auto* theater = panel->getTheater();
    ASSERT_NE(theater, nullptr);
    auto& desktop = juce::Desktop::getInstance();
    EXPECT_EQ(desktop.getKioskModeComponent(), theater);
    EXPECT_EQ(theater->getBounds(), desktop.getDisplays().getPrimaryDisplay()->userArea);
    EXPECT_EQ(theater->scope.getMode(), 3);
    EXPECT_EQ(processor->ampSpectrumOrder.load(), 14);
    EXPECT_EQ(theater->scope.getSpectrumOrder(), 14);
    for (int k = 0; k < 7; ++k)
        EXPECT_FALSE(panel->scope(k).isVisible()) << k;

    EXPECT_FALSE(theater->keyPressed(juce::KeyPress('a')));
    EXPECT_TRUE(theater->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    pumpPendingMessages();
    EXPECT_EQ(panel->getTheater(), nullptr);
    EXPECT_EQ(desktop.getKioskModeComponent(), nullptr);
    EXPECT_EQ(processor->ampSpectrumOrder.load(), 11);
    EXPECT_TRUE(panel->scope(3).isVisible());

    // EQ opens as TONE; the panel going away takes the theater and kiosk mode with it.
    panel->setViz(7);
    panel->openTheater();
    ASSERT_NE(panel->getTheater(), nullptr);
    EXPECT_EQ(panel->getTheater()->scope.getMode(), 3);
    panel.reset();
    EXPECT_EQ(desktop.getKioskModeComponent(), nullptr);

    // Without a close callback Escape is not used.
    CapturedBlockPanel::ScopeTheater bare(nullptr, nullptr, nullptr);
    EXPECT_FALSE(bare.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
}

// Layout numbers: three columns with their dividers, the EQ strip, and the expanded picture.
TEST_F(AmpPanelTest, ColumnsAndExpandedPicture)
{
    panel->switchChannel(deviceNamed("Test Amp Clean"));
    const int left = 12;
    EXPECT_EQ(panel->getDividers()[0], left + 160 + 8);
    EXPECT_EQ(panel->getDividers()[1], left + 160 + 16 + 150 + 8);
    const auto picture = panel->getPictureArea();
    EXPECT_EQ(picture.getX(), left + 160 + 16 + 150 + 16);
    EXPECT_EQ(picture.getRight(), panel->getWidth() - 12);
    const int bodyBottom = panel->getHeight() - 12 - 22 + 11 + 12;
    EXPECT_EQ(picture.getBottom(), bodyBottom - 72 - 2);
    EXPECT_EQ(panel->getExpandTag().getBounds(),
              juce::Rectangle<int>(picture.getRight() - 28, picture.getY() + 4, 22, 16));
    EXPECT_EQ(panel->getBlendRail(), nullptr) << "the bass product's alone";
    EXPECT_EQ(panel->eqSection().getStandard(), EqSection::universal);

    panel->getExpandTag().mouseDown(mouseAt(panel->getExpandTag(), 5, 5));
    EXPECT_TRUE(panel->isExpanded());
    EXPECT_EQ(panel->getDividers()[0], -1);
    EXPECT_EQ(panel->getPictureArea().getX(), left);
    EXPECT_FALSE(panel->getGainKnob().isVisible());
    // TONE while expanded asks for the detailed spectrum.
    panel->setViz(3);
    EXPECT_EQ(processor->ampSpectrumOrder.load(), 14);
}

// The three picture tags fade in while the pointer is over the picture (or kept shown), fade out
// otherwise, and show at a third while the block is off.
TEST_F(AmpPanelTest, TagsFadeWithTheBlockPower)
{
    panel->keepTagsShown = true;
    for (int i = 0; i < 4; ++i)
        panel->timerCallback();
    EXPECT_NEAR(panel->getTagFade(), 8.0f / 15.0f, 1e-5f);
    for (int i = 0; i < 10; ++i)
        panel->timerCallback();
    EXPECT_EQ(panel->getTagFade(), 1.0f);
    EXPECT_EQ(panel->getPageTag().getAlpha(), 1.0f);
    setPlain("preamp_on", 0.0f);
    EXPECT_NEAR(panel->getPageTag().getAlpha(), 0.33f, 0.005f);
    panel->keepTagsShown = false;
    panel->timerCallback();
    EXPECT_NEAR(panel->getTagFade(), 14.0f / 15.0f, 1e-5f);
}

// A device the project names but this computer lacks: the banner says so and EQ shows SHAPE.
TEST_F(AmpPanelTest, MissingDeviceShowsTheBanner)
{
    panel->setViz(7);
    block().missingDeviceId = "Gone Amp";
    block().missing.store(true);
    panel->timerCallback();
    EXPECT_TRUE(panel->missingBannerText().contains(juce::String::fromUTF8("\xe2\x80\x9cGone Amp\xe2\x80\x9d")));
    EXPECT_TRUE(panel->scope(0).isVisible());
    EXPECT_FALSE(panel->eqSection().getCurve().isVisible());
    EXPECT_EQ(panel->getDeviceSelector().shownText(), "Gone Amp");

    // The shared banner lies over the whole panel, follows its size and goes with the text.
    ui::MissingFileBanner* banner = nullptr;
    for (auto* child : panel->getChildren())
        if (auto* b = dynamic_cast<ui::MissingFileBanner*>(child))
            banner = b;
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->getText(), panel->missingBannerText());
    panel->setSize(panel->getWidth() + 40, panel->getHeight() + 10);
    EXPECT_EQ(banner->getBounds(), panel->getLocalBounds());
    block().missingDeviceId = {};
    block().missing.store(false);
    panel->timerCallback();
    EXPECT_FALSE(banner->isVisible());
}

// Without a device the texts keep to the empty controls column, clear of the dial and the EQ,
// at the editor's sizes; shots at scale 1 and 2 for a look by eye.
TEST(AmpPanelNoDeviceTest, TextsKeepToTheControlsColumn)
{
    TempProductFolders temp;
    juce::ScopedJuceInitialiser_GUI juce;
    AmpProcessor processor(guitarProduct);
    AmpEditor editor(processor);
    editor.setTopLeftPosition(0, 0);
    editor.addToDesktop(0);
    editor.setVisible(true);
    pumpMessagesUntil([] { return false; }, 200);
    auto& amp = editor.getFaceplate().ampPanel();
    ASSERT_TRUE(amp.getNameplateTitle().isEmpty());
    const auto laidOut = amp.getBounds();
    for (const int width : {amp.getWidth(), 700, 1400})
    {
        amp.setSize(width, amp.getHeight());
        const auto area = amp.noDeviceArea();
        ASSERT_FALSE(area.isEmpty()) << width;
        EXPECT_TRUE(amp.getLocalBounds().contains(area)) << width;
        std::vector<juce::Component*> taken{&amp.getGainKnob(), &amp.getSmoothTag(), &amp.eqSection().getCurve(),
                                            &amp.eqSection().highPassSwitch(), &amp.eqSection().lowPassSwitch()};
        for (auto& knob : amp.eqSection().getKnobs())
            taken.push_back(knob.get());
        for (auto* c : taken)
            EXPECT_FALSE(c->getBounds().intersects(area)) << width << " " << c->getBounds().toString();
    }
    amp.setBounds(laidOut);
    for (const float scale : {1.0f, 2.0f})
        keepForReview(editor.createComponentSnapshot(editor.getLocalBounds(), true, scale),
                      "amp-no-device-x" + juce::String(juce::roundToInt(scale)));
}

TEST(AmpPanelNoDeviceTest, EmptyLibraryShowsNoDevice)
{
    TempProductFolders temp;
    juce::ScopedJuceInitialiser_GUI juce;
    AmpProcessor processor(guitarProduct);
    CapturedBlockPanel panel(processor, processor.capturedBlock(), "AMP", "preamp", 0,
                             processor.spectrum(AmpProcessor::preEqSpectrum),
                             processor.spectrum(AmpProcessor::postEqSpectrum));
    panel.setBounds(0, 0, 1000, 300);
    EXPECT_EQ(panel.selectedDeviceIndex(), -1);
    EXPECT_TRUE(panel.getNameplateTitle().isEmpty());
    // The empty selector shows its dash.
    EXPECT_EQ(panel.getDeviceSelector().shownText(), juce::String::fromUTF8("\xe2\x80\x94"));
    const auto message = CapturedBlockPanel::dataFolderMessage(guitarProduct.projectId);
    EXPECT_TRUE(message.startsWith("Guitar Amp's data folder is missing. It belongs in "));
    for (const auto& f : selvaneamp::folders::factoryFolderCandidates(guitarProduct.projectId))
        EXPECT_TRUE(message.contains(f.getFullPathName())) << f.getFullPathName();
    EXPECT_TRUE(message.endsWith("."));
    std::vector<int> devices;
    EXPECT_TRUE(entriesOf(panel.buildDeviceMenu(devices)).empty());
    // Switching to a device that does not exist does nothing.
    panel.switchChannel(0);
    EXPECT_EQ(panel.selectedDeviceIndex(), -1);
}

namespace
{
// A processor whose device-control step, when a host thread prepares it, waits inside the prepare
// until the test lets it go.
class PrepareHeld : public AmpProcessor
{
public:
    using AmpProcessor::AmpProcessor;
    void applyDeviceControls() override
    {
        if (holding.load() && ! juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            inside.signal();
            release.wait();
        }
        AmpProcessor::applyDeviceControls();
    }
    std::atomic<bool> holding{false};
    juce::WaitableEvent inside, release;
};

class AmpPanelPrepareTest : public AmpPanelTest
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<PrepareHeld>(guitarProduct);
        AmpPanelTest::SetUp();
    }
};
} // namespace

// A device switch from the panel while a host prepares on its own thread selects nothing then;
// the next tick selects the device the parameter names.
TEST_F(AmpPanelPrepareTest, DeviceSwitchWaitsForAHostsPrepare)
{
    auto& held = static_cast<PrepareHeld&>(*processor);
    const int clean = deviceNamed("Test Amp Clean"), lead = deviceNamed("Test Amp Lead");
    ASSERT_GE(clean, 0);
    ASSERT_GE(lead, 0);
    panel->switchChannel(clean);
    ASSERT_EQ(block().selectedIndex, clean);

    // A restored project that names a device this computer lacks.
    const auto restoreMissing = [&]
    {
        tree().state.setProperty("preamp_device_dev", "Gone Amp", nullptr);
        juce::MemoryBlock blob;
        processor->getStateInformation(blob);
        processor->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        ASSERT_TRUE(block().missing.load());
    };
    const struct
    {
        const char* name;
        std::function<void()> before;
        std::function<void()> switchTo;
        int target;
    } cases[] = {
        {"the channel switch", [] {}, [&] { panel->switchChannel(lead); }, lead},
        {"the device parameter", [] {}, [&] { setPlain("preamp_device", static_cast<float>(clean)); }, clean},
        {"the switch away from a missing device", restoreMissing, [&] { panel->switchChannel(lead); }, lead},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.before();
        const bool wasMissing = block().missing.load();
        const int before = block().selectedIndex;
        held.holding = true;
        std::thread host([&] { processor->prepareToPlay(48000.0, kBlock); });
        ASSERT_TRUE(held.inside.wait(5000));
        c.switchTo();
        EXPECT_EQ(block().selectedIndex, before) << "before the fix the panel selected while the host prepared";
        EXPECT_EQ(block().missing.load(), wasMissing);
        held.holding = false;
        held.release.signal();
        host.join();
        processor->timerCallback();
        EXPECT_EQ(block().selectedIndex, c.target);
        EXPECT_FALSE(block().missing.load());
        EXPECT_TRUE(block().missingDeviceId.isEmpty());
    }
}
} // namespace selvaneamp::test
