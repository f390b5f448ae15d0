#include "foundation/UpdateChecker.h"

#include "UpdatePeer.h"
#include "foundation/BuildSettings.h"
#include "foundation/UpdateStore.h"
#include "processor/AmpProcessor.h"
#include "processor/GuitarProduct.h"
#include "support/MessagePump.h"
#include "support/StoreLocks.h"
#include "support/TempUserFolders.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

using vantrel::appkit::UpdateChecker;
using Result = UpdateChecker::Result;

namespace
{
// The link a result is expected to carry when the server's release is not newer than the running
// one.
constexpr const char* kPage = "https://localhost/page";

// The peer is shared by the whole process; the folder, the store and the counter are new for each
// test, since gtest builds a fresh fixture every time.
class UpdateCheckerNet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        peer = selvaneamp::test::UpdatePeer::get();
        // GTEST_SKIP returns from here and keeps the test body from running, so the bodies can use
        // peer without a null check.
        if (peer == nullptr)
            GTEST_SKIP() << "openssl or python3 missing";
        folder = selvaneamp::test::makeTempFolder("update-store-");
        storeFile = folder.getChildFile("update.settings");
        store = std::make_unique<juce::PropertiesFile>(storeFile, juce::PropertiesFile::Options());
    }

    void TearDown() override
    {
        // Goes before the folder: a PropertiesFile saves pending changes when it is destroyed,
        // which could write the file again after the deletion.
        store.reset();
        folder.deleteRecursively();
    }

    UpdateChecker::Config config(const juce::String& productId, int port, int timeoutMs = 5000)
    {
        UpdateChecker::Config c;
        c.productName = "Guitar Amp";
        c.version = "1.0.0";
        // Hands out a bare pointer that the fixture still owns, so a checker must be gone before
        // TearDown.
        c.store = [this] { return store.get(); };
        c.timeoutMs = timeoutMs;
        c.productId = productId;
        c.site = "https://localhost";
        c.pageUrl = kPage;
        c.requestFactory = [port, this](const juce::URL& url, const juce::String& headers, int timeout)
        {
            // Counted when the checker asks for a request, before any connection, so a refused
            // port counts too.
            ++requests;
            const auto address =
                url.toString(true).replace("https://localhost/", "https://localhost:" + juce::String(port) + "/");
            return std::make_unique<UpdateChecker::WebRequest>(juce::URL(address), headers, timeout);
        };
        return c;
    }

    // Runs one check to its callback on this (the message) thread.
    std::optional<Result> check(UpdateChecker& checker, int waitMs = 20000)
    {
        // Still empty on return when the wait ran out, which is different from a result whose ok
        // is false.
        std::optional<Result> got;
        checker.check([&got](Result r) { got = r; });
        selvaneamp::test::pumpMessagesUntil([&got] { return got.has_value(); }, waitMs);
        return got;
    }

    // Uses a new checker for each call and destroys it on return, so only the store carries
    // anything from one case to the next.
    std::optional<Result> checkCase(const juce::String& productId, int port, int timeoutMs = 5000)
    {
        UpdateChecker checker(config(productId, port, timeoutMs));
        return check(checker);
    }

    // Milliseconds since 1970. A missing key reads as 0.
    juce::int64 storedEpoch() const { return store->getValue("updateLastCheckEpoch", "0").getLargeIntValue(); }

    // Declared first so that it is destroyed last, after the store and everything else that may
    // need JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI runtime;
    selvaneamp::test::UpdatePeer* peer = nullptr;
    juce::File folder, storeFile;
    std::unique_ptr<juce::PropertiesFile> store;
    int requests = 0;
};

// One row of the answer table. There is no column for reached, because a server replied in all of
// these cases and it must be true throughout.
struct Expected
{
    const char* productId;
    bool ok;
    bool newer;
    const char* version;
    const char* url;
};
} // namespace

