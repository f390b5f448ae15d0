#pragma once

#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
// The processor's settings for its limiter's oversampler.
struct OversamplerSettings
{
    double lookaheadMs = 1.0;
    std::int32_t factor = 4;
    std::int32_t tapsPerPhase = 16;
    bool cascade = false; // half-band cascade: not offered, the single polyphase layout is used
};

struct OversamplerSizes
{
    std::int32_t prototype = 0;
    std::int32_t phases = 0;
    std::int32_t upHistory = 0;
    std::int32_t downHistory = 0;
    std::int32_t upIndex = 0;
    std::int32_t downIndex = 0;
};

// Raises up to 16 channels by an integer factor with a polyphase interpolator and brings them back
// with a decimator of the same Kaiser-windowed sinc prototype. A round trip delays by
// tapsPerPhase - 1 base-rate samples.
class Oversampler
{
public:
    static constexpr int kMinFactor = 2;
    static constexpr int kMaxFactor = 64;
    static constexpr int kMinTapsPerPhase = 4;
    static constexpr int kMaxTapsPerPhase = 1024;
    static constexpr int kMaxChannels = 16;

    // False, leaving the instance as it was, unless the factor and taps are in range.
    bool prepare(int factor, int channels, int tapsPerPhase);
    void designFilters();
    void reset();
    void release();
    // The buffer sizes prepare would make; false for what prepare refuses (and for the cascade).
    static bool sizesFor(bool cascade, double rate, int factor, int channels, int tapsPerPhase,
                         OversamplerSizes& sizes);

    // Audio thread. upsample writes factor * numSamples samples per channel; downsample reads them
    // and writes numSamples. Channels beyond the prepared count are left untouched.
    void upsample(const float* const* input, int numChannels, int numSamples, float* const* raised);
    void downsample(const float* const* raised, int numChannels, int numSamples, float* const* output);

    int getFactor() const { return factor; }
    int getTapsPerPhase() const { return tapsPerPhase; }
    int getChannels() const { return channels; }
    // The prototype low-pass, totalTaps coefficients followed by zero padding.
    const std::vector<float>& prototypeTaps() const { return prototype; }
    int getTotalTaps() const { return totalTaps; }

private:
    std::int32_t factor = 0;
    std::int32_t tapsPerPhase = 0;
    std::int32_t totalTaps = 0;
    std::int32_t channels = 0;
    std::int32_t paddedPhase = 0;
    std::int32_t paddedTotal = 0;
    std::vector<float> prototype;
    std::vector<float> phases;
    std::vector<float> pairedPhases; // phases p and p + factor / 2 side by side, for 256-bit vectors
    std::vector<float> upHistory;
    std::vector<float> downHistory;
    std::vector<std::int32_t> upIndex;
    std::vector<std::int32_t> downIndex;
};
} // namespace selvaneamp::core
