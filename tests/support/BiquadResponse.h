#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace selvaneamp::test
{
// Magnitude in dB of a cascade of sections {b0, b1, b2, a1, a2} (a0 = 1) at hz.
template <typename Section> double cascadeResponseDb(const std::vector<Section>& sections, double hz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * 3.141592653589793 * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (const auto& s : sections)
        h *= (s[0] + s[1] * z1 + s[2] * z2) / (1.0 + s[3] * z1 + s[4] * z2);
    return 20.0 * std::log10(std::abs(h));
}

// H at hz of a measured impulse response (its DFT at one frequency, summed in double).
inline std::complex<double> impulseResponseAt(const std::vector<float>& h, double hz, double rate)
{
    const double w = 2.0 * 3.141592653589793 * hz / rate;
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n)
        sum += static_cast<double>(h[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return sum;
}

inline double impulseMagnitude(const std::vector<float>& h, double hz, double rate)
{
    return std::abs(impulseResponseAt(h, hz, rate));
}
} // namespace selvaneamp::test
