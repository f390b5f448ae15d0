#include "foundation/ProductFolders.h"
#include "standalone/JackSession.h"
#include "support/ChildProgram.h"
#include "support/TempProductFolders.h"
#include "support/TempUserFolders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

using namespace selvaneamp::test;

namespace
{
constexpr const char* kClient = "Guitar Amp";
constexpr int kStartMs = 30000;

juce::File settingsFile()
{
    return selvaneamp::folders::standaloneSettingsFile("SelvaneAmp");
}

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    return std::make_unique<juce::PropertiesFile>(settingsFile(), juce::PropertiesFile::Options());
}

// Settings that put the program on the JACK server's own ports, with the input not muted.
void writeJackSetup()
{
    auto settings = openSettings();
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", "JACK");
    setup.setAttribute("audioOutputDeviceName", "system");
    setup.setAttribute("audioInputDeviceName", "system");
    settings->setValue("audioSetup", &setup);
    settings->setValue("shouldMuteInput", false);
    ASSERT_TRUE(settings->save());
}

// The level coming back from the program's first output while the probe plays into these inputs,
// after the change had time to settle.
double levelWhileFeeding(JackProbe& probe, const juce::StringArray& inputs)
{
    EXPECT_TRUE(probe.feed(inputs));
    probe.levelOver(1500);
    return probe.levelOver(1000);
}

// The display's window tree, asked again until it names the title or the time is up: other
// programs' windows come and go on the shared test display, and xwininfo gives up on the whole
// tree when one vanishes while it walks.
juce::String windowListNaming(const juce::String& title, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    for (;;)
    {
        const auto windows = outputOf({"/usr/bin/xwininfo", "-root", "-tree"});
        if (windows.contains(title) || juce::Time::getMillisecondCounter() > deadline)
            return windows;
        juce::Thread::sleep(100);
    }
}

class StandaloneProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log = makeTempFolder("selvane-program-").getChildFile("program.log");
        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    }
    void TearDown() override { log.getParentDirectory().deleteRecursively(); }

    bool start() { return program.start({SELVANE_STANDALONE_PROGRAM}, log); }
    juce::String programLog() const { return log.loadFileAsString(); }

    TempProductFolders folders;
    juce::File log;
    ChildProgram program;
};
} // namespace

TEST_F(StandaloneProgram, PlaysThroughJackAndRestoresItsSetupAfterARestart)
{
    JackServer server(8, 2);
    ASSERT_TRUE(server.isRunning());
    writeJackSetup();
    ASSERT_TRUE(start());
    JackProbe probe;
    ASSERT_TRUE(probe.isOpen());
    // Seeing the device the first time, the input picker switches all its inputs on.
    ASSERT_TRUE(probe.waitForConnection("system:capture_8", juce::String(kClient) + ":in_8", kStartMs)) << programLog();
    ASSERT_TRUE(probe.listen(juce::String(kClient) + ":out_1"));

    // Audio runs through the processor: a tone on the first input comes back.
    EXPECT_GT(levelWhileFeeding(probe, {juce::String(kClient) + ":in_1"}), 0.01);

    // Its window, with the editor in it.
    const auto windows = windowListNaming("\"Vashmoor Guitar Amp\"");
    EXPECT_TRUE(windows.contains("\"Vashmoor Guitar Amp\"")) << windows;

    ASSERT_EQ(program.terminate(), 0) << programLog();
    {
        auto saved = openSettings();
        EXPECT_TRUE(saved->getValue("filterState").isNotEmpty());
        const auto setup = saved->getXmlValue("audioSetup");
        ASSERT_NE(setup, nullptr);
        EXPECT_EQ(setup->getStringAttribute("deviceType"), "JACK");
        EXPECT_EQ(setup->getStringAttribute("audioInputDeviceName"), "system");
        EXPECT_EQ(setup->getStringAttribute("audioDeviceInChans"), "11111111");
        EXPECT_EQ(saved->getValue("inputOf system"), "1");
        EXPECT_EQ(saved->getValue("inputOf system (STEREO)"), "1/2");
        EXPECT_TRUE(saved->containsKey("windowX") && saved->containsKey("windowY"));
        EXPECT_FALSE(saved->getBoolValue("shouldMuteInput", true));
        // The file lies beside the product's settings, not where JUCE would put it by default.
        EXPECT_EQ(settingsFile().getParentDirectory(), selvaneamp::folders::userFolder("SelvaneAmp"));
        EXPECT_FALSE(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                         .getChildFile("Guitar Amp.settings")
                         .exists());

        saved->setValue("inputOf system", "5");
        saved->setValue("windowX", 60);
        saved->setValue("windowY", 40);
        ASSERT_TRUE(saved->save());
    }

    // The restart restores the device, the inputs in use, the chosen input and the window's place.
    ASSERT_TRUE(start());
    ASSERT_TRUE(probe.waitForPort(juce::String(kClient) + ":out_1", kStartMs)) << programLog();
    ASSERT_TRUE(probe.listen(juce::String(kClient) + ":out_1"));
    EXPECT_LT(levelWhileFeeding(probe, {juce::String(kClient) + ":in_1"}), 1e-4);
    EXPECT_GT(levelWhileFeeding(probe, {juce::String(kClient) + ":in_5"}), 0.01);
    ASSERT_EQ(program.terminate(), 0) << programLog();
    auto again = openSettings();
    EXPECT_EQ(again->getIntValue("windowX"), 60);
    EXPECT_EQ(again->getIntValue("windowY"), 40);
    EXPECT_EQ(again->getValue("inputOf system"), "5");
}

