/*
 * Upkeep of the filter's integrator memories: setup, clearing, and removal of values that would
 * spoil or slow later samples.
 */
#include "dsp/SvfState.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace selvaneamp::core
{
namespace
{
constexpr float kFlushBelow = 1e-15f;

bool finite(float x)
{
    return std::isfinite(x);
}
} // namespace

void SvfState::prepare(double rate, int channelCount)
{
    sampleRate = rate;
    channels = std::clamp(channelCount, 1, kMaxChannels);
    reset();
}

void SvfState::reset()
{
    std::fill_n(ic1eq, kMaxChannels, 0.0f);
    std::fill_n(ic2eq, kMaxChannels, 0.0f);
}

// The pair is cleared together because tick() mixes both states, so one NaN would reach its
// partner on the next sample.
void SvfState::scrub()
{
    for (int c = 0; c < channels; ++c)
        if (! finite(ic1eq[c]) || ! finite(ic2eq[c]))
            ic1eq[c] = ic2eq[c] = 0.0f;
}

void SvfState::flushDenormals()
{
    scrub();
    for (int c = 0; c < channels; ++c)
    {
        if (std::fabs(ic1eq[c]) < kFlushBelow)
            ic1eq[c] = 0.0f;
        if (std::fabs(ic2eq[c]) < kFlushBelow)
            ic2eq[c] = 0.0f;
    }
}

bool SvfState::isAtRest() const
{
    // Bit patterns are compared, so -0.0 counts as not at rest; flushDenormals() turns it into
    // +0.0.
    for (int c = 0; c < channels; ++c)
        if (std::bit_cast<std::uint32_t>(ic1eq[c]) != 0u || std::bit_cast<std::uint32_t>(ic2eq[c]) != 0u)
            return false;
    return true;
}
} // namespace selvaneamp::core
