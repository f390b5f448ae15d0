#pragma once

#include <algorithm>
#include <cmath>

namespace selvaneamp
{
// The log frequency axis of a spectrum plot.
struct SpectrumFrame
{
    float width = 0.0f;
    double lo = 20.0;
    double hi = 20000.0;

    double hzAt(float x) const
    {
        const double t = std::clamp(static_cast<double>(x) / std::max(static_cast<double>(width), 1.0), 0.0, 1.0);
        return std::pow(10.0, std::log10(lo) + (std::log10(hi) - std::log10(lo)) * t);
    }
};
} // namespace selvaneamp
