/*
 * Tests the version badge, its About panel and overlay, and the text and config helpers behind
 * them, without a network. make() connects a store, a checker and a badge, and panel() puts a
 * panel on top. A test sets the answer field, starts a check and pumps messages; the fake request
 * turns that field into a result, which the checker stores and the panel shows. Each object refers
 * to the one made before it, so they are torn down in the opposite order.
 */
#include "foundation/UpdateStore.h"
#include "panel/about/AboutConfig.h"
#include "panel/about/AboutOverlay.h"
#include "panel/about/Translation.h"
#include "processor/GuitarProduct.h"
#include "support/FakeUpdateRequest.h"
#include "support/MessagePump.h"
#include "support/PrivateDisplay.h"
#include "support/ReviewShot.h"
#include "support/TempUserFolders.h"
#include "support/UserHand.h"

#include <gtest/gtest.h>

using namespace vantrel::appkit;
using selvaneamp::test::FakeUpdateRequest;

namespace
{
// For tests that may let messages run during the click. A test that has to look at the state
// before that calls onClick itself.
void click(juce::Button& button)
{
    selvaneamp::test::clickAndDeliver(button);
}

// Translates the expected text as the panel does, so the tests hold in whatever language the
// machine uses.
juce::String inUiLanguage(const char* english)
{
    return translate(english, uiLanguage());
}

// SetUp makes only the folder and the store. A test calls make() itself, because the running
// version is chosen there.
class BadgeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        selvaneamp::test::redirectUserFolders();
        folder = selvaneamp::test::makeTempFolder("badge-");
        store = std::make_unique<selvaneamp::prefs::UpdateStore>(folder.getChildFile("update.settings"));
    }

    void TearDown() override
    {
        // The badge refers to the checker, and the checker reaches the store through its config,
        // so the users go before what they use. The lock is removed once the store that used it is
        // gone.
        badge.reset();
        checker.reset();
        store.reset();
        selvaneamp::test::removeUpdateStoreLock(folder.getChildFile("update.settings"));
        folder.deleteRecursively();
    }

    // Must be called before panel(), which dereferences the badge.
    void make(const juce::String& version = "1.0.0")
    {
        // The answer is read when a request is made, not here, so a test can change the field
        // between checks on the same checker.
        const auto c = FakeUpdateRequest::productConfig([this] { return &store->properties(); },
                                                        FakeUpdateRequest::answeringFrom(answer), version);
        checker = std::make_unique<UpdateChecker>(c);
        badge =
            std::make_unique<VersionBadge>(*checker, selvaneamp::badgeConfig(selvaneamp::guitarProduct, false), "VST3");
    }

    // The panel is laid out for the about page right away, so sizes and rows can be read without
    // showing it. It refers to the badge and must go before it.
    std::unique_ptr<VersionBadge::Panel> panel()
    {
        auto p = std::make_unique<VersionBadge::Panel>(*badge, badge->getConfig(), "VST3", nullptr);
        p->layoutFor(VersionBadge::Page::about);
        return p;
    }

    // The panel counts as checking from the click on, so the wait cannot end before the check has
    // begun.
    void clickCheckAndWait(VersionBadge::Panel& p)
    {
        click(p.checkButton());
        selvaneamp::test::pumpMessagesUntil([&p] { return ! p.isChecking(); });
    }

    // Declared first and so destroyed last, after the components that need it.
    juce::ScopedJuceInitialiser_GUI runtime;
    juce::File folder;
    std::unique_ptr<selvaneamp::prefs::UpdateStore> store;
    // HTTP status and body of the next reply. Status 0 stands for no connection.
    FakeUpdateRequest::Answer answer;
    std::unique_ptr<UpdateChecker> checker;
    std::unique_ptr<VersionBadge> badge;
};
} // namespace

