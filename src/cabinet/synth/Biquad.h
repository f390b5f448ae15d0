#pragma once

#include "cabinet/synth/SynthMath.h"

#include <string_view>

namespace cabir::synth
{
// A second-order section normalised to a0 = 1.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // H(e^(j*2*pi*f/fs))
    math::Complex response(double f, double sampleRate) const;
};

// Cookbook designs: "hp", "lp", "peak", "lowshelf", "highshelf"; any other type passes through.
Biquad designBiquad(std::string_view type, double f0, double Q, double gainDb, double sampleRate);

// Analog prototypes with x = f / f0.
math::Complex resonanceResponse(double f, double f0, double Q); // 1 at f0
math::Complex highPass2Response(double f, double f0, double Q);
math::Complex lowPass2Response(double f, double f0, double Q);
math::Complex lowPass1Response(double f, double fc);

// Bessel function of the first kind, order 1 (rational form below 8, asymptotic above).
double besselJ1(double x);
} // namespace cabir::synth
