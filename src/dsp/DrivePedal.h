#pragma once

#include "dsp/Oversampler.h"
#include "dsp/SvfState.h"

#include <array>
#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
// An overdrive pedal: a non-inverting op-amp stage with a diode pair in its feedback path, solved
// per oversampled sample, then a DC blocker, low-passes and shelves. Four voicings; the guitar
// product uses voicing 0 (gain, tone, volume).
class DrivePedal
{
public:
    static constexpr int kKnobs = 5;
    static constexpr int kVoicings = 4;
    static constexpr int kPiece = 64;        // controls are evaluated once per piece
    static constexpr int kTapsPerPhase = 64; // the oversampler's round trip is 63 samples
    static constexpr int kLatency = kTapsPerPhase - 1;
    static constexpr float kHardClip = 0.8912509f; // -1 dBFS

    enum SwitchState : std::int32_t
    {
        idle = 0,
        fadingOut = 1,
        fadingIn = 2
    };

    struct Controls
    {
        std::array<float, kKnobs> knobs{5.0f, 5.0f, 5.0f, 5.0f, 5.0f};
        float volumeDb = 0.0f;
        std::int32_t requestedVoicing = 0;
        std::array<float, kKnobs> targetKnobs{5.0f, 5.0f, 5.0f, 5.0f, 5.0f};
        float targetVolumeDb = 0.0f;
        std::int32_t voicing = 0;
        std::int32_t switchState = idle;
        float fadeGain = 1.0f;
        float fadeGainPrevious = 1.0f;
        float fadeStep = 0.0f; // per 64 samples
        float knobStep = 0.0f; // per 64 samples
    };

    // Newton steps taken, over all solves since prepare (for profiling).
    struct SolveCounts
    {
        std::uint64_t solves = 0;
        std::uint64_t steps = 0;
    };

    DrivePedal();

    // Owner's prepare step (may allocate). A factor outside 2..8 follows the rate: 8 up to
    // 50 kHz, 4 up to 100 kHz, 2 above.
    void prepare(double sampleRate, int configuredFactor = 0);
    void reset();
    // Once per block: the requested voicing and the knob and volume targets. A NaN knob counts as
    // 5 and a NaN volume as 0.
    void setTargets(int voicing, const std::array<float, kKnobs>& knobs, float volumeDb);
    // Once per piece, with the piece length / 64.
    void updateControls(float fraction);
    void updateNetwork();
    // Audio thread: one piece of at most 64 samples in place; false (audio untouched) otherwise.
    bool process(float* samples, int count);
    // After each block: a non-finite state clears the pedal's state, tiny ones become 0.
    void sanitize();
    void clearState();

    // V with V / rf + Id(V) = current, by at most four bracketed Newton steps from the guess.
    static double solveDiodes(double current, double rf, double guess, bool asymmetric, int* stepsTaken = nullptr);
    static double diodeNewtonStep(double v, double current, double rf, bool asymmetric);
    static double taperDb(int voicing, double knob);

    int getFactor() const { return factor; }
    double getSampleRate() const { return sampleRate; }
    const Controls& controls() const { return control; }
    std::uint64_t clipCount() const { return clipped; }
    const SolveCounts& solveCounts() const { return counts; }
    double feedbackResistance() const { return rfTarget; }

private:
    struct OnePole
    {
        double g = 0.0; // p / (p + 1), trapezoidal
        double s = 0.0;
        double lowPass(double x)
        {
            const double v = (x - s) * g;
            const double y = v + s;
            s = y + v;
            return y;
        }
    };
    static void tune(OnePole& f, double hz, double rate);
    void processClean(float* samples, int count);
    void processDriven(float* samples, int count);
    template <bool Asymmetric> void driveRaised(int n);
    template <typename F> void forEachFilter(F&& f);

    double sampleRate = 48000.0;
    int factor = 8;
    Controls control;
    float volumeCoefficient = 0.0f;

    OnePole inputHighPass, gainPathLowPass, feedbackPole;                    // base rate
    OnePole dcBlocker, mainLowPass, shelfLowPass, toneLowPass, finalLowPass; // oversampled
    SvfState cleanHighPass;
    double groundResistance = 4700.0, feedbackCapacitance = 5.1e-11;
    double rfPrevious = 0.0, rfTarget = 0.0;
    double boostPrevious = 1.0, boostTarget = 1.0;
    double trebleAmount = 0.0, toneGain = 1.0;
    double smoothedVolume = 0.0, outputPrevious = 0.0, outputTarget = 0.0;
    double diodeVoltage = 0.0;
    std::array<float, kLatency> ring{};
    std::int32_t ringPosition = 0;
    bool networkBuilt = false, knobsTaken = false, cleanActive = false, asymmetricActive = false,
         finalLowPassActive = false, toneActive = false;

    Oversampler oversampler;
    std::vector<float> direct, gainPath, raisedDirect, raisedGainPath, raisedOut;
    std::uint64_t clipped = 0;
    SolveCounts counts;
};
} // namespace selvaneamp::core
