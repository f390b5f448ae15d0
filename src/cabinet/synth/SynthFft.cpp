/*
 * Turns a magnitude curve into a minimum-phase spectrum through the real cepstrum. minimumPhase
 * takes logs, runs fft inverse, folds the cepstrum, runs fft forward and exponentiates; the fold
 * is valid only between those two transforms, and n must be a power of two.
 */
#include "cabinet/synth/SynthFft.h"

#include <algorithm>
#include <utility>

namespace cabir::synth
{
namespace
{
constexpr double kMagnitudeFloor = 1e-9;
}

void fft(std::vector<Complex>& x, bool inverse)
{
    const std::size_t n = x.size();
    // j is i with its bits reversed, stepped by a carry running from the top bit down: for n = 8
    // it goes 4, 2, 6, 1, 5, 3, 7. The i < j test stops a pair being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t m = 2; m <= n; m <<= 1)
    {
        const double theta = (inverse ? math::kTwoPi : -math::kTwoPi) / static_cast<double>(m);
        const Complex step = math::cis(theta);
        const std::size_t half = m / 2;
        for (std::size_t b = 0; b < n; b += m)
        {
            Complex w(1.0, 0.0);
            for (std::size_t k = 0; k < half; ++k)
            {
                const Complex t = w * x[b + k + half];
                x[b + k + half] = x[b + k] - t;
                x[b + k] = x[b + k] + t;
                w = w * step;
            }
        }
    }
    if (inverse)
    {
        const double scale = static_cast<double>(n);
        for (auto& v : x)
            v = Complex(v.real() / scale, v.imag() / scale);
    }
}

std::vector<Complex> minimumPhase(const std::vector<double>& magnitudes, std::size_t n)
{
    std::vector<Complex> c(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        // Mirrors the upper half, so magnitudes needs n / 2 + 1 entries; for n = 8, i = 5 reads
        // bin 3.
        const std::size_t j = i <= n / 2 ? i : n - i;
        c[i] = Complex(math::log(std::max(kMagnitudeFloor, magnitudes[j])), 0.0);
    }
    fft(c, true);
    // Doubling one half and clearing its mirror adds phase but leaves the log magnitude unchanged.
    // Bins 0 and n / 2 are their own mirrors, so they are left alone.
    for (std::size_t i = 1; i < n / 2; ++i)
    {
        c[i] = c[i] * 2.0;
        c[n - i] = 0.0;
    }
    fft(c, false);
    for (auto& v : c)
        v = math::exp(v);
    return c;
}
} // namespace cabir::synth
