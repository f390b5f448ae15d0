#pragma once

#include <cstdint>

namespace selvaneamp::core
{
// A high-pass and a low-pass second-order Butterworth section in series, one or two channels.
// Each section crossfades on and off over 15 ms, and a cut-off change glides in log frequency on
// a 32-sample grid. Audio thread only.
class PassFilter
{
public:
    struct Settings
    {
        bool hpOn = false;
        double hpHz = 50.0;
        bool lpOn = false;
        double lpHz = 4500.0;
    };

    // Coefficients and transposed direct-form II state of one channel.
    struct Slot
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
    };

    struct Section
    {
        std::uint8_t highPass = 1;
        float ramp = 0.0f;
        double currentHz = 0.0;
        Slot slot[2];
        std::int32_t counter = 0;
    };

    static constexpr int kGrid = 32;
    static constexpr int kChannels = 2;

    void prepare(double sampleRate);
    void process(float* const* channels, int numChannels, int numSamples, const Settings& settings) noexcept;

    static void designSection(Section& section, bool highPass, bool on, double hz, double sampleRate) noexcept;
    static void updateSection(Section& section, double sampleRate) noexcept;
    static void processSection(Section& section, float* const* channels, int numChannels, int numSamples, bool on,
                               double targetHz, double sampleRate, float rampStep, double glide) noexcept;

    const Section& highPassSection() const { return highPass; }
    const Section& lowPassSection() const { return lowPass; }
    float crossfadeStep() const { return rampStep; }
    double glideFactor() const { return glide; }

private:
    static Section lowPassDefaults()
    {
        Section s;
        s.highPass = 0;
        return s;
    }

    Section highPass;
    Section lowPass = lowPassDefaults();
    double sampleRate = 48000.0;
    double glide = 0.0;
    float rampStep = 0.0f;
    std::uint8_t initialised = 0;
};
} // namespace selvaneamp::core
