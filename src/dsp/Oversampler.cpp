#include "dsp/Oversampler.h"

#include "capture/rigplayer/ImpulseResampler.h"
#include "foundation/Math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kCutoffTimesFactor = 0.45; // 0.9 of the base Nyquist frequency
constexpr double kKaiserBeta = 9.0;

int roundUpToFour(int n)
{
    return (n + 3) & ~3;
}

bool validShape(int factor, int tapsPerPhase)
{
    return factor >= Oversampler::kMinFactor && factor <= Oversampler::kMaxFactor &&
           tapsPerPhase >= Oversampler::kMinTapsPerPhase && tapsPerPhase <= Oversampler::kMaxTapsPerPhase;
}

// n is a multiple of four; four partial sums keep the loop free of one long dependency chain.
float dot(const float* a, const float* b, int n)
{
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (int m = 0; m < n; m += 4)
    {
        s0 += a[m] * b[m];
        s1 += a[m + 1] * b[m + 1];
        s2 += a[m + 2] * b[m + 2];
        s3 += a[m + 3] * b[m + 3];
    }
    return (s0 + s1) + (s2 + s3);
}
} // namespace

bool Oversampler::sizesFor(bool cascade, double, int factorIn, int channelsIn, int taps, OversamplerSizes& sizes)
{
    if (cascade || ! validShape(factorIn, taps))
        return false;
    const int ch = std::clamp(channelsIn, 1, kMaxChannels);
    const int phase = roundUpToFour(taps);
    const int total = roundUpToFour(factorIn * taps);
    sizes = {total, factorIn * phase, ch * phase * 2, ch * total * 2, ch, ch};
    return true;
}

bool Oversampler::prepare(int factorIn, int channelsIn, int taps)
{
    OversamplerSizes sizes;
    if (! sizesFor(false, 0.0, factorIn, channelsIn, taps, sizes))
        return false;
    factor = factorIn;
    tapsPerPhase = taps;
    totalTaps = factorIn * taps;
    channels = std::clamp(channelsIn, 1, kMaxChannels);
    paddedPhase = roundUpToFour(taps);
    paddedTotal = roundUpToFour(totalTaps);
    designFilters();
    upHistory.assign(static_cast<std::size_t>(sizes.upHistory), 0.0f);
    downHistory.assign(static_cast<std::size_t>(sizes.downHistory), 0.0f);
    upIndex.assign(static_cast<std::size_t>(sizes.upIndex), 0);
    downIndex.assign(static_cast<std::size_t>(sizes.downIndex), 0);
    return true;
}

void Oversampler::designFilters()
{
    const int length = factor * tapsPerPhase;
    prototype.assign(static_cast<std::size_t>(paddedTotal), 0.0f);
    phases.assign(static_cast<std::size_t>(factor) * paddedPhase, 0.0f);
    if (length < 2)
        return;
    const double fc = kCutoffTimesFactor / factor;
    const double i0Beta = vantrel::rigplayer::besselI0(kKaiserBeta);
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i - (length - 1) / 2.0;
        const double sinc =
            std::fabs(t) < 1e-9 ? 2.0 * fc : math::sin(2.0 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
        const double u = (2.0 * i - length + 1) / (length - 1);
        const double w = vantrel::rigplayer::besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0Beta;
        prototype[static_cast<std::size_t>(i)] = static_cast<float>(w * sinc);
        sum += prototype[static_cast<std::size_t>(i)];
    }
    const double unity = 1.0 / sum; // unity gain at DC
    for (int i = 0; i < length; ++i)
        prototype[static_cast<std::size_t>(i)] = static_cast<float>(prototype[static_cast<std::size_t>(i)] * unity);
    for (int p = 0; p < factor; ++p)
        for (int j = 0; j < tapsPerPhase; ++j)
            phases[static_cast<std::size_t>(p) * paddedPhase + j] = prototype[static_cast<std::size_t>(p + j * factor)];
}

void Oversampler::reset()
{
    std::fill(upHistory.begin(), upHistory.end(), 0.0f);
    std::fill(downHistory.begin(), downHistory.end(), 0.0f);
    std::fill(upIndex.begin(), upIndex.end(), 0);
    std::fill(downIndex.begin(), downIndex.end(), 0);
}

void Oversampler::release()
{
    prototype = {};
    phases = {};
    upHistory = {};
    downHistory = {};
    upIndex = {};
    downIndex = {};
}

void Oversampler::upsample(const float* const* input, int numChannels, int numSamples, float* const* raised)
{
    const int count = std::min(numChannels, static_cast<int>(upIndex.size()));
    const float gain = static_cast<float>(factor); // restores the level lost to the stuffed zeros
    for (int c = 0; c < count; ++c)
    {
        // Every sample is stored twice, paddedPhase apart, so the newest paddedPhase samples are
        // always one contiguous run starting at k.
        float* window = upHistory.data() + static_cast<std::size_t>(c) * paddedPhase * 2;
        int k = upIndex[static_cast<std::size_t>(c)];
        const float* in = input[c];
        float* out = raised[c];
        for (int i = 0; i < numSamples; ++i)
        {
            k = (k == 0 ? paddedPhase : k) - 1;
            window[k] = window[k + paddedPhase] = in[i];
            for (int p = 0; p < factor; ++p)
                out[i * factor + p] =
                    gain * dot(window + k, phases.data() + static_cast<std::size_t>(p) * paddedPhase, paddedPhase);
        }
        upIndex[static_cast<std::size_t>(c)] = k;
    }
}

void Oversampler::downsample(const float* const* raised, int numChannels, int numSamples, float* const* output)
{
    const int count = std::min(numChannels, static_cast<int>(downIndex.size()));
    for (int c = 0; c < count; ++c)
    {
        float* window = downHistory.data() + static_cast<std::size_t>(c) * paddedTotal * 2;
        int k = downIndex[static_cast<std::size_t>(c)];
        const float* in = raised[c];
        float* out = output[c];
        for (int i = 0; i < numSamples; ++i)
        {
            for (int p = 0; p < factor; ++p)
            {
                k = (k == 0 ? paddedTotal : k) - 1;
                window[k] = window[k + paddedTotal] = in[i * factor + p];
            }
            out[i] = dot(window + k, prototype.data(), paddedTotal);
        }
        downIndex[static_cast<std::size_t>(c)] = k;
    }
}
} // namespace selvaneamp::core