TEST_F(UpdateCheckerNet, AnswersOfTheTrustedServer)
{
    // A release that is not newer still gives ok and its version, but the link falls back to
    // kPage. A failed row expects an empty version and url, so no half-read answer gets out.
    const Expected cases[] = {
        {"newer", true, true, "1.0.1", "https://localhost/download/1.0.1"},
        {"same", true, false, "1.0.0", kPage},
        {"older", true, false, "0.9.0", kPage},
        {"chunked", true, true, "1.0.1", "https://localhost/download/1.0.1"},
        {"redirect-same", true, true, "1.0.1", "https://localhost/download/1.0.1"},
        {"redirect-absolute", true, true, "1.0.1", "https://localhost/download/1.0.1"},
        {"status-500", false, false, "", ""},
        {"huge", false, false, "", ""},
        {"short", false, false, "", ""},
        {"redirect-http", false, false, "", ""},
        {"redirect-host", false, false, "", ""},
        {"redirect-port", false, false, "", ""},
        {"redirect-loop", false, false, "", ""},
    };
    for (const auto& c : cases)
    {
        // The product id is sent in the query and is all that differs between rows, so it selects
        // the peer's behaviour.
        const auto r = checkCase(c.productId, peer->goodPort());
        // Must be an ASSERT: the lines below dereference r, and an empty optional may not be
        // dereferenced.
        ASSERT_TRUE(r.has_value()) << c.productId;
        EXPECT_EQ(r->ok, c.ok) << c.productId;
        EXPECT_EQ(r->newer, c.newer) << c.productId;
        EXPECT_EQ(r->version, c.version) << c.productId;
        EXPECT_EQ(r->url, c.url) << c.productId;
        EXPECT_TRUE(r->reached) << c.productId;
    }
    const auto newer = checkCase("newer", peer->goodPort());
    EXPECT_EQ(newer->notes, "Faster amps");

    // What the server saw: the headers and the query the checker sent.
    const auto echo = checkCase("echo", peer->goodPort());
    ASSERT_TRUE(echo.has_value() && echo->ok);
    // The peer returns what it saw, joined by bars. The product name "Guitar Amp" loses its space
    // in the first part, and the product id and running version appear as query values.
    EXPECT_EQ(echo->notes, "GuitarAmp-UpdateChecker|application/json|/api/latest?product=echo&v=1.0.0");

    // Covers invalid-0 to invalid-14. The server is reached each time, yet the answer must be
    // refused as a whole.
    for (int i = 0; i < 15; ++i)
    {
        const auto id = "invalid-" + juce::String(i);
        const auto r = checkCase(id, peer->goodPort());
        ASSERT_TRUE(r.has_value()) << id;
        EXPECT_FALSE(r->ok) << id;
        EXPECT_TRUE(r->version.isEmpty() && r->url.isEmpty()) << id;
        EXPECT_TRUE(r->reached) << id;
    }
}

TEST_F(UpdateCheckerNet, UntrustedOrAbsentServersAreNeverBelieved)
{
    // The bad port does have a listener, but its certificate fails. So reached means an answer
    // over a trusted connection, not merely an open socket.
    for (const int port : {peer->badPort(), peer->closedPort()})
    {
        const auto r = checkCase("newer", port);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->ok) << port;
        EXPECT_FALSE(r->reached) << port;
    }
    // The same answer through the trusted certificate is believed, so the refusal above is the certificate's.
    EXPECT_TRUE(checkCase("newer", peer->goodPort())->ok);
}

TEST_F(UpdateCheckerNet, TricklingBodyEndsAtTheDeadline)
{
    constexpr int kTimeoutMs = 1000; // the exchange may take twice this
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto r = checkCase("trickle", peer->goodPort(), kTimeoutMs);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    ASSERT_TRUE(r.has_value());
    // A body cut off by the deadline is a failure, but the server did reply, so it still counts as
    // reached.
    EXPECT_FALSE(r->ok);
    EXPECT_TRUE(r->reached);
    // The window is 1900 to 3000 ms. The lower bound shows that the check did not fail early for
    // another reason, the upper one that arriving data does not keep extending the deadline.
    EXPECT_GE(elapsed, 2 * kTimeoutMs - 100);
    EXPECT_LT(elapsed, 2 * kTimeoutMs + 1000);
}

