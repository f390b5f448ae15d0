#pragma once

#include <vector>

namespace vantrel::rigplayer
{
// A multichannel delay of up to capacity - 1 samples; the result lands in its own buffers.
class DelayLine
{
public:
    static int delayCapacityFor(double rate);

    void prepare(int channels, int maxBlock, int capacity);
    void reset();
    // Audio thread.
    void process(float** in, int numChannels, int n, int delay);
    const float* output(int channel) const { return out.data() + static_cast<std::size_t>(channel) * maxBlock; }

private:
    std::vector<float> ring, out;
    int channels = 1, capacity = 2, maxBlock = 1, writePos = 0;
};
} // namespace vantrel::rigplayer
