#include "dsp/Oversampler.h"

#include "capture/rigplayer/ImpulseResampler.h"
#include "foundation/Math.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#if defined(__SSE2__) || defined(_M_X64)
#include <immintrin.h>
#endif
// 256-bit paths chosen at run time; the compiler builds them from target attributes.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define SELVANE_WIDE_VECTORS 1
#define WIDE_TARGET __attribute__((target("avx")))
#endif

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
// Written as one four-lane accumulator so the compiler keeps it in a vector register.
float dot(const float* a, const float* b, int n)
{
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int m = 0; m < n; m += 4)
        for (int lane = 0; lane < 4; ++lane)
            s[lane] += a[m + lane] * b[m + lane];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

#if defined(__SSE2__) || defined(_M_X64)
// All phases of one input sample at once: lane by lane the same products added in the same order
// as one dot per phase, but the phases' chains of additions run side by side.
template <int Factor> void allPhases(const float* window, const float* phases, int paddedPhase, float gain, float* out)
{
    __m128 s[Factor];
    for (int p = 0; p < Factor; ++p)
        s[p] = _mm_setzero_ps();
    for (int m = 0; m < paddedPhase; m += 4)
    {
        const __m128 w = _mm_loadu_ps(window + m);
        for (int p = 0; p < Factor; ++p)
            s[p] = _mm_add_ps(s[p], _mm_mul_ps(w, _mm_loadu_ps(phases + p * paddedPhase + m)));
    }
    for (int p = 0; p < Factor; ++p)
    {
        alignas(16) float lane[4];
        _mm_store_ps(lane, s[p]);
        out[p] = gain * ((lane[0] + lane[1]) + (lane[2] + lane[3]));
    }
}

// Several decimated outputs at once. The pushes for the later outputs overwrite the oldest raised
// samples of the earlier ones' windows, so those products are taken before the pushes and added in
// their place: every result is the same sum as one dot each. Each output's sum is its own chain of
// additions, so more outputs keep more additions in flight.
template <int Outputs, int MaxFactor> struct DecimationGroup
{
    static constexpr int kOutputs = Outputs;
    const float* window[kOutputs];
    int savedFrom[kOutputs]; // from here on the products come from `saved`
    float saved[kOutputs][(kOutputs - 1) * MaxFactor];
};

// Eight at once for the factors up to 8 (the drive's), four otherwise.
constexpr int kWideGroupMaxFactor = 8;
using WideDecimationGroup = DecimationGroup<8, kWideGroupMaxFactor>;
using NarrowDecimationGroup = DecimationGroup<4, Oversampler::kMaxFactor>;

template <typename Group> void groupDot(const Group& g, const float* taps, int n, float* out)
{
    constexpr int G = Group::kOutputs;
    __m128 s[G];
    for (int o = 0; o < G; ++o)
        s[o] = _mm_setzero_ps();
    int m = 0;
    for (; m < g.savedFrom[0]; m += 4)
    {
        const __m128 h = _mm_loadu_ps(taps + m);
        for (int o = 0; o < G; ++o)
            s[o] = _mm_add_ps(s[o], _mm_mul_ps(_mm_loadu_ps(g.window[o] + m), h));
    }
    for (; m < n; m += 4)
    {
        const __m128 h = _mm_loadu_ps(taps + m);
        for (int o = 0; o < G; ++o)
            s[o] = _mm_add_ps(s[o], m < g.savedFrom[o] ? _mm_mul_ps(_mm_loadu_ps(g.window[o] + m), h)
                                                       : _mm_loadu_ps(g.saved[o] + m - g.savedFrom[o]));
    }
    for (int o = 0; o < G; ++o)
    {
        alignas(16) float lane[4];
        _mm_store_ps(lane, s[o]);
        out[o] = (lane[0] + lane[1]) + (lane[2] + lane[3]);
    }
}
#endif

#if SELVANE_WIDE_VECTORS
bool detectWideVectors()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

const bool cpuHasWideVectors = detectWideVectors();