TEST_F(UpdateCheckerNet, StoreFollowsTheEpochRules)
{
    // Within ten seconds of now, in either direction, which leaves room for a slow run.
    const auto near = [](juce::int64 epoch) { return std::abs(juce::Time::currentTimeMillis() - epoch) < 10000; };

    ASSERT_TRUE(checkCase("newer", peer->goodPort())->ok);
    EXPECT_EQ(store->getValue("updateLastSeenLatest"), "1.0.1");
    EXPECT_TRUE(near(storedEpoch()));
    EXPECT_FALSE(store->needsToBeSaved());
    // A second PropertiesFile loads from disk, so a value held only in the memory of store would
    // not pass.
    EXPECT_EQ(juce::PropertiesFile(storeFile, {}).getValue("updateLastSeenLatest"), "1.0.1") << "saved at once";

    // Reached but not understood: the time is kept, the known release too.
    store->setValue("updateLastCheckEpoch", "5");
    // The 5 set above is a marker: as a time it lies just after the start of 1970, so a kept value
    // cannot be mistaken for one written now.
    EXPECT_FALSE(checkCase("status-500", peer->goodPort())->ok);
    EXPECT_TRUE(near(storedEpoch()));
    EXPECT_EQ(store->getValue("updateLastSeenLatest"), "1.0.1");

    // Not reached: asked again next time.
    for (const int port : {peer->closedPort(), peer->badPort()})
    {
        // Set again for each port, so that the second round does not depend on what the first one
        // left.
        store->setValue("updateLastCheckEpoch", "5");
        EXPECT_FALSE(checkCase("newer", port)->reached);
        EXPECT_EQ(storedEpoch(), 5);
        EXPECT_EQ(store->getValue("updateLastSeenLatest"), "1.0.1");
    }

    // Up to date: the known release is forgotten.
    store->setValue("updateLastCheckEpoch", "5");
    EXPECT_TRUE(checkCase("same", peer->goodPort())->ok);
    // The key itself must go, not just change its value.
    EXPECT_FALSE(store->containsKey("updateLastSeenLatest"));
    EXPECT_TRUE(near(storedEpoch()));

    // An invalid product id or site sends nothing.
    store->setValue("updateLastCheckEpoch", "5");
    // The checks above have already been counted, so the counter starts again here.
    requests = 0;
    // One id has capitals and an underscore, one starts with a hyphen, and one is too long: eight
    // times 8 characters plus one makes 65.
    for (const char* id : {"Bad_Id", "-lead", "toolong-toolong-toolong-toolong-toolong-toolong-toolong-toolong-x"})
    {
        const auto r = checkCase(id, peer->goodPort());
        ASSERT_TRUE(r.has_value());
        // The callback still comes, so a caller waiting for a result is not left hanging.
        EXPECT_FALSE(r->ok || r->reached) << id;
    }
    auto badSite = config("newer", peer->goodPort());
    // The trailing slash is the only difference from a config that works.
    badSite.site = "https://localhost/";
    {
        UpdateChecker checker(badSite);
        EXPECT_FALSE(check(checker)->reached);
    }
    // A refused connection would give the same ok and reached, so only the counter proves that
    // nothing was sent. The untouched time below leaves the next check due.
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(storedEpoch(), 5);
}

TEST_F(UpdateCheckerNet, CallbacksStartupAndShutdown)
{
    // A second check while one runs replaces the first callback.
    {
        UpdateChecker checker(config("slow", peer->goodPort()));
        int first = 0, second = 0;
        checker.check([&first](Result) { ++first; });
        // The sum tells the outcomes apart: 1 is a single good result, 2 is a good result
        // delivered twice, and 100 or more includes a failure.
        checker.check([&second](Result r) { second += r.ok ? 1 : 100; });
        selvaneamp::test::pumpMessagesUntil([&] { return second > 0; });
        // The condition is never true, so this pumps for the full 300 ms and gives a stray
        // callback time to show up.
        selvaneamp::test::pumpMessagesUntil([] { return false; }, 300);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 1);
        // The second call joined the running request instead of starting its own.
        EXPECT_EQ(requests, 1);
    }

    // Closing cancels a stalled request well within the timeout and the grace after it.
    {
        auto checker = std::make_unique<UpdateChecker>(config("stall", peer->goodPort(), 5000));
        bool called = false;
        checker->check([&called](Result) { called = true; });
        // Gives the request time to get under way, so that the reset below interrupts it in the
        // middle.
        selvaneamp::test::pumpMessagesUntil([] { return false; }, 400);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        checker.reset();
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_LT(elapsed, 1500.0);
        // Delivers whatever was queued before the checker went; none of it may lead to the
        // callback.
        selvaneamp::test::pumpPendingMessages();
        EXPECT_FALSE(called);
    }

    // The constructor forgets a stored release that is not newer than the running one.
    store->setValue("updateLastSeenLatest", "1.0.0");
    {
        // The constructor works from the store alone here. The stored 1.0.0 equals the running
        // version, so it is no update.
        UpdateChecker checker(config("newer", peer->closedPort()));
        EXPECT_FALSE(store->containsKey("updateLastSeenLatest"));
        EXPECT_FALSE(checker.updateAvailable());
    }
    store->setValue("updateLastSeenLatest", "1.2.0");
    store->saveIfNeeded();
    {
        // 1.2.0 is newer than 1.0.0, so the stored release is kept and reported without asking the
        // server.
        UpdateChecker checker(config("newer", peer->closedPort()));
        EXPECT_TRUE(checker.updateAvailable());
        checker.forgetLatest();
        EXPECT_FALSE(checker.updateAvailable());
    }
}