TEST(VersionTexts, NormaliseTagsAndBuildStamps)
{
    // Normalising trims, puts a v before a number and lowers a capital V, but leaves words alone.
    // The tag also drops build details: " v1.2.3-4-gabc " becomes v1.2.3-4-gabc and then v1.2.3,
    // and +meta goes too, while -beta stays because it is part of the release name.
    const struct
    {
        const char* text;
        const char* normalised;
        const char* tag;
    } versions[] = {{"1.0.0", "v1.0.0", "v1.0.0"},
                    {"V2", "v2", "v2"},
                    {"beta", "beta", "beta"},
                    {"", "", ""},
                    {" v1.2.3-4-gabc ", "v1.2.3-4-gabc", "v1.2.3"},
                    {"1.0.0+meta", "v1.0.0+meta", "v1.0.0"},
                    {"1.2-beta", "v1.2-beta", "v1.2-beta"},
                    {"1234567.0.0", "v1234567.0.0", "v1234567.0.0"}};
    for (const auto& v : versions)
    {
        EXPECT_EQ(normaliseVersion(v.text), v.normalised) << v.text;
        EXPECT_EQ(releaseTag(v.text), v.tag) << v.text;
    }

    // A stamp is taken apart from its end. "v1.0.0-3-gabc1234-dirty (local)" gives the state
    // local+dirty, the commit abc1234 without its g, and the tag v1.0.0; the 3 is dropped. "g123"
    // has nothing before it, so it is the tag and not a commit. With two g parts, the last one is
    // the commit.
    const struct
    {
        const char* text;
        const char* tag;
        const char* state;
        const char* commit;
    } stamps[] = {
        {"v1.0.0-3-gabc1234-dirty (local)", "v1.0.0", "local+dirty", "abc1234"},
        {"v1.0.0-3-gabc1234", "v1.0.0", "", "abc1234"},
        {"v1.0.0-dirty", "v1.0.0", "dirty", ""},
        {"v2.0.0 (local)", "v2.0.0", "local", ""},
        {"  v1.0.0  ", "v1.0.0", "", ""},
        {"g123", "g123", "", ""},
        {"v1-gx-gdeadbeef-dirty", "v1", "dirty", "deadbeef"},
        {"", "", "", ""},
    };
    for (const auto& s : stamps)
    {
        const auto b = parseBuildStamp(s.text);
        EXPECT_EQ(b.tag, s.tag) << s.text;
        EXPECT_EQ(b.state, s.state) << s.text;
        EXPECT_EQ(b.commit, s.commit) << s.text;
    }
    // The number is read as year, month, day, hour, minute and second in 14 digits, and the
    // seconds are not shown. The 13-digit value gives an empty text instead of a shifted date.
    EXPECT_EQ(formatBuildTime(20261201153617), "2026-12-01 15:36");
    EXPECT_EQ(formatBuildTime(0), "");
    EXPECT_EQ(formatBuildTime(2026120115361), "");
}

TEST(AboutConfig, CreditsFactsAndLinks)
{
    // The two configs differ only in the last argument, which appears in the links as utm_medium
    // plugin or app.
    const auto plugin = selvaneamp::badgeConfig(selvaneamp::guitarProduct, false);
    const auto app = selvaneamp::badgeConfig(selvaneamp::guitarProduct, true);
    // The title stays empty because the product row supplies the name.
    EXPECT_TRUE(plugin.title.isEmpty());
    ASSERT_TRUE(plugin.product.has_value());
    EXPECT_EQ(plugin.product->displayName, "Guitar Amp");
    EXPECT_EQ(plugin.product->id, "vashmoor-guitar-amp");
    EXPECT_EQ(plugin.byline, "by Vashmoor");
    EXPECT_EQ(plugin.siteLink, "https://" SELVANEAMP_WEB_HOST "?utm_source=guitar-amp&utm_medium=plugin");
    EXPECT_EQ(app.siteLink, "https://" SELVANEAMP_WEB_HOST "?utm_source=guitar-amp&utm_medium=app");
    EXPECT_TRUE(app.pageLink.endsWith("?utm_source=guitar-amp&utm_medium=app"));
    EXPECT_TRUE(plugin.donationLink.endsWith("?utm_source=guitar-amp&utm_medium=plugin"));
    EXPECT_EQ(plugin.buildTime, 20261201153617);
    EXPECT_EQ(plugin.buildNumber, -1);
    EXPECT_FALSE(plugin.dirty);
    EXPECT_EQ(plugin.licence, "Freeware");
#if JUCE_LINUX && JUCE_INTEL && JUCE_64BIT
    // These texts depend on the build target, so they are compared only where the answer is known.
    EXPECT_EQ(plugin.platform, "Linux");
    EXPECT_EQ(plugin.architecture, "x86_64");
#endif
    EXPECT_TRUE(plugin.trademarkNote.startsWith("All trademarks remain"));

    // Rows are compared by index, so their order matters as well. An empty repository means that
    // the credit gets no links.
    const struct
    {
        const char* name;
        const char* version;
        const char* repository;
        const char* commit;
    } golden[] = {{"vantrel-core", "v0.70.0", "", ""},
                  {"vantrel-guitar-core", "v0.19.0", "", ""},
                  {"vantrel-appkit", "v0.32.2", "", ""},
                  {"namz", "v5.3.0", "", ""},
                  {"NeuralAmpModelerCore", "v0.5.4", "sdatkinson/NeuralAmpModelerCore", "g1f42f88"}};
    // The extra row is JUCE, which comes last and is checked separately, as its version follows
    // the library in use. The ASSERT also keeps the indexing below in range.
    ASSERT_EQ(plugin.credits.size(), std::size(golden) + 1);
    for (std::size_t i = 0; i < std::size(golden); ++i)
    {
        EXPECT_EQ(plugin.credits[i].name, golden[i].name);
        EXPECT_EQ(plugin.credits[i].version, golden[i].version);
        EXPECT_EQ(plugin.credits[i].repository, golden[i].repository);
        EXPECT_EQ(plugin.credits[i].commit, golden[i].commit);
        EXPECT_EQ(plugin.credits[i].pin, "pin");
    }
    const auto& juceRow = plugin.credits.back();
    EXPECT_EQ(juceRow.name, "JUCE");
    EXPECT_EQ(juceRow.repository, "juce-framework/JUCE");
    // The row holds the version without the leading "JUCE ", so that is put back before comparing.
    EXPECT_EQ("JUCE " + juceRow.version, juce::SystemStats::getJUCEVersion());

    // Without a product row the project id is the title.
    const auto bare = selvaneamp::aboutConfig("SomeAmp", "https://x.example/p", "utm_source=&utm_medium=plugin");
    EXPECT_EQ(bare.title, "SomeAmp");
    EXPECT_FALSE(bare.product.has_value());
}

