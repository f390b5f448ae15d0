#pragma once

#include "dsp/BypassRamp.h"
#include "dsp/OutputLimiter.h"
#include "synth/DryDelay.h"

#include <algorithm>
#include <vector>

namespace selvaneamp::test
{
// The processor's LIMIT row: the limiter always runs, and its dry path goes through a delay of
// the limiter's latency, so switching it never shifts the audio in time.
class LimiterRow
{
public:
    bool prepare(double rate, int channels, int maxBlock, bool on, double ceilingDb = 0.0)
    {
        const bool ok = limiter.prepare(rate, channels, maxBlock, core::OversamplerSettings{});
        limiter.setParameters(core::OutputLimiter::paramsForCeiling(ceilingDb));
        dry.prepare(channels, limiter.latencySamples());
        ramp.prepare(rate, on);
        spare.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(maxBlock)));
        spareTable.clear();
        for (auto& s : spare)
            spareTable.push_back(s.data());
        return ok;
    }

    // Blocks of at most maxBlock samples.
    void process(float** io, int numChannels, int numSamples, bool on)
    {
        const core::RampSegment segment = ramp.advance(numSamples, on);
        if (segment.moving)
        {
            dry.process(io, spareTable.data(), numChannels, numSamples);
            limiter.process(io, numChannels, numSamples);
            core::BypassRamp::mix(io, spareTable.data(), numChannels, numSamples, segment);
        }
        else if (on)
        {
            dry.process(io, nullptr, numChannels, numSamples);
            limiter.process(io, numChannels, numSamples);
        }
        else
        {
            // The limiter keeps its state current on a copy that is thrown away.
            for (int c = 0; c < numChannels; ++c)
                std::copy(io[c], io[c] + numSamples, spare[static_cast<std::size_t>(c)].begin());
            limiter.process(spareTable.data(), numChannels, numSamples);
            dry.process(io, io, numChannels, numSamples);
        }
    }

    core::OutputLimiter limiter;
    core::DryDelay dry;
    core::BypassRamp ramp;

private:
    std::vector<std::vector<float>> spare;
    std::vector<float*> spareTable;
};
} // namespace selvaneamp::test
