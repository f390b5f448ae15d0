/*
 * Compresses one mono channel in place and fades the result against the dry signal. process()
 * takes the targets, cuts the block at control-step boundaries and, for each piece, runs
 * controlStep() if one is due and then runPiece(), which detects, blends the two engines, adds
 * make-up and mixes. Envelopes, glides and filter state carry over between blocks, so the control
 * timing doesn't depend on block size. prepare() must succeed before audio is processed, since it
 * sizes the buffers.
 */
#include "dsp/Compressor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kPi = std::numbers::pi;
constexpr double kDbToNepers = std::numbers::ln10 / 20.0;
constexpr double kSlewSeconds = 0.02; // threshold, ratio and mix glide over 20 ms
// The two spans match the distance between the class limits (-48 to 0 dB, 1.5 to 10), so a full
// sweep takes kSlewSeconds and a smaller change proportionally less.
constexpr double kThresholdSpanDb = 48.0;
constexpr double kRatioSpan = 8.5;
constexpr double kBlendSeconds = 0.015;
constexpr double kFadeInSeconds = 0.015;
constexpr double kProgramSeconds = 0.5;
constexpr double kAverageSeconds = 0.4;
constexpr double kPeakSeconds = 0.15;
constexpr double kPresence = 0.0031622776601683794; // -50 dB
constexpr double kSidechainHz = 30.0;
constexpr double kMaxSidechainFraction = 0.45;
constexpr double kMakeupRampMs = 30.0;
constexpr double kAutoReleaseSpanDb = 6.0;
constexpr double kConfigureEpsilon = 1e-9;
constexpr double kConfigureReleaseMs = 1.0;
constexpr double kCharacterKneeDb = 8.0;
constexpr double kCharacterRangeDb = 60.0;
constexpr double kDetectorMs = 10.0;
constexpr double kOptoReleaseMs = 60.0;
constexpr double kFlushBelow = 1e-15;
// Far beyond the longest fade-in delay plus its length, so the fade factor is 1 from the first
// sample.
constexpr std::int64_t kFarPastFadeIn = std::int64_t{1} << 40;

struct CharacterRow
{
    double attackMs[3]; // Slow, Med, Fast
    double releaseFastMs, releaseSlowMs;
    bool rmsDetector;
    double saturation;
};

// Indexed by Character, so the rows must keep the enum's order.
constexpr CharacterRow kCharacters[5] = {
    {{30.0, 15.0, 5.0}, 80.0, 400.0, true, 0.0},   // Smooth
    {{30.0, 15.0, 5.0}, 80.0, 400.0, false, 0.0},  // Punchy
    {{20.0, 10.0, 5.0}, 400.0, 2000.0, true, 0.0}, // Opto
    {{3.0, 1.0, 0.3}, 50.0, 500.0, false, 0.16},   // FET
    {{12.0, 6.0, 3.0}, 250.0, 900.0, false, 0.08}, // Squash
};

// Lands on the target when it is within one step, allowing for the rounding of the steps so far:
// a glide of n steps takes n steps.
double moveTowards(double value, double target, double step)
{
    if (std::fabs(target - value) <= step * (1.0 + 1e-9))
        return target;
    return value < target ? value + step : value - step;
}

// Clears tails before they become denormal, and turns NaN or infinity into 0 so that it doesn't
// stay in a state from block to block.
double flushed(double x)
{
    return std::isfinite(x) && std::fabs(x) >= kFlushBelow ? x : 0.0;
}

std::int64_t secondsToSamples(double seconds, double rate)
{
    return static_cast<std::int64_t>(std::llround(seconds * rate));
}
} // namespace

