/*
 * Plays and fits public models through a block that finds them by a library scan of temporary
 * folders. The first test compares the block's output with the same model run alone. The second
 * hands the fits to a pool and times each call made on the message thread. Packs are written
 * before the scan, and the block is prepared before a device is selected. Both tests skip when the
 * public models are not there.
 */
#include "capture/core/CapturedBlock.h"
#include "capture/nam/NamStage.h"
#include "support/MessagePump.h"
#include "support/NamReference.h"
#include "support/PreparedBlock.h"
#include "support/RigPackWriter.h"
#include "support/TempProductFolders.h"

#include <cmath>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

using selvaneamp::core::CapturedBlock;
using selvaneamp::device::DeviceLibrary;

namespace
{
constexpr int kBlock = 512;

// Runs the input through the block in stereo blocks, pumping loads between them as the
// device-control step does without a pool; returns channel 0 (channel 1 must match it).
std::vector<float> playThrough(CapturedBlock& block, const std::vector<float>& input)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer(2, kBlock), dry(1, kBlock);
    for (std::size_t o = 0; o < input.size(); o += kBlock)
    {
        // The last block may be shorter: 96000 samples are 187 blocks of 512 and one of 256. The
        // buffer shrinks without a reallocation.
        const int n = static_cast<int>(std::min<std::size_t>(kBlock, input.size() - o));
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input.data() + o, n);
        block.process(buffer, dry);
        // Both channels get the same input, so they must agree bit for bit; any difference means
        // that the channels are treated unequally.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(buffer.getSample(1, i), buffer.getSample(0, i));
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        // process asks for the models it wants, so the load jobs run after it and their models can
        // play from a later block on. This is also why a selection needs some silence played
        // before its sound can be compared.
        block.player.freeRetired();
        block.player.activatePendingModel();
        block.runLoadJobs();
    }
    return out;
}
} // namespace

// A rig pack and a loose capture made of public models, found by the library scan and selected
// by name, play exactly what their model plays, levelled to -18 dB.
TEST(CapturedBlockLibraryTest, SelectedCapturesPlayTheirModelLevelled)
{
    if (! selvaneamp::test::sharedNam().isDirectory())
        GTEST_SKIP() << "no public models";
    const auto input = selvaneamp::test::readSharedInput();
    ASSERT_EQ(input.size(), 96000u);

    selvaneamp::test::TempProductFolders folders;
    const auto devices = folders.devicesFolder();
    const auto rigModel = selvaneamp::test::sharedModelText("wavenet.nam"),
               looseModel = selvaneamp::test::sharedModelText("lstm.nam");
    selvaneamp::test::writeBytes(devices.getChildFile("Test Amp/amp.nam"), rigModel);
    // The rig file turns the folder into one device. The capture beside it has no such file and is
    // listed by itself, which makes the two devices expected from the scan.
    selvaneamp::test::writeBytes(
        devices.getChildFile("Test Amp/rig.json"),
        selvaneamp::test::rigJson("test-amp", "Test Amp", "", R"({"kind":"nam","files":[{"file":"amp.nam"}]})"));
    selvaneamp::test::writeBytes(devices.getChildFile("loose.nam"), looseModel);

    CapturedBlock block;
    block.devices = DeviceLibrary::scan("SelvaneAmp", DeviceLibrary::none, false);
    ASSERT_EQ(block.devices.size(), 2);
    selvaneamp::test::prepareBlock(block, 48000.0, kBlock);

    struct Case
    {
        const char* device; // the rig pack's folder name; the loose capture's "gear_model"
        // A reference, so the long model texts are not copied; the strings above outlive the
        // cases.
        const std::string& model;
    };
    for (const Case c : {Case{"Test Amp", rigModel}, Case{"Microtubes 900 v2", looseModel}})
    {
        SCOPED_TRACE(c.device);
        const int index = block.findDevice(c.device);
        ASSERT_GE(index, 0);
        block.select(index);
        ASSERT_TRUE(block.player.rigLoaded);
        playThrough(block, std::vector<float>(48000, 0.0f)); // the model loads and fades in
        // The model may have landed in either of the two slots, so the sum is checked: 0 would
        // mean that both are empty and that the comparison below has nothing to play.
        ASSERT_NE(block.player.slotModel[0].load() + block.player.slotModel[1].load(), 0u);

        const auto expected = selvaneamp::test::modelAlone(c.model, input, kBlock);
        ASSERT_EQ(expected.size(), input.size());
        const auto played = playThrough(block, input);
        double worst = 0.0, peak = 0.0;
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            // Compared in double, with a limit relative to the model's own peak: for a peak of 0.5
            // the worst sample may be off by 5e-7.
            worst = std::max(worst, std::abs(double(played[i]) - expected[i]));
            peak = std::max(peak, std::abs(double(expected[i])));
        }
        // Guards the next check: with a silent model, the limit and the error would both be 0 and
        // the comparison would pass without proving anything.
        EXPECT_GT(peak, 0.01);
        EXPECT_LE(worst, 1e-6 * peak) << "peak " << peak;
    }
}