TEST_F(BadgeFixture, BadgeTooltipAndPanelRows)
{
    make();
    // The checker was given "1.0.0"; the tooltip shows it normalised, with a v.
    EXPECT_EQ(badge->getTooltip(), fill(inUiLanguage("{product} {version} ({format}). Click for updates"),
                                        {{"product", "Guitar Amp"}, {"version", "v1.0.0"}, {"format", "VST3"}}));
    auto p = panel();
    // One product row, five library credits and JUCE. That makes row 5 NeuralAmpModelerCore and
    // row 6 JUCE.
    ASSERT_EQ(p->creditRowCount(), 7);
    // The columns are name, version, commit and build time, counted from 0.
    EXPECT_EQ(p->creditRowTexts(0)[0], "Guitar Amp");
    EXPECT_EQ(p->creditRowTexts(0)[1], "v1.0.0");
    EXPECT_EQ(p->creditRowTexts(0)[3], "2026-12-01 15:36");
    EXPECT_EQ(p->creditRowTexts(5)[2], "g1f42f88");
    // Column 1 links to the release tag and column 2 to the commit. The commit link drops the g
    // that the row shows: g1f42f88 leads to /commit/1f42f88.
    EXPECT_EQ(p->creditLink(5, 1),
              "https://" SELVANEAMP_CODE_HOST "/sdatkinson/NeuralAmpModelerCore/releases/tag/v0.5.4");
    EXPECT_EQ(p->creditLink(5, 2), "https://" SELVANEAMP_CODE_HOST "/sdatkinson/NeuralAmpModelerCore/commit/1f42f88");
    EXPECT_EQ(p->creditLink(1, 1), "") << "no repository, no link";
    EXPECT_EQ(p->creditLink(1, 2), "");
    EXPECT_EQ(p->creditLink(6, 1), "https://" SELVANEAMP_CODE_HOST "/juce-framework/JUCE/releases/tag/" +
                                       juce::SystemStats::getJUCEVersion().fromLastOccurrenceOf(" ", false, false));
    EXPECT_EQ(p->privacyTexts()[0],
              fill(inUiLanguage("Asks {site} for the latest release."), {{"site", "vashmoor.example"}}));
    EXPECT_TRUE(p->privacyTexts()[1].contains("vashmoor.example"));
    EXPECT_TRUE(p->buildStamp().startsWith("Guitar Amp v1.0.0 (VST3)"));
    EXPECT_TRUE(p->buildStamp().contains(selvaneamp::buildPlatform() + " " + selvaneamp::buildArchitecture()));
    EXPECT_EQ(p->getWidth(), VersionBadge::Panel::kWidth);

    // Small sizes still lay out without negative sizes.
    for (const auto size : {juce::Point<int>{120, 90}, juce::Point<int>{0, 0}, juce::Point<int>{300, 40}})
    {
        // setSize lays the children out at once, so they can be measured without pumping messages.
        p->setSize(size.x, size.y);
        for (auto* child : p->getChildren())
            EXPECT_TRUE(child->getWidth() >= 0 && child->getHeight() >= 0);
    }
}