bool Compressor::prepare(double rate, int maxBlockSize)
{
    // Cleared first, so that a refused rate also stops an instance that was prepared before.
    prepared = false;
    sampleRate = rate > 0.0 ? rate : 48000.0;
    maxBlock = std::max(maxBlockSize, 1);
    if (! dynamics.prepare(sampleRate, maxBlock, 1, 0.0, kMakeupRampMs))
        return false; // a rate the engine refuses: buffers stay as they were and process changes nothing

    const double fs = sampleRate;
    // One control step is about 1 ms. At 48000 that is 48 samples, and the threshold moves 48 * 48
    // / 960 = 2.4 dB per step, 20 steps for the whole span. Mix and blend move per sample instead.
    samplesPerStep = std::max(1, static_cast<int>(std::lround(fs / 1000.0)));
    thresholdSlew = samplesPerStep * kThresholdSpanDb / (kSlewSeconds * fs);
    ratioSlew = samplesPerStep * kRatioSpan / (kSlewSeconds * fs);
    mixStep = 1.0 / (kSlewSeconds * fs);
    blendStep = 1.0 / (kBlendSeconds * fs);
    fadeInLength = std::max<std::int64_t>(1, secondsToSamples(kFadeInSeconds, fs));
    programCoefficient = 1.0 - std::exp(-1.0 / (kProgramSeconds * fs));
    averageCoefficient = 1.0 - std::exp(-1.0 / (kAverageSeconds * fs));
    peakDecay = std::exp(-1.0 / (kPeakSeconds * fs));

    const double f = std::min(kSidechainHz, kMaxSidechainFraction * fs);
    const double w = 2.0 * kPi * f / fs;
    // Second-order Butterworth high-pass: sin(w) / (2Q) with Q = 1 / sqrt(2). The coefficients
    // below are already divided by 1 + alpha.
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double cw = std::cos(w);
    hb0 = hb2 = (1.0 + cw) / (2.0 * (1.0 + alpha));
    hb1 = -(1.0 + cw) / (1.0 + alpha);
    ha1 = -2.0 * cw / (1.0 + alpha);
    ha2 = (1.0 - alpha) / (1.0 + alpha);

    for (auto* buffer : {&dry, &sidechain, &dynamicsOut, &characterOut, &dynamicsReduction, &characterReduction,
                         &meterWetMix, &meterCompressed})
        buffer->assign(static_cast<std::size_t>(maxBlock), 0.0f);
    character.prepare(fs);
    prepared = true;
    reset();
    return true;
}

// Clearing configured makes the next control step take threshold, ratio and blend at once instead
// of gliding, and runningSamples at 0 puts that step on the first sample. The current mix is kept.
void Compressor::reset()
{
    runningSamples = 0;
    samplesSinceReset = 0;
    programMemory = averageReduction = makeup = inputPeak = 0.0;
    hs1 = hs2 = 0.0;
    configured = false;
    characterRunning = false;
    blend = 0.0;
    character.start(0.0);
    dynamics.reset();
    publishedLastBlock = false;
    meter = {};
}

void Compressor::setMix(float mix)
{
    mixCurrent = std::clamp(static_cast<double>(mix), 0.0, 1.0);
    if (mixCurrent > 0.0)
    {
        active = true;
        newlyActive = true;
        // A later reset() sets this count to 0 and brings the fade-in back, so the order of the
        // two calls matters.
        samplesSinceReset = kFarPastFadeIn;
    }
}

