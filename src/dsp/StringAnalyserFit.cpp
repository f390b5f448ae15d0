// The damped-sinusoid model of the string analyser and its Levenberg-Marquardt group fit.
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
// B has a Gaussian prior with mean 1e-4 and standard deviation 2e-4, since the precision below is
// one over the variance 4e-8.
constexpr double kPriorB = 1e-4;
constexpr double kPriorBPrecision = 2.5e7; // 1 / 4e-8
constexpr double kMaxB = 0.003;
constexpr double kOutsideReach = 16.0; // models of other trackers this many bins around a group
constexpr double kMirrorCycles = 80.0; // half-cycles per segment below which the mirror term counts
constexpr int kMaxRejections = 10;
// Four real values per member, in the order ampRe, ampIm, omega, decay. This is also the row
// stride of the Jacobian, however few members a group has.
constexpr int kParameters = 4 * StringAnalyser::kMaxGroupMembers;

// In-place Cholesky factor (lower triangle) of an n x n matrix stored with stride n.
bool cholesky(double* a, int n)
{
    // Works column by column, reading and writing the lower triangle and leaving the upper one as
    // it was. The matrix is overwritten even when the factoring fails, so a caller that may retry
    // has to keep its own copy.
    for (int j = 0; j < n; ++j)
    {
        double d = a[j * n + j];
        for (int k = 0; k < j; ++k)
            d -= a[j * n + k] * a[j * n + k];
        // Written as a negated comparison so that a NaN pivot fails too, not just a zero or
        // negative one.
        if (! (d > 0.0) || ! std::isfinite(d))
            return false;
        const double l = std::sqrt(d);
        a[j * n + j] = l;
        for (int i = j + 1; i < n; ++i)
        {
            double v = a[i * n + j];
            for (int k = 0; k < j; ++k)
                v -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = v / l;
        }
    }
    return true;
}

// Solves L L^T x = b in place: x holds b on entry and the solution on return. The factor must come
// from a cholesky call that returned true, as the divisions rely on its positive diagonal.
void choleskySolve(const double* l, int n, double* x)
{
    for (int i = 0; i < n; ++i)
    {
        double v = x[i];
        for (int k = 0; k < i; ++k)
            v -= l[i * n + k] * x[k];
        x[i] = v / l[i * n + i];
    }
    // Back substitution with the transpose: l[k * n + i] walks down column i of the lower
    // triangle, which is row i of L^T.
    for (int i = n - 1; i >= 0; --i)
    {
        double v = x[i];
        for (int k = i + 1; k < n; ++k)
            v -= l[k * n + i] * x[k];
        x[i] = v / l[i * n + i];
    }
}

// Takes a phase of any size into -pi..pi by removing whole turns. For example 7.0 gives
// floor(10.14 / 6.28) = 1 turn, leaving about 0.717.
double wrapPhase(double x)
{
    return x - kTwoPi * std::floor((x + std::numbers::pi) / kTwoPi);
}

// Phases here stay within a turn and a bit of zero: one step brings them into -pi..pi.
double nearPhase(double x)
{
    return x > std::numbers::pi ? x - kTwoPi : (x < -std::numbers::pi ? x + kTwoPi : x);
}

// Complex product without the library's infinity and NaN recovery, for the model's inner loops.
std::complex<double> mul(std::complex<double> a, std::complex<double> b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
} // namespace

// Variance of the logarithm of predict(k), not of the frequency itself. ln predict(k) has slope 1
// in a and slope c in B, and the covariance of the two is carried through both. With B = 1e-4 and
// k = 10, c is 50 / 1.01, about 49.5.
double StringAnalyser::SeriesFit::predictionVariance(int k) const
{
    const double c = 0.5 * k * k / (1.0 + B * k * k);
    return varA + 2.0 * c * covAB + c * c * varB;
}

// Here a is the logarithm of the fundamental without stiffness, and B stretches the higher
// partials. For k = 10 and B = 1e-4 the result is 10 * sqrt(1.01), about 10.05 times exp(a).
double StringAnalyser::SeriesFit::predict(int k) const
{
    return k * std::exp(a) * std::sqrt(1.0 + B * k * k);
}

