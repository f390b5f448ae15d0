#include "dsp/Chorus.h"
#include "dsp/ChorusPhaseFeed.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace
{
// At 200 Hz the hop is one sample: a post per sample, so the writer laps the 256-entry ring
// constantly while the reader copies.
constexpr double kFeedRate = 200.0;
constexpr int kWriterBlocks = 40000;
constexpr int kBlock = 16;

// The phase of post k at a settled 1 Hz: (k + 1) / 200 of a cycle.
double expectedPhase(std::uint32_t k)
{
    const double p = static_cast<double>(k + 1) / kFeedRate;
    return p - std::floor(p);
}
} // namespace

TEST(ChorusPhaseFeedRace, PostsAreNeverTorn)
{
    selvaneamp::core::Chorus chorus; // the feed reads only its settings
    chorus.mix = 0.5f;
    chorus.rateHz = 1.0f;
    selvaneamp::core::ChorusPhaseFeed feed;
    feed.prepare(kFeedRate, chorus);
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            for (int b = 0; b < kWriterBlocks; ++b)
                feed.advance(chorus, false, kBlock, true);
            done.store(true);
        });

    long read = 0, wrong = 0;
    while (! done.load())
    {
        const std::uint32_t end = feed.written();
        for (std::uint32_t k = end > 300u ? end - 300u : 0u; k < end; ++k)
        {
            selvaneamp::core::ChorusPhaseFeed::Post post;
            if (! feed.read(k, post))
                continue;
            ++read;
            if (std::fabs(post.phase - expectedPhase(k)) > 1e-5 || (k > 0 && ! post.continuous))
                ++wrong;
        }
    }
    writer.join();
    EXPECT_GT(read, 0);
    EXPECT_EQ(wrong, 0);
}