void Compressor::controlStep(int ch, int attackIndex, int releaseIndex)
{
    const CharacterRow& row = kCharacters[ch];
    if (! configured)
    {
        threshold = thresholdTarget;
        ratioCurrent = ratioTarget;
    }
    else
    {
        threshold = moveTowards(threshold, thresholdTarget, thresholdSlew);
        ratioCurrent = moveTowards(ratioCurrent, ratioTarget, ratioSlew);
    }

    // 0 is the row's fast release, 1 its slow one. Auto, like any other index, lies between them
    // according to recent reduction: a programMemory of 3 dB gives u = 0.5, which for Smooth is 80
    // + 320 * 0.5 = 240 ms.
    double u = 0.0;
    if (releaseIndex == releaseSlow)
        u = 1.0;
    else if (releaseIndex != releaseFast)
        u = std::clamp(programMemory / kAutoReleaseSpanDb, 0.0, 1.0);
    const double releaseMs = row.releaseFastMs + (row.releaseSlowMs - row.releaseFastMs) * u;
    const double attackMs = row.attackMs[attackIndex];

    blendTarget = ch >= opto ? 1.0 : 0.0;
    if (! configured)
        blend = blendTarget;

    // Skipped for Smooth and Punchy, so while the character engine fades out it keeps the settings
    // of the character being left.
    if (ch >= opto)
    {
        CharacterEngine::Settings s;
        s.feedback = ch != fet;
        s.meanSquareLevel = ch == opto;
        s.thresholdDb = threshold;
        s.ratio = std::max(ratioCurrent, 1.0);
        s.attack = CharacterEngine::coefficientFor(attackMs, sampleRate);
        s.release = CharacterEngine::coefficientFor(ch == opto ? kOptoReleaseMs : releaseMs, sampleRate);
        s.slowRelease = ch == opto ? CharacterEngine::coefficientFor(releaseMs, sampleRate) : 0.0;
        s.saturation = row.saturation;
        s.darken = ch == squash;
        character.setup(s);
    }

    makeupAttack = 1.0 - std::exp(-1.0 / (attackMs * 0.001 * sampleRate));
    makeupRelease = 1.0 - std::exp(-1.0 / (releaseMs * 0.001 * sampleRate));
    // The fade-in waits three attack times plus 30 ms, giving the envelopes time to settle: Smooth
    // on Slow gives 3 * 30 + 30 = 120 ms, or 5760 samples at 48000.
    fadeInDelay = secondsToSamples((3.0 * attackMs + 30.0) * 0.001, sampleRate);
    // A newly active instance takes the make-up straight to the average instead of approaching it.
    if (newlyActive)
    {
        makeup = averageReduction;
        newlyActive = false;
    }

    DynamicsSettings s;
    s.detectorMode = row.rmsDetector ? 1 : 0;
    s.detectorTimeMs = kDetectorMs;
    s.gainMode = 0;
    s.thresholdDb = threshold;
    s.ratio = ratioCurrent;
    s.kneeDb = kCharacterKneeDb;
    s.rangeDb = kCharacterRangeDb;
    s.attackMs = attackMs;
    s.releaseMs = releaseMs;
    // Make-up stays off here because runPiece() applies its own after blending both engines.
    s.makeupDb = 0.0;
    s.autoMakeup = 0;
    s.lookaheadMs = 0.0;
    const DynamicsSettings& last = lastSettings;
    // The comparison is with the settings last applied, so the small drifts of an auto release add
    // up until they reach 1 ms. The fields not compared are constants here; one that starts to
    // vary must join this test.
    if (! configured || std::fabs(s.thresholdDb - last.thresholdDb) >= kConfigureEpsilon ||
        std::fabs(s.ratio - last.ratio) >= kConfigureEpsilon ||
        std::fabs(s.attackMs - last.attackMs) >= kConfigureEpsilon ||
        std::fabs(s.releaseMs - last.releaseMs) >= kConfigureReleaseMs || s.detectorMode != last.detectorMode)
    {
        dynamics.configure(s);
        lastSettings = s;
    }
    configured = true;
}

