// The string analyser's partial search, tracker grouping and per-string judgement.
#include "dsp/StringAnalyser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kCent = std::numbers::ln2 / 1200.0; // one cent in ln f
constexpr double kCentsPerLog = 1731.2340490667561;
constexpr double kPriorB = 1e-4;
constexpr double kPriorBPrecision = 2.5e7;
constexpr double kMaxB = 0.003;
constexpr double kRangeCents = 220.0;
constexpr double kSeedOfStrongest = 3.1622776601683794e-3; // 10^-2.5
constexpr double kSeedOverNoise = 5.6;
constexpr double kPartialOverNoise = 3.0;
constexpr double kClaimRelative = 0.002;
constexpr double kClaimCycles = 1.5;
constexpr double kSteadyDecay = 0.125; // per second: slower than this is not a plucked string
constexpr double kGroupSpacing = 3.5;  // in bins of the unpadded segment
// Two strings' partials in a half: at half the resolution, one fitted apart from a neighbour
// under four bins away leans into that neighbour's leakage (the high E's first partial beside
// the A's third moves to its group's edge), so they are fitted together.
constexpr double kHalfGroupSpacing = 4.0;
constexpr double kGroupMargin = 2.5;
constexpr double kObservationCents = 0.005;
constexpr double kOutlierCents = 3.0;
constexpr double kOutlierRatio = 5.0;
constexpr int kOutlierRounds = 4;
constexpr int kMaxObservations = 41;
constexpr double kApartDeviations = 3.0;
constexpr double kClaimSeriesCents = 0.05;
constexpr double kSeriesCents = 2.0;      // a partial's usual allowance about its series
constexpr double kSharedGroupCents = 0.2; // its allowance beside another string's partial
// A colliding partial read from its series. Below a cent: a string read wholly from its series
// carries it in both halves, and with a cent their joint uncertainty (1.41) could never pass the
// 1.4-cent limit of such a string.
constexpr double kReplacedCents = 0.7;
constexpr double kNeighbourRatio = 2.0;      // a crowded partial's weight amplitude over its neighbours
constexpr double kClearNeighbourRatio = 1.0; // a colliding one's over a neighbour clear of others
constexpr double kWholeStartBins = 0.01;     // a half this close to the whole window needs no restart

// Deviation in omega about a partial's series prediction: the series' own variance plus an
// allowance in cents.
template <typename Tracker> double seriesDeviation(const Tracker& t, double allowanceCents)
{
    return t.priorOmega * std::sqrt(allowanceCents * allowanceCents * kCent * kCent + t.priorSeriesVar);
}

double centsBetween(double a, double b)
{
    return 1200.0 * std::log2(a / b);
}

// Hz that a number of cents spans around f.
double centsWidth(double f, double cents)
{
    return f * (std::exp2(cents / 1200.0) - 1.0);
}
} // namespace

bool StringAnalyser::isMainsHarmonic(double f, double tol) const
{
    for (const double mains : {50.0, 60.0})
    {
        const double k = std::round(f / mains);
        if (k >= 1.0 && std::abs(f - k * mains) < std::max(0.3 * k, tol))
            return true;
    }
    return false;
}

bool StringAnalyser::isHumHarmonic(double f, double tol) const
{
    if (! (snapshotHumHz > 0.0))
        return false;
    const double k = std::round(f / snapshotHumHz);
    if (k < 1.0 || k > kMaxHumHarmonics)
        return false;
    return (snapshotHumMask >> static_cast<int>(k) & 1u) != 0 && std::abs(f - k * snapshotHumHz) < 0.06 * k + tol;
}

int StringAnalyser::claimOf(double f) const
{
    const double reach = kClaimRelative * f + kClaimCycles / T;
    bool known = false;
    for (int i = 0; i < claimCount; ++i)
    {
        const Claim& c = claims[static_cast<std::size_t>(i)];
        if (std::abs(c.frequencyHz - f) > reach)
            continue;
        if (! c.known)
            return 1;
        known = true;
    }
    return known ? 2 : 0;
}

void StringAnalyser::addClaim(double hz, bool known)
{
    if (claimCount < kMaxClaims)
        claims[static_cast<std::size_t>(claimCount++)] = {hz, known};
}

double StringAnalyser::centreAmplitude(const Tracker& t) const
{
    return 2.0 * std::hypot(t.ampRe, t.ampIm) * std::exp(-t.decay * segmentLength / 2.0);
}

double StringAnalyser::trackerHz(const Tracker& t) const
{
    return t.omega * fa / kTwoPi;
}

int StringAnalyser::partialOneTracker(int s) const
{
    for (int i = 0; i < trackerCount; ++i)
        if (trackers[static_cast<std::size_t>(i)].string == s && trackers[static_cast<std::size_t>(i)].partial == 1)
            return i;
    return -1;
}

