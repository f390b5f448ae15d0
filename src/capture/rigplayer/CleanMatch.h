#pragma once

#include <array>
#include <cstdint>

namespace vantrel::rigplayer
{
// How a model's output lines up with the clean signal: a lag, a polarity and up to two
// first-order all-pass corners. Stated by the rig description or found by fitting.
struct CleanMatch
{
    std::int32_t lag = 0; // samples at `rate`
    bool inverted = false;
    std::array<double, 2> allpassHz{}; // ascending where both are set; 0 = none
    double rate = 0.0;                 // where the lag holds; 0 for matches the rig states

    bool operator==(const CleanMatch&) const = default;
};
} // namespace vantrel::rigplayer
