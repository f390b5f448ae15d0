#pragma once

#include <cmath>
#include <cstdint>

namespace selvaneamp::core
{
// One-pole attack/release level follower. Mode 1 follows squares and reads back through a square
// root; mode 0 (and any other mode) follows magnitudes.
struct Smoother
{
    double sampleRate = 48000.0;
    double attackMs = 0.0;
    double releaseMs = 0.0;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float level = 0.0f;
    std::int32_t mode = 0;

    // exp(-1 / (fs * t)) as a float: 0 for a time or rate that is not positive and finite, and
    // held below 1 so the level always moves.
    static float coefficientFor(double ms, double rate);

    void prepare(double rate);
    void setTimes(double attack, double release);
    void setMode(int newMode);
    void flush();

    float step(float x)
    {
        if (mode == 1)
            x *= x;
        const float c = x > level ? attackCoefficient : releaseCoefficient;
        level = (level - x) * c + x;
        return mode == 1 ? std::sqrt(level) : level;
    }
};
} // namespace selvaneamp::core
