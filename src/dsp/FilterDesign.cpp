/*
 * Turns cut-off, Q and gain settings into digital filter coefficients, either for single biquad
 * sections or for a state-variable filter. The matched designs place the poles first, then solve
 * for a numerator whose squared magnitude agrees with a target at chosen frequencies. That works
 * as plain arithmetic because squared magnitudes are linear in terms of sin^2(w/2). Cuts and low
 * shelves are derived from boosts and high shelves, and the Butterworth cascade picks a section
 * design per table entry. Nothing is kept between calls except what designBiquad writes into the
 * caller's SvfState.
 */
#include "dsp/FilterDesign.h"

#include "foundation/Math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kPi = std::numbers::pi;

// Sections per slope; Q 0 marks the first-order section.
constexpr double kFirstOrderSection = 0.0;
struct ButterworthRow
{
    int slope;
    int count;
    std::array<double, kMaxButterworthSections> q;
};
// The section gains at the cut-off multiply to 0.7071 (-3 dB), since a second-order section has
// gain Q there: for slope 24, 0.5412 * 1.3066 = 0.7071. Unlisted trailing entries are zero, which
// equals the first-order marker, so a row may only be read up to its count.
constexpr std::array<ButterworthRow, 5> kButterworthRows{{
    {6, 1, {kFirstOrderSection}},
    {12, 1, {0.70710678}},
    {18, 2, {kFirstOrderSection, 1.0}},
    {24, 2, {0.5411961, 1.30656296}},
    {48, 4, {0.50979558, 0.60134489, 0.89997622, 2.56291545}},
}};
constexpr int kDefaultButterworthRow = 1;
constexpr double kSqrt2 = std::numbers::sqrt2;
constexpr double kFirstOrderMaxFraction = 0.495;
constexpr double kSvfMinHz = 1.0;
// tan(pi f / fs) grows without bound towards fs / 2; stopping at 0.49 fs (23520 Hz at 48 kHz)
// keeps g near 32 at most before any shelf scaling.
constexpr double kSvfMaxFraction = 0.49;
constexpr double kSvfMinQ = 0.001;
constexpr double kSvfMaxGainDb = 60.0;

// Radicands that come out below zero, through rounding or extreme settings, count as 0, so the
// coefficients do not turn into NaN.
double rootOfPositive(double x)
{
    return std::sqrt(std::max(x, 0.0));
}

// The squared-magnitude polynomials of a pole pair in terms of phi = sin^2(w/2).
struct PoleTerms
{
    double a0, a1, a2;
    double phi0, phi1, phi2;
};

// Expresses |A|^2 at w as a0 phi0 + a1 phi1 + a2 phi2. a0 and a1 are the squared denominator at DC
// and at Nyquist: w = 0 gives phi1 = phi2 = 0 and leaves a0 alone.
PoleTerms poleTerms(const PolePair& p, double w)
{
    PoleTerms t;
    t.a0 = (1.0 + p.a1 + p.a2) * (1.0 + p.a1 + p.a2);
    t.a1 = (1.0 - p.a1 + p.a2) * (1.0 - p.a1 + p.a2);
    t.a2 = -4.0 * p.a2;
    const double s = std::sin(w / 2.0);
    t.phi1 = s * s;
    t.phi0 = 1.0 - t.phi1;
    t.phi2 = 4.0 * t.phi0 * t.phi1;
    return t;
}