// Weighted Gauss-Newton fit of y = a + 0.5 * ln(1 + B * x), with weights of one over the variance
// and a prior on B. This is the logarithm of predict(k) / k when x is k squared. Inactive
// observations take no part.
StringAnalyser::SeriesFit StringAnalyser::fitInharmonicity(const Observation* obs, int count)
{
    SeriesFit fit;
    double sw = 0.0;
    for (int i = 0; i < count; ++i)
        if (obs[i].active)
            sw += 1.0 / obs[i].variance;
    // With no active observation there is no weight to divide by, so the fit goes back as it was
    // constructed.
    if (! (sw > 0.0))
        return fit;
    // For a fixed B the best a is a plain weighted mean, so it needs no iteration. It supplies the
    // starting value and repairs a after B has been clamped.
    const auto meanWithB = [&](double B)
    {
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            if (obs[i].active)
                sum += (obs[i].y - 0.5 * std::log1p(B * obs[i].x)) / obs[i].variance;
        return sum / sw;
    };

    double B = kPriorB;
    double a = meanWithB(B);
    bool clamped = false;
    double s00 = 0.0, s01 = 0.0, s11 = 0.0, det = 0.0;
    // The number of steps is fixed and there is no convergence test. Each step linearises the
    // logarithm again at the current B.
    for (int stepIndex = 0; stepIndex < 4; ++stepIndex)
    {
        s00 = s01 = s11 = 0.0;
        double r0 = 0.0, r1 = 0.0;
        for (int i = 0; i < count; ++i)
        {
            if (! obs[i].active)
                continue;
            const double w = 1.0 / obs[i].variance;
            const double slope = 0.5 * obs[i].x / (1.0 + B * obs[i].x);
            const double r = obs[i].y - a - 0.5 * std::log1p(B * obs[i].x);
            s00 += w;
            s01 += w * slope;
            s11 += w * slope * slope;
            r0 += w * r;
            r1 += w * slope * r;
        }
        // The prior enters the curvature and the gradient together. It also keeps the system
        // solvable with a single observation of weight w: the data terms of det cancel and w *
        // kPriorBPrecision remains.
        s11 += kPriorBPrecision;
        r1 -= (B - kPriorB) * kPriorBPrecision;
        det = s00 * s11 - s01 * s01;
        if (! (det > 0.0) || ! std::isfinite(det))
            return fit;
        const double da = (s11 * r0 - s01 * r1) / det;
        const double dB = (s00 * r1 - s01 * r0) / det;
        const double next = B + dB;
        // da was solved jointly with the full dB, so it does not suit a B that was cut short; a is
        // recomputed for the clamped value instead. A later step may bring B back inside and clear
        // the flag.
        if (next < 0.0 || next > kMaxB)
        {
            B = std::clamp(next, 0.0, kMaxB);
            a = meanWithB(B);
            clamped = true;
        }
        else
        {
            B = next;
            a += da;
            clamped = false;
        }
    }
    fit.ok = std::isfinite(a) && std::isfinite(B);
    fit.a = a;
    fit.B = B;
    // At a limit B counts as known, so a has just the variance of a weighted mean. Otherwise the
    // variances are the inverse of the 2 x 2 matrix, taken at the B from which the last step
    // started.
    if (clamped)
    {
        fit.varA = 1.0 / sw;
        fit.covAB = fit.varB = 0.0;
    }
    else
    {
        fit.varA = s11 / det;
        fit.covAB = -s01 / det;
        fit.varB = s00 / det;
    }
    return fit;
}

// Looks up a unit rotation of index / kMaxFft of a turn. The mask drops whole turns, also for
// negative indices, and needs kMaxFft to be a power of two. Half a turn flips the sign, so half
// the table is enough: with a size of 8, index 5 would read entry 1 negated.
std::complex<double> StringAnalyser::twiddle(std::int64_t index) const
{
    index &= kMaxFft - 1;
    const int half = kMaxFft / 2;
    return index < half ? twiddles[static_cast<std::size_t>(index)] : -twiddles[static_cast<std::size_t>(index - half)];
}

// Gathers what does not depend on the bin, so that the exponentials and polar calls run once per
// tracker and binTerms can reuse them across a group. z is the factor per sample and zn its power
// over the whole segment; zm and zmn are their conjugates for the negative frequency.
StringAnalyser::ModelFactors StringAnalyser::factorsOf(double omega, double decay) const
{
    const double n = segmentLength;
    ModelFactors f;
    const double damp = std::exp(-decay), dampN = std::exp(-n * decay);
    f.z = damp * std::polar(1.0, omega);
    f.zm = std::conj(f.z);
    f.zn = dampN * std::polar(1.0, wrapPhase(n * omega));
    f.zmn = std::conj(f.zn);
    // delta is one turn per segment, so omega * 2 / delta counts half-cycles in the segment. An
    // omega of 30 delta gives 60 and keeps the mirror term, while 50 delta gives 100 and drops it.
    f.mirror = omega * 2.0 / delta < kMirrorCycles;
    return f;
}

