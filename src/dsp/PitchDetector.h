#pragma once

#include <vector>

namespace selvaneamp::core
{
struct PitchEstimate
{
    float hz = 0.0f; // 0 = no pitch
    float clarity = 0.0f;
};

// Monophonic pitch of the newest part of a tuner window: low-pass and decimate to about 12 kHz,
// then a normalised square-difference function with a key-maximum rule, refined over several
// periods. Keeps no signal state between calls; allocates only in prepare.
class PitchDetector
{
public:
    static constexpr int kMaxDecimated = 3072;

    struct Biquad
    {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };

    // RBJ low-pass section at hz for a rate, with 2Q given (one pole pair of a Butterworth).
    static Biquad lowpassSection(double hz, double rate, double twoQ);

    PitchDetector();

    void prepare(double sampleRate);
    PitchEstimate detect(const float* window, int n);

    double minHz = 40.0;       // set by the owner before every detection
    double levelFloor = 0.001; // linear RMS

    double designRate() const { return rate; }
    int decimationFactor() const { return decimation; }
    const Biquad& lowpass1() const { return section1; }
    const Biquad& lowpass2() const { return section2; }

private:
    double nsdfAt(int lag) const;

    double rate = 48000.0;
    int decimation = 4;
    Biquad section1, section2;
    std::vector<float> decimated;
    std::vector<float> nsdf;
    std::vector<double> energy;
    std::vector<double> refine;
};
} // namespace selvaneamp::core
