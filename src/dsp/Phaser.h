#pragma once

#include <array>
#include <cstdint>

namespace selvaneamp::core
{
struct PhaserSettings
{
    float mix = 0.0f;      // 0..1
    float rate = 0.5f;     // Hz
    float depth = 0.5f;    // 0..1
    float feedback = 0.0f; // 0..0.5
    std::int32_t stages = 4;
};

// Four or six first-order all-pass sections swept by a sine LFO between 200 and 2500 Hz at full
// depth, with zero-delay feedback around the cascade. The second channel's LFO runs a quarter
// cycle ahead. Audio thread except prepare.
class Phaser
{
public:
    static constexpr int kMaxChannels = 2;
    static constexpr int kSections = 6;

    struct Targets
    {
        double mix = 0.0, depth = 0.0, feedback = 0.0, blend = 0.0, rate = 0.05;
    };

    void prepare(double sampleRate);
    // States and LFO to zero, every control at its target.
    void reset(const PhaserSettings& settings);
    bool process(float* const* channels, int numChannels, int numSamples, const PhaserSettings& settings) noexcept;

    static Targets targetsFrom(const PhaserSettings& settings);
    // Centre frequency of the sweep for an LFO value in -1..1.
    double centreHz(double lfo, double depth) const;
    double lfoPhase() const { return phase; }

private:
    double rate = 48000.0;
    double controlCoefficient = 0.0;
    double rateCoefficient = 0.0;
    std::array<std::array<double, kSections>, kMaxChannels> states{};
    std::int32_t lastChannels = 0;
    double phase = 0.0;
    Targets current;
};
} // namespace selvaneamp::core