void StringAnalyser::seedStrings()
{
    const double u = std::max(kSeedOfStrongest * strongestPeak, kSeedOverNoise * noiseMagnitude);
    seedThreshold = u;
    claimCount = 0;
    if (snapshotHumHz > 0.0)
        for (int k = 1; k <= kMaxHumHarmonics; ++k)
            if ((snapshotHumMask >> k & 1u) != 0)
                addClaim(k * snapshotHumHz, true);
    for (int s = 0; s < strings; ++s)
    {
        const double g = knownFundamental[static_cast<std::size_t>(s)];
        if (g > 0.0)
            for (int m = 1; m * g <= upperHz; ++m)
                addClaim(m * g, true);
    }

    for (int oi = 0; oi < strings; ++oi)
    {
        const int s = order[static_cast<std::size_t>(oi)];
        const double H = targets[static_cast<std::size_t>(s)];
        Candidate& c = candidates[static_cast<std::size_t>(s)];
        c = Candidate{};
        c.lowerHz = H * std::exp2(-kRangeCents / 1200.0);
        c.upperHz = H * std::exp2(kRangeCents / 1200.0);
        if (oi > 0)
            c.lowerHz = std::max(
                c.lowerHz, std::sqrt(H * targets[static_cast<std::size_t>(order[static_cast<std::size_t>(oi - 1)])]));
        if (oi < strings - 1)
            c.upperHz = std::min(
                c.upperHz, std::sqrt(H * targets[static_cast<std::size_t>(order[static_cast<std::size_t>(oi + 1)])]));

        int direct = -1, fallback = -1;
        double fallbackCents = 0.0;
        const double reference =
            readInWhole(s) ? static_cast<double>(passResults[0].strings[static_cast<std::size_t>(s)].frequencyHz) : H;
        for (int i = 0; i < peakCount; ++i)
        {
            const Peak& p = peaks[static_cast<std::size_t>(i)];
            if (! p.valid || p.magnitude < u || p.frequencyHz < c.lowerHz || p.frequencyHz > c.upperHz)
                continue;
            if (claimOf(p.frequencyHz) == 0)
            {
                if (direct < 0 || p.magnitude > peaks[static_cast<std::size_t>(direct)].magnitude)
                    direct = i;
            }
            else
            {
                // A half seeds a string the whole window read near that reading: the half's
                // coarser peaks put another string's partial nearer the target.
                const double off = std::abs(centsBetween(p.frequencyHz, reference));
                if (std::abs(centsBetween(p.frequencyHz, H)) <= 100.0 && (fallback < 0 || off < fallbackCents))
                {
                    fallback = i;
                    fallbackCents = off;
                }
            }
        }

        double f1 = 0.0;
        if (direct >= 0)
        {
            c.kind = 1;
            f1 = peaks[static_cast<std::size_t>(direct)].frequencyHz;
        }
        else
        {
            const double bandLow = 2.0 * H * std::exp2(-kRangeCents / 2400.0);
            const double bandHigh = 2.0 * H * std::exp2(kRangeCents / 2400.0);
            bool bandFree = true;
            for (int o = 0; o < strings; ++o)
                if (o != s && targets[static_cast<std::size_t>(o)] >= bandLow &&
                    targets[static_cast<std::size_t>(o)] <= bandHigh)
                    bandFree = false;
            int second = -1;
            if (bandFree)
                for (int i = 0; i < peakCount; ++i)
                {
                    const Peak& p = peaks[static_cast<std::size_t>(i)];
                    if (! p.valid || p.magnitude < u || p.frequencyHz < bandLow || p.frequencyHz > bandHigh ||
                        claimOf(p.frequencyHz) != 0 || isMainsHarmonic(p.frequencyHz, 1.0 / T))
                        continue;
                    if (second < 0 || p.magnitude > peaks[static_cast<std::size_t>(second)].magnitude)
                        second = i;
                }
            if (second >= 0)
            {
                c.kind = 1;
                f1 = peaks[static_cast<std::size_t>(second)].frequencyHz / 2.0 * std::sqrt(1.0001 / 1.0004);
            }
            else if (fallback >= 0)
            {
                c.kind = 2;
                f1 = peaks[static_cast<std::size_t>(fallback)].frequencyHz;
                const double claimReach = kClaimRelative * f1 + kClaimCycles / T;
                c.onlyKnownClaims = true;
                for (int i = 0; i < claimCount; ++i)
                    if (std::abs(claims[static_cast<std::size_t>(i)].frequencyHz - f1) <= claimReach &&
                        ! claims[static_cast<std::size_t>(i)].known)
                        c.onlyKnownClaims = false;
            }
        }
        if (c.kind == 0)
            continue;
        searchPartials(s, f1);
        for (int k = 1; k <= c.partialCount; ++k)
            addClaim(partials[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)], false);
    }
}

void StringAnalyser::searchPartials(int s, double f1)
{
    Candidate& c = candidates[static_cast<std::size_t>(s)];
    auto& series = partials[static_cast<std::size_t>(s)];
    series.fill(0.0);
    const int count = std::clamp(static_cast<int>(upperHz / f1), 1, kMaxPartials);
    series[1] = f1;

    // Weighted least squares of ln(f_k / k) = a + (k^2 / 2) B with a prior on B.
    double S0 = 0.0, S1 = 0.0, S2 = 0.0, Sy = 0.0, Sy2 = 0.0;
    const auto observe = [&](int k, double f)
    {
        const double sd = (k == 1 ? 0.1 : 0.4) / (f * T);
        const double w = 1.0 / (sd * sd);
        const double x = 0.5 * k * k, y = std::log(f / k);
        S0 += w;
        S1 += w * x;
        S2 += w * x * x;
        Sy += w * y;
        Sy2 += w * x * y;
    };
    observe(1, f1);
    double a = std::log(f1) - 0.5 * std::log1p(kPriorB), B = kPriorB;
    double det = S0 * (S2 + kPriorBPrecision) - S1 * S1;
    double varA = (S2 + kPriorBPrecision) / det, cov = -S1 / det, varB = 1.0 / kPriorBPrecision;

    for (int k = 2; k <= count; ++k)
    {
        const double p = k * std::exp(a) * std::sqrt(1.0 + B * k * k);
        const double ck = 0.5 * k * k;
        const double v = std::sqrt(std::max(0.0, varA + 2.0 * ck * cov + ck * ck * varB));
        const double width = std::max(2.5 * v * p, 0.6 / T);
        int best = -1;
        for (int i = 0; i < peakCount; ++i)
        {
            const Peak& peak = peaks[static_cast<std::size_t>(i)];
            if (! peak.valid || ! (peak.magnitude > kPartialOverNoise * noiseMagnitude) ||
                std::abs(peak.frequencyHz - p) > width)
                continue;
            if (best < 0 ||
                std::abs(peak.frequencyHz - p) < std::abs(peaks[static_cast<std::size_t>(best)].frequencyHz - p))
                best = i;
        }
        if (best < 0)
        {
            series[static_cast<std::size_t>(k)] = p;
            continue;
        }
        const double f = peaks[static_cast<std::size_t>(best)].frequencyHz;
        series[static_cast<std::size_t>(k)] = f;
        observe(k, f);
        det = S0 * (S2 + kPriorBPrecision) - S1 * S1;
        if (det > 0.0)
        {
            B = std::clamp((S0 * (Sy2 + 2500.0) - S1 * Sy) / det, 0.0, kMaxB);
            a = (Sy * (S2 + kPriorBPrecision) - S1 * (Sy2 + 2500.0)) / det;
            varA = (S2 + kPriorBPrecision) / det;
            cov = -S1 / det;
            varB = S0 / det;
        }
    }
    c.partialCount = count;
}

void StringAnalyser::buildTrackers()
{
    trackerCount = 0;
    for (int s = 0; s < strings; ++s)
    {
        const Candidate& c = candidates[static_cast<std::size_t>(s)];
        if (c.kind == 0)
            continue;
        for (int k = 1; k <= c.partialCount && trackerCount < kMaxTrackers; ++k)
        {
            const double f = partials[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)];
            Tracker t;
            t.string = s;
            t.partial = k;
            t.claimed = c.kind == 2;
            t.excluded = f > 1.02 * highestHz;
            t.active = true;
            t.omega = kTwoPi * f / fa;
            t.decay = 1.0 / (1.5 * fa);
            t.lowerOmega = 0.0;
            t.upperOmega = std::numbers::pi;
            t.omegaVar = kInf;
            trackers[static_cast<std::size_t>(trackerCount++)] = t;
        }
    }
    if (snapshotHumHz > 0.0)
        for (int k = 1; k <= kMaxHumHarmonics && trackerCount < kMaxTrackers; ++k)
        {
            if ((snapshotHumMask >> k & 1u) == 0 || k * snapshotHumHz > upperHz)
                continue;
            Tracker t;
            t.string = -1;
            t.partial = k;
            t.active = true;
            t.omega = kTwoPi * k * snapshotHumHz / fa;
            t.decay = 0.0;
            t.priorOmega = t.omega;
            t.priorOmegaSd = kTwoPi * 0.06 * k / fa;
            t.priorDecay = 0.0;
            t.priorDecaySd = 0.3 / segmentLength;
            t.lowerOmega = 0.0;
            t.upperOmega = std::numbers::pi;
            t.omegaVar = kInf;
            trackers[static_cast<std::size_t>(trackerCount++)] = t;
        }
}

