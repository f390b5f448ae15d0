/*
 * Keeps a limiter and a delay ring in step so the limited and the dry signal line up in time. Each
 * non-empty chunk takes one route: a crossfade of both, the limited signal, or the delayed dry
 * signal.
 */
#include "processor/LimiterRow.h"

#include <algorithm>
#include <cmath>

namespace selvaneamp
{
bool LimiterRow::prepare(double sampleRate, int channels, int maxBlock)
{
    const int rowChannels = std::max(2, channels);
    const bool ok = limiter.prepare(sampleRate, rowChannels, std::max(1, maxBlock), core::OversamplerSettings{});
    latencySamples.store(limiter.latencySamples(), std::memory_order_release);
    // The ring takes its length from the latency stored just above, so the limiter has to be
    // prepared first.
    ring.prepare(rowChannels, latency());
    // Forgetting the last ceiling makes the next applyCeiling configure the limiter again, even
    // for the same value.
    lastCeiling = kNoCeiling;
    return ok;
}

void LimiterRow::applyCeiling(float ceilingDb)
{
    if (! limiter.isPrepared() || ceilingDb == lastCeiling)
        return;
    limiter.setParameters(core::OutputLimiter::paramsForCeiling(ceilingDb));
    lastCeiling = ceilingDb;
}

void LimiterRow::process(float* const* io, int numChannels, int numSamples, const core::RampSegment& segment, bool on,
                         float* const* scratch) noexcept
{
    if (numSamples <= 0)
        return;
    if (segment.moving && scratch != nullptr)
    {
        // The ring must read io before the limiter overwrites it in place.
        ring.process(io, scratch, numChannels, numSamples);
        limiter.process(io, numChannels, numSamples);
        core::BypassRamp::mix(const_cast<float**>(io), scratch, numChannels, numSamples, segment);
    }
    else if (on)
    {
        ring.process(io, nullptr, numChannels, numSamples);
        limiter.process(io, numChannels, numSamples);
    }
    else
    {
        // The limiter keeps its state current on a copy that is thrown away.
        if (scratch != nullptr)
        {
            for (int c = 0; c < numChannels; ++c)
                std::copy(io[c], io[c] + numSamples, scratch[c]);
            limiter.process(scratch, numChannels, numSamples);
        }
        ring.process(io, io, numChannels, numSamples);
    }
}
} // namespace selvaneamp
