/*
 * Runs the standalone program as a child process and checks the files it leaves in the out folder.
 * Environment variables choose between the faceplate export, which keeps the program running, and
 * the live shot, which ends it; they have to be set before start(). In each mode done.txt is the
 * sign that the work is over, and its text tells how it went. The live shot test also listens to
 * the program's JACK ports while it runs.
 */
#include "standalone/JackSession.h"
#include "support/ChildProgram.h"
#include "support/TempProductFolders.h"
#include "support/TempUserFolders.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

using namespace selvaneamp::test;

namespace
{
constexpr int kRiffRate = 44100;

// Two bars of plucked notes: each a decaying sum of harmonics, as a DI'd guitar gives.
bool writeRiff(const juce::File& file, double seconds)
{
    // Four seconds give 176400 samples, or eight notes of 22050 samples, half a second each.
    // Samples left over by the division stay silent because the buffer was cleared.
    const int n = static_cast<int>(seconds * kRiffRate);
    juce::AudioBuffer<float> riff(1, n);
    riff.clear();
    const double notes[] = {82.41, 110.0, 146.83, 110.0, 98.0, 123.47, 82.41, 164.81};
    const int noteLength = n / 8;
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < noteLength; ++i)
        {
            const double t = static_cast<double>(i) / kRiffRate;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h)
                v += std::sin(2.0 * juce::MathConstants<double>::pi * notes[k] * h * t) / h;
            // The harmonics add up to at most 1 + 1/2 + ... + 1/6 = 2.45, so the peak stays below
            // 0.3 * 2.45 = 0.735 and cannot clip.
            riff.setSample(0, k * noteLength + i, static_cast<float>(0.3 * v * std::exp(-3.0 * t)));
        }
    // FileOutputStream opens an existing file at its end, so an old riff would otherwise be kept
    // and added to.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream>(file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), kRiffRate, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it has been created. On the failure path above, the stream
    // still belongs to this function and is freed here.
    stream.release();
    // The writer is destroyed on return, which completes the WAV header and closes the file, so
    // the caller can hand the path on at once.
    return writer->writeFromAudioSampleBuffer(riff, 0, n);
}

bool waitForFile(const juce::File& file, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (! file.existsAsFile() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep(100);
    // Looks once more after the deadline, so a file that came during the last sleep still counts.
    return file.existsAsFile();
}

// done.txt is written after every other file of the folder.
void expectDoneLast(const juce::File& folder)
{
    // Equal times pass, since two files may be written within the same millisecond and done.txt is
    // compared with itself as well.
    const auto done = folder.getChildFile("done.txt").getLastModificationTime();
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, true))
        EXPECT_LE(f.getLastModificationTime().toMilliseconds(), done.toMilliseconds()) << f.getFullPathName();
}

class ExportProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp leaves out the test body, but TearDown still runs.
        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    }
    void TearDown() override
    {
        // The variables belong to the test process, so one left set would reach the program
        // started by the next test.
        for (const char* name :
             {"SELVANEAMP_WEB_EXPORT", "SELVANEAMP_LIVE_SHOT", "SELVANEAMP_LIVE_SHOT_DI", "SELVANEAMP_LIVE_SHOT_PACK"})
            ::unsetenv(name);
        work.deleteRecursively();
    }
    bool start() { return program.start({SELVANE_STANDALONE_PROGRAM}, work.getChildFile("program.log")); }
    juce::String programLog() const { return work.getChildFile("program.log").loadFileAsString(); }

    TempProductFolders folders;
    juce::File work = makeTempFolder("selvane-export-run-");
    // Built from work, so it has to be declared after it. This is only a path: each test creates
    // the folder itself.
    juce::File out = work.getChildFile("out");
    ChildProgram program;
};
} // namespace

TEST_F(ExportProgram, TheStandaloneProgramExportsTheFaceplateAndKeepsRunning)
{
    ASSERT_TRUE(out.createDirectory().wasOk());
    ::setenv("SELVANEAMP_WEB_EXPORT", out.getFullPathName().toRawUTF8(), 1);
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitForFile(out.getChildFile("done.txt"), 30000)) << programLog();
    // Gives a program that would quit after the export the time to do so, so that the next check
    // means something.
    juce::Thread::sleep(300);
    EXPECT_TRUE(program.running());
    ASSERT_EQ(program.terminate(), 0) << programLog();

    EXPECT_EQ(out.getChildFile("done.txt").loadFileAsString(), "done\r\n");
    expectDoneLast(out);
    const auto places = juce::JSON::parse(out.getChildFile("places.json"));
    ASSERT_TRUE(places.isObject());
    EXPECT_TRUE(places["look"]["references"].isObject());
    for (const char* name : {"cabin.png", "cabin@1x.png"})
    {
        const auto picture = juce::ImageFileFormat::loadFrom(out.getChildFile(name));
        // The @1x picture has the size of the stage and the other twice that: a stage 400 wide
        // gives 400 and 800 pixels.
        const int scale = juce::String(name).contains("@1x") ? 1 : 2;
        EXPECT_EQ(picture.getWidth(), scale * static_cast<int>(places["stage"]["w"])) << name;
        EXPECT_EQ(picture.getHeight(), scale * static_cast<int>(places["stage"]["h"])) << name;
    }
    int sprites = 0;
    // The property names under sprites are file names within the out folder.
    for (const auto& p : places["sprites"].getDynamicObject()->getProperties())
    {
        EXPECT_TRUE(out.getChildFile(p.name.toString()).existsAsFile()) << p.name.toString();
        ++sprites;
    }
    EXPECT_GT(sprites, 5);
}

