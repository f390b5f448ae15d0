/*
 * Puts the time and pedal effects through two real-time checks driven by one shared table. A row
 * pairs a prepare step, which may allocate, with a process step that sends the settings again and
 * then handles one block in place. Both tests build a fresh set of engines per row, prepare it
 * once and then call process block after block. The first moves the settings and the channel count
 * and counts allocations, frees and locks; the second holds the settings still and follows the
 * output from a loud burst down to exact zero.
 */
#include "dsp/Chorus.h"
#include "dsp/ChorusPhaseFeed.h"
#include "dsp/Delay.h"
#include "dsp/EnvelopeFilter.h"
#include "dsp/Octaver.h"
#include "dsp/Reverb.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

struct Engines
{
    selvaneamp::core::Reverb reverb;
    selvaneamp::core::Delay delay;
    selvaneamp::core::Chorus chorus;
    selvaneamp::core::ChorusPhaseFeed feed;
    selvaneamp::core::EnvelopeFilter envelope;
    selvaneamp::core::Octaver octaver;
};

// One engine as the processor drives it: settings, then process, once per block. `block` is the
// block number, so settings can move while audio runs.
struct Row
{
    // Names the row in failure messages, since the tests loop over the whole table.
    const char* name;
    int channels;
    std::function<void(Engines&)> prepare;
    std::function<void(Engines&, float**, int channels, int n, int block)> process;
    double quietAfterSeconds; // silence after which the output is exactly the input
};

// A new engine needs a member in Engines and a row here; both tests then cover it.
const Row rows[] = {
    {"reverb", 2,
     [](Engines& e)
     {
         e.reverb.prepare(kRate, kBlock, 2);
         e.reverb.setType(selvaneamp::core::Reverb::modulated);
         e.reverb.setMix(0.5f);
     },
     [](Engines& e, float** ch, int c, int n, int b)
     {
         // The settings move on different periods, so their changes meet in varying combinations:
         // decay flips every 100 blocks (about 267 ms), predelay climbs 1 ms a block from 0 to 49
         // and drops back, and the low cut alternates on every block.
         e.reverb.setDecay(b % 200 < 100 ? 0.5f : 0.6f);
         e.reverb.setPredelayMs(static_cast<float>(b % 50));
         e.reverb.setLowCutHz(b % 2 == 0 ? 120.0f : 200.0f);
         // The last argument is false for 20 blocks in every 300, about 53 ms.
         e.reverb.process(ch, c, n, b % 300 < 280);
     },
     8.0},
    {"delay", 2,
     [](Engines& e)
     {
         e.delay.prepare(kRate, kBlock, 2);
         e.delay.setTap(1, {0.5f, 0.7f, -0.5f});
         e.delay.setTap(2, {0.25f, 0.4f, 0.5f});
     },
     [](Engines& e, float** ch, int c, int n, int b)
     {
         // Time and offset flip in the same block, every 50 blocks, so the delay has to take both
         // changes at once.
         e.delay.setTimeMs(b % 100 < 50 ? 50.0f : 60.0f);
         e.delay.setOffsetMs(b % 100 < 50 ? -10.0f : 10.0f);
         e.delay.setTap(3, {0.75f, b % 40 < 20 ? 0.5f : 0.0f, 0.0f});
         e.delay.process(ch, c, n, b % 300 < 280);
     },
     6.0},
    {"chorus and phase feed", 2,
     [](Engines& e)
     {
         e.chorus.prepare(kRate, kBlock, 2);
         e.chorus.setPedal(0.8f, true, 1.5f, 300.0f);
         e.feed.prepare(kRate, e.chorus);
     },
     [](Engines& e, float** ch, int c, int n, int b)
     {
         e.chorus.setPedal(b % 400 < 350 ? 0.8f : 0.0f, true, b % 100 < 50 ? 1.5f : 4.0f,
                           b % 60 < 30 ? 300.0f : 800.0f);
         // The chorus runs first because the feed needs its result: it advances by n samples when
         // process returns true and by 0 otherwise.
         const bool ok = e.chorus.process(ch, c, n);
         e.feed.advance(e.chorus, e.chorus.isIdle(), ok ? n : 0, true);
     },
     1.0},
    {"envelope filter", 1, [](Engines& e) { e.envelope.prepare(kRate, kBlock); },
     [](Engines& e, float** ch, int c, int n, int b)
     {
         selvaneamp::core::EnvelopeFilterSettings s;
         s.bandPass = b % 200 < 100 ? 1u : 0u;
         s.keepHz = b % 50 < 25 ? 150.0f : 250.0f;
         // Blocks 900 to 949 are where a zero mix meets real audio; from 950 to 999 the allocation
         // test passes no channels.
         s.mix = b % 1000 < 900 ? 1.0f : 0.0f;
         e.envelope.setSettings(s);
         e.envelope.process(ch, c, n, nullptr, 0);
     },
     1.0},
    {"octave", 2,
     [](Engines& e)
     {
         e.octaver.prepare(kRate, kBlock, 2);
         selvaneamp::core::OctaverSettings s;
         s.subOctaveLevel = 1.0f;
         selvaneamp::core::Octaver::makeSettings(1.0f, s);
         e.octaver.configure(s);
     },
     [](Engines& e, float** ch, int c, int n, int b)
     {
         // The struct starts from its defaults in every block, so the sub-octave level is set
         // again here, before makeSettings and configure.
         selvaneamp::core::OctaverSettings s;
         s.subOctaveLevel = 1.0f;
         s.toneHz = b % 100 < 50 ? 120.0f : 400.0f;
         selvaneamp::core::Octaver::makeSettings(b % 500 < 450 ? 1.0f : 0.0f, s);
         e.octaver.configure(s);
         e.octaver.process(ch, c, n);
     },
     1.0},
};

