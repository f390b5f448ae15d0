#pragma once

#include <array>
#include <cstdint>

namespace selvaneamp::core
{
// The compressor's second engine: a feedback or feed-forward detector with a two-stage optical
// release, odd-harmonic saturation at twice the rate and a darkening low-pass.
class CharacterEngine
{
public:
    static constexpr int kHalfBandTaps = 31;
    static constexpr int kInputHistory = 16;

    struct Settings
    {
        bool feedback = true;
        bool meanSquareLevel = false;
        double thresholdDb = 0.0;
        double ratio = 1.0;
        double attack = 1.0; // one-pole coefficients, 1 - e^(-1/(t fs))
        double release = 1.0;
        double slowRelease = 0.0; // 0: no slow release
        double saturation = 0.0;
        bool darken = false;
    };

    // Coefficient of a one-pole time in ms: 1 for a time that is not positive.
    static double coefficientFor(double ms, double rate);
    // The half-band taps: Blackman-windowed sinc, even taps scaled to sum to 0.5, centre 0.5.
    static std::array<double, kHalfBandTaps> halfBandTaps();

    void prepare(double rate);
    void setup(const Settings& s) { settings = s; }
    // Starts from a reduction in dB (positive) with every other state cleared.
    void start(double reductionDb);
    // One sample: returns the output, writes the reduction in dB (positive).
    float process(float x, float sidechain, double& reductionDb);
    // Per block: clears non-finite states, zeroes those below 1e-15.
    void flush();

    double reduction() const { return reductionState; }

private:
    float saturate(float y, double amount);

    Settings settings;
    std::array<double, kHalfBandTaps> taps{};
    double meanSquareCoefficient = 0.0, envelopeRelease = 0.0, chargeCoefficient = 0.0, lowPassCoefficient = 0.0;
    double reductionState = 0.0, memory = 0.0, meanSquare = 0.0, envelope = 0.0, lowPass = 0.0;
    // Mirrored rings: every value stored twice so the newest run is always contiguous.
    std::array<float, 2 * kInputHistory> inputRing{};
    std::array<float, 2 * kHalfBandTaps> distortionRing{};
    std::int32_t inputIndex = 0, distortionIndex = 0;
};
} // namespace selvaneamp::core
