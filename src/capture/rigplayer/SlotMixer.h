#pragma once

#include <cstdint>

namespace vantrel::rigplayer
{
// Model entries are 1-based model keys; 0 is none.
struct SlotTarget
{
    std::uint64_t modelA = 0, modelB = 0;
    double mix = 0.0;
    bool operator==(const SlotTarget&) const = default;
};

// The slot mixer's memory; zeroed as a whole by a flush.
struct SlotMixState
{
    std::uint64_t current[2]{};
    std::int64_t played[2]{}, minPlay[2]{};
    bool requested[2]{}, retired[2]{};
    std::int64_t silentRun[2]{};
    SlotTarget lastTarget;
    std::uint64_t pending[2]{}, refused[2]{};
    double mix = 0.0, gain = 0.0;
    bool retiredSeen[2]{};
};

struct SlotMixOptions
{
    double step = 0.25;
    std::int64_t releaseSamples = 0;
    bool switchMode = false;
    std::int64_t fadeOutSamples = 1, fadeInSamples = 1;
};

struct SlotMix
{
    double mixStart = 0.0, mixEnd = 0.0, gainStart = 1.0, gainEnd = 1.0;
    bool wantLoad = false;
    int loadSlot = 0;
    std::uint64_t loadModel = 0;
    int gainRampSamples = 0;
};

// Two models sounding at once, the mix following the wanted mix.
SlotMix stepBlendMix(SlotMixState& state, const SlotTarget& target, int numSamples, const SlotMixOptions& options);
// One model at a time, changed while the output is faded out.
SlotMix stepSwitchMix(SlotMixState& state, const SlotTarget& target, int numSamples, const SlotMixOptions& options);
} // namespace vantrel::rigplayer
