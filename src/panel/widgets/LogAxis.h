#pragma once

#include <cmath>

namespace selvaneamp
{
// Where a frequency sits on a logarithmic axis that starts at lowHz and spans the ratio span, from 0
// to 1. A frequency at or below the start (a cut filter at 0 Hz), past the end or not a number
// at all is held to an end, so no position drawn from a parameter becomes infinite.
inline double logAxisFraction(double hz, double lowHz, double span)
{
    if (! (hz > lowHz))
        return 0.0;
    if (! (hz < lowHz * span))
        return 1.0;
    return std::log(hz / lowHz) / std::log(span);
}
} // namespace selvaneamp
