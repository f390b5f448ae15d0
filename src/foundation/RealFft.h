#pragma once

#include <cstddef>
#include <memory>

namespace vantrel::dsp
{
// Real FFT of a power-of-two size (32 .. 2^26). A spectrum is n floats packed as
// [DC, Nyquist, re1, im1, re2, im2, ...]; callers only store spectra, accumulate
// products and invert sums. The inverse is scaled by 1/n. forward, inverse and
// convolveAccumulate allocate nothing; prepare must not run on the audio thread.
class RealFft
{
public:
    static constexpr int kMinSize = 32;
    static constexpr int kMaxSize = 1 << 26;

    RealFft();
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;
    RealFft(RealFft&&) noexcept;
    RealFft& operator=(RealFft&&) noexcept;

    bool prepare(int n);
    void release();
    int size() const { return n; }

    void forward(const float* in, float* out);
    void inverse(const float* spectrum, float* out);
    void convolveAccumulate(const float* a, const float* b, float* acc) const;

    // Float buffers of n values, 64-byte aligned, for spectra and blocks.
    struct AlignedDeleter
    {
        void operator()(float* p) const;
    };
    using Buffer = std::unique_ptr<float[], AlignedDeleter>;
    static Buffer allocateBuffer(std::size_t count);

private:
    struct Plans;
    std::unique_ptr<Plans> plans;
    Buffer input, output, work;
    int n = 0;
};
} // namespace vantrel::dsp
