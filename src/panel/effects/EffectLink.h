#pragma once

#include "dsp/CompMeter.h"
#include "dsp/OctaveScopeTap.h"

#include <atomic>
#include <functional>

namespace selvaneamp
{
class AmpProcessor;

// What the effect panels read of the processor beyond its parameter tree: the rings, frames and
// levels its audio thread writes. A member left empty reads as absent: no history, no frames,
// silence, the parameter's own time.
struct EffectLink
{
    // Compressor history, fed only while the graph says it is showing.
    const core::CompMeter* compMeter = nullptr;
    std::atomic<bool>* compGraphShowing = nullptr;

    // Copies a waiting spectrum frame from before (0) or after (1) the reverb into out and frees
    // it; returns its size (0 when none waits) and writes its FFT order.
    std::function<int(int which, float* out, int capacity, int& order)> takeReverbFrame;
    std::function<double()> sampleRate;

    // The delay's level (linear), its current time and stereo offset in ms, and the host tempo
    // in BPM (0 when the host gives none).
    std::function<float()> delayLevel;
    std::function<float()> delayTimeMs;
    std::function<float()> delayOffsetMs;
    std::function<double()> hostTempo;

    // The octave stage's scope ring, fed only while the scope says it is showing.
    core::OctaveScopeTap* octaveTap = nullptr;
    std::atomic<bool>* octaveScopeShowing = nullptr;
    std::function<bool()> octaveStageActive;
    std::function<bool()> octaveOn;
    std::function<bool()> octaveActivity;
};

// The link of a processor: whatever it publishes, the rest left empty.
EffectLink effectLinkOf(AmpProcessor& processor);
} // namespace selvaneamp
