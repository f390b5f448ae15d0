/*
 * Implements the shared running of a model: sizing buffers, settling on silence and cutting long
 * blocks into pieces that fit. Derived models supply processBlock and, if they keep state,
 * resizeBuffers. A stored maximum of 0 means not sized yet, which prewarm and process both resolve
 * by sizing to the default before they run anything.
 */
#include "platform/nam/Dsp.h"

#include <algorithm>
#include <stdexcept>

namespace nam
{
DSP::DSP(int inputChannels_, int outputChannels_, double expectedSampleRate_)
    : inputChannels(inputChannels_), outputChannels(outputChannels_), expectedSampleRate(expectedSampleRate_)
{
    if (inputChannels < 1 || outputChannels < 1)
        throw std::runtime_error("Channel counts must be positive");
}

DSP::~DSP() = default;

double DSP::GetLoudness() const
{
    if (! loudness)
        throw std::runtime_error("Asked for loudness of a model that doesn't know how loud it is!");
    return *loudness;
}

// Sizing comes first because prewarming runs whole blocks through the buffers. Both calls are
// virtual, so a derived model can redirect them.
void DSP::Reset(double sampleRate, int newMaxBufferSize)
{
    hostSampleRate = sampleRate;
    SetMaxBufferSize(newMaxBufferSize);
    if (prewarmOnReset)
        prewarm();
}

void DSP::SetMaxBufferSize(int newMaxBufferSize)
{
    maxBufferSize = std::max(newMaxBufferSize, 0);
    // At least one frame is allocated even for a maximum of 0, so the channel pointers refer to
    // real storage.
    const auto frames = static_cast<size_t>(std::max(maxBufferSize, 1));
    silence.assign(frames * static_cast<size_t>(inputChannels), 0.0f);
    discard.assign(frames * static_cast<size_t>(outputChannels), 0.0f);
    silencePtrs.resize(static_cast<size_t>(inputChannels));
    discardPtrs.resize(static_cast<size_t>(outputChannels));
    pieceIn.resize(static_cast<size_t>(inputChannels));
    pieceOut.resize(static_cast<size_t>(outputChannels));
    for (size_t c = 0; c < silencePtrs.size(); ++c)
        silencePtrs[c] = silence.data() + c * frames;
    for (size_t c = 0; c < discardPtrs.size(); ++c)
        discardPtrs[c] = discard.data() + c * frames;
    // Runs last, so a derived model sees the new maximum already stored.
    resizeBuffers(maxBufferSize);
}

void DSP::prewarm()
{
    if (maxBufferSize == 0)
        SetMaxBufferSize(kDefaultMaxBufferSize);
    const long long wanted = GetPrewarmSamples();
    if (wanted <= 0)
        return;
    const int block = std::max(maxBufferSize, 1);
    // Runs whole blocks, so it may overshoot: 5000 wanted frames at a maximum of 4096 take two
    // blocks, 8192 frames. The 64-bit counter cannot overflow when the last step passes the int
    // range.
    for (long long done = 0; done < wanted; done += block)
    {
        // Silence must stay silence even if a model writes into its input.
        std::fill(silence.begin(), silence.end(), 0.0f);
        process(silencePtrs.data(), discardPtrs.data(), block);
    }
}

void DSP::process(const float* const* input, float* const* output, int numFrames)
{
    if (numFrames <= 0)
        return;
    if (maxBufferSize == 0)
        SetMaxBufferSize(kDefaultMaxBufferSize); // no Reset before processing: size once, here
    if (numFrames <= maxBufferSize)
    {
        processBlock(input, output, numFrames);
        return;
    }
    // Longer than the buffers: run in pieces; the result does not depend on the cut.
    for (int start = 0; start < numFrames; start += maxBufferSize)
    {
        // Only the pointers move, no samples are copied. With a maximum of 4096, 10000 frames run
        // as 4096, 4096 and 1808.
        for (int c = 0; c < inputChannels; ++c)
            pieceIn[static_cast<size_t>(c)] = input[c] + start;
        for (int c = 0; c < outputChannels; ++c)
            pieceOut[static_cast<size_t>(c)] = output[c] + start;
        processBlock(pieceIn.data(), pieceOut.data(), std::min(maxBufferSize, numFrames - start));
    }
}
} // namespace nam
