#pragma once

#include <vector>

namespace vantrel::nam
{
// Streaming polyphase windowed-sinc rate converter: push input, pull as much output as the
// stored input allows. Delays the stream by 32 input samples. push and pull never allocate.
class SincResampler
{
public:
    static constexpr int kTaps = 64;
    static constexpr int kPhases = 513;
    static constexpr int kDelay = 32;

    // capacity: the most input samples pushed between two pulls, with margin. Allocates.
    void initialise(double fromRate, double toRate, int capacity);
    void push(const float* input, int count);
    int pull(float* output, int count);
    void reset();

    bool isReady() const { return ready; }
    bool isPassThrough() const { return passThrough; }
    double getRatio() const { return ratio; }
    // kPhases rows of kTaps coefficients; empty in pass-through mode.
    const std::vector<float>& coefficients() const { return table; }

private:
    double ratio = 1.0;
    double readPosition = kDelay;
    std::vector<float> history;
    int fill = 0;
    bool ready = false;
    std::vector<float> table;
    bool passThrough = false;
};
} // namespace vantrel::nam
