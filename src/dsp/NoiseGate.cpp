/*
 * Computes a gate gain for each sample from a high-passed, level-detected input and stores it, so
 * the multiplication can happen later and elsewhere. prepare sizes the buffer and must succeed
 * first; process then fills it and applyGain reads it for the same block. step holds the gate
 * logic, shared by process and by advanceIdle, which runs it on silence when there is no input.
 * validGains ties the two halves together by limiting applyGain to gains from the latest block.
 */
#include "dsp/NoiseGate.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kDefaultRate = 48000.0;
constexpr double kLowestRate = 1000.0;
constexpr double kConstructedAttackMs = 10.0;
constexpr double kConstructedReleaseMs = 100.0;
constexpr float kFallbackThresholdDb = -50.0f;
constexpr float kFlushLevel = 1.0e-15f;

float flushed(float x)
{
    return std::fabs(x) < kFlushLevel ? 0.0f : x;
}
} // namespace

// Rounds to the nearest choice and clamps: 0.4 gives 100 ms, 1.6 rounds to 2 and is held at 1,
// giving 35 ms. NaN and infinities count as choice 0.
float NoiseGate::closeMsForDecay(double choiceIndex)
{
    constexpr int last = static_cast<int>(std::size(kDecayCloseMs)) - 1;
    const double rounded = std::isfinite(choiceIndex) ? std::round(choiceIndex) : 0.0;
    return kDecayCloseMs[static_cast<int>(std::clamp(rounded, 0.0, static_cast<double>(last)))];
}

NoiseGate::NoiseGate()
{
    detector.prepare(sampleRate);
    detector.setTimes(kConstructedAttackMs, kConstructedReleaseMs);
}

bool NoiseGate::prepare(double rate, int maxBlockSize, int channelCount)
{
    if (maxBlockSize < 1 || channelCount < 1 || channelCount > kMaxChannels)
    {
        // A failed prepare also disables an earlier successful one, so process and applyGain
        // refuse until the next success.
        prepared = 0;
        return false;
    }
    sampleRate = rate > kLowestRate ? rate : kDefaultRate;
    gains.assign(static_cast<std::size_t>(maxBlockSize), 1.0f);
    channels = channelCount;
    // Needs the new sampleRate, and must run before the next line, which starts the gate closed at
    // the floorGain computed here.
    configure(settings);
    gain = lastGain = floorGain;
    enable = 0.0f;
    effectiveGain = 1.0f;
    detector.level = 0.0f;
    for (int c = 0; c < kDetectorChannels; ++c)
        previousInput[c] = previousOutput[c] = 0.0f;
    usedChannels = 0;
    open = 0;
    holdCounter = 0;
    validGains = 0;
    prepared = 1;
    return true;
}

void NoiseGate::configure(const NoiseGateSettings& newSettings)
{
    settings = newSettings;
    const double fs = sampleRate;
    detector.prepare(fs);
    detector.setMode(0);
    detector.setTimes(settings.detectorAttackMs, settings.detectorReleaseMs);
    holdSamples = static_cast<std::int32_t>(std::lround(settings.holdMs * 0.001 * fs));
    highPassCoefficient = static_cast<float>(
        std::exp(-2.0 * std::numbers::pi * std::max(static_cast<double>(settings.detectorHighPassHz), 0.0) / fs));
    const double floor = std::pow(10.0, settings.floorDb / 20.0);
    floorGain = static_cast<float>(floor);
    openStep = static_cast<float>((1.0 - floor) / std::max(settings.openMs * 0.001 * fs, 1.0));
    closeFactor = static_cast<float>(std::pow(floor, 1.0 / std::max(settings.closeMs * 0.001 * fs, 1.0)));
    enableStep = static_cast<float>(1.0 / std::max(settings.enableRampMs * 0.001 * fs, 1.0));
}

// Jumps the crossfade to its end without a ramp; the next processed samples move it again
// according to their own enabled argument.
void NoiseGate::setEnabled(bool on)
{
    enable = on ? 1.0f : 0.0f;
    effectiveGain = 1.0f + (lastGain - 1.0f) * enable;
}

// With a threshold of -50 dB and 6 dB hysteresis the gate opens above 0.00316 and starts its hold
// below 0.00158.
NoiseGate::Levels NoiseGate::levelsFor(float thresholdDb) const
{
    const float t = std::isfinite(thresholdDb) ? thresholdDb : kFallbackThresholdDb;
    return {static_cast<float>(std::pow(10.0f, t * 0.05f)),
            static_cast<float>(std::pow(10.0f, (t - settings.hysteresisDb) * 0.05f))};
}

