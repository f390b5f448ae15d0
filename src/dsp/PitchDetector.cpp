/*
 * Estimates the pitch of one window of samples and how clearly periodic it is. detect filters and
 * decimates the window, removes the mean, and compares the result with shifted copies of itself
 * through nsdfAt, which relies on the running energy sums built just before. The first strong peak
 * gives the period, and a second search several periods further out sharpens it. The working
 * buffers are overwritten by every detection, so one instance serves one caller at a time.
 */
#include "dsp/PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kMinDesignRate = 8000.0;
constexpr double kDecimatedRate = 12000.0;
constexpr double kLowpassHz = 1500.0;
constexpr double kTwoQ1 = 1.0823922; // Butterworth pole pairs of the fourth-order low-pass
constexpr double kTwoQ2 = 2.61312592;
constexpr int kMaxNsdf = 1537;
constexpr int kMaxRefine = 768;
constexpr double kMaxPitchHz = 1600.0;
constexpr double kKeyMaximumRatio = 0.9;
constexpr double kMinClarity = 0.85;
constexpr int kMaxPeriods = 8;
constexpr double kRefineClarity = 0.75;

struct BiquadState
{
    double s1 = 0.0, s2 = 0.0;

    double run(const PitchDetector::Biquad& q, double x)
    {
        const double y = q.b0 * x + s1;
        s1 = q.b1 * x - q.a1 * y + s2;
        s2 = q.b2 * x - q.a2 * y;
        return y;
    }
};

// Offset of the vertex of the parabola through (-1, a), (0, b), (1, c), within one sample.
double parabolaOffset(double a, double b, double c)
{
    // With a = 0.8, b = 1.0, c = 0.9 the denominator is -0.3 and the vertex lies at -0.05 / -0.3 =
    // 0.17, towards the larger neighbour. Three nearly collinear points have no usable vertex and
    // give 0.
    const double den = a - 2.0 * b + c;
    if (std::abs(den) <= 1e-12)
        return 0.0;
    return std::clamp((a - c) * 0.5 / den, -1.0, 1.0);
}

// Strict on the left and not on the right, so a flat top counts once, at its left edge. Both
// neighbours are read: i must lie in 1..size - 2.
bool isLocalMaximum(const std::vector<float>& v, int i)
{
    return v[i] > v[i - 1] && v[i] >= v[i + 1];
}
} // namespace

PitchDetector::Biquad PitchDetector::lowpassSection(double hz, double rate, double twoQ)
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / twoQ;
    const double norm = 1.0 + alpha;
    PitchDetector::Biquad q;
    q.b0 = (1.0 - c) / 2.0 / norm;
    q.b1 = (1.0 - c) / norm;
    q.b2 = q.b0;
    q.a1 = -2.0 * c / norm;
    q.a2 = (1.0 - alpha) / norm;
    return q;
}

PitchDetector::PitchDetector()
{
    prepare(48000.0);
}

void PitchDetector::prepare(double sampleRate)
{
    rate = std::max(sampleRate, kMinDesignRate);
    // 48000 Hz gives a factor of 4 and exactly 12000 Hz; 44100 Hz also rounds to 4 and gives 11025
    // Hz.
    decimation = std::max(1, static_cast<int>(std::lround(rate / kDecimatedRate)));
    section1 = lowpassSection(kLowpassHz, rate, kTwoQ1);
    section2 = lowpassSection(kLowpassHz, rate, kTwoQ2);
    // These capacities cover the largest sizes detect can ask for. Lags reach at most half of
    // 3072, so nsdf needs 1537 entries with lag 0 included.
    decimated.reserve(kMaxDecimated);
    nsdf.reserve(kMaxNsdf);
    energy.reserve(kMaxDecimated + 1);
    refine.reserve(kMaxRefine);
}

// Normalised square difference of the decimated samples at one lag.
double PitchDetector::nsdfAt(int lag) const
{
    const int n = static_cast<int>(decimated.size());
    const float* x = decimated.data();
    // Four running sums break the chain of dependent additions; the sum stays in double.
    double r0 = 0.0, r1 = 0.0, r2 = 0.0, r3 = 0.0;
    const int count = n - lag;
    int k = 0;
    for (; k + 3 < count; k += 4)
    {
        r0 += static_cast<double>(x[k + lag]) * x[k];
        r1 += static_cast<double>(x[k + 1 + lag]) * x[k + 1];
        r2 += static_cast<double>(x[k + 2 + lag]) * x[k + 2];
        r3 += static_cast<double>(x[k + 3 + lag]) * x[k + 3];
    }
    for (; k < count; ++k)
        r0 += static_cast<double>(x[k + lag]) * x[k];
    const double r = (r0 + r1) + (r2 + r3);
    // The energy of the first n - lag samples plus that of the last n - lag, taken from prefix
    // sums without another loop. Since 2xy never exceeds x^2 + y^2, the quotient stays within
    // -1..1 apart from rounding. Silence gives 0.
    const double m = energy[n - lag] + (energy[n] - energy[lag]);
    return m > 1e-12 ? 2.0 * r / m : 0.0;
}