StringAnalyser::SeriesFit StringAnalyser::predictFromSiblings(int s, int trackerIndex) const
{
    std::array<Observation, kMaxObservations> obs{};
    int count = 0;
    const bool foundDirectly = candidates[static_cast<std::size_t>(s)].kind == 1;
    for (int i = 0; i < trackerCount && count < kMaxObservations; ++i)
    {
        const Tracker& t = trackers[static_cast<std::size_t>(i)];
        if (i == trackerIndex || t.string != s || ! t.active || t.excluded || ! std::isfinite(t.omegaVar) ||
            ! (t.omega > 0.0))
            continue;
        Observation& o = obs[static_cast<std::size_t>(count++)];
        o.x = static_cast<double>(t.partial) * t.partial;
        o.y = std::log(t.omega / t.partial);
        o.variance = kObservationCents * kCent * kObservationCents * kCent + t.omegaVar / (t.omega * t.omega);
        o.protectedPoint = t.partial == 1 && foundDirectly;
    }
    SeriesFit fit = fitInharmonicity(obs.data(), count);
    for (int round = 0; round < kOutlierRounds && fit.ok; ++round)
    {
        int worst = -1, active = 0;
        double worstRatio = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const Observation& o = obs[static_cast<std::size_t>(i)];
            if (! o.active)
                continue;
            ++active;
            if (o.protectedPoint)
                continue;
            const double r = std::abs(o.y - fit.a - 0.5 * std::log1p(fit.B * o.x)) /
                             std::sqrt(o.variance + kOutlierCents * kCent * kOutlierCents * kCent);
            if (worst < 0 || r > worstRatio)
            {
                worst = i;
                worstRatio = r;
            }
        }
        if (worst < 0 || ! (worstRatio > kOutlierRatio) || active < 3)
            break;
        obs[static_cast<std::size_t>(worst)].active = false;
        fit = fitInharmonicity(obs.data(), count);
    }
    return fit;
}

// Puts a claimed string's trackers on a series built on omega c, to be fitted afresh.
void StringAnalyser::moveSeries(int s, double c)
{
    for (int i = 0; i < trackerCount; ++i)
    {
        Tracker& t = trackers[static_cast<std::size_t>(i)];
        if (t.string != s)
            continue;
        const double k = t.partial;
        t.omega = k * c * std::sqrt((1.0 + kPriorB * k * k) / (1.0 + kPriorB));
        t.ampRe = t.ampIm = 0.0;
        t.omegaVar = kInf;
    }
}

void StringAnalyser::reseedClaimed()
{
    for (int s = 0; s < strings; ++s)
    {
        if (candidates[static_cast<std::size_t>(s)].kind != 2)
            continue;
        const double H = targets[static_cast<std::size_t>(s)];
        int pulled = -1;
        double pull = 25.0; // more than five standard deviations off its series
        for (int i = 0; i < trackerCount; ++i)
        {
            const Tracker& t = trackers[static_cast<std::size_t>(i)];
            if (t.string < 0 || t.string == s || ! t.active || ! (t.priorOmegaSd > 0.0) ||
                (t.ampRe == 0.0 && t.ampIm == 0.0) || std::abs(centsBetween(trackerHz(t), H)) > 100.0)
                continue;
            // Measured against what its own series allows: a partial that took a claimed
            // string's tone moves a cent or two, well within the usual allowance.
            const double sd = seriesDeviation(t, kSharedGroupCents);
            const double z = (t.omega - t.priorOmega) / sd;
            if (z * z > pull)
            {
                pull = z * z;
                pulled = i;
            }
        }
        const int own = partialOneTracker(s);
        if (own < 0)
            continue;
        const Tracker& first = trackers[static_cast<std::size_t>(own)];
        if (pulled >= 0)
        {
            if (centreAmplitude(first) <= 0.1 * centreAmplitude(trackers[static_cast<std::size_t>(pulled)]))
                moveSeries(s, trackers[static_cast<std::size_t>(pulled)].omega);
            continue;
        }
        // A seed whose whole tone another string's partial holds was the wrong claimed peak: the
        // high E's own peak, claimed by the low E's fourth partial, loses to the A's third when
        // that lies nearer the target. Once, the string moves to the nearest other peak.
        if (iteration != 1)
            continue;
        double held = 0.0;
        for (int i = 0; i < trackerCount; ++i)
        {
            const Tracker& t = trackers[static_cast<std::size_t>(i)];
            if (t.string >= 0 && t.string != s && t.active && std::abs(t.omega - first.omega) <= kGroupSpacing * delta)
                held = std::max(held, centreAmplitude(t));
        }
        if (! (held > 0.0) || centreAmplitude(first) > 0.1 * held)
            continue;
        const Candidate& c = candidates[static_cast<std::size_t>(s)];
        int next = -1;
        double nextCents = 0.0;
        for (int i = 0; i < peakCount; ++i)
        {
            const Peak& p = peaks[static_cast<std::size_t>(i)];
            if (! p.valid || p.magnitude < seedThreshold || p.frequencyHz < c.lowerHz || p.frequencyHz > c.upperHz ||
                std::abs(kTwoPi * p.frequencyHz / fa - first.omega) <= kGroupSpacing * delta)
                continue;
            const double off = std::abs(centsBetween(p.frequencyHz, H));
            if (off <= 100.0 && (next < 0 || off < nextCents))
            {
                next = i;
                nextCents = off;
            }
        }
        if (next >= 0)
            moveSeries(s, kTwoPi * peaks[static_cast<std::size_t>(next)].frequencyHz / fa);
    }
}

void StringAnalyser::recentre()
{
    // Two strings' partials a few bins apart that the fit has exchanged, each lying nearer the
    // other's series than its own, are put back: the A's sixth partial takes the high E's second
    // and the high E's the A's, and each string then reads cents off.
    for (int i = 0; i < trackerCount; ++i)
        for (int j = i + 1; j < trackerCount; ++j)
        {
            Tracker& a = trackers[static_cast<std::size_t>(i)];
            Tracker& b = trackers[static_cast<std::size_t>(j)];
            if (a.string < 0 || b.string < 0 || a.string == b.string || ! (a.priorOmegaSd > 0.0) ||
                ! (b.priorOmegaSd > 0.0) || std::abs(a.omega - b.omega) > 2.0 * kGroupSpacing * delta)
                continue;
            const double kept =
                std::abs(a.omega - a.priorOmega) / a.priorOmegaSd + std::abs(b.omega - b.priorOmega) / b.priorOmegaSd;
            const double exchanged =
                std::abs(b.omega - a.priorOmega) / a.priorOmegaSd + std::abs(a.omega - b.priorOmega) / b.priorOmegaSd;
            if (exchanged < 0.5 * kept)
            {
                std::swap(a.omega, b.omega);
                std::swap(a.decay, b.decay);
                std::swap(a.ampRe, b.ampRe);
                std::swap(a.ampIm, b.ampIm);
                std::swap(a.omegaVar, b.omegaVar);
            }
        }
    for (int i = 0; i < trackerCount; ++i)
    {
        Tracker& t = trackers[static_cast<std::size_t>(i)];
        if (t.string < 0)
            continue;
        const SeriesFit fit = predictFromSiblings(t.string, i);
        if (! fit.ok)
            continue;
        const double p = fit.predict(t.partial);
        const double sd = std::sqrt(kOutlierCents * kCent * kOutlierCents * kCent + fit.predictionVariance(t.partial));
        if (std::abs(t.omega - p) > std::max(0.5 * delta, 5.0 * sd * p))
        {
            t.omega = p;
            t.ampRe = t.ampIm = 0.0;
            t.omegaVar = kInf;
        }
    }
}

