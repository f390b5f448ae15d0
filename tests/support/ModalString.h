#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

// A plucked string as the sum of its transverse modes, heard through a pickup: mode k sits at
// k f1 sqrt((1 + B k^2) / (1 + B)), starts with the amplitude that a pluck at pluckPosition and a
// pickup at pickupPosition give it (sin(pi k p) sin(pi k q) / k, partial 1 scaled to amplitude),
// and decays with an air-and-body loss that grows with the square of its frequency. A short burst
// of noise from the pick starts it.
namespace selvaneamp::test
{
struct ModalString
{
    double fundamentalHz = 110.0; // partial 1
    double inharmonicity = 0.0;   // B
    double amplitude = 0.05;      // of partial 1
    double pluckPosition = 0.2;   // fraction of the length from the bridge
    double pickupPosition = 0.1;
    double decaySeconds = 3.0;     // time constant towards 0 Hz
    double highDecaySeconds = 0.8; // time constant at 1 kHz, less the low-frequency loss
    double startSeconds = 0.0;
    double pickNoise = 0.3; // peak of the pick's noise burst, relative to amplitude
    unsigned pickSeed = 1;
    int partials = 24;

    double partialHz(int k) const
    {
        return k * fundamentalHz * std::sqrt((1.0 + inharmonicity * k * k) / (1.0 + inharmonicity));
    }
    double partialAmplitude(int k) const
    {
        const double shape =
            std::sin(std::numbers::pi * k * pluckPosition) * std::sin(std::numbers::pi * k * pickupPosition) / k;
        const double first =
            std::sin(std::numbers::pi * pluckPosition) * std::sin(std::numbers::pi * pickupPosition);
        return amplitude * shape / first;
    }
    double partialDecaySeconds(int k) const
    {
        const double khz = partialHz(k) / 1000.0;
        return 1.0 / (1.0 / decaySeconds + khz * khz / highDecaySeconds);
    }
};

// Adds the string into out. Each mode runs as a rotating phasor (exact to rounding over a few
// seconds in double), so long strums stay cheap; modes above 0.45 of the rate are left out.
inline void addModalString(std::vector<float>& out, double rate, const ModalString& s)
{
    const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(s.startSeconds * rate)));
    if (first >= out.size())
        return;
    const double lead = static_cast<double>(first) / rate - s.startSeconds;
    for (int k = 1; k <= s.partials; ++k)
    {
        const double hz = s.partialHz(k);
        if (hz >= 0.45 * rate)
            break;
        const double a = s.partialAmplitude(k);
        const double sigma = 1.0 / (s.partialDecaySeconds(k) * rate);
        const double w = 2.0 * std::numbers::pi * hz / rate;
        // A string plucked from rest: displacement modes start in cosine phase, and the pickup
        // hears their velocity, in sine phase. The phasor z = a e^((i w - sigma) t); out += Im z.
        const double start = a * std::exp(-sigma * lead * rate);
        double zr = start * std::cos(w * lead * rate), zi = start * std::sin(w * lead * rate);
        const double stepRe = std::exp(-sigma) * std::cos(w), stepIm = std::exp(-sigma) * std::sin(w);
        for (std::size_t i = first; i < out.size(); ++i)
        {
            out[i] += static_cast<float>(zi);
            const double nextRe = zr * stepRe - zi * stepIm;
            zi = zr * stepIm + zi * stepRe;
            zr = nextRe;
        }
    }
    // The pick: 4 ms of noise under a falling envelope.
    std::mt19937 gen(s.pickSeed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    const auto burst = static_cast<std::size_t>(0.004 * rate);
    for (std::size_t i = 0; i < burst && first + i < out.size(); ++i)
        out[first + i] += static_cast<float>(s.pickNoise * s.amplitude * dist(gen) *
                                             (1.0 - static_cast<double>(i) / static_cast<double>(burst)));
}
} // namespace selvaneamp::test
