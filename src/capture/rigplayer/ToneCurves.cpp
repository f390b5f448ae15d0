/*
 * Turns tone control positions into filter coefficients and level curves. sweepPosition maps a
 * numbered step to the same -1 to 1 range that designSweepBand takes to scale a band's gain,
 * frequency and q before designBiquad makes the coefficients. Stored curves go through curveAt,
 * which flattens each position's levels outside its trusted range, interpolates between neighbours
 * and then holds the part below 50 Hz. The functions keep no state between calls.
 */
#include "capture/rigplayer/ToneCurves.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vantrel::rigplayer
{
namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kDefaultRate = 48000.0;

// The text must match exactly, so "05" does not find "5", and the first of several equal values
// wins. The pointer leads into the curve and lasts only as long as its positions stay unchanged.
const selvaneamp::device::TonePosition* positionWithValue(const selvaneamp::device::ToneCurve& curve,
                                                          const std::string& value)
{
    for (const auto& p : curve.positions)
        if (p.value == value)
            return &p;
    return nullptr;
}
} // namespace

BiquadCoeffs designBiquad(int type, double hz, double gainDb, double q, double rate, double pivot)
{
    if (! (rate > 0.0))
        rate = kDefaultRate;
    // The upper limit is applied first, so the 10 Hz floor wins at very low rates. Keeping q above
    // zero matters because alpha divides by it.
    hz = std::max(std::min(hz, 0.49 * rate), 10.0);
    q = std::clamp(q, 0.05, 20.0);
    const double w0 = 2.0 * kPi * hz / rate;
    // Dividing by 40 makes this the square root of the linear gain, since the formulas below reach
    // its square: 20 dB gives about 3.16 here and a gain of 10 in the band.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double cosw = std::cos(w0);
    double b0, b1, b2, a0, a1, a2;
    if (type == 0 || type == 2 || type == 3)
    {
        // Type 3 shares the high shelf's coefficients and is shifted as a whole afterwards.
        const double beta = 2.0 * std::sqrt(a) * alpha;
        if (type == 0)
        {
            b0 = a * ((a + 1) - (a - 1) * cosw + beta);
            b1 = 2 * a * ((a - 1) - (a + 1) * cosw);
            b2 = a * ((a + 1) - (a - 1) * cosw - beta);
            a0 = (a + 1) + (a - 1) * cosw + beta;
            a1 = -2 * ((a - 1) + (a + 1) * cosw);
            a2 = (a + 1) + (a - 1) * cosw - beta;
        }
        else
        {
            b0 = a * ((a + 1) + (a - 1) * cosw + beta);
            b1 = -2 * a * ((a - 1) + (a + 1) * cosw);
            b2 = a * ((a + 1) + (a - 1) * cosw - beta);
            a0 = (a + 1) - (a - 1) * cosw + beta;
            a1 = 2 * ((a - 1) - (a + 1) * cosw);
            a2 = (a + 1) - (a - 1) * cosw - beta;
        }
    }
    else
    {
        b0 = 1 + alpha * a;
        b1 = -2 * cosw;
        b2 = 1 - alpha * a;
        a0 = 1 + alpha / a;
        a1 = -2 * cosw;
        a2 = 1 - alpha / a;
    }
    BiquadCoeffs c{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    if (type == 3)
    {
        // Scaling only the feed-forward terms shifts the whole response and leaves the poles
        // alone. With 6 dB and pivot 0.5, the low end sits at -3 dB and the high end at +3 dB.
        const double scale = std::pow(10.0, -std::clamp(pivot, 0.0, 1.0) * gainDb / 20.0);
        c.b0 *= scale;
        c.b1 *= scale;
        c.b2 *= scale;
    }
    return c;
}

BiquadCoeffs designSweepBand(const selvaneamp::device::SweepBand& band, double position, double rate, double hzOverride,
                             double qOverride)
{
    const double w = std::clamp(position, -1.0, 1.0);
    const std::size_t side = w < 0.0 ? 0 : 1;
    // The distance from the centre is positive on both sides, so the sign of range_db decides
    // between boost and cut: position -0.5 with range_db[0] of -12 gives -6 dB.
    const double gain = w < 0.0 ? -w * band.range_db[0] : w * band.range_db[1];
    double hz = band.hz;
    // An override replaces the value at any position. Otherwise the frequency moves by ratio, so
    // 1000 Hz with 4000 Hz at the end gives 2000 Hz half way, while q below moves in a straight
    // line.
    if (hzOverride > 0.0)
        hz = hzOverride;
    else if (band.hz_at[side] > 0.0 && band.hz > 0.0)
        hz = band.hz * std::pow(band.hz_at[side] / band.hz, std::abs(w));
    double q = band.q;
    if (qOverride > 0.0)
        q = qOverride;
    else if (band.q_at[side] > 0.0)
        q = band.q + (band.q_at[side] - band.q) * std::abs(w);
    return designBiquad(band.type, hz, gain, q, rate, band.pivot);
}

std::vector<BiquadCoeffs> designFixedBands(const selvaneamp::device::ToneCurve& curve, const std::string& position,
                                           double rate)
{
    std::vector<BiquadCoeffs> result;
    // An unknown position gives an empty list, the same as a position without sections.
    if (const auto* p = positionWithValue(curve, position))
        for (const auto& b : p->sections)
            result.push_back(designBiquad(b.type, b.hz, b.gain_db, b.q, rate, b.pivot));
    return result;
}

int stepIndex(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string::npos)
        return -1;
    const auto end = text.find_last_not_of(" \t\r\n\f\v");
    const std::string t = text.substr(begin, end - begin + 1);
    // Six digits fit an int, so stoi cannot throw here. Signs and decimal points fail the digit
    // test.
    if (t.size() > 6 || ! std::all_of(t.begin(), t.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoi(t);
}

double sweepPosition(const selvaneamp::device::ToneCurve& curve, const std::string& position)
{
    const int i = stepIndex(position);
    if (i < 0 || curve.sweep <= 0)
        return 0.0;
    const double t = std::clamp(static_cast<double>(i) / curve.sweep, 0.0, 1.0);
    const int r = stepIndex(curve.reference);
    // Without a usable reference step there is no centre to measure from, so the sweep stays at 0.
    if (r < 0 || r > curve.sweep)
        return 0.0;
    const double ref = static_cast<double>(r) / curve.sweep;
    if (std::abs(t - ref) < 1e-12)
        return 0.0;
    // Each side is scaled by its own length: with sweep 10 and reference 4, step 2 gives -0.5 and
    // step 7 gives 0.5. Steps beyond the last count as the last.
    if (t < ref)
        return ref > 0.0 ? (t - ref) / ref : 0.0;
    return ref < 1.0 ? (t - ref) / (1.0 - ref) : 0.0;
}

int placementGroup(const std::string& placement)
{
    if (placement == "pre")
        return 0;
    if (placement == "post")
        return 1;
    return -1;
}

bool isCornerCurve(const selvaneamp::device::ToneCurve& curve)
{
    // Only the first position's frequency is checked, so later ones may be zero; resolveCorner
    // tests those it uses.
    return ! curve.positions.empty() && curve.sweeps.empty() && curve.positions.front().hz > 0.0;
}

bool isLevelCurve(const selvaneamp::device::ToneCurve& curve)
{
    if (curve.positions.empty())
        return false;
    for (const auto& p : curve.positions)
        if (! p.sections.empty())
            return false;
    // Turning away what isCornerCurve accepts means no curve counts as both kinds.
    return ! (curve.sweeps.empty() && curve.positions.front().hz > 0.0);
}

TrustRange trustRangeOf(const selvaneamp::device::ToneCurve& c)
{
    return {c.lo_hz, c.hi_hz, c.lo_index, c.hi_index, c.levels};
}

TrustRange trustRangeOf(const selvaneamp::device::RigBlend& b)
{
    return {b.lo_hz, b.hi_hz, b.lo_index, b.hi_index, b.levels};
}

std::vector<double> logGrid(double fLo, double fHi, int points)
{
    // At least two points keep n - 1 from being zero. Neighbours share a constant ratio: 20 to
    // 20000 in 4 points gives 20, 200, 2000 and 20000. fLo must not be zero.
    const int n = points < 3 ? 2 : points;
    std::vector<double> grid(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        grid[static_cast<std::size_t>(i)] = fLo * std::pow(fHi / fLo, static_cast<double>(i) / (n - 1));
    return grid;
}

std::vector<double> trustClamp(std::vector<double> levels, const TrustRange& r)
{
    // A range with all limits at zero counts as not given, and the levels then pass unchanged, as
    // they do for an inverted range.
    const bool given = r.loHz > 0.0 || r.hiHz > 0.0 || r.loIndex != 0 || r.hiIndex != 0;
    if (r.levels < 2 || ! given || r.loIndex > r.hiIndex || (r.hiHz > 0.0 && r.loHz >= r.hiHz) || levels.empty())
        return levels;
    const int last = static_cast<int>(levels.size()) - 1;
    const auto lo = static_cast<std::size_t>(std::clamp(r.loIndex, 0, last));
    const auto hi = static_cast<std::size_t>(std::clamp(r.hiIndex, 0, last));
    // With indexes 2 and 5 on eight levels, entries 0 and 1 take the value of 2, and 6 and 7 that
    // of 5. The clamps above keep both indexes inside the array.
    for (std::size_t i = 0; i < lo; ++i)
        levels[i] = levels[lo];
    for (std::size_t i = hi + 1; i < levels.size(); ++i)
        levels[i] = levels[hi];
    return levels;
}

std::vector<double> holdBelow50Hz(std::vector<double> levels, const std::vector<double>& grid)
{
    if (levels.size() != grid.size() || grid.empty())
        return levels;
    const double last = grid.back();
    if (last > 50.0)
    {
        // The last grid value is above 50, so this search stops without a bounds check.
        std::size_t k = 0;
        while (grid[k] < 50.0)
            ++k;
        for (std::size_t i = 0; i < k; ++i)
            levels[i] = levels[k];
    }
    else if (last > 0.0)
        std::fill(levels.begin(), levels.end(), 0.0);
    return levels;
}

std::vector<double> curveAt(const selvaneamp::device::ToneCurve& curve, const std::vector<double>& grid, double x)
{
    if (curve.positions.empty() || grid.empty())
        return {};
    std::vector<std::vector<double>> arrays;
    std::vector<double> norms;
    // A position whose level count differs from the grid is skipped along with its norm, which
    // keeps arrays and norms matched by index.
    for (const auto& p : curve.positions)
        if (p.db.size() == grid.size())
        {
            arrays.push_back(trustClamp(p.db, trustRangeOf(curve)));
            norms.push_back(p.norm);
        }
    if (arrays.empty())
        return {};
    std::vector<double> result;
    // Beyond the outer norms the end curve is held, not extrapolated. The search further down
    // relies on ascending norms.
    if (arrays.size() == 1 || x <= norms.front())
        result = arrays.front();
    else if (x >= norms.back())
        result = arrays.back();
    else
    {
        std::size_t k = 1;
        while (k < norms.size() - 1 && norms[k] < x)
            ++k;
        const std::size_t j = k - 1;
        const double span = norms[k] - norms[j];
        // Norms that nearly coincide would divide by almost nothing, so the lower curve is used.
        // Between norms 0.2 and 0.6, x 0.3 gives 0.25, which turns 4 and 8 dB into 5 dB.
        const double f = span <= 1e-12 ? 0.0 : (x - norms[j]) / span;
        const std::size_t n = std::min(arrays[j].size(), arrays[k].size());
        result.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            result[i] = arrays[j][i] + (arrays[k][i] - arrays[j][i]) * f;
    }
    return holdBelow50Hz(std::move(result), grid);
}

CornerResolution resolveCorner(const std::vector<selvaneamp::device::ToneCurve>& curves, const std::string& hzBy,
                               const std::function<const std::string*(const std::string&)>& positionOf)
{
    const selvaneamp::device::ToneCurve* curve = nullptr;
    for (const auto& c : curves)
        if (c.name == hzBy && isCornerCurve(c))
        {
            curve = &c;
            break;
        }
    if (curve == nullptr)
        return {};
    // A position from the caller beats the default, which beats the reference. An empty positionOf
    // or a null result means the caller has none, but a pointer to empty text is used as it
    // stands.
    const std::string* mapped = positionOf ? positionOf(curve->name) : nullptr;
    const std::string text =
        mapped != nullptr ? *mapped : (! curve->defaultValue.empty() ? curve->defaultValue : curve->reference);
    // A position named by the text is taken as it is, without interpolation, and is not ok when
    // its frequency is not above zero.
    if (const auto* p = positionWithValue(*curve, text))
        return {p->hz > 0.0, p->hz, p->q};
    const int index = stepIndex(text);
    if (curve->sweep <= 0 || index < 0)
        return {};
    const double x = std::clamp(static_cast<double>(index) / curve->sweep, 0.0, 1.0);
    const auto& ps = curve->positions;
    if (x <= ps.front().norm)
        return {ps.front().hz > 0.0, ps.front().hz, ps.front().q};
    if (x >= ps.back().norm)
        return {ps.back().hz > 0.0, ps.back().hz, ps.back().q};
    std::size_t k = 0;
    // The two returns above leave x strictly between the end norms, so the loop stops inside the
    // list and k is at least 1, which k - 1 needs.
    while (ps[k].norm < x)
        ++k;
    const auto& p1 = ps[k - 1];
    const auto& p2 = ps[k];
    if (! (p1.hz > 0.0 && p2.hz > 0.0))
        return {};
    const double span = p2.norm - p1.norm;
    const double f = span > 0.0 ? (x - p1.norm) / span : 0.0;
    // The frequency moves by ratio, so half way from 100 to 400 Hz is 200 Hz, while q moves
    // linearly.
    return {true, p1.hz * std::pow(p2.hz / p1.hz, f), p1.q + (p2.q - p1.q) * f};
}
} // namespace vantrel::rigplayer