void StringAnalyser::groupTrackers()
{
    // Insertion sort: stable, and unlike std::stable_sort it never allocates.
    for (int i = 1; i < trackerCount; ++i)
    {
        const Tracker moving = trackers[static_cast<std::size_t>(i)];
        int j = i;
        for (; j > 0 && trackers[static_cast<std::size_t>(j - 1)].omega > moving.omega; --j)
            trackers[static_cast<std::size_t>(j)] = trackers[static_cast<std::size_t>(j - 1)];
        trackers[static_cast<std::size_t>(j)] = moving;
    }
    clearGroups();
    for (int i = 0; i < trackerCount; ++i)
    {
        const Tracker& t = trackers[static_cast<std::size_t>(i)];
        const Tracker* previous = i > 0 ? &trackers[static_cast<std::size_t>(i - 1)] : nullptr;
        const bool twoStrings =
            previous != nullptr && t.string >= 0 && previous->string >= 0 && t.string != previous->string;
        const double spacing = pass > 0 && twoStrings ? kHalfGroupSpacing : kGroupSpacing;
        const bool joins = groupCount > 0 &&
                           groups[static_cast<std::size_t>(groupCount - 1)].count < kMaxGroupMembers &&
                           t.omega - previous->omega < spacing * delta;
        if (joins)
        {
            ++groups[static_cast<std::size_t>(groupCount - 1)].count;
        }
        else
        {
            if (groupCount == kMaxGroups)
                break;
            Group& g = groups[static_cast<std::size_t>(groupCount++)];
            g = Group{};
            g.firstTracker = i;
            g.count = 1;
        }
    }
    const double binsPerRadian = fftSize / kTwoPi;
    for (int gi = 0; gi < groupCount; ++gi)
    {
        Group& g = groups[static_cast<std::size_t>(gi)];
        const double first = trackers[static_cast<std::size_t>(g.firstTracker)].omega;
        const double last = trackers[static_cast<std::size_t>(g.firstTracker + g.count - 1)].omega;
        g.loBin = std::max(1, static_cast<int>(std::floor((first - kGroupMargin * delta) * binsPerRadian)));
        g.hiBin =
            std::min({g.loBin + kMaxGroupBins - 1,
                      static_cast<int>(std::ceil((last + kGroupMargin * delta) * binsPerRadian)), fftSize / 2 - 1});
        const double lower = (g.loBin + 0.5) / binsPerRadian, upper = (g.hiBin - 0.5) / binsPerRadian;
        for (int i = g.firstTracker; i < g.firstTracker + g.count; ++i)
        {
            Tracker& t = trackers[static_cast<std::size_t>(i)];
            t.lowerOmega = lower;
            t.upperOmega = upper;
            t.omega = std::clamp(t.omega, lower, std::max(lower, upper));
        }
    }
}

void StringAnalyser::refitGroup(int gi, int it)
{
    Group& g = groups[static_cast<std::size_t>(gi)];
    const int first = g.firstTracker, last = g.firstTracker + g.count;
    bool hasClaimed = false;
    int stringSeen = -1;
    bool twoStrings = false;
    for (int i = first; i < last; ++i)
    {
        Tracker& t = trackers[static_cast<std::size_t>(i)];
        if (t.string < 0)
            continue;
        const SeriesFit fit = predictFromSiblings(t.string, i);
        if (fit.ok)
        {
            t.priorOmega = fit.predict(t.partial);
            t.priorSeriesVar = fit.predictionVariance(t.partial);
            t.priorOmegaSd = seriesDeviation(t, kSeriesCents);
        }
        else
        {
            t.priorOmegaSd = 0.0;
            t.priorSeriesVar = 0.0;
        }
        hasClaimed = hasClaimed || t.claimed;
        if (stringSeen >= 0 && t.string != stringSeen)
            twoStrings = true;
        stringSeen = t.string;
    }
    // Partials of two strings within a few bins share their tone freely under the usual
    // allowance: the low E's fourth partial swallows a high E a few cents away, and its weight
    // in the low E's pitch grows with what it took. Each is held to what its own series says.
    if (twoStrings)
        for (int i = first; i < last; ++i)
        {
            Tracker& t = trackers[static_cast<std::size_t>(i)];
            if (t.string >= 0 && t.priorOmegaSd > 0.0)
                t.priorOmegaSd = seriesDeviation(t, kSharedGroupCents);
        }
    const int fullIterations = it == 0 ? 40 : 20;
    if (! hasClaimed && ! twoStrings)
    {
        fitGroup(gi, fullIterations, false);
        return;
    }

    // Start again from the priors, and compare with refining the current state.
    double remembered = kInf;
    if (it >= 1)
    {
        std::array<Tracker, kMaxGroupMembers> before{};
        std::copy(trackers.begin() + first, trackers.begin() + last, before.begin());
        fitGroup(gi, 20, false);
        remembered = g.cost;
        std::copy(trackers.begin() + first, trackers.begin() + last, rememberedMembers.begin());
        std::copy(before.begin(), before.begin() + g.count, trackers.begin() + first);
    }
    for (int i = first; i < last; ++i)
    {
        Tracker& t = trackers[static_cast<std::size_t>(i)];
        if (t.claimed)
            t.active = false;
        else if (t.priorOmegaSd > 0.0)
            t.omega = std::clamp(t.priorOmega, t.lowerOmega, t.upperOmega);
        t.ampRe = t.ampIm = 0.0;
    }
    fitGroup(gi, 0, true);
    if (hasClaimed)
    {
        const int bins = g.hiBin - g.loBin + 1;
        groupTarget(g, target.data());
        for (int i = first; i < last; ++i)
        {
            const Tracker& t = trackers[static_cast<std::size_t>(i)];
            if (! t.active || (t.ampRe == 0.0 && t.ampIm == 0.0))
                continue;
            const ModelFactors f = factorsOf(t.omega, t.decay);
            for (int j = 0; j < bins; ++j)
                target[static_cast<std::size_t>(j)] -= trackerModel(t, f, g.loBin + j);
            work += 16.0 * bins;
        }
        const double binsPerRadian = fftSize / kTwoPi;
        for (int i = first; i < last; ++i)
        {
            Tracker& t = trackers[static_cast<std::size_t>(i)];
            if (! t.claimed)
                continue;
            const int lo = std::max(g.loBin, static_cast<int>(std::ceil(t.lowerOmega * binsPerRadian)));
            const int hi = std::min(g.hiBin, static_cast<int>(std::floor(t.upperOmega * binsPerRadian)));
            int best = lo;
            for (int j = lo; j <= hi; ++j)
                if (std::norm(target[static_cast<std::size_t>(j - g.loBin)]) >
                    std::norm(target[static_cast<std::size_t>(best - g.loBin)]))
                    best = j;
            t.active = true;
            t.ampRe = t.ampIm = 0.0;
            t.omega = best / binsPerRadian;
        }
    }
    fitGroup(gi, fullIterations, false);
    if (remembered < g.cost)
    {
        std::copy(rememberedMembers.begin(), rememberedMembers.begin() + g.count, trackers.begin() + first);
        fitGroup(gi, 0, true);
    }
    wholeRestartPending = pass > 0 && it >= 1 && apartFromWholeWindow(gi);
}

