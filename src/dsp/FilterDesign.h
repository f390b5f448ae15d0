#pragma once

#include "dsp/SvfState.h"

#include <array>

namespace selvaneamp::core
{
// One second-order section y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (a0 = 1).
struct BiquadCoeffs
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    bool operator==(const BiquadCoeffs&) const = default;
};

struct PolePair
{
    double a1 = 0.0, a2 = 0.0;
};

struct ShelfKernel
{
    double p0 = 0.0, p1 = 0.0, p2 = 0.0, p3 = 0.0, p4 = 0.0;
};

enum class SvfType : int
{
    bell = 0,
    lowShelf = 1,
    highShelf = 2,
    highPass = 3,
    lowPass = 4,
    bandPass = 5,
    notch = 6,
    allPass = 7,
    through = 8
};

enum class PassType
{
    highPass,
    lowPass
};

// tan(x) as sine over cosine of the quarter-turn reduced argument, so it is the same in every build.
double tangent(double x);

// Matched designs: the digital magnitude follows the analog prototype up to the Nyquist frequency
// instead of bunching up there as a bilinear design does.
PolePair matchedPoles(double w, double q);
BiquadCoeffs designMatchedPeak(double hz, double rate, double q, double gain);
BiquadCoeffs designMatchedPeakDb(double hz, double rate, double q, double gainDb);
// x = 2 fc / fs, clamped by the caller; the gain must not be 1 (the kernel divides by G - 1).
ShelfKernel matchedShelfKernel(double x, double gain);
BiquadCoeffs designMatchedHighShelf(double x, double gain);
BiquadCoeffs designMatchedLowShelf(double x, double gain);
// First-order low-pass (b2 = a2 = 0); cut-offs above 0.495 fs are designed at 0.495 fs.
BiquadCoeffs designFirstOrder(double cutoffHz, double rate);
// First-order bilinear high-pass (b2 = a2 = 0): K = tan(pi fc / fs), unity gain at the Nyquist frequency.
BiquadCoeffs designFirstOrderHighPass(double cutoffHz, double rate);
BiquadCoeffs designMatchedPass(PassType type, double hz, double rate, double q);

// Butterworth cascade of 6, 12, 18, 24 or 48 dB per octave (any other slope counts as 12): a
// first-order section first for the odd orders, then matched second-order sections. Fills out and
// returns how many sections it holds.
constexpr int kMaxButterworthSections = 4;
int designButterworthCascade(PassType type, double hz, double rate, int slope,
                             std::array<BiquadCoeffs, kMaxButterworthSections>& out);

// Writes the coefficients of the state-variable filter; its states stay as they are, so a retune
// between samples does not click.
void designBiquad(SvfState& state, SvfType type, double hz, double q, double gainDb);
} // namespace selvaneamp::core