// Solves for a numerator with unity gain at DC, the given gain at hz and a flat slope there, so
// the peak sits on hz. hz must lie above 0, because phi1 is a divisor.
BiquadCoeffs peakBoost(double hz, double rate, double q, double gain)
{
    const double w = 2.0 * kPi * hz / rate;
    const PolePair p = matchedPoles(w, q);
    const PoleTerms t = poleTerms(p, w);
    const double g2 = gain * gain;
    // r1 is the wanted squared numerator at the centre, r2 its wanted slope in phi; bb0, bb1 and
    // bb2 then follow from these two and the DC condition.
    const double r1 = (t.a0 * t.phi0 + t.a1 * t.phi1 + t.a2 * t.phi2) * g2;
    const double r2 = (t.a1 - t.a0 + 4.0 * (t.phi0 - t.phi1) * t.a2) * g2;
    const double bb0 = t.a0;
    const double bb2 = (r1 - r2 * t.phi1 - bb0) / (4.0 * t.phi1 * t.phi1);
    const double bb1 = r2 + bb0 + 4.0 * (t.phi1 - t.phi0) * bb2;
    const double s0 = rootOfPositive(bb0);
    const double s1 = rootOfPositive(bb1);
    const double wAvg = (s0 + s1) / 2.0;
    BiquadCoeffs c;
    // Factors the squared numerator back into taps: b0 + b2 equals wAvg, so the taps sum to s0 at
    // DC and to s1 with alternating signs at Nyquist.
    c.b0 = (wAvg + rootOfPositive(wAvg * wAvg + bb2)) / 2.0;
    c.b1 = (s0 - s1) / 2.0;
    c.b2 = c.b0 == 0.0 ? 0.0 : -bb2 / (4.0 * c.b0);
    c.a1 = p.a1;
    c.a2 = p.a2;
    return c;
}
} // namespace

double tangent(double x)
{
    int quadrant = 0;
    const double r = math::reduceQuarterTurns(x, quadrant);
    const double s = math::sinKernel(r);
    const double c = math::cosKernel(r);
    // An odd number of quarter turns swaps sine and cosine: tan(r + pi/2) = -cos(r) / sin(r).
    return (quadrant & 1) == 0 ? s / c : -c / s;
}

// Maps the analog poles through exp(s), which keeps them inside the unit circle for positive w and
// q. Above q = 0.5 they form a complex pair (cos); below it they are two real poles (cosh). Both
// forms meet at q = 0.5, where the root is 0.
PolePair matchedPoles(double w, double q)
{
    const double zeta = 1.0 / (2.0 * q);
    const double r = std::exp(-zeta * w);
    const double c =
        zeta <= 1.0 ? std::cos(w * std::sqrt(1.0 - zeta * zeta)) : std::cosh(w * std::sqrt(zeta * zeta - 1.0));
    return {-2.0 * r * c, std::exp(-2.0 * zeta * w)};
}

BiquadCoeffs designMatchedPeak(double hz, double rate, double q, double gain)
{
    if (gain > 0.0 && gain < 1.0)
    {
        // A cut is the exact inverse of the boost by 1/G.
        const BiquadCoeffs b = peakBoost(hz, rate, q, 1.0 / gain);
        // Inverting swaps numerator and denominator, and dividing by b0 restores a0 = 1. A gain of
        // 0.5 thus mirrors the boost of 2 and cancels it exactly.
        return {1.0 / b.b0, b.a1 / b.b0, b.a2 / b.b0, b.b1 / b.b0, b.b2 / b.b0};
    }
    return peakBoost(hz, rate, q, gain);
}

BiquadCoeffs designMatchedPeakDb(double hz, double rate, double q, double gainDb)
{
    return designMatchedPeak(hz, rate, q, math::exp10(gainDb / 20.0));
}

ShelfKernel matchedShelfKernel(double x, double gain)
{
    // Matches the analog shelf's squared magnitude at the Nyquist frequency and at two points h, a.
    const double e = x * x * x * x;
    // Squared shelf gain at Nyquist; it approaches gain^2 when x is small, as e vanishes.
    const double f = (e + gain) / (e + 1.0 / gain);
    const double h = x / std::sqrt(1.543 * x * x + 0.16);
    const double a = x / std::sqrt(3.806 * x * x + 0.947);
    const double h4 = h * h * h * h;
    const double a4 = a * a * a * a;
    const double hGain = (h4 * gain + e) / (h4 / gain + e);
    const double aGain = (a4 * gain + e) / (a4 / gain + e);
    const double sh = std::sin(kPi * h / 2.0);
    const double sa = std::sin(kPi * a / 2.0);
    const double phiH = sh * sh;
    const double phiA = sa * sa;
    const double t = (1.0 - phiH) * (hGain - 1.0);
    const double u = (aGain - 1.0) * (1.0 - phiA);
    const double v = phiH * phiH * (f - hGain);
    const double s = phiA * phiA * (f - aGain);
    // At gain 1, hGain, aGain and f are all 1, so t, u, v and s are 0 and this becomes 0 / 0.
    const double r = (s * t - u * v) / (phiA * u * v - s * phiH * t);
    const double tp = t * (1.0 + r * phiH) / v;
    ShelfKernel k;
    k.p0 = (1.0 + rootOfPositive(tp)) / 2.0;
    k.p1 = (1.0 + rootOfPositive(tp * f)) / 2.0;
    k.p3 = (r - tp) / 4.0;
    k.p4 = (r - tp * f) / 4.0;
    k.p2 = (k.p0 + rootOfPositive(k.p0 * k.p0 + k.p3)) / 2.0;
    return k;
}