PitchEstimate PitchDetector::detect(const float* window, int n)
{
    // The minimum of 256 decimated samples also keeps the divisions by count below away from zero.
    if (window == nullptr || n < 256 * decimation)
        return {};

    // Only the newest kMaxDecimated of the n / D decimated samples are kept.
    decimated.clear();
    const int taken = n / decimation;
    const int firstKept = std::max(0, taken - kMaxDecimated);
    BiquadState state1, state2;
    int counter = 0, index = 0;
    for (int i = 0; i < n; ++i)
    {
        const double x = std::isfinite(window[i]) ? window[i] : 0.0; // the filters must not see NaN
        const double y = state2.run(section2, state1.run(section1, x));
        // Every input sample passes the filters but the last of each group is kept: indices 3, 7,
        // 11 for a factor of 4. The samples before firstKept still help the filters settle from
        // rest.
        if (counter == decimation - 1)
        {
            if (index >= firstKept)
                decimated.push_back(static_cast<float>(y));
            ++index;
            counter = 0;
        }
        else
        {
            ++counter;
        }
    }

    const int count = static_cast<int>(decimated.size());
    double mean = 0.0;
    for (const float x : decimated)
        mean += x;
    mean /= count;
    double sumSquares = 0.0;
    for (auto& x : decimated)
    {
        // The mean goes before the level test and the correlation, since an offset would count as
        // level and hold the curve above zero.
        x -= static_cast<float>(mean);
        sumSquares += static_cast<double>(x) * x;
    }
    if (std::sqrt(sumSquares / count) < levelFloor)
        return {};

    energy.assign(static_cast<std::size_t>(count) + 1, 0.0);
    for (int k = 0; k < count; ++k)
        energy[k + 1] = energy[k] + static_cast<double>(decimated[k]) * decimated[k];

    const double fd = rate / decimation;
    // At 12000 Hz with minHz 40 the lags run from 7 to 300. The limit of count / 2 leaves at least
    // half of the samples overlapping at every lag.
    const int minLag = std::max(2, static_cast<int>(std::floor(fd / kMaxPitchHz)));
    const int maxLag = std::min(count / 2, static_cast<int>(fd / minHz));
    if (maxLag <= minLag + 2)
        return {};

    nsdf.assign(static_cast<std::size_t>(maxLag) + 1, 0.0f);
    nsdf[0] = 1.0f;
    for (int lag = 1; lag <= maxLag; ++lag)
        nsdf[lag] = static_cast<float>(nsdfAt(lag));

    // Near lag 0 any signal resembles itself. Peaks count only after the curve has first fallen to
    // zero or below, otherwise that initial slope could pass for a period.
    int firstNonPositive = 0;
    for (int k = 1; k <= maxLag && firstNonPositive == 0; ++k)
        if (nsdf[k] <= 0.0f)
            firstNonPositive = k;
    if (firstNonPositive == 0)
        return {};

    const int start = std::max(firstNonPositive, minLag);
    double highest = 0.0;
    for (int lag = start; lag <= maxLag - 1; ++lag)
        if (isLocalMaximum(nsdf, lag))
            highest = std::max(highest, static_cast<double>(nsdf[lag]));
    if (highest <= 0.0)
        return {};

    // Multiples of the period peak about as high as the period itself, so taking the highest could
    // report a pitch an octave low. With 0.95 at lag 100 and 0.97 at lag 200 the threshold is
    // 0.873 and lag 100 wins. The highest peak passes its own test, so key is found.
    int key = 0;
    for (int lag = start; lag <= maxLag - 1 && key == 0; ++lag)
        if (isLocalMaximum(nsdf, lag) && nsdf[lag] >= kKeyMaximumRatio * highest)
            key = lag;

    const double a = nsdf[key - 1], b = nsdf[key], c = nsdf[key + 1];
    const double delta = parabolaOffset(a, b, c);
    // The height of the fitted parabola at its vertex, not the sampled peak. An unclear window
    // still reports this value, with 0 Hz.
    const double clarity = std::min(1.0, b - (a - c) * 0.25 * delta);
    if (clarity < kMinClarity)
        return {0.0f, static_cast<float>(clarity)};
    double period = key + delta;

    // A lag error is divided by the number of periods spanned, so eight periods cut it to an
    // eighth. The span stays within about half the samples: 3072 samples and a period of 100 allow
    // 15, limited to 8.
    const int periods = std::min(kMaxPeriods, static_cast<int>(count / (2.0 * period)));
    if (periods >= 2)
    {
        const int span = static_cast<int>(std::lround(periods * period));
        const int halfWidth = std::max(2, static_cast<int>(period * 0.25));
        const int first = span - halfWidth - 1;
        if (count - 1 >= span + halfWidth + 1 && first >= 1)
        {
            // Entry i holds lag first + i. The search below leaves out both end entries, which
            // serve as neighbours for the peak test and the parabola.
            refine.clear();
            for (int i = 0; i < 2 * halfWidth + 3; ++i)
                refine.push_back(nsdfAt(first + i));
            int best = 1;
            for (int i = 2; i <= 2 * halfWidth + 1; ++i)
                if (refine[i] > refine[best])
                    best = i;
            // A weak peak, or one on the edge of a slope, is ignored and the single-period
            // estimate stands.
            if (refine[best] > refine[best - 1] && refine[best] >= refine[best + 1] &&
                refine[best] > kRefineClarity * clarity)
            {
                const double offset = parabolaOffset(refine[best - 1], refine[best], refine[best + 1]);
                period = (first + best + offset) / periods;
            }
        }
    }
    return {static_cast<float>(fd / period), static_cast<float>(clarity)};
}
} // namespace selvaneamp::core