// Fitting public models runs on the pool: the message thread's calls (the selection that plans
// the fits, every serveFit and the delivery of each reply) return within a few milliseconds.
TEST(CapturedBlockLibraryTest, FitsOfPublicModelsNeverHoldTheMessageThread)
{
    if (! selvaneamp::test::sharedNam().isDirectory())
        GTEST_SKIP() << "no public models";
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    selvaneamp::test::TempProductFolders folders;
    const auto pack = folders.devicesFolder().getChildFile("Fit Amp");
    selvaneamp::test::writeBytes(pack.getChildFile("a.nam"),
                                 selvaneamp::test::sharedModelText("wavenet_a1_standard.nam"));
    selvaneamp::test::writeBytes(pack.getChildFile("b.nam"), selvaneamp::test::sharedModelText("lstm.nam"));
    selvaneamp::test::writeBytes(
        pack.getChildFile("rig.json"),
        selvaneamp::test::rigJson("fit-amp", "Fit Amp", "",
                                  R"({"kind":"nam","controls":[{"name":"gain","values":["1","2"]}],
                                                               "files":[{"file":"a.nam","settings":{"gain":"1"}},
                                                                        {"file":"b.nam","settings":{"gain":"2"}}]})"));

    CapturedBlock block;
    block.devices = DeviceLibrary::scan("SelvaneAmp", DeviceLibrary::none, false);
    ASSERT_EQ(block.devices.size(), 1);
    selvaneamp::test::prepareBlock(block, 48000.0, kBlock);
    // Set before select, which plans the fits: the queue is expected to hold one for each of the
    // two files right after the selection.
    block.fits.fittingOn = true;
    // Declared after the block, so it is destroyed first and its thread has ended before the block
    // goes away.
    juce::ThreadPool pool(1);

    constexpr double kMaxMs = 50.0; // far above any call's own work, far below a fit
    const auto timed = [](const std::function<void()>& call)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        call();
        return juce::Time::getMillisecondCounterHiRes() - start;
    };
    EXPECT_LT(timed([&] { block.select(0); }), kMaxMs) << "select plans the fits";
    ASSERT_EQ(block.fits.fitQueue.size(), 2u);

    double slowest = 0.0, fitting = 0.0;
    // A deadline of 60 seconds, so that a fit that never finishes fails the test rather than
    // hanging it.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (block.fits.fitCache.count(block.fits.fitKey) == 0 && juce::Time::getMillisecondCounterHiRes() < end)
    {
        slowest = std::max(slowest, timed([&] { block.serveFit(&pool); }));
        // Counts the passes that find a fit running. More than two of them show that the loop kept
        // turning during a fit; had serveFit done the work itself, there would be next to none.
        if (block.fits.fitBusy)
            fitting += 1.0;
        // Replies from the pool are delivered while messages are pumped, so the pump is timed like
        // the direct calls.
        slowest = std::max(slowest, timed([] { selvaneamp::test::pumpPendingMessages(); }));
        juce::Thread::sleep(1);
    }
    ASSERT_EQ(block.fits.fitCache.count(block.fits.fitKey), 1u) << "both fits finished";
    EXPECT_GT(fitting, 2.0) << "the message thread went on while a fit ran";
    EXPECT_LT(slowest, kMaxMs);
}