// A group already within a hundredth of a bin of the whole window's frequencies would only find
// the same minimum again from them.
bool StringAnalyser::apartFromWholeWindow(int gi) const
{
    const Group& g = groups[static_cast<std::size_t>(gi)];
    const double near = kWholeStartBins * kTwoPi / segmentLength;
    for (int i = g.firstTracker; i < g.firstTracker + g.count; ++i)
    {
        const PartialFit* w = wholeFitOf(trackers[static_cast<std::size_t>(i)]);
        if (w != nullptr && std::abs(trackers[static_cast<std::size_t>(i)].omega - w->omega) >= near)
            return true;
    }
    return false;
}

// At half the resolution, partials of two strings a fraction of a bin apart leave the fit
// minima far from the one the whole window found, and neither the current state nor the priors
// lead back to it. The whole window's frequencies and decays are one more start; the half's own
// bins decide, so a half still disagrees where its data do. A step of its own, so that no step
// holds three fits of a crowded group.
void StringAnalyser::refitFromWholeWindow(int gi)
{
    Group& g = groups[static_cast<std::size_t>(gi)];
    const int first = g.firstTracker, last = g.firstTracker + g.count;
    const Group kept = g;
    std::copy(trackers.begin() + first, trackers.begin() + last, rememberedMembers.begin());
    for (int i = first; i < last; ++i)
    {
        Tracker& t = trackers[static_cast<std::size_t>(i)];
        if (const PartialFit* w = wholeFitOf(t))
        {
            t.omega = std::clamp(w->omega, t.lowerOmega, t.upperOmega);
            t.decay = w->decay;
        }
        t.ampRe = t.ampIm = 0.0;
    }
    fitGroup(gi, 20, false); // its first move solves the amplitudes
    if (! (g.cost < kept.cost))
    {
        std::copy(rememberedMembers.begin(), rememberedMembers.begin() + g.count, trackers.begin() + first);
        g = kept;
    }
}

const StringAnalyser::PartialFit* StringAnalyser::wholeFitOf(const Tracker& t) const
{
    if (t.string < 0 || t.partial < 1 || t.partial > kMaxPartials)
        return nullptr;
    const PartialFit& w = wholeWindowFit[static_cast<std::size_t>(t.string)][static_cast<std::size_t>(t.partial)];
    return w.fitted ? &w : nullptr;
}

void StringAnalyser::keepWholeWindowFit()
{
    for (auto& string : wholeWindowFit)
        string.fill(PartialFit{});
    for (int i = 0; i < trackerCount; ++i)
    {
        const Tracker& t = trackers[static_cast<std::size_t>(i)];
        if (t.string >= 0 && t.active && t.partial >= 1 && t.partial <= kMaxPartials)
            wholeWindowFit[static_cast<std::size_t>(t.string)][static_cast<std::size_t>(t.partial)] = {t.omega, t.decay,
                                                                                                       true};
    }
}

void StringAnalyser::measureLevels()
{
    if (pass == 0)
    {
        for (auto& w : partialWeight)
            w.fill(0.0);
        for (auto& c : partialCollision)
            c.fill(false);
        replaced.fill(false);
    }
    largestLevelAmplitude = 0.0;
    for (int s = 0; s < strings; ++s)
    {
        double level = 0.0;
        for (int i = 0; i < trackerCount; ++i)
        {
            const Tracker& t = trackers[static_cast<std::size_t>(i)];
            if (t.string == s && t.partial <= 2)
                level = std::max(level, centreAmplitude(t));
        }
        levelAmplitude[static_cast<std::size_t>(s)] = level;
        largestLevelAmplitude = std::max(largestLevelAmplitude, level);
    }

    unexplainedMains = false;
    const double tol = 1.0 / T;
    for (const double mains : {50.0, 60.0})
    {
        int count = 0;
        for (int k = 1; k <= kMaxHumHarmonics && k * mains <= upperHz; ++k)
        {
            bool found = false;
            for (int i = 0; i < peakCount && ! found; ++i)
            {
                const Peak& p = peaks[static_cast<std::size_t>(i)];
                if (! p.valid || std::abs(p.frequencyHz - k * mains) > std::max(0.3 * k, tol) ||
                    p.magnitude < seedThreshold || isHumHarmonic(p.frequencyHz, tol))
                    continue;
                bool explained = false;
                for (int j = 0; j < trackerCount && ! explained; ++j)
                {
                    const Tracker& t = trackers[static_cast<std::size_t>(j)];
                    explained = t.string >= 0 && t.active && std::abs(trackerHz(t) - p.frequencyHz) <= tol;
                }
                found = ! explained;
            }
            if (found)
                ++count;
        }
        if (count > 2)
            unexplainedMains = true;
    }
}

// The joint fit has told two trackers apart: their frequencies differ by more than the fit's
// uncertainties allow, and each lies nearer to where its own string's series puts it than the
// other one does, so the fit has neither merged nor swapped them.
bool StringAnalyser::resolvedApart(const Tracker& a, const Tracker& b)
{
    if (! std::isfinite(a.omegaVar) || ! std::isfinite(b.omegaVar) ||
        ! (std::abs(a.omega - b.omega) > kApartDeviations * std::sqrt(a.omegaVar + b.omegaVar)))
        return false;
    const auto nearerOwn = [](const Tracker& x, const Tracker& y)
    { return ! (x.priorOmegaSd > 0.0) || std::abs(x.omega - x.priorOmega) < std::abs(y.omega - x.priorOmega); };
    return nearerOwn(a, b) && nearerOwn(b, a);
}

bool StringAnalyser::partialCollides(int index) const
{
    const Tracker& t = trackers[static_cast<std::size_t>(index)];
    const double reach = kGroupSpacing * delta;
    for (int i = 0; i < trackerCount; ++i)
    {
        // A claimed string found absent only doubles another string's partial: it must not cost
        // that string its own measurement.
        const Tracker& o = trackers[static_cast<std::size_t>(i)];
        if (o.string >= 0 && o.string != t.string && o.active &&
            candidates[static_cast<std::size_t>(o.string)].kind != 0 &&
            ! claimFailed[static_cast<std::size_t>(o.string)] && std::abs(o.omega - t.omega) <= reach &&
            ! resolvedApart(t, o))
            return true;
    }
    for (int r = 0; r < strings; ++r)
    {
        const Candidate& c = candidates[static_cast<std::size_t>(r)];
        if (r == t.string || c.kind != 2)
            continue;
        for (int i = 0; i < trackerCount; ++i)
        {
            const Tracker& o = trackers[static_cast<std::size_t>(i)];
            if (o.string < 0 || o.string == t.string || o.string == r || ! o.active || ! (o.omega > 0.0))
                continue;
            const double hz = trackerHz(o);
            if (hz < c.lowerHz || hz > c.upperHz)
                continue;
            for (double h = 1.0; h * o.omega <= t.omega + reach; h += 1.0)
                if (std::abs(h * o.omega - t.omega) <= reach)
                    return true;
        }
    }
    return false;
}

