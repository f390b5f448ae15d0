#pragma once

namespace selvaneamp::core
{
// Pick-attack detector on the input for the lit-by-guitar display: the largest ratio of a fast to
// a slow mean square of the 3 kHz high-passed input, and the input peak. Audio thread only; the
// processor takes the reading once per block and raises the editor's atomic maxima with it.
class InputProbe
{
public:
    struct Reading
    {
        float peak = 0.0f;
        float ratio = 1.0f; // 1 when nothing was fed
    };

    InputProbe() { prepare(48000.0); }

    void prepare(double sampleRate);
    void feed(const float* samples, int numSamples) noexcept;
    // The reading since the last take; starts the next one.
    Reading take() noexcept;

private:
    double rate = 48000.0;
    float hpCoef = 0.0f;
    float fastCoef = 0.0f;
    float slowCoef = 0.0f;
    float previousInput = 0.0f, previousHighPass = 0.0f;
    float fast = 0.0f, slow = 0.0f;
    float peak = 0.0f;
    float ratio = 1.0f;
    bool fed = false;
};
} // namespace selvaneamp::core