// Dividing by p2 makes a0 = 1. The numerator and denominator then have equal sums, so DC gain is
// 1, while the gain at Nyquist is the square root of the kernel's f.
BiquadCoeffs designMatchedHighShelf(double x, double gain)
{
    const ShelfKernel k = matchedShelfKernel(x, gain);
    const double n = 1.0 / k.p2;
    const double d = (k.p1 + rootOfPositive(k.p1 * k.p1 + k.p4)) / 2.0;
    BiquadCoeffs c;
    c.a1 = (1.0 - k.p0) * n;
    c.a2 = -k.p3 * n * n / 4.0;
    c.b0 = d * n;
    c.b1 = (1.0 - k.p1) * n;
    c.b2 = -k.p4 * n / (4.0 * d);
    return c;
}

// Scales a high shelf of the inverse gain. For gain 2 the highs first drop towards 0.5 with the
// lows at 1; doubling the numerator puts the lows at 2 and the highs near 1.
BiquadCoeffs designMatchedLowShelf(double x, double gain)
{
    BiquadCoeffs c = designMatchedHighShelf(x, 1.0 / gain);
    c.b0 *= gain;
    c.b1 *= gain;
    c.b2 *= gain;
    return c;
}

BiquadCoeffs designFirstOrderHighPass(double cutoffHz, double rate)
{
    const double k = tangent(kPi * cutoffHz / rate);
    BiquadCoeffs c;
    c.b0 = 1.0 / (1.0 + k);
    c.b1 = -c.b0;
    c.b2 = 0.0;
    c.a1 = (k - 1.0) / (k + 1.0);
    c.a2 = 0.0;
    return c;
}

// Fixes the gain at DC to 1 and at Nyquist to the analog value, then solves for the pole that
// gives half power at the cut-off.
BiquadCoeffs designFirstOrder(double cutoffHz, double rate)
{
    const double c = std::min(cutoffHz, kFirstOrderMaxFraction * rate);
    const double ratio = rate / (2.0 * c);
    const double nyquistGain = 1.0 / std::sqrt(1.0 + ratio * ratio);
    const double kappa = std::cos(2.0 * kPi * c / rate);
    const double g = 0.5 * nyquistGain * nyquistGain * (1.0 - kappa);
    const double h = (1.0 + kappa) / 2.0;
    const double p = 2.0 * (g - h) + kappa;
    const double q = g + h - 0.5;
    const double s = rootOfPositive(p * p - 4.0 * q * q);
    // The quadratic's two roots are reciprocals; dividing by s - p takes the one within the unit
    // circle and also copes with q = 0, where the pole is 0.
    const double pole = s - p > 1e-12 ? 2.0 * q / (s - p) : 0.0;
    BiquadCoeffs out;
    out.b0 = ((1.0 + pole) * nyquistGain + (1.0 - pole)) / 2.0;
    out.b1 = ((1.0 - pole) - (1.0 + pole) * nyquistGain) / 2.0;
    out.b2 = 0.0;
    out.a1 = -pole;
    out.a2 = 0.0;
    return out;
}

// Both responses have gain q at hz. The high-pass has a double zero at DC, so only its scale is
// solved; the low-pass fixes DC at 1 and uses its second tap to meet the gain at hz.
BiquadCoeffs designMatchedPass(PassType type, double hz, double rate, double q)
{
    const double w = 2.0 * kPi * hz / rate;
    const PolePair p = matchedPoles(w, q);
    const PoleTerms t = poleTerms(p, w);
    const double s = t.a0 * t.phi0 + t.a1 * t.phi1 + t.a2 * t.phi2;
    BiquadCoeffs c;
    c.a1 = p.a1;
    c.a2 = p.a2;
    if (type == PassType::highPass)
    {
        c.b0 = q * rootOfPositive(s) / (4.0 * t.phi1);
        c.b1 = -2.0 * c.b0;
        c.b2 = c.b0;
    }
    else
    {
        const double dc = 1.0 + p.a1 + p.a2;
        const double bb1 = (s * q * q - t.a0 * t.phi0) / t.phi1;
        c.b0 = (dc + rootOfPositive(bb1)) / 2.0;
        c.b1 = dc - c.b0;
        c.b2 = 0.0;
    }
    return c;
}

