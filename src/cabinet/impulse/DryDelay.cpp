/*
 * Delays each channel by a fixed number of samples through its own ring buffer. The prepare step
 * sizes the rings and process swaps every incoming sample with the oldest stored one. All channels
 * share one write position, so they must be fed together in blocks of equal length.
 */
#include "cabinet/impulse/DryDelay.h"

#include <algorithm>
#include <cstring>

namespace selvaneamp::core
{
void DryDelay::prepare(int channels, int newLength)
{
    length = std::max(newLength, 0);
    rings.assign(static_cast<std::size_t>(std::max(channels, 0)), std::vector<float>(static_cast<std::size_t>(length)));
    writeIndex = 0;
}

void DryDelay::reset()
{
    for (auto& r : rings)
        std::fill(r.begin(), r.end(), 0.0f);
    writeIndex = 0;
}

void DryDelay::process(const float* const* input, float* const* output, int numChannels, int numSamples)
{
    if (numSamples <= 0)
        return;
    for (int c = 0; c < numChannels; ++c)
    {
        const bool hasRing = length > 0 && static_cast<std::size_t>(c) < rings.size();
        const float* in = input[c];
        if (! hasRing)
        {
            // With no ring the signal passes through undelayed; memmove also copes with buffers
            // that partly overlap.
            if (output != nullptr && output[c] != in)
                std::memmove(output[c], in, static_cast<std::size_t>(numSamples) * sizeof(float));
            continue;
        }
        float* ring = rings[static_cast<std::size_t>(c)].data();
        int j = writeIndex;
        if (output != nullptr)
        {
            float* out = output[c];
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = in[i]; // read before writing: the output may be the input
                out[i] = ring[j];
                ring[j] = x;
                j = j + 1 == length ? 0 : j + 1;
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                ring[j] = in[i];
                j = j + 1 == length ? 0 : j + 1;
            }
        }
    }
    // Moved once, after the loop, so that every channel starts at the same slot: length 4, index 3
    // and 6 samples give (3 + 6) % 4 = 1.
    if (length > 0)
        writeIndex = static_cast<std::int32_t>((static_cast<std::int64_t>(writeIndex) + numSamples) % length);
}
} // namespace selvaneamp::core