// allPhases for one or two channels with the phases paired (p, p + Factor / 2) in 256-bit vectors
// and each window's four samples in both halves: lane by lane the same products and sums. Two
// channels share each load of the phases.
template <int Factor, int Channels>
WIDE_TARGET void allPhasesWide(const float* const* windows, const float* paired, int paddedPhase, float gain,
                               float* const* out)
{
    constexpr int kHalf = Factor / 2;
    __m256 s[Channels][kHalf];
    for (int c = 0; c < Channels; ++c)
        for (int j = 0; j < kHalf; ++j)
            s[c][j] = _mm256_setzero_ps();
    for (int m = 0; m < paddedPhase; m += 4)
    {
        __m256 w[Channels];
        for (int c = 0; c < Channels; ++c)
            w[c] = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(windows[c] + m));
        const float* h = paired + static_cast<std::size_t>(m) * Factor;
        for (int j = 0; j < kHalf; ++j)
        {
            const __m256 taps = _mm256_loadu_ps(h + 8 * j);
            for (int c = 0; c < Channels; ++c)
                s[c][j] = _mm256_add_ps(s[c][j], _mm256_mul_ps(w[c], taps));
        }
    }
    // Each phase's lanes are summed as (l0 + l1) + (l2 + l3), as in allPhases.
    const __m256 g = _mm256_set1_ps(gain);
    for (int c = 0; c < Channels; ++c)
    {
        if constexpr (Factor == 8)
        {
            const __m256 sums = _mm256_hadd_ps(_mm256_hadd_ps(s[c][0], s[c][1]), _mm256_hadd_ps(s[c][2], s[c][3]));
            _mm256_storeu_ps(out[c], _mm256_mul_ps(g, sums));
        }
        else if constexpr (Factor == 4)
        {
            const __m256 pairs = _mm256_hadd_ps(s[c][0], s[c][1]);
            const __m256 sums = _mm256_hadd_ps(pairs, pairs);
            const __m128 ordered = _mm_movelh_ps(_mm256_castps256_ps128(sums), _mm256_extractf128_ps(sums, 1));
            _mm_storeu_ps(out[c], _mm_mul_ps(_mm256_castps256_ps128(g), ordered));
        }
        else
        {
            const __m256 pairs = _mm256_hadd_ps(s[c][0], s[c][0]);
            const __m256 sums = _mm256_hadd_ps(pairs, pairs);
            out[c][0] = gain * _mm_cvtss_f32(_mm256_castps256_ps128(sums));
            out[c][1] = gain * _mm_cvtss_f32(_mm256_extractf128_ps(sums, 1));
        }
    }
}

template <int Factor, int Channels>
WIDE_TARGET void upsampleWide(float* const* windows, int* positions, int paddedPhase, const float* paired, float gain,
                              const float* const* input, float* const* raised, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float* current[Channels];
        float* frames[Channels];
        for (int c = 0; c < Channels; ++c)
        {
            int& k = positions[c];
            k = (k == 0 ? paddedPhase : k) - 1;
            windows[c][k] = windows[c][k + paddedPhase] = input[c][i];
            current[c] = windows[c] + k;
            frames[c] = raised[c] + static_cast<std::size_t>(i) * Factor;
        }
        allPhasesWide<Factor, Channels>(current, paired, paddedPhase, gain, frames);
    }
}

template <int Factor>
void upsampleWideChannels(float* const* windows, int* positions, int count, int paddedPhase, const float* paired,
                          float gain, const float* const* input, float* const* raised, int numSamples)
{
    int c = 0;
    for (; c + 2 <= count; c += 2)
        upsampleWide<Factor, 2>(windows + c, positions + c, paddedPhase, paired, gain, input + c, raised + c,
                                numSamples);
    if (c < count)
        upsampleWide<Factor, 1>(windows + c, positions + c, paddedPhase, paired, gain, input + c, raised + c,
                                numSamples);
}
#endif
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
    // For each run of four taps, phase j beside phase j + factor / 2.
    pairedPhases.assign(phases.size(), 0.0f);
    if (factor % 2 == 0)
    {
        const int half = factor / 2;
        for (int m = 0; m < paddedPhase; m += 4)
            for (int j = 0; j < half; ++j)
                for (int lane = 0; lane < 4; ++lane)
                {
                    float* to = pairedPhases.data() + static_cast<std::size_t>(m) * factor + 8 * j + lane;
                    to[0] = phases[static_cast<std::size_t>(j) * paddedPhase + m + lane];
                    to[4] = phases[static_cast<std::size_t>(j + half) * paddedPhase + m + lane];
                }
    }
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
    pairedPhases = {};
    upHistory = {};
    downHistory = {};
    upIndex = {};
    downIndex = {};
}