// Sums of z^t and t z^t over t = 0..n-1 for z = e^u (H only when asked). The three terms of the
// Hann window share z^n, since n times the window step is a whole turn, so what depends on z^n
// alone comes in precomputed: 1 - z^n, 1 + (n - 1) z^n and n z^n. Near z = 1, where the closed
// form cancels, the power series in u is used instead.
void StringAnalyser::geometricSums(std::complex<double> u, std::complex<double> z, const ZnTerms& zn,
                                   std::complex<double>& G, std::complex<double>* H) const
{
    const double n = segmentLength;
    // Within a quarter of a unit of n u the closed form loses at most about 1e-11 of H, and
    // fourteen terms of the series are exact to rounding.
    constexpr double kSeriesReach = 0.25;
    constexpr std::size_t kSeriesTerms = 14;
    // std::norm is the squared magnitude, hence the squared limit. This branch also covers u = 0,
    // where the closed form would divide by zero.
    if (std::norm(u) * n * n < kSeriesReach * kSeriesReach)
    {
        std::complex<double> g = 0.0, h = 0.0, power = 1.0;
        for (std::size_t m = 0; m < kSeriesTerms; ++m)
        {
            g += power * powerSums[m];
            // powerSums[m] stands for the sum of t^m / m!. H needs t^(m+1) / m!, which is entry m
            // + 1 times (m + 1), so the table must reach index kSeriesTerms.
            h += power * (powerSums[m + 1] * static_cast<double>(m + 1));
            power = mul(power, u);
        }
        G = g;
        if (H != nullptr)
            *H = h;
        return;
    }
    // One reciprocal of 1 - z serves both sums.
    const double re = 1.0 - z.real(), im = -z.imag();
    // The closed forms are G = (1 - z^n) / (1 - z) and H = (z * (1 + (n - 1) z^n) - n z^n) / (1 -
    // z)^2. For n = 2 the second reduces to z, as the sum 0 + z should.
    const double scale = 1.0 / (re * re + im * im);
    const std::complex<double> r(re * scale, -im * scale);
    G = mul(zn.oneMinus, r);
    if (H != nullptr)
        *H = mul(mul(zn.onePlusScaled, z) - zn.scaled, mul(r, r));
}

// Computes one FFT bin of a Hann-windowed damped exponential: P for the positive frequency, Q for
// its mirror image. dP and dQ are the same sums weighted with the sample index t, from which
// evaluate builds the omega and decay columns. They are filled only when derivatives is set. The
// factors must come from the same omega and decay that are passed in.
StringAnalyser::BinTerms StringAnalyser::binTerms(const ModelFactors& f, double omega, double decay, int bin,
                                                  bool derivatives) const
{
    const std::int64_t stride = kMaxFft / fftSize;
    const std::complex<double> wj = twiddle(bin * stride);
    // The rotation of the bin over the whole segment, reduced modulo fftSize, which has to be a
    // power of two for the mask. With bin 3, 700 samples and an FFT of 1024, 2100 becomes 52. The
    // 64-bit product avoids overflow before the mask.
    const std::complex<double> wjn =
        twiddle(((static_cast<std::int64_t>(bin) * segmentLength) & (fftSize - 1)) * stride);
    const double binOmega = bin * binStep;
    const double n = segmentLength;
    const std::complex<double> stepDown = std::conj(windowStep);

    BinTerms out;
    const auto windowed = [&](std::complex<double> z0, std::complex<double> zn0, double phase,
                              std::complex<double>& value, std::complex<double>& slope)
    {
        const ZnTerms zn{1.0 - zn0, 1.0 + (n - 1.0) * zn0, n * zn0};
        std::complex<double> G0, Gp, Gm, H0, Hp, Hm;
        // z0 and the phase describe the same rotation twice and must be shifted together.
        // nearPhase matters because z is also near 1 a whole turn away, and geometricSums
        // recognises that case by a small u.
        geometricSums({-decay, nearPhase(phase)}, z0, zn, G0, derivatives ? &H0 : nullptr);
        geometricSums({-decay, nearPhase(phase + delta)}, mul(z0, windowStep), zn, Gp, derivatives ? &Hp : nullptr);
        geometricSums({-decay, nearPhase(phase - delta)}, mul(z0, stepDown), zn, Gm, derivatives ? &Hm : nullptr);
        // The Hann window is 0.5 - 0.5 * cos(delta * t), that is 0.5 minus a quarter of each of
        // two rotations by plus and minus delta. The windowed sum is therefore three plain
        // geometric sums.
        value = 0.5 * G0 - 0.25 * (Gp + Gm);
        if (derivatives)
            slope = 0.5 * H0 - 0.25 * (Hp + Hm);
    };
    windowed(mul(f.z, wj), mul(f.zn, wjn), omega - binOmega, out.P, out.dP);
    if (f.mirror)
        windowed(mul(f.zm, wj), mul(f.zmn, wjn), -omega - binOmega, out.Q, out.dQ);
    return out;
}

