#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

// Test signals and the measures taken on them, shared by the tests and the benchmarks.
namespace selvaneamp::test
{
// Uniform noise in [-scale, scale); the same seed always gives the same samples.
inline std::vector<float> noise(int length, unsigned seed, float scale = 1.0f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> v(static_cast<std::size_t>(length));
    for (auto& x : v)
        x = dist(gen);
    return v;
}

// Noise under an exponential decay of the given number of time constants over its length: a
// cabinet- or room-like impulse.
inline std::vector<float> decayingNoise(int length, unsigned seed, float scale, float timeConstants = 6.0f)
{
    auto h = noise(length, seed, scale);
    for (int i = 0; i < length; ++i)
        h[static_cast<std::size_t>(i)] *=
            std::exp(-timeConstants * static_cast<float>(i) / static_cast<float>(std::max(length, 1)));
    return h;
}

// One sample of the given height at `at`, zeros elsewhere.
inline std::vector<float> impulse(int length, int at, float height = 0.5f)
{
    std::vector<float> x(static_cast<std::size_t>(length), 0.0f);
    x[static_cast<std::size_t>(at)] = height;
    return x;
}

// Index of the first sample of the largest magnitude.
inline std::size_t peakIndex(const std::vector<float>& x)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (std::abs(x[i]) > std::abs(x[best]))
            best = i;
    return best;
}

inline std::vector<float> sine(double hz, double rate, int length, float amplitude = 1.0f)
{
    std::vector<float> v(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        v[static_cast<std::size_t>(i)] =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return v;
}

// A plucked string: partial k at k * fundamentalHz * sqrt(1 + B k^2) with amplitude
// amplitude / k, each decaying exponentially (higher partials faster), starting at startSeconds.
struct PluckedString
{
    double fundamentalHz = 110.0; // the harmonic series' base; partial 1 sits at f0 * sqrt(1 + B)
    double inharmonicity = 0.0;   // B
    double amplitude = 0.1;
    double decaySeconds = 2.0; // time constant of partial 1
    int partials = 12;
    double startSeconds = 0.0;
    double firstPartialScale = 1.0; // 0 for a string heard without its fundamental

    double partialHz(int k) const { return k * fundamentalHz * std::sqrt(1.0 + inharmonicity * k * k); }
    double partialAmplitude(int k) const { return (k == 1 ? firstPartialScale : 1.0) * amplitude / k; }
    double partialDecaySeconds(int k) const { return decaySeconds / (1.0 + 0.25 * (k - 1)); }
};

// Adds the string into out; partials above 0.45 of the rate are left out.
inline void addPluckedString(std::vector<float>& out, double rate, const PluckedString& s)
{
    const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(s.startSeconds * rate)));
    for (int k = 1; k <= s.partials; ++k)
    {
        const double hz = s.partialHz(k);
        if (hz >= 0.45 * rate)
            break;
        const double phase0 = 0.7 * k; // fixed, uneven phases
        for (std::size_t i = first; i < out.size(); ++i)
        {
            const double t = static_cast<double>(i) / rate - s.startSeconds;
            out[i] += static_cast<float>(s.partialAmplitude(k) * std::exp(-t / s.partialDecaySeconds(k)) *
                                         std::sin(2.0 * std::numbers::pi * hz * t + phase0));
        }
    }
}

// Steady mains hum: harmonic k of mainsHz with amplitude levels[k - 1].
inline void addHum(std::vector<float>& out, double rate, double mainsHz, const std::vector<double>& levels)
{
    for (std::size_t k = 1; k <= levels.size(); ++k)
    {
        const double w = 2.0 * std::numbers::pi * mainsHz * static_cast<double>(k) / rate;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] += static_cast<float>(levels[k - 1] * std::sin(w * static_cast<double>(i) + 0.3 * k));
    }
}

// RMS of samples [from, to), summed in double.
inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

inline double rms(const std::vector<float>& x, std::size_t from = 0)
{
    return rms(x, from, x.size());
}

// Direct convolution in double; taps that are zero are skipped so sparse long impulses stay cheap.
inline std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t j = 0; j < h.size(); ++j)
    {
        if (h[j] == 0.0f)
            continue;
        for (std::size_t i = j; i < x.size(); ++i)
            y[i] += static_cast<double>(h[j]) * x[i - j];
    }
    return y;
}
} // namespace selvaneamp::test
