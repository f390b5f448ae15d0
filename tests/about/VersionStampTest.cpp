/*
 * Checks a version stamp that sits on an UpdateChecker: the texts it derives from the running
 * version, the text it picks for its width, the clicks it accepts and its update dot. Each test
 * starts the JUCE GUI runtime before it builds the checker and then the stamp that refers to it,
 * so they are torn down in the reverse order. In the dot test a second process writes the store
 * file while this one pumps messages, so a change can reach the stamp only through that file.
 */
#include "panel/about/VersionStamp.h"

#include "foundation/UpdateStore.h"
#include "support/MessagePump.h"
#include "support/TempUserFolders.h"

#include <gtest/gtest.h>

using vantrel::appkit::UpdateChecker;
using vantrel::appkit::VersionStamp;

namespace
{
// The dot test never resizes this parent once the count is reset, so a layout counted after that
// comes from the stamp's own change.
struct CountingParent : juce::Component
{
    int layouts = 0;
    void resized() override { ++layouts; }
};

UpdateChecker::Config configWith(const juce::String& version, std::function<juce::PropertiesFile*()> store = {})
{
    UpdateChecker::Config c;
    c.version = version;
    c.store = std::move(store);
    return c;
}

// True only if the helper started, ended within 20 seconds and returned 0. Its write is then
// complete, so a time measured afterwards covers only how long the stamp takes to notice. With
// stream flags 0 its output is not captured, so no unread pipe can stall it.
bool runPeer(const juce::StringArray& args)
{
    juce::StringArray command{SELVANE_UPDATE_STORE_PEER};
    command.addArray(args);
    juce::ChildProcess child;
    return child.start(command, 0) && child.waitForProcessToFinish(20000) && child.getExitCode() == 0;
}
} // namespace

TEST(VersionStamp, TextsFromTheRunningVersion)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    // A plus marks a version that is more or less than three plain numbers: "v2.1.0-beta" loses
    // its suffix and gains the plus, and "1.2" gains it too. " V3.4.5 " is only trimmed and its
    // prefix lowered. With nothing before the dash, or no text at all, the number becomes 0.0.0.
    const struct
    {
        const char* version;
        const char* shortText;
    } cases[] = {{"1.0.0", "v1.0.0"},    {"v2.1.0-beta", "v2.1.0+"}, {"1.2", "v1.2+"},  {"", "v0.0.0+"},
                 {" V3.4.5 ", "v3.4.5"}, {"-rc", "v0.0.0+"},         {"beta", "vbeta+"}};
    for (const auto& c : cases)
    {
        UpdateChecker checker(configWith(c.version));
        VersionStamp stamp(checker, "VST3");
        EXPECT_EQ(stamp.getShortText(), c.shortText) << c.version;
        EXPECT_EQ(stamp.getFullText(), juce::String(c.shortText) + juce::String::fromUTF8(" \xc2\xb7 VST3"));
        EXPECT_FALSE(stamp.hasUpdateDot());
        EXPECT_EQ(stamp.getTooltip(), "Version, build stamp and updates");
    }
}

TEST(VersionStamp, WidthChoosesTheTextAndClicksCountOnlyInside)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    UpdateChecker checker(configWith("1.0.0"));
    VersionStamp stamp(checker, "Standalone");
    stamp.tracking = 0.06f;
    const float full = stamp.textWidth(stamp.getFullText());
    const float plain = juce::Font(11.0f).getStringWidthFloat(stamp.getFullText());
    const int glyphs = stamp.getFullText().length();
    // Tracking is added between glyphs, not after the last one: "v1.0.0 · Standalone" has 19
    // glyphs, so 18 gaps of 0.66 give about 11.9 pixels.
    EXPECT_NEAR(full - plain, 0.06f * 11.0f * static_cast<float>(glyphs - 1), 1.0f);

    stamp.setSize(static_cast<int>(std::ceil(full)) + 1, 20);
    EXPECT_EQ(stamp.shownText(), stamp.getFullText());
    stamp.setSize(static_cast<int>(full) - 2, 20);
    EXPECT_EQ(stamp.shownText(), stamp.getShortText());

    int clicks = 0;
    stamp.onClick = [&clicks] { ++clicks; };
    // Calls mouseUp directly with a position relative to the stamp, so no window or real pointer
    // is needed. The stamp is 20 high, which puts the second release left of it and the third
    // below it.
    const auto release = [&stamp](juce::Point<float> at)
    {
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &stamp, &stamp,
                                 juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
        stamp.mouseUp(e);
    };
    release({3.0f, 5.0f});
    release({-4.0f, 5.0f});
    release({3.0f, 40.0f});
    EXPECT_EQ(clicks, 1);
}

TEST(VersionStamp, DotFollowsAStoreChangedByAnotherProcess)
{
    selvaneamp::test::redirectUserFolders();
    juce::ScopedJuceInitialiser_GUI runtime;
    const auto folder = selvaneamp::test::makeTempFolder("stamp-store-");
    const auto file = folder.getChildFile("update.settings");
    selvaneamp::prefs::UpdateStore store(file);
    // The lambda holds a reference to the store, so the store must be declared before the checker
    // and outlive it.
    UpdateChecker checker(configWith("1.0.0", [&store] { return &store.properties(); }));

    CountingParent parent;
    VersionStamp stamp(checker, "VST3");
    parent.addAndMakeVisible(stamp);
    stamp.setSize(200, 20);
    parent.layouts = 0;
    ASSERT_FALSE(stamp.hasUpdateDot());

    // Returns the time spent even when the dot never changes; that is then about 3000 ms, which
    // fails the 600 ms limit of the callers.
    const auto flipsWithin = [&stamp](bool expected)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        selvaneamp::test::pumpMessagesUntil([&] { return stamp.hasUpdateDot() == expected; }, 3000);
        return juce::Time::getMillisecondCounterHiRes() - start;
    };

    ASSERT_TRUE(runPeer({"set", file.getFullPathName(), "updateLastSeenLatest", "1.0.1"}));
    EXPECT_LE(flipsWithin(true), 600.0);
    EXPECT_TRUE(stamp.hasUpdateDot());
    EXPECT_EQ(stamp.getTooltip(), "A newer release is available. Click for version and updates");
    EXPECT_EQ(parent.layouts, 1);

    // A release that is not newer than the running one is no update.
    ASSERT_TRUE(runPeer({"set", file.getFullPathName(), "updateLastSeenLatest", "1.0.0"}));
    EXPECT_LE(flipsWithin(false), 600.0);
    ASSERT_TRUE(runPeer({"set", file.getFullPathName(), "updateLastSeenLatest", "2.0.0"}));
    EXPECT_LE(flipsWithin(true), 600.0);
    ASSERT_TRUE(runPeer({"remove", file.getFullPathName(), "updateLastSeenLatest"}));
    EXPECT_LE(flipsWithin(false), 600.0);
    EXPECT_FALSE(stamp.hasUpdateDot());
    EXPECT_EQ(stamp.getTooltip(), "Version, build stamp and updates");
    // One layout for each of the four flips: on for 1.0.1, off for 1.0.0, on for 2.0.0, off once
    // the key is removed.
    EXPECT_EQ(parent.layouts, 4);
    selvaneamp::test::removeUpdateStoreLock(file);
    folder.deleteRecursively();
}
