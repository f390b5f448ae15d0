#pragma once

#include "library/Rig.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::rigplayer
{
struct BiquadCoeffs
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    bool operator==(const BiquadCoeffs&) const = default;
};

struct BandSet
{
    static constexpr int kMaxBands = 24;
    std::int32_t count = 0;
    std::array<BiquadCoeffs, kMaxBands> bands{};
};

// Type 0 low shelf, 1 bell, 2 high shelf, 3 tilt; anything else designs as a bell.
BiquadCoeffs designBiquad(int type, double hz, double gainDb, double q, double rate, double pivot);
BiquadCoeffs designSweepBand(const selvaneamp::device::SweepBand& band, double position, double rate, double hzOverride,
                             double qOverride);
std::vector<BiquadCoeffs> designFixedBands(const selvaneamp::device::ToneCurve& curve, const std::string& position,
                                           double rate);

// Index of a position text that is 1 to 6 decimal digits after trimming; -1 otherwise.
int stepIndex(const std::string& text);
// -1 at step 0, 0 at the reference step, +1 at the last step.
double sweepPosition(const selvaneamp::device::ToneCurve& curve, const std::string& position);

// 0 pre, 1 post, -1 for any other placement.
int placementGroup(const std::string& placement);
bool isCornerCurve(const selvaneamp::device::ToneCurve& curve);
bool isLevelCurve(const selvaneamp::device::ToneCurve& curve);

struct TrustRange
{
    double loHz = 0.0, hiHz = 0.0;
    int loIndex = 0, hiIndex = 0;
    int levels = 0;
};
TrustRange trustRangeOf(const selvaneamp::device::ToneCurve& curve);
TrustRange trustRangeOf(const selvaneamp::device::RigBlend& blend);

std::vector<double> logGrid(double fLo, double fHi, int points);
std::vector<double> trustClamp(std::vector<double> levels, const TrustRange& range);
std::vector<double> holdBelow50Hz(std::vector<double> levels, const std::vector<double>& grid);
std::vector<double> curveAt(const selvaneamp::device::ToneCurve& curve, const std::vector<double>& grid, double x);

// The corner frequency and q that a sweep band takes from the curve its "hz_by" names.
struct CornerResolution
{
    bool ok = false;
    double hz = 0.0, q = 0.0;
};
CornerResolution resolveCorner(const std::vector<selvaneamp::device::ToneCurve>& curves, const std::string& hzBy,
                               const std::function<const std::string*(const std::string&)>& positionOf);
} // namespace vantrel::rigplayer
