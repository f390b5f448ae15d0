#pragma once

#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
// A fixed ring delay per channel: keeps the output limiter's dry path in time with its latency.
class DryDelay
{
public:
    // Prepare time: `channels` rings of `length` zeros (length 0: no delay).
    void prepare(int channels, int length);
    void reset();
    // Audio thread. With an output (which may be the input itself) each sample is exchanged with
    // the ring: a delay of exactly length samples. Without one the input is only recorded.
    void process(const float* const* input, float* const* output, int numChannels, int numSamples);

    int getLength() const { return length; }

private:
    std::vector<std::vector<float>> rings;
    std::int32_t length = 0;
    std::int32_t writeIndex = 0;
};
} // namespace selvaneamp::core
