#include "capture/rigplayer/ImpulseResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

// The kernel table's path, also built 256 bits wide and chosen at run time.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define SELVANE_WIDE_TABLE 1
#define SELVANE_TABLE_INLINE [[gnu::always_inline]] inline
#else
#define SELVANE_WIDE_TABLE 0
#define SELVANE_TABLE_INLINE inline
#endif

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

    // frac in (0, 1); at 0 exactly the window's edge tap lies outside, unlike the row's. The first
    // of the four rows to blend, the blend's Lagrange weights in c.
    const double* rowsAt(double frac, double (&c)[4]) const
    {
        const double position = frac * kTablePhases;
        const int cell = std::min(static_cast<int>(position), kTablePhases - 1);
        const int firstRow = std::clamp(cell - 1, 0, kTablePhases - 3);
        const double s = position - firstRow;
        c[0] = -(s - 1.0) * (s - 2.0) * (s - 3.0) / 6.0;
        c[1] = s * (s - 2.0) * (s - 3.0) / 2.0;
        c[2] = -s * (s - 1.0) * (s - 3.0) / 2.0;
        c[3] = s * (s - 1.0) * (s - 2.0) / 6.0;
        return rows.data() + static_cast<std::size_t>(firstRow) * stride;
    }
    std::size_t rowStride() const { return stride; }

    static constexpr long long rowCount() { return kTablePhases + 1; }

private:
    std::size_t stride;
    std::vector<double> rows;
};

// The blended kernel (all stride weights, their sum last) into kernel, then the weights of taps
// begin .. begin + n - 1 applied to x; approximate weights anyway, so running sums of their own let
// the products overlap. Built twice, the second 256 bits wide for processors that have it: the same
// operations lane by lane, so the same result.
SELVANE_TABLE_INLINE double tablePathBody(const double* r0, std::size_t stride, const double (&c)[4], const float* x,
                                          int begin, int n, double* kernel)
{
    const double* r1 = r0 + stride;
    const double* r2 = r1 + stride;
    const double* r3 = r2 + stride;
    for (std::size_t j = 0; j < stride; ++j)
        kernel[j] = c[0] * r0[j] + c[1] * r1[j] + c[2] * r2[j] + c[3] * r3[j];
    const double* w = kernel + begin;
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    int j = 0;
    for (; j + 4 <= n; j += 4)
        for (int q = 0; q < 4; ++q)
            part[q] += static_cast<double>(x[j + q]) * w[j + q];
    for (; j < n; ++j)
        part[0] += static_cast<double>(x[j]) * w[j];
    return (part[0] + part[1]) + (part[2] + part[3]);
}

double tablePathPlain(const double* r0, std::size_t stride, const double (&c)[4], const float* x, int begin, int n,
                      double* kernel)
{
    return tablePathBody(r0, stride, c, x, begin, n, kernel);
}

#if SELVANE_WIDE_TABLE
__attribute__((target("avx"))) double tablePathWide(const double* r0, std::size_t stride, const double (&c)[4],
                                                    const float* x, int begin, int n, double* kernel)
{
    return tablePathBody(r0, stride, c, x, begin, n, kernel);
}
#endif

using TablePath = double (*)(const double*, std::size_t, const double (&)[4], const float*, int, int, double*);

TablePath chosenTablePath()
{
#if SELVANE_WIDE_TABLE
    if (__builtin_cpu_supports("avx"))
        return tablePathWide;
#endif
    return tablePathPlain;
}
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

