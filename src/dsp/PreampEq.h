#pragma once

#include "dsp/FilterDesign.h"

#include <array>
#include <cstdint>

namespace selvaneamp::core
{
struct PreampEqSettings
{
    bool hpfOn = false;
    double hpfHz = 80.0;
    std::int32_t hpfSlope = 12; // dB per octave
    double lowShelfDb = 0.0;
    double lowShelfHz = 100.0;
    double bell1Db = 0.0, bell1Hz = 400.0, bell1Q = 1.0;
    double bell2Db = 0.0, bell2Hz = 2500.0, bell2Q = 1.0;
    bool bell3On = false;
    double bell3Db = 0.0, bell3Hz = 3000.0, bell3Q = 8.0;
    double highShelfDb = 0.0;
    double highShelfHz = 8000.0;
    bool lpfOn = false;
    double lpfHz = 10000.0;
    std::int32_t lpfSlope = 12;
};

// The equaliser after the captured amplifier: high-pass and low-pass cascades of selectable
// slope, a low shelf, three bells and a high shelf, all matched designs so the curve keeps its
// analog shape up to Nyquist. process runs on the audio thread; the editor's view runs its own
// instance and reads the section copies.
class PreampEq
{
public:
    static constexpr int kSections = 13;
    static constexpr int kHighPassFirst = 0;
    static constexpr int kLowPassFirst = 4;
    static constexpr int kCascadeSections = kMaxButterworthSections;
    static constexpr int kLowShelf = 8;
    static constexpr int kBell1 = 9;
    static constexpr int kHighShelf = 12;
    static constexpr int kMaxChannels = 2;

    PreampEq();

    void prepare(double sampleRate, int channels);
    // Redesigns only when a field differs; the states carry on, so a change never breaks the signal.
    void setSettings(const PreampEqSettings& settings);
    void process(float* const* channels, int numChannels, int numSamples) noexcept;

    void design(const PreampEqSettings& settings, bool clearStates);
    void designPassCascade(int first, bool on, bool highPass, double hz, int slope);

    bool isActive(int section) const { return active[static_cast<std::size_t>(section)] != 0; }
    const BiquadCoeffs& sectionCoefficients(int section) const { return display[static_cast<std::size_t>(section)]; }
    const PreampEqSettings& settingsInForce() const { return inForce; }
    double designRate() const { return sampleRate; }
    // How many times the curve was designed since construction.
    std::uint32_t designRuns() const { return designs; }

private:
    struct Slot
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        float s1 = 0.0f, s2 = 0.0f;
    };

    void setSection(int section, const BiquadCoeffs& c, bool isActive);
    double limitHz(double hz) const;

    std::array<std::uint8_t, kSections> active{};
    std::array<BiquadCoeffs, kSections> display{};
    std::array<std::array<Slot, kMaxChannels>, kSections> sections{};
    PreampEqSettings inForce;
    double sampleRate = 48000.0;
    std::int32_t channels = 2;
    std::uint32_t designs = 0;
};
} // namespace selvaneamp::core
