#include "foundation/UpdateStore.h"
#include "panel/about/AboutConfig.h"
#include "panel/about/AboutOverlay.h"
#include "panel/about/VersionStamp.h"
#include "panel/shell/Theme.h"
#include "processor/GuitarProduct.h"
#include "support/BareXServer.h"
#include "support/FakeUpdateRequest.h"
#include "support/MessagePump.h"
#include "support/ReviewShot.h"
#include "support/TempUserFolders.h"

#include <gtest/gtest.h>

using namespace vantrel::appkit;

namespace
{
// Stands in for the editor: its ground and some text to show through the backdrop.
struct EditorStandIn : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        // The first test samples the pixel at (5, 630), which is bare ground: the bars start at x
        // 20 and end at y 500.
        g.fillAll(selvaneamp::palette::ground);
        g.setColour(selvaneamp::palette::panel2);
        for (int i = 0; i < 6; ++i)
            g.fillRoundedRectangle(20.0f + 160.0f * static_cast<float>(i), 80.0f, 140.0f, 420.0f, 10.0f);
        g.setColour(selvaneamp::palette::txDim);
        g.setFont(selvaneamp::theme::font(14.0f));
        g.drawText("GATE   COMP   DRIVE   AMP   CAB   OUT", getLocalBounds().removeFromTop(60),
                   juce::Justification::centred);
    }
};

// The stand-in with a badge at the top bar's place.
struct Scene
{
    Scene(UpdateChecker& checker, bool standalone, const juce::String& format)
        : badge(checker, selvaneamp::badgeConfig(selvaneamp::guitarProduct, standalone), format)
    {
        editor.setSize(1000, 640);
        badge.setTypeface(selvaneamp::theme::typeface());
        badge.setBounds(880, 14, 100, 34);
        editor.addAndMakeVisible(badge);
    }

    // Declared ahead of the badge, so the badge is destroyed first and leaves its parent while
    // that still exists.
    EditorStandIn editor;
    VersionBadge badge;
};
} // namespace

TEST(AboutShots, OverlayDimsTheEditorAndShowsThePanelOnItsCard)
{
    selvaneamp::test::redirectUserFolders();
    juce::ScopedJuceInitialiser_GUI runtime;
    const auto folder = selvaneamp::test::makeTempFolder("shots-");
    auto owned = std::make_unique<selvaneamp::prefs::UpdateStore>(folder.getChildFile("update.settings"));
    auto& store = *owned;
    // Written before the checker is built, so it starts with a release it already knows and need
    // not wait for a reply.
    store.properties().setValue("updateLastSeenLatest", "1.0.3");
    selvaneamp::test::FakeUpdateRequest::Answer answer{200, R"({"schema":1,"latest":"1.0.3","outdated":true})"};

    const auto c = selvaneamp::test::FakeUpdateRequest::productConfig(
        [&store] { return &store.properties(); }, selvaneamp::test::FakeUpdateRequest::answeringFrom(answer));
    {
        // This block ends the checker before the store goes: the config's lambda hands out the
        // store's properties by reference.
        UpdateChecker checker(c);
        Scene scene(checker, false, "VST3");
        auto& editor = scene.editor;
        auto& badge = scene.badge;
        VersionStamp stamp(checker, "VST3");
        stamp.typeface = selvaneamp::theme::typeface();
        stamp.tracking = 0.06f;
        stamp.setBounds(640, 20, 200, 20);
        editor.addAndMakeVisible(stamp);

        // Badge and stamp are already in this picture, so what differs in the later one comes from
        // opening the overlay.
        const auto before = editor.createComponentSnapshot(editor.getLocalBounds());
        badge.showAbout(&editor);
        auto* overlay = badge.getOverlay();
        ASSERT_NE(overlay, nullptr);
        auto& panel = overlay->getPanel();
        selvaneamp::test::clickAndDeliver(panel.detailsButton());
        const auto after = editor.createComponentSnapshot(editor.getLocalBounds());
        selvaneamp::test::keepForReview(before, "editor-with-badge");
        selvaneamp::test::keepForReview(after, "about-overlay");
        selvaneamp::test::keepForReview(panel.createComponentSnapshot(panel.getLocalBounds()), "version-panel");

        // Outside the card the editor shows through, darker; inside, the card's own colour.
        const auto corner = juce::Point<int>(5, 630);
        EXPECT_LT(after.getPixelAt(corner.x, corner.y).getBrightness(),
                  before.getPixelAt(corner.x, corner.y).getBrightness() + 1e-6f);
        const auto card = panel.getBounds();
        // The sampled point has to be bare card; text or a button moved there would break the
        // exact colour match.
        EXPECT_EQ(after.getPixelAt(card.getX() + 4, card.getBottom() - 30).getARGB(),
                  selvaneamp::palette::panel.getARGB());
        EXPECT_TRUE(badge.getChecker().updateAvailable());
        EXPECT_TRUE(stamp.hasUpdateDot());
        EXPECT_FALSE(panel.updateLineText().isEmpty()) << "the known release is offered at once";
    }
    owned.reset(); // it saves on the way out
    // Lock and folder go after the store has saved, or it would write into a folder that is
    // already deleted.
    selvaneamp::test::removeUpdateStoreLock(folder.getChildFile("update.settings"));
    folder.deleteRecursively();
}