// Processes a stretch that lies inside one control step. Indices count from the start of the
// block, because the stage ramp does too. When not audible, the engines, glides and averages still
// advance, so they are current when the stage returns.
void Compressor::runPiece(int from, int count, int numSamples, const RampSegment& stageRamp, bool audible)
{
    // Both engines detect from the high-passed signal; the audio path stays unfiltered.
    for (int i = from; i < from + count; ++i)
    {
        const float raw = dry[static_cast<std::size_t>(i)];
        const double x = std::isfinite(raw) ? raw : 0.0;
        const double y = hb0 * x + hs1;
        hs1 = hb1 * x - ha1 * y + hs2;
        hs2 = hb2 * x - ha2 * y;
        sidechain[static_cast<std::size_t>(i)] = static_cast<float>(y);
    }

    const bool characterNeeded = blendTarget > 0.0 || blend > 0.0;
    // Hands over the dynamics engine's current reduction as a positive number of dB, so that the
    // crossfade doesn't begin from an unrelated level.
    if (characterNeeded && ! characterRunning)
        character.start(-dynamics.channel().gainChangeDb());
    characterRunning = characterNeeded;

    DynamicsChannel& detector = dynamics.channel();
    const float* const sidechainChannels[1] = {sidechain.data()};
    // Runs for every character, even at full blend, so its envelope is up to date when a switch
    // back to Smooth or Punchy fades it in.
    for (int i = from; i < from + count; ++i)
    {
        const float change = detector.processSample(sidechainChannels, 0, i);
        dynamicsReduction[static_cast<std::size_t>(i)] = change;
        dynamics.advanceMakeup();
        dynamicsOut[static_cast<std::size_t>(i)] = dynamics.applySample(0, dry[static_cast<std::size_t>(i)], change);
    }
    detector.flush();

    if (characterRunning)
        for (int i = from; i < from + count; ++i)
        {
            double r = 0.0;
            characterOut[static_cast<std::size_t>(i)] =
                character.process(dry[static_cast<std::size_t>(i)], sidechain[static_cast<std::size_t>(i)], r);
            // r counts reduction as positive, while the reduction buffers hold a gain change, so
            // the sign flips before the two are blended.
            characterReduction[static_cast<std::size_t>(i)] = static_cast<float>(-r);
        }

    // The clamp makes the ramp finish within this block. With start 0, end 1 and length 4, samples
    // 0 to 4 get 0, 0.25, 0.5, 0.75 and 1.
    const int rampLength = std::clamp(stageRamp.rampSamples, 1, numSamples);
    for (int i = from; i < from + count; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        double working = dynamicsOut[k];
        double reduction = dynamicsReduction[k];
        if (characterRunning)
        {
            blend = moveTowards(blend, blendTarget, blendStep);
            working += (characterOut[k] - working) * blend;
            reduction += (characterReduction[k] - reduction) * blend;
        }
        const double reduced = std::max(-reduction, 0.0);
        programMemory += (reduced - programMemory) * programCoefficient;
        mixCurrent = moveTowards(mixCurrent, mixTarget, mixStep);
        const double magnitude = std::isfinite(dry[k]) ? std::fabs(dry[k]) : 0.0;
        inputPeak = std::max(inputPeak * peakDecay, magnitude);
        // Once the decaying peak falls below the presence level the average is held, so a pause
        // doesn't pull the make-up down before the next note.
        if (inputPeak > kPresence)
            averageReduction += (reduced - averageReduction) * averageCoefficient;
        // Rises at the attack speed and falls at the release speed. An average of 6 dB leads to a
        // gain of exp(6 * 0.1151), about 2.
        makeup += (averageReduction - makeup) * (makeup < averageReduction ? makeupAttack : makeupRelease);
        const double wet = working * std::exp(makeup * kDbToNepers);

        dynamicsReduction[k] = static_cast<float>(reduction); // the working reduction, for the meter
        if (audible)
        {
            const double fade =
                std::clamp(static_cast<double>(samplesSinceReset - fadeInDelay) / fadeInLength, 0.0, 1.0);
            const double stage = stageRamp.moving && i < rampLength
                                     ? stageRamp.start + i * (stageRamp.end - stageRamp.start) / rampLength
                                     : stageRamp.end;
            // At g = 0 the output and the meter's wet trace both equal the dry sample. The meter
            // traces use working, so they leave the make-up out; the output uses wet.
            const double g = fade * mixCurrent * stage;
            const double d = dry[k];
            meterWetMix[k] = static_cast<float>(d + (working - d) * g);
            meterCompressed[k] = static_cast<float>(working);
            dynamicsOut[k] = static_cast<float>(d + (wet - d) * g); // the block's output
        }
        ++samplesSinceReset;
    }
}