TEST_F(UpdateCheckerNet, AutomaticCheckSettingAndDueTime)
{
    UpdateChecker checker(config("newer", peer->closedPort()));
    EXPECT_TRUE(checker.autoCheck()) << "on by default";
    // The setting is read from the store on each call, so a change there reaches a checker that
    // already exists.
    store->setValue("updateAutoCheck", "0");
    EXPECT_FALSE(checker.autoCheck());
    EXPECT_FALSE(checker.checkIfDue());
    store->setValue("updateAutoCheck", "1");

    store->setValue("updateLastCheckEpoch", juce::String(juce::Time::currentTimeMillis() - 1000));
    EXPECT_FALSE(checker.checkIfDue()) << "checked a second ago";
    EXPECT_EQ(requests, 0);
    // A time that cannot be read counts as no earlier check, so one is due.
    store->setValue("updateLastCheckEpoch", "not a number");
    EXPECT_TRUE(checker.checkIfDue());
    // The request may be made only after checkIfDue has returned, so the counter is waited for.
    selvaneamp::test::pumpMessagesUntil([this] { return requests > 0; });
    EXPECT_EQ(requests, 1);

    // With no store function automatic checks are off, whereas a store that lacks the key means
    // on. The links need no store.
    auto noStore = config("newer", peer->closedPort());
    noStore.store = nullptr;
    UpdateChecker bare(noStore);
    EXPECT_FALSE(bare.autoCheck());
    EXPECT_FALSE(bare.updateAvailable());
    EXPECT_EQ(bare.releasePageLink(), kPage);
    EXPECT_EQ(bare.siteHost(), "localhost");
}

TEST(UpdateCheckerConfig, TheProcessorsCheckerAndLinks)
{
    // Has to come before the processor, so that its update store opens in the redirected folders
    // and not in the user's real ones.
    selvaneamp::test::redirectUserFolders();
    juce::ScopedJuceInitialiser_GUI runtime;
    selvaneamp::AmpProcessor processor(selvaneamp::guitarProduct);
    auto& checker = processor.getUpdateChecker();
    const auto& c = checker.config();
    EXPECT_EQ(c.productName, "guitar-amp");
    EXPECT_EQ(c.version, "1.0.0");
    EXPECT_EQ(c.productId, "vashmoor-guitar-amp");
    EXPECT_EQ(c.site, "https://" SELVANEAMP_WEB_HOST);
    EXPECT_EQ(c.pageUrl, "https://" SELVANEAMP_WEB_HOST "/vantrel/guitar-amp?utm_source=guitar-amp&utm_medium=plugin");
    EXPECT_EQ(c.timeoutMs, 5000);
    // One day: 24 * 60 * 60 * 1000 ms.
    EXPECT_EQ(c.intervalMs, 86400000);
    // Both are empty, so this checker asks the site and not the releases of a repository.
    EXPECT_TRUE(c.repo.isEmpty() && c.tagPrefix.isEmpty());
    EXPECT_EQ(checker.siteHost(), SELVANEAMP_WEB_HOST);
    ASSERT_NE(c.store(), nullptr);
    EXPECT_EQ(c.store()->getFile(), selvaneamp::prefs::UpdateStore::fileFor("SelvaneAmp"));
    EXPECT_TRUE(c.store()->getFile().getFullPathName().endsWith("/Vashmoor/Amps/Guitar Amp/update.settings"));
    EXPECT_EQ(selvaneamp::prefs::UpdateStore::shared("SelvaneAmp").get(),
              selvaneamp::prefs::UpdateStore::shared(processor.getProduct()).get())
        << "one store per project id while held";

    // The releases source names the code host.
    UpdateChecker::Config releases;
    releases.repo = "vashmoor/amps";
    EXPECT_EQ(UpdateChecker(releases).releasePageLink(),
              "https://" SELVANEAMP_CODE_HOST "/vashmoor/amps/releases/latest");
    // With a tag prefix the link leads to the list of releases instead of the single latest one.
    releases.tagPrefix = "amp-";
    EXPECT_EQ(UpdateChecker(releases).releasePageLink(), "https://" SELVANEAMP_CODE_HOST "/vashmoor/amps/releases");
    EXPECT_EQ(UpdateChecker(releases).siteHost(), SELVANEAMP_CODE_HOST);
    UpdateChecker::Config clamped;
    // The constructor clamps the timeout to 1000 to 30000 ms, so 10 becomes 1000 and 100000
    // becomes 30000.
    clamped.timeoutMs = 10;
    EXPECT_EQ(UpdateChecker(clamped).config().timeoutMs, 1000);
    clamped.timeoutMs = 100000;
    EXPECT_EQ(UpdateChecker(clamped).config().timeoutMs, 30000);
    // The path is lower-cased before hashing, so /A/b and /a/b share one lock.
    EXPECT_EQ(selvaneamp::prefs::UpdateStore::lockNameFor(juce::File("/A/b")),
              "vantrel.update." + juce::String::toHexString(juce::String("/a/b").hashCode64()));
    // The test helper must arrive at the same name, or it would deal with a different lock from
    // the store's.
    EXPECT_EQ(selvaneamp::test::storeLockName("update", juce::File("/A/b")),
              selvaneamp::prefs::UpdateStore::lockNameFor(juce::File("/A/b")));
}
