/*
 * Range and trend of the tuner's level readings, computed afresh on each call by walking the ring
 * back from the newest entry.
 */
#include "dsp/TunerHistory.h"

#include <algorithm>

namespace selvaneamp::core
{
namespace
{
constexpr int kMinSlopeEntries = 8;
constexpr double kNoSlope = -1e9;
} // namespace

TunerHistory::Spread TunerHistory::spread(std::uint32_t fromMs, std::uint32_t toMs) const
{
    // Still right across a clock wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const std::uint32_t span = toMs - fromMs;
    float hi = -1000.0f, lo = 1000.0f;
    for (int i = 0; i < size; ++i)
    {
        const Entry& e = back(i);
        if (toMs - e.timeMs <= span)
        {
            hi = std::max(hi, e.levelDb);
            lo = std::min(lo, e.levelDb);
        }
    }
    return {hi - lo, hi};
}

double TunerHistory::driftSlope(std::uint32_t windowMs, std::uint32_t nowMs) const
{
    double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int i = 0; i < size; ++i)
    {
        const Entry& e = back(i);
        const std::uint32_t age = nowMs - e.timeMs;
        if (age >= windowMs)
            continue;
        // Seconds relative to now, zero or negative, so a rising level gives a positive slope.
        const double x = -static_cast<double>(age) / 1000.0;
        n += 1.0;
        sx += x;
        sy += e.levelDb;
        sxx += x * x;
        sxy += x * e.levelDb;
    }
    const double den = n * sxx - sx * sx;
    if (n < kMinSlopeEntries || ! (den > 0.0))
        return kNoSlope;
    return (n * sxy - sx * sy) / den;
}

void TunerHistory::advance()
{
    // The opened slot keeps its old contents until the caller writes through newest().
    head = (head + 1) % kSize;
    size = std::min(size + 1, kSize);
}
} // namespace selvaneamp::core
