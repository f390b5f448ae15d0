#pragma once

#include "cabinet/synth/SynthMath.h"

#include <cstddef>
#include <vector>

namespace cabir::synth
{
using Complex = math::Complex;

// In-place iterative radix-2 transform of a power-of-two length; the inverse scales by 1/N.
void fft(std::vector<Complex>& x, bool inverse);

// N complex values of minimum phase whose magnitudes are the given bins 0..N/2 (floored at 1e-9).
std::vector<Complex> minimumPhase(const std::vector<double>& magnitudes, std::size_t n);
} // namespace cabir::synth
