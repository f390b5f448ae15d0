#pragma once

#include <atomic>
#include <vector>

namespace vantrel::rigplayer
{
struct ResampleOptions
{
    int halfTaps = 32;    // taps on each side of the centre, 1..4096
    double beta = 8.0;    // Kaiser shape, 0..53
    double cutoff = 0.95; // fraction of the lower Nyquist frequency, (0, 1]
};

// Modified Bessel function of the first kind, order 0.
double besselI0(double x);

// Converts a whole buffer between sample rates by Kaiser-windowed sinc interpolation.
// Returns an empty vector when the request is refused, or as soon as stop reads true.
// Allocates: not for the audio thread.
std::vector<float> resampleBuffer(const float* input, int count, double fromRate, double toRate,
                                  ResampleOptions options = {}, const std::atomic<bool>* stop = nullptr);
} // namespace vantrel::rigplayer