// The conjugate amplitude on the mirror term makes this the spectrum of the real signal 2 * Re(A *
// z^t), windowed.
std::complex<double> StringAnalyser::trackerModel(const Tracker& t, const ModelFactors& f, int bin) const
{
    const BinTerms b = binTerms(f, t.omega, t.decay, bin, false);
    const std::complex<double> A(t.ampRe, t.ampIm);
    return A * b.P + std::conj(A) * b.Q;
}

// Copies the group's bins and subtracts the current models of active trackers outside the group,
// so that leakage from neighbours is not fitted as part of it. The result depends on the
// parameters those trackers have at the moment of the call.
void StringAnalyser::groupTarget(const Group& g, std::complex<double>* out)
{
    const int bins = g.hiBin - g.loBin + 1;
    for (int j = 0; j < bins; ++j)
        out[j] = spectrum[static_cast<std::size_t>(g.loBin + j)];
    // Bin edges become radians per sample. The reach is measured in delta, the window's
    // resolution, and not in FFT bins, so it does not shrink when the FFT is longer than the
    // segment.
    const double lo = g.loBin * kTwoPi / fftSize - kOutsideReach * delta;
    const double hi = g.hiBin * kTwoPi / fftSize + kOutsideReach * delta;
    for (int i = 0; i < trackerCount; ++i)
    {
        // The group's own trackers stay in the target, because fitGroup models them itself.
        if (i >= g.firstTracker && i < g.firstTracker + g.count)
            continue;
        const Tracker& t = trackers[static_cast<std::size_t>(i)];
        if (! t.active || (t.ampRe == 0.0 && t.ampIm == 0.0) || t.omega < lo || t.omega > hi)
            continue;
        const ModelFactors f = factorsOf(t.omega, t.decay);
        const std::complex<double> A(t.ampRe, t.ampIm);
        for (int j = 0; j < bins; ++j)
        {
            const BinTerms b = binTerms(f, t.omega, t.decay, g.loBin + j, false);
            out[j] -= A * b.P + std::conj(A) * b.Q;
        }
        work += 16.0 * bins;
    }
}

// Squared distance from the priors in standard deviations. A standard deviation of zero or less
// means there is no prior. With a prior of 0.10 and a deviation of 0.01, an omega of 0.12 costs 4.
double StringAnalyser::penalty(const Tracker& t, double omega, double decay) const
{
    double p = 0.0;
    if (t.priorOmegaSd > 0.0)
    {
        const double z = (omega - t.priorOmega) / t.priorOmegaSd;
        p += z * z;
    }
    if (t.priorDecaySd > 0.0)
    {
        const double z = (decay - t.priorDecay) / t.priorDecaySd;
        p += z * z;
    }
    return p;
}