TEST_F(ExportProgram, LiveShotPlaysARiffWithTheDeviceDetachedShootsAndQuits)
{
    // The JACK server has to be up before the program starts, since the settings below name it as
    // the audio device.
    JackServer server(2, 2);
    ASSERT_TRUE(server.isRunning());
    {
        // The settings are saved and closed in this scope before the program starts and reads
        // them.
        juce::PropertiesFile settings(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                                          .getChildFile("Vashmoor/Amps/Guitar Amp/standalone.settings"),
                                      {});
        juce::XmlElement setup("DEVICESETUP");
        setup.setAttribute("deviceType", "JACK");
        setup.setAttribute("audioOutputDeviceName", "system");
        setup.setAttribute("audioInputDeviceName", "system");
        settings.setValue("audioSetup", &setup);
        // With the input muted, the signal fed in below would not reach the output and the first
        // level check would fail.
        settings.setValue("shouldMuteInput", false);
        ASSERT_TRUE(settings.save());
    }
    const auto riff = work.getChildFile("riff.wav");
    ASSERT_TRUE(writeRiff(riff, 4.0));
    ASSERT_TRUE(out.createDirectory().wasOk());
    ::setenv("SELVANEAMP_LIVE_SHOT", out.getFullPathName().toRawUTF8(), 1);
    ::setenv("SELVANEAMP_LIVE_SHOT_DI", riff.getFullPathName().toRawUTF8(), 1);
    ::setenv("SELVANEAMP_LIVE_SHOT_PACK", "No Such Amp", 1);
    ASSERT_TRUE(start());

    // Until the shot begins the device plays the processor; once the riff plays, the device is let go.
    JackProbe probe;
    ASSERT_TRUE(probe.waitForPort("Guitar Amp:out_1", 20000)) << programLog();
    ASSERT_TRUE(probe.listen("Guitar Amp:out_1"));
    ASSERT_TRUE(probe.feed({"Guitar Amp:in_1"}));
    // Sound in this window shows that the probe's connections work, so the silence measured later
    // cannot come from a bad connection.
    EXPECT_GT(probe.levelOver(1000), 0.01);
    juce::Thread::sleep(3500);
    EXPECT_LT(probe.levelOver(2000), 1e-6);

    // Nothing asks the program to end here: it has to quit by itself after the shot.
    ASSERT_TRUE(program.waitForExit(30000).has_value()) << programLog();
    EXPECT_EQ(out.getChildFile("done.txt").loadFileAsString(), "done\r\n");
    // The pack name matches nothing on purpose: the run still has to finish, and it leaves this
    // note beside the pictures.
    EXPECT_EQ(out.getChildFile("no-pack.txt").loadFileAsString(),
              "no channel named No Such Amp; played what was up\r\n");
    expectDoneLast(out);
    const auto shot = juce::ImageFileFormat::loadFrom(out.getChildFile("live.png"));
    const auto framed = juce::ImageFileFormat::loadFrom(out.getChildFile("live-16x9.png"));
    ASSERT_TRUE(shot.isValid() && framed.isValid());
    // A shot 884 pixels high gives a frame of 884 + 196 = 1080, and so a width of 1920.
    EXPECT_EQ(framed.getHeight(), shot.getHeight() + 196);
    EXPECT_EQ(framed.getWidth(), juce::roundToInt(framed.getHeight() * 16.0 / 9.0));
    // The frame is the ground colour around the shot.
    EXPECT_EQ(framed.getPixelAt(1, 1).getARGB(), 0xff08080du);
}

TEST_F(ExportProgram, LiveShotWithoutARiffSaysSoAndQuits)
{
    ASSERT_TRUE(out.createDirectory().wasOk());
    ::setenv("SELVANEAMP_LIVE_SHOT", out.getFullPathName().toRawUTF8(), 1);
    ::setenv("SELVANEAMP_LIVE_SHOT_DI", work.getChildFile("missing.wav").getFullPathName().toRawUTF8(), 1);
    ASSERT_TRUE(start());
    ASSERT_TRUE(program.waitForExit(30000).has_value()) << programLog();
    EXPECT_EQ(out.getChildFile("done.txt").loadFileAsString(),
              "no riff: " + work.getChildFile("missing.wav").getFullPathName() + "\r\n");
    // The program's log lies in work, not in out, so the single entry is done.txt and no picture
    // was written.
    EXPECT_EQ(out.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}