// The amplitude that weighs a partial in its string's pitch. Where another string's partial lies
// within a few bins, the fit cannot tell whose the shared tone is, and a weak partial may be
// given most of it: a plucked string's partials rise and fall gently along the series (pluck and
// pickup positions), so such a partial above the first weighs at most twice its larger neighbour.
// So does one lying where another sounding string's first or second partial may be: that string
// may have been seeded on another peak, leaving its tone to this partial.
double StringAnalyser::weightAmplitude(int index, const std::array<bool, kMaxPartials + 1>& collides) const
{
    const Tracker& t = trackers[static_cast<std::size_t>(index)];
    const double amplitude = centreAmplitude(t);
    if (t.partial <= 1)
        return amplitude;
    bool crowded = false;
    for (int i = 0; i < trackerCount && ! crowded; ++i)
    {
        const Tracker& o = trackers[static_cast<std::size_t>(i)];
        crowded = o.string >= 0 && o.string != t.string && candidates[static_cast<std::size_t>(o.string)].kind != 0 &&
                  std::abs(o.omega - t.omega) <= kGroupSpacing * delta;
    }
    const double hz = trackerHz(t);
    for (int r = 0; r < strings && ! crowded; ++r)
    {
        const Candidate& c = candidates[static_cast<std::size_t>(r)];
        crowded = r != t.string && c.kind != 0 &&
                  ((hz >= c.lowerHz && hz <= c.upperHz) || (hz >= 2.0 * c.lowerHz && hz <= 2.0 * c.upperHz));
    }
    if (! crowded)
        return amplitude;
    // A colliding partial is bounded by the nearest partial on either side that collides with
    // nothing, and by that partial's own amplitude: a colliding neighbour may hold a share of
    // another string's tone itself, and twice a clear one still let the low E's eighth partial
    // carry half its pitch weight with a high E's second partial on it (1.2 cents off).
    const bool colliding = collides[static_cast<std::size_t>(t.partial)];
    double neighbour = -1.0;
    int below = 0, above = kMaxPartials + 1;
    double clearBelow = -1.0, clearAbove = -1.0;
    for (int i = 0; i < trackerCount; ++i)
    {
        const Tracker& o = trackers[static_cast<std::size_t>(i)];
        if (o.string != t.string || o.partial == t.partial || ! o.active || o.excluded || ! std::isfinite(o.omegaVar) ||
            ! (o.omega > 0.0))
            continue;
        if (std::abs(o.partial - t.partial) == 1)
            neighbour = std::max(neighbour, centreAmplitude(o));
        if (! colliding || collides[static_cast<std::size_t>(o.partial)])
            continue;
        if (o.partial < t.partial && o.partial > below)
        {
            below = o.partial;
            clearBelow = centreAmplitude(o);
        }
        else if (o.partial > t.partial && o.partial < above)
        {
            above = o.partial;
            clearAbove = centreAmplitude(o);
        }
    }
    const double clear = std::max(clearBelow, clearAbove);
    if (clear >= 0.0)
        return std::min(amplitude, kClearNeighbourRatio * clear);
    return neighbour < 0.0 ? amplitude : std::min(amplitude, kNeighbourRatio * neighbour);
}

bool StringAnalyser::stringPitch(int s, int index, double& hz, double& sdCents)
{
    const auto usable = [&](const Tracker& t)
    {
        return t.string == s && t.active && ! t.excluded && std::isfinite(t.omegaVar) && t.omega > 0.0 &&
               t.partial <= kMaxPartials;
    };
    auto& weight = partialWeight[static_cast<std::size_t>(s)];
    auto& collides = partialCollision[static_cast<std::size_t>(s)];
    if (pass == 0)
    {
        // Collisions first: a partial's weight depends on which of its siblings collide.
        for (int i = 0; i < trackerCount; ++i)
            if (usable(trackers[static_cast<std::size_t>(i)]))
                collides[static_cast<std::size_t>(trackers[static_cast<std::size_t>(i)].partial)] = partialCollides(i);
        for (int i = 0; i < trackerCount; ++i)
        {
            const Tracker& t = trackers[static_cast<std::size_t>(i)];
            if (! usable(t))
                continue;
            const double w = weightAmplitude(i, collides) * t.partial;
            weight[static_cast<std::size_t>(t.partial)] = w * w;
        }
    }

    std::array<Observation, kMaxObservations> obs{};
    int count = 0, colliding = 0;
    for (int i = 0; i < trackerCount; ++i)
    {
        const Tracker& t = trackers[static_cast<std::size_t>(i)];
        if (! usable(t))
            continue;
        if (collides[static_cast<std::size_t>(t.partial)])
        {
            ++colliding;
            continue;
        }
        if (count == kMaxObservations)
            continue;
        Observation& o = obs[static_cast<std::size_t>(count++)];
        o.x = static_cast<double>(t.partial) * t.partial;
        o.y = std::log(t.omega / t.partial);
        o.variance = kObservationCents * kCent * kObservationCents * kCent + t.omegaVar / (t.omega * t.omega);
    }
    SeriesFit fit;
    if (colliding > 0 && count > 0)
        fit = fitInharmonicity(obs.data(), count);
    // A string whose every partial collides is read from crowded partials: it gets the
    // allowances of one whose colliding partials its series carried.
    if (pass == 0)
        replaced[static_cast<std::size_t>(s)] = colliding > 0 && (fit.ok || count == 0);

    double sumW = 0.0, sumWM = 0.0, sumW2V = 0.0;
    for (int i = 0; i < trackerCount; ++i)
    {
        const Tracker& t = trackers[static_cast<std::size_t>(i)];
        if (! usable(t) || ! (weight[static_cast<std::size_t>(t.partial)] > 0.0))
            continue;
        const double w = weight[static_cast<std::size_t>(t.partial)];
        const double lnK = std::log(static_cast<double>(t.partial));
        double m = 0.0, variance = 0.0;
        if (collides[static_cast<std::size_t>(t.partial)] && fit.ok)
        {
            m = lnK + fit.a + 0.5 * std::log1p(fit.B * t.partial * t.partial);
            variance = kReplacedCents * kReplacedCents * kCent * kCent + fit.predictionVariance(t.partial);
        }
        else
        {
            m = std::log(t.omega);
            variance = t.omegaVar / (t.omega * t.omega);
            if (t.priorOmegaSd > 0.0)
            {
                // The value the variance belongs to: measurement and prior together. A partial a
                // half barely resolves from another string's would otherwise bring its stray
                // measurement in under the prior's small variance.
                const double priorPrecision = (t.priorOmega / t.priorOmegaSd) * (t.priorOmega / t.priorOmegaSd);
                const double measuredPrecision = t.omega * t.omega / t.omegaVar;
                variance = 1.0 / (priorPrecision + measuredPrecision);
                if (std::isfinite(measuredPrecision))
                    m = (m * measuredPrecision + std::log(t.priorOmega) * priorPrecision) * variance;
            }
        }
        sumW += w;
        sumWM += w * (m - lnK);
        sumW2V += w * w * variance;
    }
    const Tracker& own = trackers[static_cast<std::size_t>(index)];
    if (sumW > 0.0)
    {
        hz = std::exp(sumWM / sumW) * fa / kTwoPi;
        sdCents = std::sqrt(sumW2V) / sumW * kCentsPerLog;
    }
    else
    {
        hz = trackerHz(own);
        sdCents = std::sqrt(own.omegaVar) / own.omega * kCentsPerLog;
    }
    return true;
}