// Runs in a fixed order: target, linear amplitude solve, damped steps on all parameters, exchange
// of members, write-back, frequency variances. With amplitudesOnly the steps, the exchange and the
// variances are left out. The work goes through the shared buffers target, model, jacobian, normal
// and factor, so two groups cannot be fitted at once on one object.
void StringAnalyser::fitGroup(int groupNumber, int maxIterations, bool amplitudesOnly)
{
    Group& g = groups[static_cast<std::size_t>(groupNumber)];
    const int bins = g.hiBin - g.loBin + 1;
    // An empty bin range leaves the group's energy, residual and cost as they were.
    if (bins <= 0)
        return;
    groupTarget(g, target.data());
    double energy = 0.0, largest = 0.0;
    for (int j = 0; j < bins; ++j)
    {
        energy += std::norm(target[static_cast<std::size_t>(j)]);
        largest = std::max(largest, std::norm(target[static_cast<std::size_t>(j)]));
    }
    // A lone undamped partial centred on a bin peaks at |A| * segmentLength / 2 under the Hann
    // window, so scale is about 2 |A| and the ridge rho * |A|^2 costs about 0.25. The lower limit
    // keeps rho finite when the target is silent.
    const double scale = std::max(1e-30, 2.0 * std::sqrt(largest) / (segmentLength / 2.0));
    const double rho = 1.0 / (scale * scale);

    // Maps the compact index m used in theta and the matrices to a tracker index, skipping
    // inactive trackers.
    std::array<int, kMaxGroupMembers> member{};
    int K = 0;
    for (int i = g.firstTracker; i < g.firstTracker + g.count && K < kMaxGroupMembers; ++i)
        if (trackers[static_cast<std::size_t>(i)].active)
            member[static_cast<std::size_t>(K++)] = i;
    g.energy = energy;
    if (K == 0)
    {
        g.residual = energy;
        g.cost = energy / fitScale;
        return;
    }
    const int P = 4 * K;
    std::array<double, kParameters> theta{}, candidate{}, rhs{};
    for (int m = 0; m < K; ++m)
    {
        const Tracker& t = trackers[static_cast<std::size_t>(member[static_cast<std::size_t>(m)])];
        theta[4 * m] = t.ampRe;
        theta[4 * m + 1] = t.ampIm;
        theta[4 * m + 2] = t.omega;
        theta[4 * m + 3] = t.decay;
    }
    // Over the segment the amplitude may grow by at most a factor e or fall by e^-40, so a
    // slightly rising partial is still allowed.
    const double minDecay = -1.0 / segmentLength, maxDecay = 40.0 / segmentLength;
    const auto trackerOf = [&](int m) -> const Tracker&
    { return trackers[static_cast<std::size_t>(member[static_cast<std::size_t>(m)])]; };

    // Model of all members at theta and the residual power; with a Jacobian of the amplitude
    // columns only (amplitudeColumns), or of all four columns (allColumns).
    enum Columns
    {
        noColumns,
        amplitudeColumns,
        allColumns
    };
    // Overwrites model on each call, but jacobian only when columns are asked for. After a trial
    // with noColumns the Jacobian therefore still belongs to the earlier parameters while model
    // does not.
    const auto evaluate = [&](const std::array<double, kParameters>& p, Columns columns)
    {
        const bool withJacobian = columns != noColumns;
        const bool derivatives = columns == allColumns;
        std::array<ModelFactors, kMaxGroupMembers> factors;
        for (int m = 0; m < K; ++m)
            factors[static_cast<std::size_t>(m)] = factorsOf(p[4 * m + 2], p[4 * m + 3]);
        double ss = 0.0;
        for (int j = 0; j < bins; ++j)
        {
            std::complex<double> sum = 0.0;
            for (int m = 0; m < K; ++m)
            {
                const double w = p[4 * m + 2], s = p[4 * m + 3];
                const BinTerms b = binTerms(factors[static_cast<std::size_t>(m)], w, s, g.loBin + j, derivatives);
                const std::complex<double> A(p[4 * m], p[4 * m + 1]), Ac = std::conj(A);
                sum += mul(A, b.P) + mul(Ac, b.Q);
                if (withJacobian)
                {
                    std::complex<double>* jrow = &jacobian[static_cast<std::size_t>(j) * kParameters + 4 * m];
                    const std::complex<double> i(0.0, 1.0);
                    // A unit change of ampIm adds i to A and -i to its conjugate, hence the
                    // difference of P and Q here against the sum for ampRe.
                    jrow[0] = b.P + b.Q;
                    jrow[1] = mul(i, b.P - b.Q);
                    if (derivatives)
                    {
                        const std::complex<double> forward = mul(A, b.dP), mirrored = mul(Ac, b.dQ);
                        // The derivative of z^t is i * t * z^t in omega, with the opposite sign
                        // for the mirror, and -t * z^t in decay for both.
                        jrow[2] = mul(i, forward - mirrored);
                        jrow[3] = -(forward + mirrored);
                    }
                }
            }
            model[static_cast<std::size_t>(j)] = sum;
            ss += std::norm(target[static_cast<std::size_t>(j)] - sum);
        }
        work += 16.0 * bins * K;
        return ss;
    };
    // The quantity the fit minimises: scaled residual, amplitude ridge and prior penalties.
    // fullNormal has to hold the curvature and gradient of the same terms, or its steps would aim
    // at a different minimum.
    const auto costOf = [&](const std::array<double, kParameters>& p, double ss)
    {
        double c = ss / fitScale;
        for (int m = 0; m < K; ++m)
            c += rho * (p[4 * m] * p[4 * m] + p[4 * m + 1] * p[4 * m + 1]) +
                 penalty(trackerOf(m), p[4 * m + 2], p[4 * m + 3]);
        return c;
    };
    // Normal matrix Re(J^H J) / divisor and right side Re(J^H r) / divisor over the first
    // perMember parameters of every member (2: amplitudes only, 4: all), packed.
    const auto normalEquations = [&](int perMember, double divisor, bool withRhs)
    {
        // The matrix is packed with stride p, not kParameters, so later indexing must use the same
        // p. With two parameters per member, column 3 is the second one of member 1 and comes from
        // jrow[5].
        const int p = perMember * K;
        std::array<double, kParameters * kParameters> sums{};
        std::array<double, kParameters> rhsSums{};
        std::array<std::complex<double>, kParameters> packed{};
        for (int j = 0; j < bins; ++j)
        {
            const std::complex<double>* jrow = &jacobian[static_cast<std::size_t>(j) * kParameters];
            for (int c = 0; c < p; ++c)
                packed[static_cast<std::size_t>(c)] = jrow[(c / perMember) * 4 + c % perMember];
            const std::complex<double> r = target[static_cast<std::size_t>(j)] - model[static_cast<std::size_t>(j)];
            for (int a = 0; a < p; ++a)
            {
                // The parameters are real, so only the real part of conj(a) * b counts, which is
                // this pair of products.
                const double are = packed[static_cast<std::size_t>(a)].real(),
                             aim = packed[static_cast<std::size_t>(a)].imag();
                double* sumRow = &sums[static_cast<std::size_t>(a * p)];
                for (int b = 0; b <= a; ++b)
                    sumRow[b] += are * packed[static_cast<std::size_t>(b)].real() +
                                 aim * packed[static_cast<std::size_t>(b)].imag();
                if (withRhs)
                    rhsSums[static_cast<std::size_t>(a)] += are * r.real() + aim * r.imag();
            }
        }
        // Both triangles are filled from the lower one, and the division by the noise scale is
        // done once at the end.
        for (int a = 0; a < p; ++a)
        {
            for (int b = 0; b <= a; ++b)
                normal[static_cast<std::size_t>(a * p + b)] = normal[static_cast<std::size_t>(b * p + a)] =
                    sums[static_cast<std::size_t>(a * p + b)] / divisor;
            if (withRhs)
                rhs[static_cast<std::size_t>(a)] = rhsSums[static_cast<std::size_t>(a)] / divisor;
        }
        work += 2.0 * bins * p * (p + 1);
        return p;
    };

    // Amplitudes by linear least squares with the frequencies and decays held.
    double ss = evaluate(theta, amplitudeColumns);
    {
        // The right side is the residual at the current amplitudes, so the solution is a
        // correction and is added. As the model is linear in ampRe and ampIm, one solve is enough
        // from any start.
        const int p = normalEquations(2, fitScale, true);
        for (int a = 0; a < p; ++a)
            normal[static_cast<std::size_t>(a * p + a)] *= 1.0 + 1e-9;
        // The slightly raised diagonal helps when two members nearly coincide. If factoring still
        // fails, the previous amplitudes stay as the starting point.
        if (cholesky(normal.data(), p))
        {
            std::array<double, kParameters> x{};
            std::copy(rhs.begin(), rhs.begin() + p, x.begin());
            choleskySolve(normal.data(), p, x.data());
            for (int m = 0; m < K; ++m)
            {
                theta[4 * m] += x[2 * m];
                theta[4 * m + 1] += x[2 * m + 1];
            }
        }
    }

    // Full problem: priors and the amplitude ridge on top of the normal equations.
    const auto fullNormal = [&]()
    {
        normalEquations(4, fitScale, true);
        for (int m = 0; m < K; ++m)
        {
            const Tracker& t = trackerOf(m);
            for (int c = 0; c < 2; ++c)
            {
                // The right side is the negative half-gradient of the cost, so each quadratic term
                // adds its precision to the diagonal and subtracts precision times its distance
                // from the prior; the ridge pulls towards zero.
                normal[static_cast<std::size_t>((4 * m + c) * P + 4 * m + c)] += rho;
                rhs[static_cast<std::size_t>(4 * m + c)] -= rho * theta[4 * m + c];
            }
            if (t.priorOmegaSd > 0.0)
            {
                const double prec = 1.0 / (t.priorOmegaSd * t.priorOmegaSd);
                normal[static_cast<std::size_t>((4 * m + 2) * P + 4 * m + 2)] += prec;
                rhs[static_cast<std::size_t>(4 * m + 2)] -= (theta[4 * m + 2] - t.priorOmega) * prec;
            }
            if (t.priorDecaySd > 0.0)
            {
                const double prec = 1.0 / (t.priorDecaySd * t.priorDecaySd);
                normal[static_cast<std::size_t>((4 * m + 3) * P + 4 * m + 3)] += prec;
                rhs[static_cast<std::size_t>(4 * m + 3)] -= (theta[4 * m + 3] - t.priorDecay) * prec;
            }
        }
    };

    // The amplitudes may have moved, so the residual is taken again. fullNormal needs both this
    // model and the complete Jacobian.
    ss = evaluate(theta, amplitudesOnly ? noColumns : allColumns);
    bool jacobianCurrent = ! amplitudesOnly; // the Jacobian belongs to theta
    double cost = costOf(theta, ss);
    if (! amplitudesOnly)
    {
        double lambda = 1e-3;
        fullNormal();
        // it counts accepted steps. Rejected trials are limited separately by kMaxRejections
        // within each iteration.
        for (int it = 0; it < maxIterations;)
        {
            bool stop = false, accepted = false;
            int rejections = 0;
            while (! accepted && ! stop)
            {
                double largestDiagonal = 0.0;
                for (int a = 0; a < P; ++a)
                    largestDiagonal = std::max(largestDiagonal, normal[static_cast<std::size_t>(a * P + a)]);
                // Damping is proportional to each diagonal entry, which suits parameters of very
                // different size. The floor gives nearly flat directions some damping, and the
                // tiny constant keeps an entry of zero positive.
                const double floor = 1e-12 * largestDiagonal;
                // Works on a copy because cholesky destroys its input, and a rejected step solves
                // again from the same normal matrix with a larger lambda.
                std::copy(normal.begin(), normal.begin() + P * P, factor.begin());
                for (int a = 0; a < P; ++a)
                {
                    const double d = factor[static_cast<std::size_t>(a * P + a)];
                    factor[static_cast<std::size_t>(a * P + a)] = d + std::max(floor, d) * lambda + 1e-300;
                }
                if (! cholesky(factor.data(), P))
                {
                    lambda *= 10.0;
                    stop = ++rejections >= kMaxRejections;
                    continue;
                }
                std::array<double, kParameters> x{};
                std::copy(rhs.begin(), rhs.begin() + P, x.begin());
                choleskySolve(factor.data(), P, x.data());
                for (int m = 0; m < K; ++m)
                {
                    const Tracker& t = trackerOf(m);
                    candidate[4 * m] = theta[4 * m] + x[4 * m];
                    candidate[4 * m + 1] = theta[4 * m + 1] + x[4 * m + 1];
                    // The step is cut to the tracker's frequency range and the decay limits before
                    // its cost is measured, so acceptance judges the parameters that would really
                    // be stored.
                    candidate[4 * m + 2] = std::clamp(theta[4 * m + 2] + x[4 * m + 2], t.lowerOmega, t.upperOmega);
                    candidate[4 * m + 3] = std::clamp(theta[4 * m + 3] + x[4 * m + 3], minDecay, maxDecay);
                }
                const double candidateSs = evaluate(candidate, noColumns);
                const double candidateCost = costOf(candidate, candidateSs);
                // A NaN cost compares false and counts as a rejection.
                if (candidateCost < cost)
                {
                    const double gain = cost - candidateCost;
                    theta = candidate;
                    cost = candidateCost;
                    ss = candidateSs;
                    accepted = true;
                    jacobianCurrent = false;
                    // A gain this small ends the fit with the step kept. Otherwise damping drops
                    // to a fifth, while a rejection raises it eightfold.
                    if (gain < 1e-10 * candidateCost + 1e-12)
                        stop = true;
                    else
                        lambda = std::max(0.2 * lambda, 1e-12);
                }
                else
                {
                    lambda *= 8.0;
                    stop = ++rejections >= kMaxRejections;
                }
            }
            if (stop)
                break;
            // After the last permitted step the Jacobian is not refreshed here; jacobianCurrent
            // stays false and the variance stage computes it if needed.
            if (++it < maxIterations)
            {
                ss = evaluate(theta, allColumns);
                jacobianCurrent = true;
                fullNormal();
            }
        }

        // Members may have settled on each other's partials: swap whole parameter sets when
        // that fits the priors better.
        bool swapped = false;
        // Exchanging two whole parameter sets leaves the summed model unchanged, so only the prior
        // penalties need comparing. A pass without a swap ends the loop early.
        for (int round = 0; round < K; ++round)
        {
            bool any = false;
            for (int a = 0; a < K; ++a)
                for (int b = a + 1; b < K; ++b)
                {
                    const Tracker& ta = trackerOf(a);
                    const Tracker& tb = trackerOf(b);
                    const double wa = theta[4 * a + 2], sa = theta[4 * a + 3];
                    const double wb = theta[4 * b + 2], sb = theta[4 * b + 3];
                    const double now = penalty(ta, wa, sa) + penalty(tb, wb, sb);
                    const double exchanged = penalty(ta, wb, sb) + penalty(tb, wa, sa);
                    // The factor asks for a real improvement, so rounding cannot swap a tied pair
                    // back and forth. Each member must also land within the other's frequency
                    // limits. With priors at 0.10 and 0.20, deviations of 0.01 and the values
                    // crossed, the penalty falls from 200 to 0.
                    if (now * 0.999999999 > exchanged && wb >= ta.lowerOmega && wb <= ta.upperOmega &&
                        wa >= tb.lowerOmega && wa <= tb.upperOmega)
                    {
                        for (int c = 0; c < 4; ++c)
                            std::swap(theta[4 * a + c], theta[4 * b + c]);
                        any = swapped = true;
                    }
                }
            if (! any)
                break;
        }
        if (swapped)
        {
            // The residual is the same but for rounding, yet the Jacobian columns now sit under
            // the wrong members, so it must be marked stale.
            ss = evaluate(theta, noColumns);
            jacobianCurrent = false;
            cost = costOf(theta, ss);
        }
    }

    for (int m = 0; m < K; ++m)
    {
        Tracker& t = trackers[static_cast<std::size_t>(member[static_cast<std::size_t>(m)])];
        t.ampRe = theta[4 * m];
        t.ampIm = theta[4 * m + 1];
        t.omega = theta[4 * m + 2];
        t.decay = theta[4 * m + 3];
    }
    g.residual = ss;
    g.cost = cost;
    if (amplitudesOnly)
        return;

    // Frequency variances from the curvature at the solution, without each member's own
    // frequency prior.
    if (! jacobianCurrent)
        ss = evaluate(theta, allColumns);
    // Bins per independent spectral value when the FFT is longer than the segment. Four real
    // parameters equal two complex values, so a member uses up 2 * ratio bins: 40 bins, 2 members
    // and a ratio of 4 leave 24 degrees of freedom.
    const double ratio = static_cast<double>(fftSize) / segmentLength;
    const double dof = std::max(1.0, bins - K * 2.0 * ratio);
    const double residualPower = ss / dof;
    // The noise floor keeps a near-perfect fit from claiming tiny variances. The half is the share
    // of one real component, and ratio makes up for counting correlated bins. No right side is
    // requested, since model may still hold a rejected trial.
    normalEquations(4, std::max(residualPower, noisePower) * 0.5 * ratio, false);
    std::array<double, kParameters * kParameters> base{};
    std::copy(normal.begin(), normal.begin() + P * P, base.begin());
    for (int m = 0; m < K; ++m)
    {
        Tracker& t = trackers[static_cast<std::size_t>(member[static_cast<std::size_t>(m)])];
        // Trackers with a negative string keep the omegaVar they had.
        if (t.string < 0)
            continue;
        std::copy(base.begin(), base.begin() + P * P, factor.begin());
        for (int o = 0; o < K; ++o)
        {
            const Tracker& other = trackerOf(o);
            factor[static_cast<std::size_t>((4 * o) * P + 4 * o)] += rho;
            factor[static_cast<std::size_t>((4 * o + 1) * P + 4 * o + 1)] += rho;
            if (o != m && other.priorOmegaSd > 0.0)
                factor[static_cast<std::size_t>((4 * o + 2) * P + 4 * o + 2)] +=
                    1.0 / (other.priorOmegaSd * other.priorOmegaSd);
            if (other.priorDecaySd > 0.0)
                factor[static_cast<std::size_t>((4 * o + 3) * P + 4 * o + 3)] +=
                    1.0 / (other.priorDecaySd * other.priorDecaySd);
        }
        for (int a = 0; a < P; ++a)
            factor[static_cast<std::size_t>(a * P + a)] *= 1.0 + 1e-12;
        if (! cholesky(factor.data(), P))
        {
            // An infinite variance amounts to a weight of zero wherever weights are taken as one
            // over the variance.
            t.omegaVar = kInf;
            continue;
        }
        // Solving for a unit vector gives one column of the inverse matrix. Its own entry is the
        // variance of this omega with the other parameters left free, so overlap with a neighbour
        // widens it.
        std::array<double, kParameters> x{};
        x[4 * m + 2] = 1.0;
        choleskySolve(factor.data(), P, x.data());
        t.omegaVar = x[4 * m + 2] > 0.0 ? x[4 * m + 2] : kInf;
    }
}
} // namespace selvaneamp::core
