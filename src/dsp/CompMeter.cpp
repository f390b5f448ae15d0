/*
 * Reduces the compressor's traces to one frame per hop and keeps the frames in a lock-free ring.
 * measure() gathers peaks and the deepest reduction across block boundaries, since its running
 * values persist between calls, and hands each full hop to writeFrame() until the signal has been
 * quiet long enough. read() copies frames out and then drops those the writer may have reached
 * meanwhile. Only the atomics are shared with the reader.
 */
#include "dsp/CompMeter.h"

#include <algorithm>
#include <cmath>

namespace selvaneamp::core
{
namespace
{
constexpr double kSmoothingSeconds = 0.01;
constexpr double kHopSeconds = 0.005;
constexpr float kFlushLevel = 1.0e-15f;

float finiteOrZero(float x)
{
    return std::isfinite(x) ? x : 0.0f;
}
float flushed(float x)
{
    return std::fabs(x) < kFlushLevel ? 0.0f : x;
}
} // namespace

CompMeter::CompMeter()
{
    for (int i = 0; i < kFrames; ++i)
    {
        dryPlane[i].store(0.0f, std::memory_order_relaxed);
        compressedPlane[i].store(0.0f, std::memory_order_relaxed);
        reductionPlane[i].store(0.0f, std::memory_order_relaxed);
        wetPlane[i].store(0.0f, std::memory_order_relaxed);
        continuityPlane[i].store(0, std::memory_order_relaxed);
    }
}

// Starts in the stopped state: with quiet at its limit, no frame is written until a hop exceeds
// the quiet limits. At 48000 a hop is 240 samples.
void CompMeter::prepare(double rate)
{
    hop = std::max(static_cast<int>(std::lround(kHopSeconds * rate)), 1);
    coef = static_cast<float>(1.0 - std::exp(-1.0 / (kSmoothingSeconds * std::max(rate, 1.0))));
    clear();
    quiet = kQuietHopsBeforeStop;
}

// Drops the partly filled hop and the smoothing, and marks the next frame as not continuous. The
// ring and its counters stay, so a reader's position remains valid.
void CompMeter::clear()
{
    peakDry = peakCompressed = peakWet = 0.0f;
    minReduction = 0.0f;
    msDry = msCompressed = msWet = 0.0f;
    count = 0;
    writtenSinceClear = false;
}

void CompMeter::measure(const float* dry, const float* wet, const float* compressed, const float* reductionDb,
                        int numSamples, bool rmsMode) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float d = finiteOrZero(dry[i]);
        const float w = finiteOrZero(wet[i]);
        const float c = finiteOrZero(compressed[i]);
        // The mean squares are tracked in both modes, so a switch to RMS finds them up to date.
        msDry += (d * d - msDry) * coef;
        msWet += (w * w - msWet) * coef;
        msCompressed += (c * c - msCompressed) * coef;

        float level;
        if (rmsMode)
        {
            peakWet = std::max(peakWet, std::sqrt(msWet));
            peakDry = std::max(peakDry, std::sqrt(msDry));
            level = std::sqrt(msCompressed);
        }
        else
        {
            peakWet = std::max(peakWet, std::fabs(w));
            peakDry = std::max(peakDry, std::fabs(d));
            level = std::fabs(c);
        }
        peakCompressed = std::max(peakCompressed, level);
        // std::min keeps the old value when the new one is NaN, because the comparison is false.
        if (reductionDb != nullptr)
            minReduction = std::min(minReduction, reductionDb[i]);

        if (++count < hop)
            continue;
        // After a loud hop, 40 quiet ones are still written and the 41st stops the writing, so the
        // trace can fall before it halts. One loud hop starts it again at once.
        const bool quietHop = peakDry < kQuietLevel && peakCompressed < kQuietLevel && minReduction > kQuietReductionDb;
        if (quietHop)
            quiet = std::min(quiet + 1, kQuietHopsBeforeStop);
        else
            quiet = 0;
        if (quiet < kQuietHopsBeforeStop)
            writeFrame();
        peakDry = peakCompressed = peakWet = 0.0f;
        minReduction = 0.0f;
        count = 0;
    }
    // Ends a decaying tail at 0 long before it reaches denormal numbers, which can be slow to
    // compute with.
    msDry = flushed(msDry);
    msWet = flushed(msWet);
    msCompressed = flushed(msCompressed);
}

void CompMeter::writeFrame() noexcept
{
    const std::uint32_t index = framesWritten.load(std::memory_order_relaxed);
    // Release stores: a reader that sees any of this frame's values also sees the counter that
    // announced its slot (free on x86, and understood by the thread sanitizer, unlike fences).
    const int slot = static_cast<int>(index % kFrames);
    dryPlane[slot].store(peakDry, std::memory_order_release);
    compressedPlane[slot].store(peakCompressed, std::memory_order_release);
    reductionPlane[slot].store(minReduction, std::memory_order_release);
    wetPlane[slot].store(peakWet, std::memory_order_release);
    continuityPlane[slot].store(writtenSinceClear ? 1 : 0, std::memory_order_release);
    framesWritten.store(index + 1, std::memory_order_release);
    // Set before the next frame's values are stored, so a reader that meets one of those values
    // also sees that its slot was being reused.
    framesAhead.store(index + 2, std::memory_order_relaxed);
    writtenSinceClear = true;
}

FrameSpan CompMeter::read(std::uint32_t position, Frame* out, int capacity) const noexcept
{
    const FrameSpan span = newestFrames(framesWritten.load(std::memory_order_acquire), position, capacity, kFrames);
    for (int k = 0; k < span.count; ++k)
    {
        const int slot = static_cast<int>((span.first + static_cast<std::uint32_t>(k)) % kFrames);
        auto& f = out[k];
        f.dry = dryPlane[slot].load(std::memory_order_acquire);
        f.compressed = compressedPlane[slot].load(std::memory_order_acquire);
        f.reductionDb = reductionPlane[slot].load(std::memory_order_acquire);
        f.wet = wetPlane[slot].load(std::memory_order_acquire);
        f.continuous = continuityPlane[slot].load(std::memory_order_acquire);
    }
    // framesAhead counts the frame being written too.
    const int skip = overwrittenFrames(span, framesAhead.load(std::memory_order_relaxed), kFrames);
    // The overwritten frames are the oldest, at the front. The copy moves towards the start, which
    // std::copy allows for overlapping ranges.
    if (skip > 0)
        std::copy(out + skip, out + span.count, out);
    return {span.first + static_cast<std::uint32_t>(skip), span.count - skip};
}
} // namespace selvaneamp::core