TEST(AboutShots, BadgeInAWindowOpensItsPanelInACallOutOrOverTheEditor)
{
    selvaneamp::test::redirectUserFolders();
    // Comes before the JUCE runtime, which connects to the display as it starts.
    selvaneamp::test::prepareBareXServer();
    juce::ScopedJuceInitialiser_GUI runtime;
    selvaneamp::test::FakeUpdateRequest::Answer offline{0, {}};
    UpdateChecker checker(selvaneamp::test::FakeUpdateRequest::productConfig(
        {}, selvaneamp::test::FakeUpdateRequest::answeringFrom(offline)));
    Scene scene(checker, true, "Standalone");
    auto& editor = scene.editor;
    auto& badge = scene.badge;
    editor.addToDesktop(0);
    editor.setTopLeftPosition(20, 20);
    editor.setVisible(true);
    // The condition never holds, so this simply pumps messages for 300 ms while the window comes
    // up.
    selvaneamp::test::pumpMessagesUntil([] { return false; }, 300);

    const auto releaseOnBadge = [&badge]
    {
        // The event is handed straight to the badge, so the test does not depend on where the real
        // pointer is.
        const juce::Point<float> at{10.0f, 10.0f};
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &badge, &badge,
                                 juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
        badge.mouseUp(e);
    };
    const auto findCallOut = [&editor]() -> juce::CallOutBox*
    {
        for (auto* child : editor.getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*>(child))
                return box;
        return nullptr;
    };

    releaseOnBadge();
    selvaneamp::test::pumpMessagesUntil([&] { return findCallOut() != nullptr; }, 3000);
    // The box closes itself when another program's window takes the focus on the shared display.
    const juce::Component::SafePointer<juce::CallOutBox> box(findCallOut());
    ASSERT_NE(box, nullptr) << "without an overlay parent the panel opens in a call-out box";
    selvaneamp::test::pumpMessagesUntil([] { return false; }, 400);
    selvaneamp::test::captureScreen("call-out-window");
    if (box != nullptr)
        box->dismiss();
    // The dismissed box is deleted only once messages run; waiting here keeps it out of the second
    // half.
    selvaneamp::test::pumpMessagesUntil([&] { return findCallOut() == nullptr; }, 3000);

    // With a parent set, the same click takes the other path and opens the overlay inside the
    // editor.
    badge.setOverlayParent(&editor);
    releaseOnBadge();
    ASSERT_NE(badge.getOverlay(), nullptr);
    EXPECT_TRUE(badge.getOverlay()->hasKeyboardFocus(false)) << "Escape reaches the overlay";
    selvaneamp::test::pumpMessagesUntil([] { return false; }, 400);
    selvaneamp::test::captureScreen("overlay-window");
    badge.closeAbout();
    editor.removeFromDesktop();
}