namespace
{
constexpr long long kChunk = 8192;
constexpr unsigned kMostThreads = 4;

// Runs emit(i, work) for every i in [from, to), chunk by chunk, on this thread and up to three
// more; each thread has a work buffer of its own, made before any starts. False once stop reads
// true.
template <typename Emit>
bool emitInParallel(long long from, long long to, std::size_t workSize, const std::atomic<bool>* stop, const Emit& emit)
{
    const long long chunks = (to - from + kChunk - 1) / kChunk;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto threads =
        static_cast<unsigned>(std::min<long long>(chunks, std::min(kMostThreads, std::max(1u, cores / 2))));
    std::vector<std::vector<double>> work(threads, std::vector<double>(workSize));
    std::atomic<long long> next{0};
    std::atomic<bool> stopped{false};
    const auto run = [&](double* buffer)
    {
        for (long long c; ! stopped.load(std::memory_order_relaxed) && (c = next.fetch_add(1)) < chunks;)
        {
            if (stop != nullptr && stop->load(std::memory_order_relaxed))
            {
                stopped = true;
                return;
            }
            const long long begin = from + c * kChunk, end = std::min(to, begin + kChunk);
            for (long long i = begin; i < end; ++i)
                emit(i, buffer);
        }
    };
    std::vector<std::thread> helpers;
    try
    {
        for (unsigned t = 1; t < threads; ++t)
            helpers.emplace_back(run, work[t].data());
    }
    catch (const std::system_error&)
    {
        // Fewer helpers: the chunks they would have taken are taken by those that run.
    }
    run(work[0].data());
    for (auto& helper : helpers)
        helper.join();
    return ! stopped.load();
}
} // namespace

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

    const TablePath tablePath = chosenTablePath();
    std::vector<float> out(static_cast<std::size_t>(outLength));
    const auto positionOf = [ratio](long long i)
    {
        const double t = (static_cast<double>(i) + 0.5) / ratio - 0.5;
        const double mFloor = std::floor(t);
        return std::pair{static_cast<long long>(mFloor), t - mFloor};
    };
    // Output i from the exact kernel at its position when one is given (the cache's), else from
    // the table, else from the kernel evaluated into work.
    const auto emit = [&](long long i, long long m, double frac, const double* kernel, double* work)
    {
        // Only the taps over input samples count; the sum covers them all.
        const long long first = m - halfTaps + 1;
        const auto begin = static_cast<int>(std::clamp(-first, 0LL, static_cast<long long>(taps)));
        const auto end = static_cast<int>(std::clamp(count - first, 0LL, static_cast<long long>(taps)));
        const float* x = input + (first + begin);
        const int n = end - begin;
        double acc = 0.0;
        if (kernel == nullptr)
        {
            if (table && frac != 0.0)
            {
                double c[4];
                const double* rows = table->rowsAt(frac, c);
                acc = tablePath(rows, table->rowStride(), c, x, begin, n, work);
                const double weightSum = work[static_cast<std::size_t>(taps)];
                out[static_cast<std::size_t>(i)] = weightSum == 0.0 ? 0.0f : static_cast<float>(acc / weightSum);
                return;
            }
            shape.compute(frac, false, work);
            kernel = work;
        }
        const double weightSum = kernel[taps];
        const double* w = kernel + begin;
        for (int j = 0; j < n; ++j)
            acc += static_cast<double>(x[j]) * w[j];
        out[static_cast<std::size_t>(i)] = weightSum == 0.0 ? 0.0f : static_cast<float>(acc / weightSum);
    };

    for (long long i = 0; i < outLength; ++i)
    {
        if (stop != nullptr && i % kStopCheckInterval == 0 && stop->load(std::memory_order_relaxed))
            return {};
        const auto [m, frac] = positionOf(i);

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
        if (kernel == nullptr && ! tableDecided)
        {
            if (outLength - i > KernelTable::rowCount())
                table.emplace(shape);
            tableDecided = true;
        }
        if (! cacheOn && tableDecided)
        {
            // From here on each output is worked out on its own: the rest is shared among threads.
            if (! emitInParallel(i, outLength, kernelSize, stop,
                                 [&](long long k, double* work)
                                 {
                                     const auto [km, kfrac] = positionOf(k);
                                     emit(k, km, kfrac, nullptr, work);
                                 }))
                return {};
            break;
        }
        emit(i, m, frac, kernel, scratch.data());
    }
    return out;
}
} // namespace vantrel::rigplayer
