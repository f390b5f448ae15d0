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

inline std::vector<float> sine(double hz, double rate, int length, float amplitude = 1.0f)
{
    std::vector<float> v(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        v[static_cast<std::size_t>(i)] =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return v;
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