// A credit with a repository links its version and commit: the pointer over either shows where
// it leads on the hover line, as over the panel's other links.
TEST_F(BadgeFixture, CreditLinksShowWhereTheyLeadUnderThePointer)
{
    selvaneamp::test::usePrivateDisplay(); // before JUCE opens its display with the first window
    make();
    auto p = panel();
    // Puts the panel in a window for as long as this object lives, since the pointer needs a
    // component that is showing.
    const selvaneamp::test::OnScreen screen(*p, {30, 30});
    // Finds a link among the panel's children by its text. The return type is spelled out because
    // the pointer and nullptr would not deduce to one type.
    const auto linkNamed = [&p](const juce::String& text) -> juce::HyperlinkButton*
    {
        for (auto* child : p->getChildren())
            if (auto* link = dynamic_cast<juce::HyperlinkButton*>(child);
                link != nullptr && link->getButtonText() == text)
                return link;
        return nullptr;
    };
    const juce::String base = "https://" SELVANEAMP_CODE_HOST "/sdatkinson/NeuralAmpModelerCore";
    selvaneamp::test::UserHand hand;
    for (const auto& [text, url] : {std::pair<juce::String, juce::String>{"v0.5.4", base + "/releases/tag/v0.5.4"},
                                    std::pair<juce::String, juce::String>{"g1f42f88", base + "/commit/1f42f88"}})
    {
        auto* link = linkNamed(text);
        ASSERT_NE(link, nullptr) << text;
        EXPECT_TRUE(link->isShowing()) << text;
        hand.moveTo(*link, selvaneamp::test::UserHand::centreOf(*link));
        EXPECT_EQ(p->hoverText(), url);
        // This corner lies outside the links, so the hover line must empty. It also means that the
        // second link cannot pass on text left by the first.
        hand.moveTo(*p, {2.0f, 2.0f});
        EXPECT_EQ(p->hoverText(), "");
    }
}

TEST_F(BadgeFixture, CheckResultsReachThePanel)
{
    make();
    auto p = panel();
    // Nothing has been checked or stored yet, so both lines start empty.
    EXPECT_EQ(p->statusText(), "");
    EXPECT_EQ(p->updateLineText(), "");

    answer = {200, R"({"schema":1,"latest":"1.0.0","outdated":false})"};
    // The click itself starts the check: looked at before any message is pumped, since the
    // answer may already be in by the next one.
    p->checkButton().onClick();
    EXPECT_TRUE(p->isChecking());
    EXPECT_EQ(p->statusText(), inUiLanguage("Checking for updates"));
    // The state is waited for and not the text, since the status line already holds a text while
    // the check runs.
    selvaneamp::test::pumpMessagesUntil([&p] { return ! p->isChecking(); });
    EXPECT_EQ(p->statusText(), inUiLanguage("Up to date"));

    // The url in the answer becomes the download link, in place of the default one.
    answer = {200, R"({"schema":1,"latest":"1.0.1","outdated":true,"url":"https://vashmoor.example/get"})"};
    clickCheckAndWait(*p);
    EXPECT_EQ(p->updateLineText(),
              fill(inUiLanguage("Update available: v{version}, download"), {{"version", "1.0.1"}}));
    EXPECT_EQ(p->updateLineUrl(), "https://vashmoor.example/get");
    EXPECT_TRUE(checker->updateAvailable());

    // Offline with a known release: the known release stays on show.
    answer = {0, {}};
    clickCheckAndWait(*p);
    EXPECT_EQ(p->updateLineText(),
              fill(inUiLanguage("Update available: v{version}, download"), {{"version", "1.0.1"}}));

    // A fresh panel knows the stored release; once it is forgotten, offline says so.
    checker->forgetLatest();
    auto fresh = panel();
    // The answer is still the offline one. With no stored release to show, the panel has to report
    // the failure.
    clickCheckAndWait(*fresh);
    EXPECT_EQ(fresh->statusText(), inUiLanguage("Could not check (offline?)"));

    // A result that arrives after its panel closed goes nowhere.
    answer = {200, R"({"schema":1,"latest":"1.0.2","outdated":true})"};
    // Calls onClick directly so that the panel is destroyed while its check is still running.
    fresh->checkButton().onClick();
    fresh.reset();
    // The panel is gone, so the checker is watched instead. The stored release was forgotten
    // above, so this becomes true only through the new answer, which shows that the check itself
    // went on.
    selvaneamp::test::pumpMessagesUntil([this] { return checker->updateAvailable(); });
    EXPECT_TRUE(checker->updateAvailable());
}

TEST_F(BadgeFixture, DevelopmentBuildsSayLatestRelease)
{
    // A version four commits past its tag. For such a build the line says "Latest release" instead
    // of "Update available".
    make("1.1.0-4-gabcdef");
    auto p = panel();
    answer = {200, R"({"schema":1,"latest":"1.2.0","outdated":true})"};
    clickCheckAndWait(*p);
    EXPECT_EQ(p->updateLineText(), fill(inUiLanguage("Latest release: v{version}, download"), {{"version", "1.2.0"}}));
    EXPECT_EQ(p->updateLineUrl(), "https://vashmoor.example/page") << "the default download link";
}

TEST_F(BadgeFixture, AutomaticCheckBoxWritesTheStore)
{
    make();
    auto p = panel();
    // The new store has no such key, and a missing key means on.
    EXPECT_TRUE(p->autoCheckButton().getToggleState());
    click(p->autoCheckButton());
    EXPECT_FALSE(checker->autoCheck());
    // Read back from disk through a second PropertiesFile, so the click must have saved the
    // setting and not just changed it in memory.
    EXPECT_EQ(juce::PropertiesFile(folder.getChildFile("update.settings"), {}).getValue("updateAutoCheck"), "0");
    click(p->autoCheckButton());
    EXPECT_TRUE(checker->autoCheck());
}

TEST_F(BadgeFixture, CopyBuildStampShowsCopiedForAWhile)
{
    make();
    auto p = panel();
    p->copyBuildStamp();
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), p->buildStamp());
    EXPECT_TRUE(p->showsCopied());
    // Ticks divided by ticks per second gives seconds: 20 ticks at 10 Hz, say, would be 2000 ms.
    // The wait allows two seconds more for a slow machine.
    const double ms = 1000.0 * VersionBadge::Panel::kCopiedTicks / VersionBadge::Panel::kTimerHz;
    selvaneamp::test::pumpMessagesUntil([&p] { return ! p->showsCopied(); }, static_cast<int>(ms) + 2000);
    // The pump also ends when its time is up, so the state is checked again.
    EXPECT_FALSE(p->showsCopied());
}

