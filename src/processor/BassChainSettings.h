#pragma once

#include <cstdint>

namespace selvaneamp
{
// The bass pedal chain's view of the parameters, rebuilt for every use; an absent parameter
// leaves its field at the value given here (or 0 where the chain needs it off).
struct BassChainSettings
{
    bool gateActive = false;
    float gateThresholdDb = -50.0f;
    bool gateAtStart = false;
    std::int32_t gateDecay = 0;

    bool compActive = true;
    float compMix = 0.5f;
    float compThresholdDb = -24.0f;
    float compRatio = 4.0f;
    std::int32_t compAttack = 1;
    std::int32_t compRelease = 0;
    std::int32_t compCharacter = 2;

    bool octaveActive = true;
    float octaveMix = 0.0f;
    float octaveToneHz = 120.0f;

    bool filterActive = true;
    float filterAmount = 0.0f;
    std::int32_t filterMode = 0;
    std::int32_t filterDirection = 0;
    float filterResonance = 4.0f;
    std::int32_t filterRange = 1;
    bool filterKeepLows = true;
    float filterKeepHz = 150.0f;
    float filterReleaseMs = 120.0f;

    bool chorusActive = true;
    float chorusMix = 0.0f;
    float chorusRateHz = 0.7f;
    float chorusCrossoverHz = 200.0f;

    bool delayPresent = false;
    bool delayActive = false;
    bool delayPost = false;
    bool delaySync = true;
    bool delayHostTempo = true;
    std::int32_t delayDiv = 5;
    float delayBpm = 120.0f;
    double hostTempo = 0.0;
    float delayTimeMs = 350.0f;
    float delayRepeats = 35.0f; // percent
    float delayDark = 45.0f;    // percent
    float delayOffsetMs = 0.0f;
    float delayMix = 0.0f; // percent

    bool reverbPresent = true;
    bool reverbActive = true;
    bool reverbPost = false;
    std::int32_t reverbType = 3;
    float reverbMix = 30.0f; // percent
    float reverbDecay = 1.0f;
    float reverbPredelayMs = 0.0f;
    float reverbHpfHz = 120.0f;

    bool cabActive = true;
    float cabMix = 70.0f; // percent

    bool bassHpfOn = false;
    std::int32_t bassHpf = 0;
    float bassHpfHz4 = 32.0f;
    float bassHpfHz5 = 22.0f;
    bool bassLpfOn = false;
    std::int32_t bassLpf = 0;
    float bassLpfHzFingers = 4500.0f;
    float bassLpfHzSlap = 9500.0f;

    bool holdHpf = false;

    // "bass_hpf" 1 picks the four-string corner, anything else the five-string one.
    float bassHighPassHz() const { return bassHpf >= 1 ? bassHpfHz4 : bassHpfHz5; }
    float bassLowPassHz() const { return bassLpf >= 1 ? bassLpfHzSlap : bassLpfHzFingers; }
};
} // namespace selvaneamp
