#include "capture/rigplayer/ImpulseResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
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
                                  ResampleOptions options)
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

    const double fc = 0.5 * cutoff * std::min(1.0, ratio);
    const double windowNorm = besselI0(beta);
    const int taps = 2 * halfTaps;

    auto computeKernel = [&](double frac, std::vector<double>& kernel)
    {
        // Kernel for t = m + frac over n = m - halfTaps + 1 .. m + halfTaps: u = t - n = frac + halfTaps - 1 - j.
        kernel.resize(static_cast<std::size_t>(taps) + 1);
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            const double u = frac + static_cast<double>(halfTaps - 1 - j);
            double h;
            if (std::abs(u) < 1e-12)
                h = 2.0 * fc;
            else
                h = std::sin(2.0 * std::numbers::pi * fc * u) / (std::numbers::pi * u);
            double w = 0.0;
            if (std::abs(u) < halfTaps)
            {
                const double r = u / halfTaps;
                w = besselI0(beta * std::sqrt(1.0 - r * r)) / windowNorm;
            }
            kernel[static_cast<std::size_t>(j)] = h * w;
            sum += h * w;
        }
        kernel[static_cast<std::size_t>(taps)] = sum;
    };

    const std::size_t maxCached =
        std::min(static_cast<std::size_t>(outLength), kCacheBudget / static_cast<std::size_t>(taps + 1));
    std::unordered_map<std::uint64_t, std::vector<double>> cache;
    bool cacheOn = maxCached > 0;
    int misses = 0;
    bool anyHit = false;
    std::vector<double> scratch;

    std::vector<float> out(static_cast<std::size_t>(outLength));
    for (long long i = 0; i < outLength; ++i)
    {
        const double t = (static_cast<double>(i) + 0.5) / ratio - 0.5;
        const double mFloor = std::floor(t);
        const long long m = static_cast<long long>(mFloor);
        const double frac = t - mFloor;

        const std::vector<double>* kernel = nullptr;
        if (cacheOn)
        {
            std::uint64_t key;
            static_assert(sizeof(key) == sizeof(frac));
            std::memcpy(&key, &frac, sizeof(key));
            if (auto it = cache.find(key); it != cache.end())
            {
                kernel = &it->second;
                anyHit = true;
            }
            else
            {
                ++misses;
                if (cache.size() < maxCached)
                {
                    std::vector<double> k;
                    computeKernel(frac, k);
                    kernel = &cache.emplace(key, std::move(k)).first->second;
                }
                if (! anyHit && misses >= kMissesBeforeGivingUp)
                {
                    cacheOn = false;
                    cache.clear();
                    kernel = nullptr;
                }
            }
        }
        if (kernel == nullptr)
        {
            computeKernel(frac, scratch);
            kernel = &scratch;
        }

        const double weightSum = (*kernel)[static_cast<std::size_t>(taps)];
        double acc = 0.0;
        const long long first = m - halfTaps + 1;
        for (int j = 0; j < taps; ++j)
        {
            const long long n = first + j;
            if (n >= 0 && n < count)
                acc += static_cast<double>(input[n]) * (*kernel)[static_cast<std::size_t>(j)];
        }
        out[static_cast<std::size_t>(i)] = weightSum == 0.0 ? 0.0f : static_cast<float>(acc / weightSum);
    }
    return out;
}
} // namespace vantrel::rigplayer
