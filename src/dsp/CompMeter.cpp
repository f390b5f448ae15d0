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

void CompMeter::prepare(double rate)
{
    hop = std::max(static_cast<int>(std::lround(kHopSeconds * rate)), 1);
    coef = static_cast<float>(1.0 - std::exp(-1.0 / (kSmoothingSeconds * std::max(rate, 1.0))));
    clear();
    quiet = kQuietHopsBeforeStop;
}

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
        if (reductionDb != nullptr)
            minReduction = std::min(minReduction, reductionDb[i]);

        if (++count < hop)
            continue;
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
    framesAhead.store(index + 2, std::memory_order_relaxed);
    writtenSinceClear = true;
}

CompMeter::Readout CompMeter::read(std::uint32_t position, Frame* out, int capacity) const noexcept
{
    Readout result;
    const std::uint32_t end = framesWritten.load(std::memory_order_acquire);
    const std::uint32_t limit = static_cast<std::uint32_t>(std::min(std::max(capacity, 0), kFrames));
    std::uint32_t available = end - position;
    std::uint32_t first = position;
    if (available > limit)
    {
        first = end - limit;
        available = limit;
    }
    for (std::uint32_t k = 0; k < available; ++k)
    {
        const int slot = static_cast<int>((first + k) % kFrames);
        auto& f = out[k];
        f.dry = dryPlane[slot].load(std::memory_order_acquire);
        f.compressed = compressedPlane[slot].load(std::memory_order_acquire);
        f.reductionDb = reductionPlane[slot].load(std::memory_order_acquire);
        f.wet = wetPlane[slot].load(std::memory_order_acquire);
        f.continuous = continuityPlane[slot].load(std::memory_order_acquire);
    }
    // Frame i is intact while the writer has not reached frame i + kFrames (which shares its slot).
    const std::uint32_t now = framesWritten.load(std::memory_order_relaxed);
    std::uint32_t skip = 0;
    while (skip < available && now - (first + skip) >= static_cast<std::uint32_t>(kFrames))
        ++skip;
    for (std::uint32_t k = skip; k < available; ++k)
        out[k - skip] = out[k];
    result.first = first + skip;
    result.count = static_cast<int>(available - skip);
    return result;
}
} // namespace selvaneamp::core
