/*
 * Writes each channel into its own ring and copies the sample from delay positions earlier to a
 * separate output buffer; prepare must size both before process runs.
 */
#include "capture/rigplayer/DelayLine.h"

#include <algorithm>
#include <cmath>

namespace vantrel::rigplayer
{
int DelayLine::delayCapacityFor(double rate)
{
    // The negated test also sends NaN to the fallback rate.
    if (! (rate > 0.0 && rate <= 3000000.0))
        rate = 48000.0;
    // One extra slot makes a full second reachable, since the longest delay is capacity - 1: 48000
    // gives 48001 slots.
    return static_cast<int>(std::lround(rate)) + 1;
}

void DelayLine::prepare(int numChannels, int block, int cap)
{
    channels = std::max(1, numChannels);
    capacity = std::max(2, cap);
    maxBlock = std::max(1, block);
    ring.assign(static_cast<std::size_t>(channels) * capacity, 0.0f);
    out.assign(static_cast<std::size_t>(channels) * maxBlock, 0.0f);
    writePos = 0;
}

void DelayLine::reset()
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    std::fill(out.begin(), out.end(), 0.0f);
    writePos = 0;
}

void DelayLine::process(float** in, int numChannels, int n, int delay)
{
    numChannels = std::clamp(numChannels, 0, channels);
    n = std::clamp(n, 0, maxBlock);
    delay = std::clamp(delay, 0, capacity - 1);
    for (int c = 0; c < numChannels; ++c)
    {
        float* r = ring.data() + static_cast<std::size_t>(c) * capacity;
        float* o = out.data() + static_cast<std::size_t>(c) * maxBlock;
        int pos = writePos;
        for (int i = 0; i < n; ++i)
        {
            // Writing before reading lets a delay of 0 return the current sample.
            r[pos] = in[c][i];
            int read = pos - delay;
            if (read < 0)
                read += capacity;
            o[i] = r[read];
            if (++pos == capacity)
                pos = 0;
        }
    }
    // The channels all start from the same writePos, so it moves once, after the last of them.
    writePos = (writePos + n) % capacity;
}
} // namespace vantrel::rigplayer