void designBiquad(SvfState& state, SvfType type, double hz, double q, double gainDb)
{
    // a is the square root of the linear gain, so a * a below is the full gain: 12 dB gives a of
    // about 2 and a * a of about 4.
    const double a = math::exp10(std::clamp(gainDb, -kSvfMaxGainDb, kSvfMaxGainDb) / 40.0);
    // The sample rate in state must be set before the call, as both the limit and g depend on it.
    const double f = std::min(std::max(hz, kSvfMinHz), kSvfMaxFraction * state.sampleRate);
    double g = tangent(kPi * f / state.sampleRate);
    const double qq = std::max(q, kSvfMinQ);
    double k = 1.0 / qq;
    const double sqrtA = std::sqrt(a);
    switch (type)
    {
    case SvfType::bell:
        // Dividing k by a as well gives a boost and the equal cut mirrored curves; the gain at the
        // centre is 1 + m1 / k = a * a.
        k = 1.0 / (qq * a);
        state.m0 = 1.0;
        state.m1 = k * (a * a - 1.0);
        state.m2 = 0.0;
        break;
    case SvfType::lowShelf:
        // The shelves replace k, so q has no effect on them; scaling g by the root of a moves the
        // corner with the gain.
        g /= sqrtA;
        k = kSqrt2;
        state.m0 = 1.0;
        state.m1 = kSqrt2 * (a - 1.0);
        state.m2 = a * a - 1.0;
        break;
    case SvfType::highShelf:
        g *= sqrtA;
        k = kSqrt2;
        state.m0 = a * a;
        state.m1 = kSqrt2 * a * (1.0 - a);
        state.m2 = 1.0 - a * a;
        break;
    case SvfType::highPass:
        state.m0 = 1.0;
        state.m1 = -k;
        state.m2 = -1.0;
        break;
    case SvfType::lowPass:
        state.m0 = 0.0;
        state.m1 = 0.0;
        state.m2 = 1.0;
        break;
    case SvfType::bandPass:
        state.m0 = 0.0;
        state.m1 = k;
        state.m2 = 0.0;
        break;
    case SvfType::notch:
        state.m0 = 1.0;
        state.m1 = -k;
        state.m2 = 0.0;
        break;
    case SvfType::allPass:
        state.m0 = 1.0;
        state.m1 = -2.0 * k;
        state.m2 = 0.0;
        break;
    case SvfType::through:
        state.m0 = 1.0;
        state.m1 = 0.0;
        state.m2 = 0.0;
        break;
    default:
        break; // an unknown type keeps the previous mix
    }
    // Must follow the switch, since bell and shelf change g or k there.
    state.a1 = 1.0 / (1.0 + g * (g + k));
    state.a2 = g * state.a1;
    state.a3 = g * state.a2;
}
int designButterworthCascade(PassType type, double hz, double rate, int slope,
                             std::array<BiquadCoeffs, kMaxButterworthSections>& out)
{
    auto row = kButterworthRows[kDefaultButterworthRow];
    for (const auto& candidate : kButterworthRows)
        if (candidate.slope == slope)
            row = candidate;
    // Entries of out past the returned count keep their old contents, so callers must run only
    // that many sections.
    for (int i = 0; i < row.count; ++i)
    {
        const double q = row.q[static_cast<std::size_t>(i)];
        if (q != kFirstOrderSection)
            out[static_cast<std::size_t>(i)] = designMatchedPass(type, hz, rate, q);
        else if (type == PassType::highPass)
            out[static_cast<std::size_t>(i)] = designFirstOrderHighPass(hz, rate);
        else
            out[static_cast<std::size_t>(i)] = designFirstOrder(hz, rate);
    }
    return row.count;
}
} // namespace selvaneamp::core
