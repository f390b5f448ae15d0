/*
 * Turns a level curve in dB into the taps of a causal filter. The curve is held constant outside
 * the limits and sampled at each FFT bin as a linear magnitude; logSpectrum then finds the phase
 * that belongs to it, and an inverse transform, cut short with a fade, gives the taps. Each step
 * reuses the designer's buffers, so their order matters.
 */
#include "capture/rigplayer/FirDesigner.h"

#include "capture/rigplayer/CurveLevels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrel::rigplayer
{
namespace
{
constexpr int kTaps = 1024;
constexpr int kTaperStart = 768;
constexpr int kTaperLength = 256;
constexpr double kFlatDb = 0.05;
constexpr float kMagnitudeFloor = 1e-5f;
} // namespace

FirDesigner::FirDesigner() : fft(kSize), cepstrum(kSize, 0.0f), spectrum(kSize, 0.0f), impulse(kSize, 0.0f)
{
    ready = fft.length() == kSize;
}

void FirDesigner::logSpectrum(const float* magnitude, float amount)
{
    const int n = size, h = n / 2;
    amount = std::clamp(amount, 0.0f, 1.0f);
    // The floor, -100 dB, keeps the logarithm finite; it affects the phase alone, as the
    // magnitudes written back below are not floored.
    auto logOf = [&](int k) { return std::log(std::max(magnitude[k], kMagnitudeFloor)); };
    spectrum[0] = logOf(0);
    spectrum[1] = logOf(h);
    for (int k = 1; k < h; ++k)
    {
        spectrum[static_cast<std::size_t>(2 * k)] = logOf(k);
        spectrum[static_cast<std::size_t>(2 * k + 1)] = 0.0f;
    }
    fft.inverseReal(spectrum.data(), cepstrum.data());
    for (int k = 1; k < h; ++k)
    {
        // Amount 1 doubles the first half and zeroes its mirror, which gives minimum phase; 0
        // keeps the cepstrum even and the phase zero. Entries 0 and h are their own mirrors and
        // stay unchanged.
        cepstrum[static_cast<std::size_t>(k)] *= 1.0f + amount;
        cepstrum[static_cast<std::size_t>(n - k)] *= 1.0f - amount;
    }
    // The complex log spectrum goes into the impulse buffer, free until the caller inverts into it;
    // its imaginary part is the phase.
    fft.forwardReal(cepstrum.data(), impulse.data());
    spectrum[0] = magnitude[0];
    spectrum[1] = magnitude[h];
    for (int k = 1; k < h; ++k)
    {
        const float p = impulse[static_cast<std::size_t>(2 * k + 1)];
        spectrum[static_cast<std::size_t>(2 * k)] = magnitude[k] * std::cos(p);
        spectrum[static_cast<std::size_t>(2 * k + 1)] = magnitude[k] * std::sin(p);
    }
}

std::vector<float> designMinimumPhaseFir(const std::vector<double>& levelsDb, const std::vector<double>& grid,
                                         double rate, double lowLimit, double highLimit)
{
    if (levelsDb.size() < 2 || grid.size() != levelsDb.size() || ! (rate > 0.0))
        return {};

    std::vector<double> levels = levelsDb;
    // Crossed limits leave no band, so the curve becomes 0 dB and the flatness test returns empty.
    // Both limits at 0 leave the curve whole.
    if (highLimit > 0.0 && lowLimit > 0.0 && lowLimit >= highLimit)
    {
        std::fill(levels.begin(), levels.end(), 0.0);
    }
    else if (lowLimit < highLimit)
    {
        // On a grid of 50, 100, 200 and 400 Hz with limits 100 and 300, the 50 Hz point takes the
        // level at 100 and the 400 Hz point the level at 200.
        const auto first = std::find_if(grid.begin(), grid.end(), [&](double g) { return g >= lowLimit; });
        if (first != grid.end())
        {
            const auto i = static_cast<std::size_t>(first - grid.begin());
            std::fill(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(i), levels[i]);
        }
        const auto last = std::find_if(grid.rbegin(), grid.rend(), [&](double g) { return g <= highLimit; });
        if (last != grid.rend())
        {
            const auto i = static_cast<std::size_t>(grid.rend() - last - 1);
            std::fill(levels.begin() + static_cast<std::ptrdiff_t>(i) + 1, levels.end(), levels[i]);
        }
    }

    double largest = 0.0;
    for (double v : levels)
        largest = std::max(largest, std::abs(v));
    // Flat means close to 0 dB: a constant 3 dB curve still gets a filter.
    if (largest < kFlatDb)
        return {};

    FirDesigner designer;
    const int half = FirDesigner::kSize / 2;
    std::vector<float> magnitude(static_cast<std::size_t>(half) + 1);
    for (int k = 0; k <= half; ++k)
    {
        const double hz = k * rate / FirDesigner::kSize;
        const double level = levelAt(levels, grid, hz);
        magnitude[static_cast<std::size_t>(k)] = static_cast<float>(std::pow(10.0, level / 20.0));
    }
    designer.logSpectrum(magnitude.data(), 1.0f);
    designer.fft.inverseReal(designer.spectrum.data(), designer.impulse.data());

    std::vector<float> taps(designer.impulse.begin(), designer.impulse.begin() + kTaps);
    // The fade is 1 at tap 768, 0.5 at 896 and nearly 0 at 1023, so the cut leaves no step.
    for (int i = kTaperStart; i < kTaps; ++i)
        taps[static_cast<std::size_t>(i)] *=
            0.5f * (1.0f + std::cos(std::numbers::pi_v<float> * static_cast<float>(i - kTaperStart) /
                                    static_cast<float>(kTaperLength)));
    return taps;
}
} // namespace vantrel::rigplayer
