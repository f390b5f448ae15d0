#pragma once

#include "foundation/Math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

// Small helpers shared by the effect engines' setters and preparation.
namespace selvaneamp::core
{
// A float setting changed: it differs by more than the smallest normal float and by more than
// 2^-23 of the larger magnitude; values that are not finite must differ outright.
inline bool settingChanged(float candidate, float stored)
{
    if (! std::isfinite(candidate) || ! std::isfinite(stored))
        return ! (candidate == stored);
    const float d = std::fabs(candidate - stored);
    return d > std::numeric_limits<float>::min() &&
           d > std::numeric_limits<float>::epsilon() * std::max(std::fabs(candidate), std::fabs(stored));
}

// e^x through the project's own power of two, so coefficients are the same in every build.
inline double exponential(double x)
{
    return math::exp2(x * std::numbers::log2e);
}

// The sample rates the bass pedals (chorus, envelope filter, octaver) prepare at; at any other
// rate their prepare refuses.
constexpr double kLowestPedalRate = 8000.0, kHighestPedalRate = 768000.0;

inline bool pedalRateSupported(double rate)
{
    return rate >= kLowestPedalRate && rate <= kHighestPedalRate;
}

inline int roundedHalfUp(double x)
{
    return static_cast<int>(std::floor(x + 0.5));
}
} // namespace selvaneamp::core
