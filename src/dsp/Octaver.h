/*
 * Declares the octave voice, its settings and the linear ramp it uses for gains, tone and input
 * fade. Settings pass through makeSettings, which fills in the gains, and then configure, which
 * hands them to the ramps. prepare fixes the lengths that depend on the sample rate, and process
 * advances everything sample by sample.
 */
#pragma once

#include "dsp/Smoother.h"
#include "dsp/SvfState.h"

#include <cstdint>

namespace selvaneamp::core
{
// The two level fields are what makeSettings reads and the two gain fields are what it writes;
// configure looks only at the gains and the remaining fields.
struct OctaverSettings
{
    float octaveLevel = 1.25f;
    float subOctaveLevel = 0.0f;
    float octaveGain = 1.25f;
    float subOctaveGain = 0.0f;
    float toneHz = 120.0f;
    float highPassHz = 25.0f;
    float gateDb = -50.0f;
};

// A float that moves linearly from start to target over length steps.
struct OctaverRamp
{
    float start = 0.0f;
    float target = 0.0f;
    // Steps taken so far. The ramp is finished once this reaches length, so a new ramp with length
    // 0 simply reports its target.
    std::int32_t count = 0;
    std::int32_t length = 0;
    float inverseLength = 0.0f;

    // Does not advance the ramp; step does that. Going from 0 to 1 in 960 steps, a count of 240
    // gives 0.25.
    float value() const
    {
        return count >= length ? target : start + (target - start) * static_cast<float>(count) * inverseLength;
    }
    bool finished() const { return count >= length; }
    void setTarget(float t);
    void jump()
    {
        start = target;
        count = length;
    }
    void step()
    {
        if (count < length)
            ++count;
    }
};

// Tracking octave divider: follows the note's cycles on a filtered copy of the input and adds a
// square wave one (and two) octaves down, shaped by the note's envelope. Audio thread.
class Octaver
{
public:
    static constexpr float kMaxGain = 2.0f;

    Octaver();

    static OctaverSettings makeSettings(float amount, OctaverSettings& settings);
    void configure(const OctaverSettings& s);
    bool prepare(double sampleRate, int maxBlockSize, int channels);
    // Adds the voice to the channels in place. It returns false and leaves the audio alone if
    // prepare has not succeeded or there are more channels than it was given.
    bool process(float* const* channels, int numChannels, int numSamples) noexcept;

    // Published at the end of each process call.
    std::uint8_t locked = 0;

    bool gateIsOpen() const { return gateOpen != 0; }
    float detectorLevel() const { return detector.level; }
    bool isIdle() const { return idle != 0; }
    float gateLevel() const { return gate; }
    int holdSamples() const { return holdLength; }
    int shortestPeriod() const { return minPeriod; }
    int longestPeriod() const { return maxPeriod; }
    std::int64_t cycleCount() const { return cycles; }
    // This and the next getter return the base-2 logarithm of the frequency that is being
    // approached, not Hz.
    float toneTargetLog2() const { return toneLog2.target; }
    float highPassTargetLog2() const { return highPassLog2.target; }

private:
    void goIdle();
    void retune();
    float voiceStep(float x) noexcept;
    bool atRest() const;
    void flushTracker();

    SvfState inputHighPass, trackLowPass, toneLowPass1, toneLowPass2, highPass1, highPass2;
    Smoother detector;
    OctaverRamp octaveGain, subOctaveGain, inputFade, toneLog2, highPassLog2;
    float gateDb = -50.0f;
    float gate = 0.0f, gateHalf = 0.0f, gateFloor = 0.0f;
    double sampleRate = 48000.0;
    float smooth50 = 0.0f, peakDecay = 0.0f, envelopeSlow = 0.0f, envelopeFast = 0.0f;
    float inverseFadeLength = 1.0f, dcCoefficient = 0.0f, holdDecay = 0.0f;
    std::int32_t minPeriod = 1, maxPeriod = 1, fadeLength = 1, holdLength = 1, windowLength = 1;
    float smoothed = 0.0f, previous = 0.0f, positivePeak = 0.0f, negativePeak = 0.0f, cyclePeak = 0.0f;
    float envelope = 0.0f, lastCyclePeak = 0.0f, flipFlop = -1.0f, subFlipFlop = -1.0f;
    float dcLevel = 0.0f, peakHold = 0.0f, windowMax = 0.0f, lastWindowMax = 0.0f;
    std::uint8_t armed = 0, gateOpen = 0, voicesAtRest = 1, negativeSeen = 0, risingSeen = 0, fallingSeen = 0;
    // schmitt is 1 or -1 after the last rising or falling edge and 0 when neither is known. The
    // three periods are in samples, newest first, with 0 for not yet measured.
    std::int32_t schmitt = 0, windowCount = 0, lastPeriod = 0, previousPeriod = 0, olderPeriod = 0;
    // count is the number of samples since the last cycle start and stops at maxPeriod + 1.
    std::int32_t negativeHalves = 0, count = 0, periodEstimate = 0, timeout = 0, windowEnd = 0;
    // lockCount is 0 without a track, 1 after a first cycle start and 2 once a period has been
    // measured.
    std::int32_t lockCount = 0, voiceFade = 0, holdCount = 0;
    std::int64_t cycles = 0;
    std::int32_t flushCounter = 0;
    std::uint8_t idle = 0, initialised = 0, prepared = 0;
    std::int32_t maxBlockSize = 0, channels = 0;
};
} // namespace selvaneamp::core
