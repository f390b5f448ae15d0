#pragma once

#include <atomic>
#include <complex>
#include <vector>

namespace vantrel::rigplayer
{
// Complex radix-2 FFT in place, n a power of two, unscaled in both directions. Gives up between
// passes, leaving the data partly transformed, once stop reads true.
void fftRadix2InPlace(std::complex<float>* data, int n, bool inverse, const std::atomic<bool>* stop = nullptr);

// Real transforms over the complex FFT. Packed spectrum of n floats: [0] bin 0, [1] bin n/2,
// then real and imaginary parts of bins 1 .. n/2 - 1.
class Radix2Fft
{
public:
    Radix2Fft() = default;
    explicit Radix2Fft(int n) { setup(n); }

    // A power of two of at least 4; anything else leaves the transform empty (length 0).
    void setup(int n);
    int length() const { return size; }

    void forwardReal(const float* in, float* out);
    void inverseReal(const float* packed, float* out); // scaled by 1/length

private:
    int size = 0;
    std::vector<std::complex<float>> work;
};
} // namespace vantrel::rigplayer
