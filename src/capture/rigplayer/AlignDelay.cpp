/*
 * Delays each channel by reading from the current block or, for older samples, from the last 128
 * inputs kept per channel. Fade state is shared by both channels: process only reads it, and
 * advance moves it once both are done, so they fade in step. A delay requested during a fade waits
 * in requested until advance starts the next fade.
 */
#include "capture/rigplayer/AlignDelay.h"

#include <algorithm>
#include <cstring>

namespace vantrel::rigplayer
{
void AlignDelay::setDelay(int samples, int fadeSamples)
{
    const int d = std::clamp(samples, 0, kMaxDelay);
    requested = d;
    if (fadeSamples > 0)
    {
        if (fadePos >= fadeLen && d != current)
        {
            previous = current;
            current = d;
            fadePos = 0;
            fadeLen = fadeSamples;
        }
    }
    else
    {
        // Without a fade the new delay holds at once, and any running fade is cut off.
        current = previous = d;
        fadePos = fadeLen;
    }
}

void AlignDelay::clear()
{
    std::memset(history, 0, sizeof(history));
    current = previous = requested;
    fadePos = fadeLen;
}

void AlignDelay::clearChannel(int channel)
{
    if (channel == 0 || channel == 1)
        std::fill(history[channel], history[channel] + kMaxDelay, 0.0f);
}

void AlignDelay::settleAt(int samples)
{
    requested = std::clamp(samples, 0, kMaxDelay);
    current = previous = requested;
    fadePos = fadeLen;
}

void AlignDelay::process(int channel, float* data, int n, float* scratch)
{
    if (n <= 0 || (channel != 0 && channel != 1))
        return;
    float* h = history[channel];
    std::memcpy(scratch, data, sizeof(float) * static_cast<std::size_t>(n));
    // h[127] is the sample just before the block, so d = 10 and i = 3 reads h[121], seven samples
    // before it.
    auto delayed = [&](int i, int d) { return i < d ? h[kMaxDelay + i - d] : scratch[i - d]; };
    for (int i = 0; i < n; ++i)
    {
        float out = delayed(i, current);
        if (fadePos + i < fadeLen)
        {
            const float old = delayed(i, previous);
            // The weight reaches 1 on the fade's last sample: a length of 4 gives 0.25, 0.5, 0.75,
            // 1.
            out = old + static_cast<float>(fadePos + i + 1) / static_cast<float>(fadeLen) * (out - old);
        }
        data[i] = out;
    }
    if (n >= kMaxDelay)
        std::memcpy(h, scratch + n - kMaxDelay, sizeof(float) * kMaxDelay);
    else
    {
        // A short block shifts the older history down first, so the newest 128 inputs remain in
        // order.
        std::memmove(h, h + n, sizeof(float) * static_cast<std::size_t>(kMaxDelay - n));
        std::memcpy(h + kMaxDelay - n, scratch, sizeof(float) * static_cast<std::size_t>(n));
    }
}

void AlignDelay::advance(int n)
{
    fadePos = std::min(fadeLen, fadePos + std::max(0, n));
    if (fadePos >= fadeLen && fadeLen > 0 && requested != current)
    {
        previous = current;
        current = requested;
        fadePos = 0;
    }
}
} // namespace vantrel::rigplayer
