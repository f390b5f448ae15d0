/*
 * Reorders the data by reversed index bits and runs butterfly passes over it, which gives the
 * complex FFT. The real transforms use it at full length: forwardReal keeps the lower half of the
 * spectrum, inverseReal first rebuilds the upper half by symmetry. Both use work as scratch, so
 * one object serves one call at a time.
 */
#include "capture/rigplayer/Radix2Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace vantrel::rigplayer
{
void fftRadix2InPlace(std::complex<float>* data, int n, bool inverse, const std::atomic<bool>* stop)
{
    for (int i = 1, j = 0; i < n; ++i)
    {
        // Adds one to j from the top bit downwards, so j is i with its bits reversed. With n = 8,
        // i = 1 gives j = 4 and i = 3 gives j = 6; the test i < j keeps a pair from being swapped
        // back.
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (int m = 2; m <= n; m *= 2)
    {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return;
        const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / m;
        const double stepRe = std::cos(angle), stepIm = std::sin(angle);
        const int half = m / 2;
        for (int k = 0; k < n; k += m)
        {
            // The twiddle factor advances by multiplication in double, so rounding errors stay
            // small over a long pass.
            double wRe = 1.0, wIm = 0.0;
            for (int j = 0; j < half; ++j)
            {
                const float fr = static_cast<float>(wRe), fi = static_cast<float>(wIm);
                const std::complex<float> x = data[k + j + half];
                const std::complex<float> t(fr * x.real() - fi * x.imag(), fr * x.imag() + fi * x.real());
                const std::complex<float> u = data[k + j];
                data[k + j + half] = std::complex<float>(u.real() - t.real(), u.imag() - t.imag());
                data[k + j] = std::complex<float>(u.real() + t.real(), u.imag() + t.imag());
                const double nextRe = wRe * stepRe - wIm * stepIm;
                wIm = wRe * stepIm + wIm * stepRe;
                wRe = nextRe;
            }
        }
    }
}

void Radix2Fft::setup(int n)
{
    if (n < 4 || (n & (n - 1)) != 0)
    {
        size = 0;
        work.clear();
        return;
    }
    size = n;
    work.assign(static_cast<std::size_t>(n), {0.0f, 0.0f});
}

void Radix2Fft::forwardReal(const float* in, float* out)
{
    if (size <= 0)
        return;
    for (int i = 0; i < size; ++i)
        work[static_cast<std::size_t>(i)] = {in[i], 0.0f};
    fftRadix2InPlace(work.data(), size, false);
    // Real input makes bins 0 and n/2 purely real, so bin n/2 fits where the imaginary part of bin
    // 0 would be.
    out[0] = work[0].real();
    out[1] = work[static_cast<std::size_t>(size / 2)].real();
    for (int k = 1; k < size / 2; ++k)
    {
        out[2 * k] = work[static_cast<std::size_t>(k)].real();
        out[2 * k + 1] = work[static_cast<std::size_t>(k)].imag();
    }
}

void Radix2Fft::inverseReal(const float* packed, float* out)
{
    if (size <= 0)
        return;
    const int half = size / 2;
    work[0] = {packed[0], 0.0f};
    work[static_cast<std::size_t>(half)] = {packed[1], 0.0f};
    for (int k = 1; k < half; ++k)
    {
        work[static_cast<std::size_t>(k)] = {packed[2 * k], packed[2 * k + 1]};
        // For a real signal bin n - k is the conjugate of bin k.
        work[static_cast<std::size_t>(size - k)] = {packed[2 * k], -packed[2 * k + 1]};
    }
    fftRadix2InPlace(work.data(), size, true);
    const float scale = 1.0f / static_cast<float>(size);
    for (int i = 0; i < size; ++i)
        out[i] = work[static_cast<std::size_t>(i)].real() * scale;
}
} // namespace vantrel::rigplayer