// How far another string's partial may move to take over the tone of a string whose claim is
// tested. A string partial is held near where its own series puts it: with the series' usual
// allowance it could stretch across a string a few cents away and explain it. Hum keeps its own.
double StringAnalyser::claimReach(const Tracker& t) const
{
    if (t.string < 0)
        return t.priorOmegaSd;
    return seriesDeviation(t, kClaimSeriesCents);
}

bool StringAnalyser::claimHolds(int s)
{
    std::copy(trackers.begin(), trackers.begin() + trackerCount, savedTrackers.begin());
    std::copy(groups.begin(), groups.begin() + groupCount, savedGroups.begin());

    double energy = 0.0, before = 0.0, after = 0.0;
    std::array<bool, kMaxGroups> touched{};
    for (int gi = 0; gi < groupCount; ++gi)
    {
        const Group& g = groups[static_cast<std::size_t>(gi)];
        for (int i = g.firstTracker; i < g.firstTracker + g.count; ++i)
            if (trackers[static_cast<std::size_t>(i)].string == s)
                touched[static_cast<std::size_t>(gi)] = true;
        if (! touched[static_cast<std::size_t>(gi)])
            continue;
        before += g.residual;
        std::array<ModelFactors, kMaxGroupMembers> factors{};
        for (int i = g.firstTracker; i < g.firstTracker + g.count; ++i)
            factors[static_cast<std::size_t>(i - g.firstTracker)] =
                factorsOf(trackers[static_cast<std::size_t>(i)].omega, trackers[static_cast<std::size_t>(i)].decay);
        for (int bin = g.loBin; bin <= g.hiBin; ++bin)
        {
            std::complex<double> sum = 0.0;
            for (int i = g.firstTracker; i < g.firstTracker + g.count; ++i)
            {
                const Tracker& t = trackers[static_cast<std::size_t>(i)];
                if (t.string == s && t.active)
                    sum += trackerModel(t, factors[static_cast<std::size_t>(i - g.firstTracker)], bin);
            }
            energy += std::norm(sum);
        }
        work += 16.0 * (g.hiBin - g.loBin + 1) * g.count;
    }
    for (int i = 0; i < trackerCount; ++i)
        if (trackers[static_cast<std::size_t>(i)].string == s)
            trackers[static_cast<std::size_t>(i)].active = false;
    for (int gi = 0; gi < groupCount; ++gi)
    {
        if (! touched[static_cast<std::size_t>(gi)])
            continue;
        const Group& g = groups[static_cast<std::size_t>(gi)];
        for (int i = g.firstTracker; i < g.firstTracker + g.count; ++i)
        {
            Tracker& t = trackers[static_cast<std::size_t>(i)];
            if (t.string != s && t.priorOmegaSd > 0.0)
            {
                const double reach = 3.0 * claimReach(t);
                const double lower = std::max(t.lowerOmega, t.priorOmega - reach);
                const double upper = std::min(t.upperOmega, t.priorOmega + reach);
                t.omega = std::clamp(t.priorOmega, t.lowerOmega, t.upperOmega);
                t.lowerOmega = lower;
                t.upperOmega = std::max(lower, upper);
            }
            t.ampRe = t.ampIm = 0.0;
        }
        fitGroup(gi, 20, false);
        after += groups[static_cast<std::size_t>(gi)].residual;
    }

    std::copy(savedTrackers.begin(), savedTrackers.begin() + trackerCount, trackers.begin());
    std::copy(savedGroups.begin(), savedGroups.begin() + groupCount, groups.begin());
    return after - before > std::max(50.0 * fitScale, 0.01 * energy);
}

bool StringAnalyser::hasSubharmonicSupport(int s, double hz) const
{
    const double tol = 1.0 / T;
    for (const int v : {2, 3})
    {
        int supported = 0;
        for (int i = 1; i <= 2 * v + 1; ++i)
        {
            if (i % v == 0)
                continue;
            const double d = i * hz / v;
            if (d < 18.0 || d > upperHz || isMainsHarmonic(d, tol))
                continue;
            const double e = std::max(tol, centsWidth(d, 3.0));
            bool peakThere = false;
            for (int p = 0; p < peakCount && ! peakThere; ++p)
            {
                const Peak& peak = peaks[static_cast<std::size_t>(p)];
                peakThere = peak.valid && peak.magnitude >= seedThreshold && std::abs(peak.frequencyHz - d) <= e;
            }
            if (! peakThere)
                continue;
            bool otherString = false;
            for (int t = 0; t < trackerCount && ! otherString; ++t)
            {
                const Tracker& o = trackers[static_cast<std::size_t>(t)];
                otherString = o.string >= 0 && o.string != s && o.active &&
                              candidates[static_cast<std::size_t>(o.string)].kind != 0 &&
                              std::abs(trackerHz(o) - d) <= e;
            }
            if (! otherString)
                ++supported;
        }
        if (supported > 1)
            return true;
    }
    return false;
}

void StringAnalyser::requestRetry(int s, double hz, bool steady)
{
    constexpr int kMaxRetryRequests = 3;
    if (steady && inProgress && pass == 0 && retries < kMaxRetryRequests &&
        candidates[static_cast<std::size_t>(s)].kind == 1)
    {
        knownFundamental[static_cast<std::size_t>(s)] = hz;
        retryRequested = true;
    }
}

bool StringAnalyser::loudEnough(int s) const
{
    return levelAmplitude[static_cast<std::size_t>(s)] >= std::max(0.01 * largestLevelAmplitude, 0.1 * levelFloor);
}

bool StringAnalyser::readInWhole(int s) const
{
    const std::uint8_t whole = passResults[0].strings[static_cast<std::size_t>(s)].state;
    return pass > 0 && (whole == reading || whole == farOff);
}

void StringAnalyser::testClaim(int s)
{
    // A half holds half the whole window's resolution: a string the whole window read is not
    // asked to prove itself again there, or a string close to another's partial never confirms.
    claimFailed[static_cast<std::size_t>(s)] =
        candidates[static_cast<std::size_t>(s)].kind == 2 && ! readInWhole(s) && ! (loudEnough(s) && claimHolds(s));
}

