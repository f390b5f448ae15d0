#pragma once

#include "processor/LimiterRow.h"

#include <vector>

namespace selvaneamp::test
{
// The processor's limiter row with its own stage ramp and dry scratch, for engine-level tests.
class LimiterRow
{
public:
    bool prepare(double rate, int channels, int maxBlock, bool on, double ceilingDb = 0.0)
    {
        const bool ok = row.prepare(rate, channels, maxBlock);
        row.applyCeiling(static_cast<float>(ceilingDb));
        ramp.prepare(rate, on);
        spare.assign(static_cast<std::size_t>(std::max(2, channels)),
                     std::vector<float>(static_cast<std::size_t>(maxBlock)));
        spareTable.clear();
        for (auto& s : spare)
            spareTable.push_back(s.data());
        return ok;
    }

    // Blocks of at most maxBlock samples.
    void process(float** io, int numChannels, int numSamples, bool on)
    {
        row.process(io, numChannels, numSamples, ramp.advance(numSamples, on), on, spareTable.data());
    }

    selvaneamp::LimiterRow row;
    core::OutputLimiter& limiter = row.limiter;
    core::BypassRamp ramp;

private:
    std::vector<std::vector<float>> spare;
    std::vector<float*> spareTable;
};
} // namespace selvaneamp::test