void Oversampler::upsample(const float* const* input, int numChannels, int numSamples, float* const* raised)
{
    const int count = std::min(numChannels, static_cast<int>(upIndex.size()));
    const float gain = static_cast<float>(factor); // restores the level lost to the stuffed zeros
#if SELVANE_WIDE_VECTORS
    if (cpuHasWideVectors && count > 0 && (factor == 2 || factor == 4 || factor == 8))
    {
        float* windows[kMaxChannels];
        for (int c = 0; c < count; ++c)
            windows[c] = upHistory.data() + static_cast<std::size_t>(c) * paddedPhase * 2;
        const auto run = factor == 8   ? upsampleWideChannels<8>
                         : factor == 4 ? upsampleWideChannels<4>
                                       : upsampleWideChannels<2>;
        run(windows, upIndex.data(), count, paddedPhase, pairedPhases.data(), gain, input, raised, numSamples);
        return;
    }
#endif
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
            float* frame = out + static_cast<std::size_t>(i) * factor;
#if defined(__SSE2__) || defined(_M_X64)
            switch (factor)
            {
            case 2:
                allPhases<2>(window + k, phases.data(), paddedPhase, gain, frame);
                break;
            case 4:
                allPhases<4>(window + k, phases.data(), paddedPhase, gain, frame);
                break;
            case 8:
                allPhases<8>(window + k, phases.data(), paddedPhase, gain, frame);
                break;
            default:
                for (int p = 0; p < factor; ++p)
                    frame[p] =
                        gain * dot(window + k, phases.data() + static_cast<std::size_t>(p) * paddedPhase, paddedPhase);
            }
#else
            for (int p = 0; p < factor; ++p)
                frame[p] =
                    gain * dot(window + k, phases.data() + static_cast<std::size_t>(p) * paddedPhase, paddedPhase);
#endif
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
        const auto push = [&](int i)
        {
            for (int p = 0; p < factor; ++p)
            {
                k = (k == 0 ? paddedTotal : k) - 1;
                window[k] = window[k + paddedTotal] = in[i * factor + p];
            }
        };
        int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
        // Output o's window loses its oldest (G - 1 - o) * factor samples to the pushes after it;
        // paddedTotal is at least four times the factor (eight times with eight taps per phase),
        // so the saved runs fit the window.
        const auto runGroups = [&](auto& group)
        {
            constexpr int G = std::remove_reference_t<decltype(group)>::kOutputs;
            for (; i + G <= numSamples; i += G)
            {
                for (int o = 0; o < G; ++o)
                {
                    push(i + o);
                    group.window[o] = window + k;
                    group.savedFrom[o] = paddedTotal - roundUpToFour((G - 1 - o) * factor);
                    for (int m = group.savedFrom[o]; m < paddedTotal; ++m)
                        group.saved[o][m - group.savedFrom[o]] = window[k + m] * prototype[static_cast<std::size_t>(m)];
                }
                groupDot(group, prototype.data(), paddedTotal, out + i);
            }
        };
        if (factor <= kWideGroupMaxFactor && tapsPerPhase >= 8)
        {
            WideDecimationGroup group;
            runGroups(group);
        }
        NarrowDecimationGroup group;
        runGroups(group);
#endif
        for (; i < numSamples; ++i)
        {
            push(i);
            out[i] = dot(window + k, prototype.data(), paddedTotal);
        }
        downIndex[static_cast<std::size_t>(c)] = k;
    }
}
} // namespace selvaneamp::core