bool subnormal(float x)
{
    // Zero is excluded because it is the wanted end of a tail; 1e-39 counts, being below the
    // smallest normal float of about 1.18e-38.
    return x != 0.0f && std::fabs(x) < std::numeric_limits<float>::min();
}
} // namespace

TEST(TimeAndPedalEffects, ProcessNeverAllocatesOrLocks)
{
    // Notes (a plucked 82 Hz string) with changing settings, then fewer channels, none, and back.
    const auto note = selvaneamp::test::sine(82.4, kRate, 48000, 0.5f);
    const auto noise = selvaneamp::test::noise(48000, 41, 0.05f);
    for (const Row& row : rows)
    {
        auto e = std::make_unique<Engines>();
        row.prepare(*e);
        std::vector<float> left(kBlock), right(kBlock);
        float* ch[2] = {left.data(), right.data()};
        // Opened after the engines and buffers exist, so only the block loop is counted.
        selvaneamp::test::AllocationScope scope;
        for (int b = 0; b < 1500; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const auto at = static_cast<std::size_t>((b * kBlock + i) % 48000);
                // The index wraps every 48000 samples, so the pluck restarts once a second after
                // fading to about 9 percent (exp(-2.4)). Both buffers are refilled for every block
                // because process overwrites them.
                left[static_cast<std::size_t>(i)] = note[at] * std::exp(-0.00005f * static_cast<float>(at)) + noise[at];
                right[static_cast<std::size_t>(i)] = left[static_cast<std::size_t>(i)];
            }
            // In each run of 500 blocks, 0 to 399 use the row's channels, 400 to 449 use one, and
            // 450 to 499 pass a null pointer with zero channels.
            const int channels = b % 500 < 400 ? row.channels : (b % 500 < 450 ? 1 : 0);
            row.process(*e, channels > 0 ? ch : nullptr, channels, kBlock, b);
        }
        EXPECT_TRUE(scope.counts().none()) << row.name << ": " << scope.counts().allocations << " allocations, "
                                           << scope.counts().frees << " frees, " << scope.counts().locks << " locks";
    }
}

TEST(TimeAndPedalEffects, SilenceAfterALoudBurstFlushesToZero)
{
    // States are flushed below 1e-15, so a decaying tail never turns subnormal and ends in exact
    // zeros; the output is then exactly the silent input.
    const auto loudLeft = selvaneamp::test::noise(24000, 42, 2.0f);
    const auto loudRight = selvaneamp::test::noise(24000, 43, 2.0f);
    for (const Row& row : rows)
    {
        auto e = std::make_unique<Engines>();
        row.prepare(*e);
        std::vector<float> left(kBlock), right(kBlock);
        float* ch[2] = {left.data(), right.data()};
        // Integer division gives 187 blocks, or 23936 samples, which keeps the reads inside the
        // 24000-sample noise buffers.
        const int loudBlocks = 24000 / kBlock;
        // For the reverb, 8 s gives 3000 quiet blocks; the 100 blocks after them are the ones that
        // must be silent.
        const int quietBlocks = static_cast<int>(row.quietAfterSeconds * kRate) / kBlock;
        long subnormals = 0;
        bool silentAtEnd = true;
        for (int b = 0; b < loudBlocks + quietBlocks + 100; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const bool loud = b < loudBlocks;
                const auto at = static_cast<std::size_t>(b * kBlock + i);
                left[static_cast<std::size_t>(i)] = loud ? loudLeft[at] : 0.0f;
                right[static_cast<std::size_t>(i)] = loud ? loudRight[at] : 0.0f;
            }
            // Fixed settings: the loud block's, with feed on.
            row.process(*e, ch, row.channels, kBlock, 0);
            for (int i = 0; i < kBlock; ++i)
            {
                // Subnormals are counted in every block, the burst and the whole tail included,
                // not just at the end.
                subnormals += subnormal(left[static_cast<std::size_t>(i)]) ? 1 : 0;
                subnormals += subnormal(right[static_cast<std::size_t>(i)]) ? 1 : 0;
                // A single nonzero sample makes the flag false for good. With one channel the
                // right buffer is not part of the output, so only the left is judged.
                if (b >= loudBlocks + quietBlocks)
                    silentAtEnd = silentAtEnd && left[static_cast<std::size_t>(i)] == 0.0f &&
                                  (row.channels == 1 || right[static_cast<std::size_t>(i)] == 0.0f);
            }
        }
        EXPECT_EQ(subnormals, 0) << row.name;
        EXPECT_TRUE(silentAtEnd) << row.name;
    }
}