float NoiseGate::step(float value, float openLevel, float closeLevel, bool enabled) noexcept
{
    const float level = detector.step(std::fabs(value));

    if (open == 0)
    {
        if (level > openLevel)
        {
            open = 1;
            holdCounter = holdSamples;
        }
    }
    else if (level < closeLevel)
    {
        // The hold only runs down below closeLevel; one sample at or above it reloads the full
        // count, so a level between the two thresholds keeps an open gate open.
        if (--holdCounter <= 0)
            open = 0;
    }
    else
    {
        holdCounter = holdSamples;
    }

    const float target = open != 0 ? 1.0f : floorGain;
    if (gain < target)
        gain = std::min(target, gain + openStep);
    else if (gain > target)
        gain = std::max(target, gain * closeFactor);

    // Gate state advances even while disabled, so enabling fades to the gain of the moment. At
    // enable 0 the result is exactly 1.
    const float goal = enabled ? 1.0f : 0.0f;
    enable = enable < goal ? std::min(goal, enable + enableStep) : std::max(goal, enable - enableStep);
    return 1.0f + (gain - 1.0f) * enable;
}

bool NoiseGate::process(const float* const* input, int numChannels, int numSamples, bool enabled,
                        float thresholdDb) noexcept
{
    if (numChannels < 0 || numSamples < 0 || prepared == 0 || numChannels > channels ||
        numSamples > static_cast<int>(gains.size()))
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels == 0)
    {
        advanceIdle(numSamples, enabled, thresholdDb);
        return true;
    }

    const int used = std::min(numChannels, kDetectorChannels);
    // Clears the high-pass history of channels that dropped out, so they do not resume from stale
    // samples.
    for (int c = used; c < usedChannels; ++c)
        previousInput[c] = previousOutput[c] = 0.0f;
    usedChannels = used;
    // Until the block is finished, applyGain has no gains to use.
    validGains = 0;

    const Levels levels = levelsFor(thresholdDb);
    const float clip = settings.detectorClip;
    const bool rms = settings.rmsDetector != 0;
    float y[kDetectorChannels] = {};
    float written = effectiveGain;
    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < used; ++c)
        {
            const float raw = input[c][i];
            // Clipping limits how far a single spike can drive the detector, and non-finite
            // samples count as silence.
            const float x = std::isfinite(raw) ? std::clamp(raw, -clip, clip) : 0.0f;
            float out = x - previousInput[c] + highPassCoefficient * previousOutput[c];
            if (! std::isfinite(out))
                out = 0.0f;
            previousInput[c] = flushed(x);
            previousOutput[c] = flushed(out);
            y[c] = out;
        }
        // For channel values 0.3 and 0.4 the RMS choice gives 0.354 and the other 0.4. Further
        // channels are not listened to, though applyGain scales them too.
        float value;
        if (used == 1)
            value = std::fabs(y[0]);
        else if (rms)
            value = std::sqrt((y[0] * y[0] + y[1] * y[1]) / 2.0f);
        else
            value = std::max(std::fabs(y[0]), std::fabs(y[1]));
        written = step(value, levels.open, levels.close, enabled);
        gains[static_cast<std::size_t>(i)] = written;
    }

    detector.flush();
    lastGain = gain;
    effectiveGain = written;
    validGains = numSamples;
    return true;
}

// Lets the gate close and the crossfade finish without input, leaving no gains for applyGain.
void NoiseGate::advanceIdle(int numSamples, bool enabled, float thresholdDb) noexcept
{
    validGains = 0;
    const Levels levels = levelsFor(thresholdDb);
    for (int i = 0; i < numSamples; ++i)
    {
        const float level = detector.level, g = gain, e = enable;
        const std::int32_t hold = holdCounter;
        const std::uint8_t wasOpen = open;
        step(0.0f, levels.open, levels.close, enabled);
        if (! std::isfinite(detector.level))
            break;
        // Once a step changes nothing, further silent steps would not either. The hold count must
        // be compared too, because gain can rest at 1 while the hold is still running down.
        if (detector.level == level && gain == g && enable == e && holdCounter == hold && open == wasOpen)
            break;
    }
    detector.flush();
    lastGain = gain;
    effectiveGain = 1.0f + (gain - 1.0f) * enable;
}

// Refuses a block longer than the last processed one and leaves the audio untouched.
bool NoiseGate::applyGain(float* const* io, int numChannels, int numSamples) const noexcept
{
    if (numChannels < 0 || numSamples < 0 || prepared == 0 || numChannels > channels || numSamples > validGains)
        return false;
    for (int c = 0; c < numChannels; ++c)
    {
        float* x = io[c];
        for (int i = 0; i < numSamples; ++i)
            x[i] *= gains[static_cast<std::size_t>(i)];
    }
    return true;
}
} // namespace selvaneamp::core
