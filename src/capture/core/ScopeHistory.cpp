/*
 * Folds input and output, sample by sample, into a wrapping strip of min/max columns that another
 * thread can draw without a lock. push widens the current column and sums squares; once the column
 * is full, closeColumn turns the sums into levels, scales the output extremes to the input's level
 * and steps to the next slot. A new rate or column count goes through restart, which wipes the
 * strip and sets `written` back to 0.
 */
#include "capture/core/ScopeHistory.h"

#include <algorithm>
#include <cmath>

namespace selvaneamp::core
{
namespace
{
constexpr double kSpanSeconds = 3.0;
constexpr double kLevelTimeSeconds = 1.75;
constexpr double kSilence = 3.2e-4; // about -70 dBFS
constexpr float kLevelFloor = 1e-6f;
constexpr float kMinMatchGain = 0.05f;
constexpr float kMaxMatchGain = 20.0f;
constexpr auto relaxed = std::memory_order_relaxed;

void zero(std::array<std::atomic<float>, ScopeHistory::kStorage>& values)
{
    for (auto& v : values)
        v.store(0.0f, relaxed);
}
} // namespace

ScopeHistory::ScopeHistory()
{
    zero(inMin);
    zero(inMax);
    zero(outMin);
    zero(outMax);
}

void ScopeHistory::prepare(double rate)
{
    columns = std::clamp(requestedColumns.load(relaxed), kMinColumns, kStorage);
    restart(rate);
}

void ScopeHistory::requestColumns(int count) noexcept
{
    requestedColumns.store(std::clamp(count, kMinColumns, kStorage), relaxed);
}

void ScopeHistory::restart(double rate) noexcept
{
    columnCount.store(columns, relaxed);
    sampleRate.store(rate, relaxed);
    // At 48000 Hz with 640 columns this is 225 samples. Truncation can make the strip a little
    // shorter than three seconds (44100 Hz gives 206 samples), and the floor of 1 keeps rate /
    // length valid at a rate of 0.
    const int length = std::max(1, static_cast<int>(rate * kSpanSeconds / columns));
    columnLength.store(length, relaxed);
    // Columns of 225 samples at 48000 Hz close about 213 times a second, so decay is exp(-1 /
    // 373), about 0.9973 per column.
    decay = static_cast<float>(std::exp(-1.0 / (kLevelTimeSeconds * std::max(1.0, rate / length))));
    zero(inMin);
    zero(inMax);
    zero(outMin);
    zero(outMax);
    matchGain.store(1.0f, relaxed);
    column.store(0, relaxed);
    filled = 0;
    fill.store(0, relaxed);
    // A column cut short by a new prepare must not leak its sums into the next one.
    inSquares = 0.0;
    outSquares = 0.0;
    inRms.store(0.0f, relaxed);
    outRms.store(0.0f, relaxed);
    written.store(0, std::memory_order_release);
}

void ScopeHistory::push(const float* in, const float* out, int numSamples) noexcept
{
    // A new column count is taken only here, between blocks, so no reader sees a half-built strip.
    const int wanted = std::clamp(requestedColumns.load(relaxed), kMinColumns, kStorage);
    if (wanted != columns)
    {
        columns = wanted;
        restart(sampleRate.load(relaxed));
    }
    const int length = columnLength.load(relaxed);
    for (int i = 0; i < numSamples; ++i)
    {
        const int c = column.load(relaxed);
        const float x = in[i];
        const float y = out[i];
        // Seeding from the first sample drops what the slot held on the previous lap, and keeps a
        // column lying wholly above zero from being stretched down to it.
        if (filled == 0)
        {
            inMin[c].store(x, relaxed);
            inMax[c].store(x, relaxed);
            outMin[c].store(y, relaxed);
            outMax[c].store(y, relaxed);
        }
        else
        {
            inMin[c].store(std::min(inMin[c].load(relaxed), x), relaxed);
            inMax[c].store(std::max(inMax[c].load(relaxed), x), relaxed);
            outMin[c].store(std::min(outMin[c].load(relaxed), y), relaxed);
            outMax[c].store(std::max(outMax[c].load(relaxed), y), relaxed);
        }
        inSquares += static_cast<double>(x) * x;
        outSquares += static_cast<double>(y) * y;
        if (++filled >= length)
            closeColumn();
    }
    fill.store(filled, relaxed);
}

void ScopeHistory::closeColumn() noexcept
{
    const int length = std::max(1, columnLength.load(relaxed));
    const auto inLevel = static_cast<float>(std::sqrt(inSquares / length));
    const auto outLevel = static_cast<float>(std::sqrt(outSquares / length));
    inSquares = 0.0;
    outSquares = 0.0;

    const int c = column.load(relaxed);
    // Both sides must be quiet. The column is flattened and the levels fade, but matchGain holds
    // its last value instead of following the ratio of two noise floors.
    if (std::max(inLevel, outLevel) < kSilence)
    {
        inMin[c].store(0.0f, relaxed);
        inMax[c].store(0.0f, relaxed);
        outMin[c].store(0.0f, relaxed);
        outMax[c].store(0.0f, relaxed);
        inRms.store(inRms.load(relaxed) * decay, relaxed);
        outRms.store(outRms.load(relaxed) * decay, relaxed);
    }
    else
    {
        const float smoothedIn = (1.0f - decay) * inLevel + decay * inRms.load(relaxed);
        const float smoothedOut = (1.0f - decay) * outLevel + decay * outRms.load(relaxed);
        inRms.store(smoothedIn, relaxed);
        outRms.store(smoothedOut, relaxed);
        // Both averages start at 0 after a restart and share one decay, so the ratio already holds
        // at the first loud column: levels of 0.1 in and 0.4 out give a gain of 0.25.
        if (smoothedOut > kLevelFloor && smoothedIn > kLevelFloor)
            matchGain.store(std::clamp(smoothedIn / smoothedOut, kMinMatchGain, kMaxMatchGain), relaxed);
        const float gain = matchGain.load(relaxed);
        // Scaled once, on closing: the column being filled still holds raw output, and older
        // columns keep the gain they closed with.
        outMin[c].store(outMin[c].load(relaxed) * gain, relaxed);
        outMax[c].store(outMax[c].load(relaxed) * gain, relaxed);
    }

    filled = 0;
    column.store((c + 1) % columns, relaxed);
    // Publishes the finished column to a reader that acquires `written`.
    written.fetch_add(1, std::memory_order_release);
}
} // namespace selvaneamp::core
