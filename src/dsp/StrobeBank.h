#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
class TunerTap;

// The strobe display's engine: demodulates the input at the selected note and at its second and
// fourth harmonics and integrates the phase drift, scaled so that drift per second is the same
// for a given deviation in cents at every note. Message thread only.
class StrobeBank
{
public:
    static constexpr int kRotators = 3;
    static constexpr std::array<int, kRotators> kHarmonics{1, 2, 4};
    static constexpr int kChainStages = 4;

    struct Rotator
    {
        bool enabled = false;
        double phase = 0.0;     // cycles, 0..1
        double increment = 0.0; // cycles per sample
        double oscRe = 1.0, oscIm = 0.0;
        double stepRe = 1.0, stepIm = 0.0;
        std::array<double, kChainStages> inPhase{};
        std::array<double, kChainStages> quadrature{};
        double prevI = 0.0, prevQ = 0.0;
        double magnitude = 0.0;
        std::int32_t lockCount = 0;
        bool locked = false;
        double accumulatedCycles = 0.0;
        double strobePosition = 0.0; // 0..1, what the display draws
        double speed = 0.0;          // strobe cycles per second
        double relativeLevel = 0.0;
    };

    StrobeBank();

    // Rates and coefficients for fs, then reset; allocates the read buffer.
    void prepare(double fs);
    // Clears everything but the rates and coefficients; the next tick resynchronises to the tap.
    void reset();
    // Skips samples without demodulating them.
    void advance(int samples);
    void clearAccumulators();
    void setNote(int midiNote, float referenceHz);
    void process(const float* samples, int n);

    // One tick of the Strobe display: follows the tuner's pitch and demodulates the new samples.
    void update(const TunerTap& tap, float pitchHz, float referenceHz, int floorDb);
    // The Strobe display was left or the tuner switched off: resynchronise on the next tick.
    void suspend(bool strobeDisplay);

    const Rotator& rotator(int k) const { return rotators[static_cast<std::size_t>(k)]; }
    int selectedNote() const { return note; }
    bool hasNote() const { return noteValid; }
    bool isActive() const { return active; }
    bool inStrobeMode() const { return strobeMode; }
    bool gateIsOpen() const { return gateOpen; }
    double noteFrequency() const { return noteHz; }
    double lowpassCoefficient() const { return lowpassCoeff; }
    std::int64_t samplesToLock() const { return lockSamples; }

private:
    void levelDetector();
    void clearLevels();

    double sampleRate = 0.0;
    double lowpassCoeff = 0.0;
    double noteHz = 0.0;
    double peakMagnitude = 0.0;
    double decayPer16 = 1.0;
    double gateThreshold = 0.0;
    double fastPower = 0.0;
    double holdPower = 0.0;
    double fastCoeff = 0.0;
    double powerSum = 0.0;
    double slowPower = 0.0;
    double slowCoeff = 0.0;
    double quietPower = 0.0;
    bool gateOpen = false;
    bool armed = false;
    std::int32_t holdSamples = 0;
    std::int32_t holdLimit = 0;
    std::int32_t note = -1;
    float noteReferenceHz = 0.0f;
    bool noteValid = false;
    bool needsReset = true;
    bool strobeMode = false;
    bool active = false;
    std::uint32_t readPosition = 0;
    std::uint32_t sampleCount = 0; // wraps; only its low bits pace the work
    std::int64_t lockSamples = 0;
    std::array<Rotator, kRotators> rotators{};
    std::vector<float> buffer;
};
} // namespace selvaneamp::core
