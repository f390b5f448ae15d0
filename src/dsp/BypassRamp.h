#pragma once

#include <cstdint>

namespace selvaneamp::core
{
// What one block of a stage's crossfade does.
struct RampSegment
{
    float start = 0.0f;
    float end = 0.0f;
    bool moving = false;
    std::int32_t rampSamples = 0;
};

// The 15 ms wet/dry crossfade of a switchable stage: advance once per block, then mix.
struct BypassRamp
{
    static constexpr double kRampMs = 15.0;

    float value = 1.0f; // wet amount, 0 bypassed .. 1 fully on
    float step = 1.0f;  // change per sample

    // A prepare never starts a fade: the value lands where the stage already is.
    void prepare(double sampleRate, bool on);
    RampSegment advance(int numSamples, bool on);
    // wet = dry + (wet - dry) * gain, gain moving linearly from start to end over the ramp part.
    static void mix(float** wet, float* const* dry, int numChannels, int numSamples, const RampSegment& segment);
};
} // namespace selvaneamp::core