TEST_F(BadgeFixture, AboutOverlayOpensFollowsAndCloses)
{
    make();
    juce::Component editor;
    editor.setSize(1000, 700);
    // addChildComponent adds the badge without making it visible. It counts as one child in the
    // checks below.
    editor.addChildComponent(*badge);
    badge->setOverlayParent(&editor);

    // With null, the overlay goes into the parent set on the line above.
    badge->showAbout(nullptr);
    auto* overlay = badge->getOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->getParentComponent(), &editor);
    EXPECT_EQ(overlay->getBounds(), editor.getLocalBounds());
    EXPECT_EQ(overlay->getPanel().getBounds().getCentre(), editor.getLocalBounds().getCentre());

    // The overlay has to follow its parent's size and keep the panel in the middle without being
    // opened again.
    editor.setSize(1200, 800);
    EXPECT_EQ(overlay->getBounds(), editor.getLocalBounds());
    EXPECT_EQ(overlay->getPanel().getBounds().getCentre(), editor.getLocalBounds().getCentre());

    // Escape closes it; other keys are left to others.
    EXPECT_FALSE(overlay->keyPressed(juce::KeyPress('a')));
    // True means that the key was used up. The overlay may still exist at this point, so its
    // removal is waited for below.
    EXPECT_TRUE(overlay->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    selvaneamp::test::pumpMessagesUntil([this] { return badge->getOverlay() == nullptr; });
    EXPECT_EQ(badge->getOverlay(), nullptr);
    EXPECT_EQ(editor.getNumChildComponents(), 1);

    // The close button closes; opening twice keeps one overlay; the badge going takes it along.
    badge->showAbout(&editor);
    click(badge->getOverlay()->getPanel().closeButton());
    selvaneamp::test::pumpMessagesUntil([this] { return badge->getOverlay() == nullptr; });
    EXPECT_EQ(badge->getOverlay(), nullptr);
    badge->showAbout(&editor);
    badge->showAbout(&editor);
    // The badge and a single overlay: the second call did not add another.
    EXPECT_EQ(editor.getNumChildComponents(), 2);
    // Destroying the badge removes both it and the open overlay from the editor. The resize at the
    // end would call into the overlay if it were still registered there.
    badge.reset();
    EXPECT_EQ(editor.getNumChildComponents(), 0);
    editor.setSize(900, 600); // no listener left behind
}
