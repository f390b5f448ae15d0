/*
 * Feeds sample blocks to a ScopeHistory and checks the strip of min/max columns it builds. prepare
 * sets the column length from the sample rate, push fills the current column and closes it when
 * full, and the closed columns drive the running input and output levels. Those levels give
 * matchGain, which scales the output columns to the height of the input.
 */
#include "capture/core/ScopeHistory.h"

#include "support/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using selvaneamp::core::ScopeHistory;

namespace
{
// Pushes whole columns of a sine (input amplitude a, output = input x outGain).
void pushSine(ScopeHistory& h, int columnsToPush, float amplitude, float outGain)
{
    const int n = h.columnLength.load() * columnsToPush;
    std::vector<float> in(static_cast<std::size_t>(n)), out(in.size());
    // The sine restarts at phase 0 on each call. One period is about 126 samples, so a 225-sample
    // column at 48 kHz holds a full swing.
    for (int t = 0; t < n; ++t)
    {
        in[t] = amplitude * static_cast<float>(std::sin(0.05 * t));
        out[t] = in[t] * outGain;
    }
    h.push(in.data(), out.data(), n);
}

void pushSilence(ScopeHistory& h, int samples)
{
    std::vector<float> zeros(static_cast<std::size_t>(samples), 0.0f);
    h.push(zeros.data(), zeros.data(), samples);
}

int lastColumn(const ScopeHistory& h)
{
    // column is the one being filled, so the newest closed one lies just before it; adding columns
    // first keeps the index from going negative when column is 0.
    return (h.column.load() + h.columns - 1) % h.columns;
}
} // namespace

TEST(ScopeHistoryTest, ColumnLengthAndDecayFollowTheRate)
{
    // The length is proportional to the rate and cut to a whole number: 44100 x 225 / 48000 =
    // 206.7 gives 206. At 100 Hz that would be 0, so the length is held at 1 or more.
    struct Case
    {
        double rate;
        int columnLength;
    };
    for (const Case c : {Case{48000.0, 225}, Case{44100.0, 206}, Case{1000.0, 4}, Case{100.0, 1}})
    {
        ScopeHistory h;
        h.prepare(c.rate);
        EXPECT_EQ(h.columnLength.load(), c.columnLength) << c.rate;
        const double columnsPerSecond = std::max(1.0, c.rate / c.columnLength);
        // The levels fall with a time constant of 1.75 seconds. At 48 kHz there are 213.3 columns
        // per second, so the factor per column is exp(-1 / 373.3), about 0.9973.
        EXPECT_NEAR(h.decay, std::exp(-1.0 / (1.75 * columnsPerSecond)), 1e-7) << c.rate;
        EXPECT_EQ(h.matchGain.load(), 1.0f);
    }
}

TEST(ScopeHistoryTest, ColumnsCloseInOrderAndWrapAtTheStripLength)
{
    ScopeHistory h;
    h.prepare(48000.0);
    pushSine(h, 1, 0.5f, 1.0f);
    EXPECT_EQ(h.written.load(), 1);
    EXPECT_EQ(h.column.load(), 1);
    pushSine(h, h.columns, 0.5f, 1.0f);
    EXPECT_EQ(h.written.load(), h.columns + 1);
    EXPECT_EQ(h.column.load(), 1);

    // A column in progress already shows its extremes.
    const float in[] = {0.25f, -0.5f, 0.125f};
    const float out[] = {0.0f, 0.75f, -0.25f};
    h.push(in, out, 3);
    EXPECT_EQ(h.inMin[1].load(), -0.5f);
    EXPECT_EQ(h.inMax[1].load(), 0.25f);
    EXPECT_EQ(h.outMin[1].load(), -0.25f);
    EXPECT_EQ(h.outMax[1].load(), 0.75f);
    EXPECT_EQ(h.written.load(), h.columns + 1);
}

TEST(ScopeHistoryTest, OutputColumnsAreDrawnAtTheInputLevel)
{
    // The gain is the input level over the output level: +20 dB is a factor of 10, hence 0.1. At
    // +40 dB it would be 0.01 but stops at 0.05, so the output is drawn 5 times as high as the
    // input.
    struct Case
    {
        float outGainDb;
        float matchGain; // clamped to 0.05 .. 20
    };
    for (const Case c :
         {Case{20.0f, 0.1f}, Case{0.0f, 1.0f}, Case{-12.0f, 3.98107f}, Case{40.0f, 0.05f}, Case{-40.0f, 20.0f}})
    {
        ScopeHistory h;
        h.prepare(48000.0);
        const float outGain = std::pow(10.0f, c.outGainDb / 20.0f);
        pushSine(h, 50, 0.05f, outGain);
        EXPECT_NEAR(h.matchGain.load(), c.matchGain, c.matchGain * 1e-4f) << c.outGainDb;
        const int col = lastColumn(h);
        const float scale = outGain * c.matchGain;
        EXPECT_NEAR(h.outMax[col].load(), h.inMax[col].load() * scale, 1e-5f) << c.outGainDb;
        EXPECT_NEAR(h.outMin[col].load(), h.inMin[col].load() * scale, 1e-5f) << c.outGainDb;
    }
}

