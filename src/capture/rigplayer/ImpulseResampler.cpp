#include "capture/rigplayer/ImpulseResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <unordered_map>

namespace vantrel::rigplayer
{
namespace
{
constexpr int kMaxHalfTaps = 4096;
constexpr double kMaxBeta = 53.0;
constexpr long long kMaxOutput = 16777216;
constexpr double kIntLimit = 2147483647.0;
constexpr std::size_t kCacheBudget = 1048576;
constexpr int kMissesBeforeGivingUp = 4096;
// Rows of the kernel table per unit of fractional position: cubic interpolation across them stays
// within 1e-10 of the evaluated kernel (summed over the taps, relative to their sum).
constexpr int kTablePhases = 512;
constexpr long long kStopCheckInterval = 256;

struct KernelShape
{
    int halfTaps;
    double fc;
    double beta;
    double windowNorm;

    int taps() const { return 2 * halfTaps; }

    // Weights for t = m + frac over n = m - halfTaps + 1 .. m + halfTaps (u = t - n = frac + halfTaps
    // - 1 - j), their sum after them. A table row takes the window's edge |u| = halfTaps as inside: the
    // limit its neighbours approach.
    void compute(double frac, bool edgeInside, double* kernel) const
    {
        double sum = 0.0;
        for (int j = 0; j < taps(); ++j)
        {
            const double u = frac + static_cast<double>(halfTaps - 1 - j);
            double h;
            if (std::abs(u) < 1e-12)
                h = 2.0 * fc;
            else
                h = std::sin(2.0 * std::numbers::pi * fc * u) / (std::numbers::pi * u);
            double w = 0.0;
            if (std::abs(u) < halfTaps || (edgeInside && std::abs(u) == halfTaps))
            {
                const double r = u / halfTaps;
                w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / windowNorm;
            }
            kernel[j] = h * w;
            sum += h * w;
        }
        kernel[taps()] = sum;
    }
};

// The kernel as a smooth function of the fractional position, for conversions whose positions do
// not repeat: interpolating four rows costs a few multiplications a tap instead of a window and a
// sine each.
class KernelTable
{
public:
    explicit KernelTable(const KernelShape& shape)
        : stride(static_cast<std::size_t>(shape.taps()) + 1), rows((kTablePhases + 1) * stride)
    {
        for (int r = 0; r <= kTablePhases; ++r)
            shape.compute(static_cast<double>(r) / kTablePhases, true, rows.data() + r * stride);
    }

    // frac in (0, 1); at 0 exactly the window's edge tap lies outside, unlike the row's.
    void interpolate(double frac, double* kernel) const
    {
        const double position = frac * kTablePhases;
        const int cell = std::min(static_cast<int>(position), kTablePhases - 1);
        const int firstRow = std::clamp(cell - 1, 0, kTablePhases - 3);
        const double s = position - firstRow;
        // Lagrange weights of rows firstRow .. firstRow + 3 at s.
        const double c0 = -(s - 1.0) * (s - 2.0) * (s - 3.0) / 6.0;
        const double c1 = s * (s - 2.0) * (s - 3.0) / 2.0;
        const double c2 = -s * (s - 1.0) * (s - 3.0) / 2.0;
        const double c3 = s * (s - 1.0) * (s - 2.0) / 6.0;
        const double* r0 = rows.data() + static_cast<std::size_t>(firstRow) * stride;
        const double* r1 = r0 + stride;
        const double* r2 = r1 + stride;
        const double* r3 = r2 + stride;
        for (std::size_t j = 0; j < stride; ++j)
            kernel[j] = c0 * r0[j] + c1 * r1[j] + c2 * r2[j] + c3 * r3[j];
    }

