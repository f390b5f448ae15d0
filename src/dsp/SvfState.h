#pragma once

#include <cstdint>

namespace selvaneamp::core
{
// Trapezoidal state-variable filter: coefficients and the integrator states of up to 16
// channels. A plain record without pointers, so owners may copy it.
struct SvfState
{
    static constexpr int kMaxChannels = 16;

    double sampleRate = 48000.0;
    std::int32_t channels = 1;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double m0 = 1.0, m1 = 0.0, m2 = 0.0;
    float ic1eq[kMaxChannels]{};
    float ic2eq[kMaxChannels]{};

    void prepare(double rate, int channelCount);
    void reset();
    // Clears the pair of every channel in use where either state is not finite.
    void scrub();
    // As scrub, and also zeroes finite states below 1e-15 in magnitude; once per block.
    void flushDenormals();
    bool isAtRest() const;

    // One sample of one channel (0 .. channels - 1, not checked).
    float tick(int channel, float x)
    {
        const double s1 = ic1eq[channel];
        const double s2 = ic2eq[channel];
        const double d = static_cast<double>(x) - s2;
        const double band = a1 * s1 + a2 * d;
        const double low = s2 + a2 * s1 + a3 * d;
        ic1eq[channel] = static_cast<float>(2.0 * band - s1);
        ic2eq[channel] = static_cast<float>(2.0 * low - s2);
        return static_cast<float>(m0 * x + m1 * band + m2 * low);
    }
};
} // namespace selvaneamp::core
