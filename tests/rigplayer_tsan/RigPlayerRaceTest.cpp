/*
 * Works one RigPlayer from two threads at once: AudioThread plays a sine without pause while the
 * test's thread moves controls, reloads the rig and pumps loads. Each step then waits for the
 * block counter, so that the changes really overlap with playing. The sound itself is not checked.
 */
#include "capture/rigplayer/RigPlayer.h"
#include "support/RigFixture.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using vantrel::rigplayer::RigPlayer;

namespace
{
// Plays stereo blocks until told to stop.
struct AudioThread
{
    RigPlayer& player;
    std::atomic<bool> running{true};
    std::atomic<long> blocks{0};
    // Must stay the last member: members are initialised in this order, and loop() reads running
    // and counts blocks as soon as the thread starts.
    std::thread thread;

    explicit AudioThread(RigPlayer& p) : player(p), thread([this] { loop(); }) {}
    ~AudioThread() { stop(); }
    void stop()
    {
        running.store(false);
        // stop() runs twice, from the test and from the destructor; the second call finds nothing
        // to join.
        if (thread.joinable())
            thread.join();
    }
    void loop()
    {
        std::vector<float> left(128), right(128);
        float* ch[2]{left.data(), right.data()};
        long n = 0;
        while (running.load())
        {
            for (int i = 0; i < 128; ++i)
                left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] =
                    0.3f * static_cast<float>(std::sin(0.02 * static_cast<double>(n * 128 + i)));
            // Blocks 0, 5, 10 and so on pass one channel, although the player was prepared for
            // two.
            player.process(ch, n % 5 == 0 ? 1 : 2, 128);
            ++n;
            blocks.fetch_add(1);
        }
    }
};
} // namespace

TEST(RigPlayerRace, MessageThreadWorkWhileTheAudioThreadPlays)
{
    for (int budget : {0, 8})
    {
        auto rig = selvaneamp::test::gainRig();
        RigPlayer player;
        player.setPreloadBudget(budget);
        player.prepare(48000.0, 128, 2);
        player.loadRig(rig.stage, rig.loader(), "race");
        AudioThread audio(player);
        const double gains[]{0.0, 2.5, 5.0, 7.5, 10.0, 4.0};
        for (int step = 0; step < 400; ++step)
        {
            player.setControlValue("gain", gains[step % 6]);
            player.setControlValue("bass", static_cast<double>(step % 11));
            player.setControlPosition("presence", step % 2 == 0 ? "on" : "off");
            player.setControlPosition("channel", step % 40 == 0 ? "lead" : "clean");
            player.outputStage().setAmount(step % 50 < 25 ? 0.5f : 0.0f);
            if (step % 100 == 99)
                player.loadRig(rig.stage, rig.loader(), "race");
            selvaneamp::test::pumpLoads(player);
            // The next block to finish may have begun before this step's changes; the second one
            // began after them.
            const long seen = audio.blocks.load();
            while (audio.blocks.load() < seen + 2)
                std::this_thread::yield();
        }
        // Joins the audio thread, so nothing else uses the player when fetchCount is read.
        audio.stop();
        EXPECT_GT(player.fetchCount, 0u);
    }
}