void Compressor::flushStates()
{
    character.flush();
    programMemory = flushed(programMemory);
    averageReduction = flushed(averageReduction);
    makeup = flushed(makeup);
    inputPeak = flushed(inputPeak);
    hs1 = flushed(hs1);
    hs2 = flushed(hs2);
}

bool Compressor::process(float* samples, int numSamples, float mix, const RampSegment& stageRamp, int attackIndex,
                         int releaseIndex, int characterIndex, float thresholdDb, float ratio)
{
    // NaN keeps the previous target; std::clamp would let it through into the glide.
    if (! std::isnan(mix))
        mixTarget = std::clamp(static_cast<double>(mix), 0.0, 1.0);
    if (! std::isnan(thresholdDb))
        thresholdTarget = std::clamp(static_cast<double>(thresholdDb), kMinThresholdDb, kMaxThresholdDb);
    if (! std::isnan(ratio))
        ratioTarget = std::clamp(static_cast<double>(ratio), kMinRatio, kMaxRatio);

    // The exact comparison works because moveTowards() lands on the target itself. The reset runs
    // once, at the first block that starts at rest, so the glide down to 0 has been played in
    // full.
    if (mixTarget == 0.0 && mixCurrent == 0.0)
    {
        if (active)
        {
            reset();
            active = false;
        }
        publishedReduction.store(0.0f, std::memory_order_relaxed);
        meter = {};
        return true;
    }
    if (! prepared || samples == nullptr || numSamples <= 0 || numSamples > maxBlock)
        return false;
    if (! active)
    {
        active = true;
        newlyActive = true;
    }

    const int ch = std::clamp(characterIndex, 0, static_cast<int>(squash));
    const int attack = attackIndex >= 0 && attackIndex <= 2 ? attackIndex : 2; // outside: the Fast column
    const bool audible = stageRamp.moving || stageRamp.end > 0.0f;
    const auto n = static_cast<std::size_t>(numSamples);
    std::copy_n(samples, n, dry.begin());
    std::copy_n(samples, n, dynamicsOut.begin());
    std::copy_n(samples, n, characterOut.begin());

    for (int pos = 0; pos < numSamples;)
    {
        // Steps are counted on the running total, not the block: with 48 per step and 100 samples
        // done, phase is 4, so the next piece has at most 44 samples and no step is due before it.
        const int phase = static_cast<int>(runningSamples % samplesPerStep);
        const int count = std::min(numSamples - pos, samplesPerStep - phase);
        if (phase == 0)
            controlStep(ch, attack, releaseIndex);
        runPiece(pos, count, numSamples, stageRamp, audible);
        pos += count;
        runningSamples += count;
    }
    flushStates();

    // When not audible, the caller's samples were only read, so they pass through unchanged.
    if (audible)
        std::copy_n(dynamicsOut.begin(), n, samples);
    publishedReduction.store(audible ? dynamicsReduction[n - 1] : 0.0f, std::memory_order_relaxed);

    if (meterEnabled && audible)
    {
        // The last field, firstBlock, is true after a gap in publishing, so the meter can tell
        // that these traces don't join the earlier ones.
        meter = {dry.data(), meterWetMix.data(),          meterCompressed.data(), dynamicsReduction.data(),
                 numSamples, kCharacters[ch].rmsDetector, ! publishedLastBlock};
        publishedLastBlock = true;
    }
    else
    {
        meter = {};
        publishedLastBlock = false;
    }
    return true;
}
} // namespace selvaneamp::core
