/*
 * Runs block processing on one thread while the test thread keeps replacing what is being played,
 * first a model and then an impulse response. The processing side calls its function without pause
 * and records any failed block in an atomic flag. The test thread loads or stages new data, stops
 * the other thread and only then checks the results.
 */
#include "capture/nam/NamStage.h"
#include "capture/rigplayer/PartitionedConvolver.h"
#include "support/LinearModel.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
constexpr int kPublishes = 3000;

// Plays blocks on its own thread until told to stop, as the audio thread does.
template <typename Process> class AudioThread
{
public:
    // The thread starts inside the constructor and uses the other members at once, so it must stay
    // the last member declared; members are initialised in declaration order.
    explicit AudioThread(Process p) : process(std::move(p)), thread([this] { loop(); }) {}
    ~AudioThread() { stop(); }
    // Can be called twice: the tests call it before their checks and the destructor calls it
    // again, when joinable is already false.
    void stop()
    {
        running.store(false);
        if (thread.joinable())
            thread.join();
    }
    long blocks() const { return count.load(); }
    bool failed() const { return failure.load(); }

private:
    void loop()
    {
        while (running.load())
        {
            // One failed block marks the whole run, as the flag is not reset by later good blocks.
            if (! process())
                failure.store(true);
            count.fetch_add(1);
        }
    }
    Process process;
    std::atomic<bool> running{true};
    std::atomic<long> count{0};
    std::atomic<bool> failure{false};
    std::thread thread;
};
} // namespace

TEST(HandOverRace, ModelPublishesAgainstProcessing)
{
    // Converting models build their filter tables on every load, so fewer of them.
    const struct
    {
        double rate;
        int publishes;
    } runs[] = {{48000.0, kPublishes}, {44100.0, 200}};
    for (const auto [rate, publishes] : runs)
    {
        vantrel::nam::NamStage stage;
        stage.prepare(rate, 64, 2);
        const auto bytes = selvaneamp::test::linearModel({0.5f, 0.25f, 0.125f}, 48000.0, -12.0);
        std::vector<float> left(64, 0.1f), right(64, -0.1f);
        // Declared after the stage and the buffers it captures, so it is destroyed, and its thread
        // joined, before they are.
        AudioThread audio(
            [&]
            {
                float* p[2] = {left.data(), right.data()};
                // The same buffers go in for each block, so their content carries over, and the
                // sign of the first sample picks one or two channels.
                const bool ok = stage.process(p, (left[0] > 0.0f) ? 2 : 1, 64, true);
                // Getters are read on the audio and panel threads while models change.
                return ok && stage.latencySamples() >= 0 && std::isfinite(stage.loudness()) &&
                       stage.ringOutSamples() >= 0;
            });
        for (int i = 0; i < publishes; ++i)
        {
            // Also true for i = 0, so the run starts by clearing a stage that has no model yet.
            if (i % 97 == 0)
                stage.clear();
            else
                EXPECT_TRUE(stage.load(bytes.data(), bytes.size(), static_cast<float>(i % 7)));
            stage.publishPending();
        }
        audio.stop();
        EXPECT_FALSE(audio.failed());
        EXPECT_GT(audio.blocks(), 0);
        // Models replaced during the run must not pile up beyond the fixed number of retire slots.
        EXPECT_LE(stage.retiredCount(), vantrel::nam::NamStage::kRetireSlots);
    }
}

TEST(HandOverRace, ImpulseStagingAgainstProcessing)
{
    vantrel::rigplayer::PartitionedConvolver conv;
    ASSERT_TRUE(conv.prepare(48000.0, 64, 2, 0.1));
    std::vector<float> left(64, 0.1f), right(64, -0.1f);
    AudioThread audio(
        [&]
        {
            float* p[2] = {left.data(), right.data()};
            return conv.process(p, 2, 64);
        });
    std::vector<float> impulse(4000, 0.0f);
    int staged = 0;
    for (int i = 0; i < kPublishes; ++i)
    {
        // Adds one more tap per pass, so successive impulses differ. 3000 passes stay below the
        // 4000 samples, so the index does not wrap.
        impulse[static_cast<std::size_t>(i % 4000)] = 0.01f;
        float* p[1] = {impulse.data()};
        conv.setImpulse(p, 1, 4000, 48000.0);
        staged += conv.preparePending() ? 1 : 0;
    }
    audio.stop();
    EXPECT_FALSE(audio.failed());
    // A pass may stage nothing, so one success is enough here.
    EXPECT_GT(staged, 0);
}