    static constexpr long long rowCount() { return kTablePhases + 1; }

private:
    std::size_t stride;
    std::vector<double> rows;
};
} // namespace

double besselI0(double x)
{
    const double q = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 63; ++k)
    {
        term = term * q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

std::vector<float> resampleBuffer(const float* input, int count, double fromRate, double toRate,
                                  ResampleOptions options, const std::atomic<bool>* stop)
{
    if (input == nullptr || count <= 0 || ! (fromRate > 0.0) || ! (toRate > 0.0) || ! std::isfinite(fromRate) ||
        ! std::isfinite(toRate))
        return {};

    const double ratio = toRate / fromRate;
    if (! (ratio > 0.0) || ! std::isfinite(ratio) || static_cast<double>(count) * ratio >= kIntLimit)
        return {};

    const long long outLength = std::max(1LL, std::llround(static_cast<double>(count) * ratio));
    if (outLength > kMaxOutput)
        return {};

    if (options.halfTaps > kMaxHalfTaps || options.beta > kMaxBeta)
        return {};
    const int halfTaps = std::max(1, options.halfTaps);
    const double beta = (options.beta < 0.0 || std::isnan(options.beta)) ? 8.0 : options.beta;
    const double cutoff =
        (! std::isfinite(options.cutoff) || ! (options.cutoff > 0.0) || options.cutoff > 1.0) ? 0.95 : options.cutoff;

    if ((static_cast<double>(outLength) - 0.5) / ratio - 0.5 + halfTaps + 2 >= kIntLimit)
        return {};

    const KernelShape shape{halfTaps, 0.5 * cutoff * std::min(1.0, ratio), beta, besselI0(beta)};
    const int taps = shape.taps();
    const auto kernelSize = static_cast<std::size_t>(taps) + 1;

    const std::size_t maxCached =
        std::min(static_cast<std::size_t>(outLength), kCacheBudget / static_cast<std::size_t>(taps + 1));
    std::unordered_map<std::uint64_t, std::vector<double>> cache;
    bool cacheOn = maxCached > 0;
    int misses = 0;
    bool anyHit = false;
    std::vector<double> scratch(kernelSize);
    // Positions the cache does not serve come from the table once it pays for its rows.
    std::optional<KernelTable> table;
    bool tableDecided = false;

    std::vector<float> out(static_cast<std::size_t>(outLength));
    for (long long i = 0; i < outLength; ++i)
    {
        if (stop != nullptr && i % kStopCheckInterval == 0 && stop->load(std::memory_order_relaxed))
            return {};
        const double t = (static_cast<double>(i) + 0.5) / ratio - 0.5;
        const double mFloor = std::floor(t);
        const long long m = static_cast<long long>(mFloor);
        const double frac = t - mFloor;

        const double* kernel = nullptr;
        if (cacheOn)
        {
            std::uint64_t key;
            static_assert(sizeof(key) == sizeof(frac));
            std::memcpy(&key, &frac, sizeof(key));
            if (auto it = cache.find(key); it != cache.end())
            {
                kernel = it->second.data();
                anyHit = true;
            }
            else
            {
                ++misses;
                if (cache.size() < maxCached)
                {
                    std::vector<double> k(kernelSize);
                    shape.compute(frac, false, k.data());
                    kernel = cache.emplace(key, std::move(k)).first->second.data();
                }
                if (! anyHit && misses >= kMissesBeforeGivingUp)
                {
                    cacheOn = false;
                    cache.clear();
                    kernel = nullptr;
                }
            }
        }
        bool interpolated = false;
        if (kernel == nullptr)
        {
            if (! tableDecided)
            {
                if (outLength - i > KernelTable::rowCount())
                    table.emplace(shape);
                tableDecided = true;
            }
            interpolated = table && frac != 0.0;
            if (interpolated)
                table->interpolate(frac, scratch.data());
            else
                shape.compute(frac, false, scratch.data());
            kernel = scratch.data();
        }

        // Only the taps over input samples count; the sum covers them all.
        const double weightSum = kernel[taps];
        const long long first = m - halfTaps + 1;
        const auto begin = static_cast<int>(std::clamp(-first, 0LL, static_cast<long long>(taps)));
        const auto end = static_cast<int>(std::clamp(count - first, 0LL, static_cast<long long>(taps)));
        const float* x = input + (first + begin);
        const double* w = kernel + begin;
        const int n = end - begin;
        double acc = 0.0;
        if (interpolated)
        {
            // Approximate weights anyway: running sums of their own let the products overlap.
            double part[4] = {0.0, 0.0, 0.0, 0.0};
            int j = 0;
            for (; j + 4 <= n; j += 4)
                for (int q = 0; q < 4; ++q)
                    part[q] += static_cast<double>(x[j + q]) * w[j + q];
            for (; j < n; ++j)
                part[0] += static_cast<double>(x[j]) * w[j];
            acc = (part[0] + part[1]) + (part[2] + part[3]);
        }
        else
        {
            for (int j = 0; j < n; ++j)
                acc += static_cast<double>(x[j]) * w[j];
        }
        out[static_cast<std::size_t>(i)] = weightSum == 0.0 ? 0.0f : static_cast<float>(acc / weightSum);
    }
    return out;
}
} // namespace vantrel::rigplayer