// The decay the halves compare, of the partial the whole window chose. A fundamental within a
// half's resolution of another string's partial beats with it there, and its fitted decay swings
// from half to half although both strings simply die away: the string's partial farthest from
// the others tells its decay instead.
double StringAnalyser::halvesDecay(int s, const Tracker& t1)
{
    auto& chosen = decayPartial[static_cast<std::size_t>(s)];
    if (pass == 0)
    {
        const double reach = 2.0 * kGroupSpacing * delta;
        const auto clearance = [&](const Tracker& t)
        {
            double nearest = kTwoPi;
            for (int i = 0; i < trackerCount; ++i)
            {
                const Tracker& o = trackers[static_cast<std::size_t>(i)];
                if (o.string >= 0 && o.string != s && o.active &&
                    candidates[static_cast<std::size_t>(o.string)].kind != 0 &&
                    ! claimFailed[static_cast<std::size_t>(o.string)])
                    nearest = std::min(nearest, std::abs(o.omega - t.omega));
            }
            return nearest;
        };
        chosen = 1;
        double best = clearance(t1);
        for (int i = 0; i < trackerCount && best < reach; ++i)
        {
            const Tracker& t = trackers[static_cast<std::size_t>(i)];
            if (t.string != s || t.partial <= 1 || t.partial > kMaxPartials || ! t.active || t.excluded ||
                ! std::isfinite(t.omegaVar))
                continue;
            const double c = clearance(t);
            if (c > best)
            {
                best = c;
                chosen = t.partial;
            }
        }
        decayComparable[static_cast<std::size_t>(s)] = best >= reach;
    }
    if (chosen == 1)
        return t1.decay * fa;
    for (int i = 0; i < trackerCount; ++i)
    {
        const Tracker& t = trackers[static_cast<std::size_t>(i)];
        if (t.string == s && t.partial == chosen && t.active && std::isfinite(t.omegaVar))
            return t.decay * fa;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

void StringAnalyser::judgeString(int s, StringResults& results, double tolerance)
{
    StringReading& r = results.strings[static_cast<std::size_t>(s)];
    r = StringReading{};
    r.targetHz = static_cast<float>(targets[static_cast<std::size_t>(s)]);
    const double level = levelAmplitude[static_cast<std::size_t>(s)];
    r.levelDb = level > 0.0 ? static_cast<float>(20.0 * std::log10(level)) : -200.0f;
    const Candidate& c = candidates[static_cast<std::size_t>(s)];
    const std::uint8_t fallback = c.kind == 2 && ! c.onlyKnownClaims ? unsure : none;
    if (c.kind == 0)
        return;

    const int own = partialOneTracker(s);
    bool present = loudEnough(s) && ! claimFailed[static_cast<std::size_t>(s)];
    double A = 0.0;
    if (present)
    {
        present = own >= 0 && trackers[static_cast<std::size_t>(own)].active &&
                  std::isfinite(trackers[static_cast<std::size_t>(own)].omegaVar);
        if (present)
        {
            A = trackerHz(trackers[static_cast<std::size_t>(own)]);
            present = A >= 0.999 * c.lowerHz && A <= 1.001 * c.upperHz;
        }
    }
    if (! present)
    {
        r.state = fallback;
        return;
    }
    const Tracker& t1 = trackers[static_cast<std::size_t>(own)];
    const double tol = 1.0 / T;

    // Another string's partial on the fundamental, or predicted near it, leaves the string unsure
    // unless that string was found absent or the fit has told the two apart: in standard tuning
    // the low E's third and fourth partials lie within cents of B and high E. A claimed string
    // whose claim held has shown that the other strings' partials, held to their own series,
    // leave its tone unexplained; a string the whole window read is not asked again in a half,
    // whose coarser resolution cannot tell the two apart.
    const bool provenApart = c.kind == 2 || readInWhole(s);
    for (int i = 0; i < trackerCount; ++i)
    {
        const Tracker& o = trackers[static_cast<std::size_t>(i)];
        if (o.string < 0 || o.string == s || ! o.active || candidates[static_cast<std::size_t>(o.string)].kind == 0 ||
            claimFailed[static_cast<std::size_t>(o.string)])
            continue;
        const bool near = std::abs(trackerHz(o) - A) <= tol;
        const bool priorNear =
            o.priorOmegaSd > 0.0 && std::abs(o.priorOmega * fa / kTwoPi - A) <= tol + centsWidth(A, 7.0);
        if ((near || priorNear) && ! provenApart && ! resolvedApart(t1, o))
        {
            r.state = unsure;
            return;
        }
    }

    const double decayPerSecond = t1.decay * fa;
    const bool steady = decayPerSecond < kSteadyDecay;
    if (isHumHarmonic(A, tol) || (isMainsHarmonic(A, tol) && (steady || unexplainedMains)))
    {
        requestRetry(s, A, steady);
        r.state = none;
        return;
    }

    const double F1 = std::sqrt(t1.omegaVar) / t1.omega * kCentsPerLog;
    if (steady)
    {
        int examined = 0;
        bool allLocked = true;
        for (int i = 0; i < trackerCount && allLocked; ++i)
        {
            const Tracker& t = trackers[static_cast<std::size_t>(i)];
            if (t.string != s || t.partial <= 1 || ! t.active || t.excluded || ! std::isfinite(t.omegaVar))
                continue;
            const double sd = std::sqrt(t.omegaVar) / t.omega * kCentsPerLog;
            if (sd > 0.5)
                continue;
            ++examined;
            const double off = std::abs(centsBetween(trackerHz(t), t.partial * A));
            allLocked = off <= 3.0 * std::sqrt(sd * sd + F1 * F1) + 0.03 && t.decay * fa < kSteadyDecay;
        }
        if (allLocked && examined >= 2)
        {
            requestRetry(s, A, true);
            r.state = none;
            return;
        }
    }

    if (c.kind == 1 && hasSubharmonicSupport(s, A))
    {
        r.state = none;
        return;
    }

    const SeriesFit prediction = predictFromSiblings(s, own);
    if (prediction.ok)
    {
        const double predicted = prediction.a + 0.5 * std::log1p(prediction.B);
        const double off = std::abs(std::log(t1.omega) - predicted) * kCentsPerLog;
        const double variance = prediction.predictionVariance(1);
        if (off > std::max(3.0 * std::sqrt(variance * kCentsPerLog * kCentsPerLog + F1 * F1), 15.0))
        {
            r.state = fallback;
            return;
        }
    }

    double pitch = A, F = F1;
    if (std::abs(centsBetween(A, targets[static_cast<std::size_t>(s)])) <= 3.0 * F1 + 100.0)
        stringPitch(s, own, pitch, F);
    const double limit = replaced[static_cast<std::size_t>(s)] ? 2.0 * tolerance : tolerance;
    if (! (F <= limit))
    {
        r.state = none;
        return;
    }
    decayRate[static_cast<std::size_t>(pass)][static_cast<std::size_t>(s)] = halvesDecay(s, t1);
    r.frequencyHz = static_cast<float>(pitch);
    r.cents = static_cast<float>(centsBetween(pitch, targets[static_cast<std::size_t>(s)]));
    r.uncertaintyCents = static_cast<float>(F);
    r.state = std::abs(r.cents) > 100.0f ? farOff : reading;
}
} // namespace selvaneamp::core
