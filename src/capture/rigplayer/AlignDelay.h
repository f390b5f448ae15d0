#pragma once

namespace vantrel::rigplayer
{
// A per-slot delay of 0..128 samples for two channels that fades between delays.
struct AlignDelay
{
    static constexpr int kMaxDelay = 128;

    float history[2][kMaxDelay]{};
    int current = 0, previous = 0, requested = 0;
    int fadePos = 0, fadeLen = 0;

    void setDelay(int samples, int fadeSamples);
    void clear();
    void clearChannel(int channel);
    // Ends any fade at the requested delay.
    void settleAt(int samples);
    // Audio thread, in place; scratch holds at least n samples.
    void process(int channel, float* data, int n, float* scratch);
    // After all channels of a sub-block.
    void advance(int n);
    bool fading() const { return fadePos < fadeLen; }
};
} // namespace vantrel::rigplayer