TEST_F(StandaloneProgram, WithoutADisplayAHolderWithoutWindowPlaysAndSavesOnQuit)
{
    JackServer server(2, 2);
    ASSERT_TRUE(server.isRunning());
    writeJackSetup();
    const auto display = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});
    ::unsetenv("DISPLAY");
    const bool started = start();
    ::setenv("DISPLAY", display.toRawUTF8(), 1);
    ASSERT_TRUE(started);

    JackProbe probe;
    ASSERT_TRUE(probe.waitForPort(juce::String(kClient) + ":out_1", kStartMs)) << programLog();
    ASSERT_TRUE(probe.listen(juce::String(kClient) + ":out_1"));
    EXPECT_GT(levelWhileFeeding(probe, {juce::String(kClient) + ":in_1"}), 0.01);

    ASSERT_EQ(program.terminate(), 0) << programLog();
    auto saved = openSettings();
    EXPECT_TRUE(saved->getValue("filterState").isNotEmpty());
    EXPECT_NE(saved->getXmlValue("audioSetup"), nullptr);
    EXPECT_FALSE(saved->containsKey("windowX")); // no window was made
}

TEST_F(StandaloneProgram, OpensAlsasNullDeviceWhenNoJackServerRuns)
{
    // ALSA's default device made its null device, for this user only.
    const auto asoundrc = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".asoundrc");
    ASSERT_TRUE(asoundrc.replaceWithText("pcm.!default {\n    type null\n}\n"));
    ::setenv("JACK_DEFAULT_SERVER", "selvane-no-server-here", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ASSERT_TRUE(start());
    // The device is up once the picker stored its first choice for it.
    const auto end = juce::Time::getMillisecondCounter() + kStartMs;
    bool seen = false;
    while (! seen && juce::Time::getMillisecondCounter() < end)
    {
        juce::Thread::sleep(200);
        seen = openSettings()->containsKey("inputOf default");
    }
    EXPECT_TRUE(seen) << programLog();
    ASSERT_EQ(program.terminate(), 0) << programLog();
    asoundrc.deleteFile();

    const auto setup = openSettings()->getXmlValue("audioSetup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getStringAttribute("deviceType"), "ALSA");
    EXPECT_EQ(setup->getStringAttribute("audioOutputDeviceName"), "default");
}