TEST(ScopeHistoryTest, SilenceClosesZeroColumnsAndLetsLevelsDecay)
{
    ScopeHistory h;
    h.prepare(48000.0);
    pushSine(h, 20, 0.1f, 10.0f);
    const float gain = h.matchGain.load();
    const float inLevel = h.inRms.load();
    const float outLevel = h.outRms.load();
    // With a level of zero the relative checks below would compare 0 with 0 and prove nothing.
    ASSERT_GT(inLevel, 0.0f);

    constexpr int kSilentColumns = 5;
    pushSilence(h, h.columnLength.load() * kSilentColumns);
    const int col = lastColumn(h);
    EXPECT_EQ(h.inMin[col].load(), 0.0f);
    EXPECT_EQ(h.inMax[col].load(), 0.0f);
    EXPECT_EQ(h.outMin[col].load(), 0.0f);
    EXPECT_EQ(h.outMax[col].load(), 0.0f);
    // Both levels shrink by the same factor per silent column, here decay to the fifth power, so
    // their ratio and with it the gain stay put.
    const float factor = std::pow(h.decay, static_cast<float>(kSilentColumns));
    EXPECT_NEAR(h.inRms.load(), inLevel * factor, inLevel * 1e-5f);
    EXPECT_NEAR(h.outRms.load(), outLevel * factor, outLevel * 1e-5f);
    EXPECT_EQ(h.matchGain.load(), gain);
}

TEST(ScopeHistoryTest, PrepareDropsAHalfFilledColumn)
{
    ScopeHistory h;
    h.prepare(48000.0);
    // 100 samples fill less than half of a 225-sample column. Had they survived the second
    // prepare, the first closed column would show 0.9 instead of 0.
    std::vector<float> loud(100, 0.9f);
    h.push(loud.data(), loud.data(), 100);
    h.prepare(48000.0);
    pushSilence(h, h.columnLength.load());
    EXPECT_EQ(h.written.load(), 1);
    EXPECT_EQ(h.inMax[0].load(), 0.0f);
    EXPECT_EQ(h.inRms.load(), 0.0f);
}

TEST(ScopeHistoryTest, PushAllocatesNothing)
{
    ScopeHistory h;
    h.prepare(48000.0);
    // The buffers are made before the scope starts counting. A block of 4096 samples closes about
    // 18 columns, so closing is covered as well as filling.
    std::vector<float> in(4096, 0.3f), out(4096, 0.6f);
    selvaneamp::test::AllocationScope scope;
    for (int i = 0; i < 10; ++i)
        h.push(in.data(), out.data(), 4096);
    EXPECT_TRUE(scope.counts().none());
}

TEST(ScopeHistoryTest, ARequestedColumnCountIsTakenByTheWriterAtItsNextBlock)
{
    // Requests are clamped to 64 .. 4096. The strip spans 3 seconds whatever the count: 144000
    // samples / 128 = 1125, and 144000 / 4096 = 35.2, cut to 35.
    struct Case
    {
        int requested, taken, columnLength;
    };
    for (const Case c : {Case{128, 128, 1125}, Case{10, 64, 2250}, Case{9000, 4096, 35}})
    {
        ScopeHistory h;
        h.prepare(48000.0);
        pushSine(h, 3, 0.5f, 1.0f);
        h.requestColumns(c.requested);
        // Nothing changes until the writer runs.
        EXPECT_EQ(h.columnCount.load(), ScopeHistory::kDefaultColumns);
        EXPECT_EQ(h.written.load(), 3);

        // One sample is enough for the writer to take the request. The strip restarts, so that
        // sample lands in column 0.
        const float in[] = {0.5f}, out[] = {0.25f};
        h.push(in, out, 1);
        EXPECT_EQ(h.columnCount.load(), c.taken) << c.requested;
        EXPECT_EQ(h.columns, c.taken);
        EXPECT_EQ(h.columnLength.load(), c.columnLength);
        EXPECT_EQ(h.written.load(), 0);
        EXPECT_EQ(h.fill.load(), 1);
        EXPECT_EQ(h.inMax[0].load(), 0.5f);
    }
}
