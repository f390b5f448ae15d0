/*
 * Adds square waves at half and a quarter of a note's frequency to the channels it is given. For
 * each sample, voiceStep filters the averaged input, finds cycle starts near the positive peaks,
 * measures their spacing and toggles two flip-flops that feed the tone filters. A level gate, an
 * edge detector and period checks decide whether the voices may sound. process runs voiceStep in
 * segments that end on a fixed flush grid and stops tracking while both gains rest at zero.
 * prepare must succeed before process does any work; configure sets ramp targets and gate levels
 * that the sample loop then follows.
 */
#include "dsp/Octaver.h"

#include "dsp/EffectMath.h"
#include "dsp/FilterDesign.h"
#include "foundation/Math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kNewEngineRate = 44100.0;
constexpr double kConstructedAttackMs = 10.0;
constexpr double kConstructedReleaseMs = 100.0;
constexpr double kDetectorAttackMs = 1.0;
constexpr double kDetectorReleaseMs = 30.0;
constexpr double kInputHighPassHz = 20.0;
constexpr double kTrackLowPassHz = 400.0;
constexpr double kButterworthQ = 0.7071067811865476;
constexpr float kMinToneHz = 30.0f, kMaxToneHz = 2000.0f;
constexpr float kMinHighPassHz = 10.0f, kMaxHighPassHz = 80.0f;
constexpr float kMinGateDb = -90.0f, kMaxGateDb = -20.0f;
constexpr double kHighestNoteHz = 480.0;
constexpr double kLowestNoteHz = 22.0;
constexpr double kVoiceFadeSeconds = 0.004;
constexpr double kHoldSeconds = 0.05;
constexpr double kRampSeconds = 0.02;
constexpr double kInputFadeSeconds = 0.01;
constexpr double kSmoothHz = 50.0;
constexpr double kPeakDecaySeconds = 0.04;
constexpr double kEnvelopeSlowSeconds = 0.01;
constexpr double kEnvelopeFastSeconds = 0.005;
constexpr double kDcHz = 5.0;
constexpr double kPeakHoldSeconds = 0.05;
constexpr float kInputLimit = 4.0f;
constexpr float kPeakShare = 0.88f;
constexpr float kHysteresisShare = 0.25f;
constexpr float kLevelFloorShare = 0.1f;
constexpr int kFlushInterval = 64;
constexpr float kFlushBelow = 1e-15f;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::int32_t atLeastOne(std::int32_t n)
{
    return n < 2 ? 1 : n;
}

std::int32_t nearest(double x)
{
    return static_cast<std::int32_t>(std::lround(x));
}

// Also jumps to the target, because a count taken against the old length would mean a different
// position on the new one. A length of at least 1 keeps the inverse finite.
void setLength(OctaverRamp& r, std::int32_t length)
{
    r.length = atLeastOne(length);
    r.inverseLength = 1.0f / static_cast<float>(r.length);
    r.jump();
}

// Unlike ==, this tells -0 from +0 and lets a NaN match an identical NaN.
bool sameBits(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Turns -0 into +0 as well, which matters because atRest compares bits with +0.
void flushValue(float& v)
{
    if (! std::isfinite(v) || std::fabs(v) < kFlushBelow)
        v = 0.0f;
}
} // namespace

// Starts from the current value, so a change in mid-ramp makes no jump; start must be taken before
// target and count change. An unchanged target returns early, so repeated configure calls do not
// restart a ramp that is still moving.
void OctaverRamp::setTarget(float t)
{
    if (sameBits(t, target))
        return;
    start = value();
    target = t;
    count = 0;
}

Octaver::Octaver()
{
    for (SvfState* f : {&inputHighPass, &trackLowPass, &toneLowPass1, &toneLowPass2, &highPass1, &highPass2})
        f->prepare(kNewEngineRate, 2);
    detector.sampleRate = sampleRate;
    detector.mode = 1;
    detector.setTimes(kConstructedAttackMs, kConstructedReleaseMs);
    OctaverSettings s;
    s.octaveGain = 1.25f;
    s.subOctaveGain = 0.0f;
    s.toneHz = 120.0f;
    s.highPassHz = 25.0f;
    s.gateDb = gateDb;
    configure(s);
    // Derived here because configure skips the gate when the new dB value has the same bits as the
    // stored one, as it does in this constructor. At -50 dB the gate is about 0.00316.
    gate = static_cast<float>(math::exp10(gateDb / 20.0));
    gateHalf = 0.5f * gate;
    gateFloor = 0.01f * gate;
}

// Updates the two gains in the caller's settings and returns a copy. An amount of 0.5 gives a
// curve of 0.375, so a level of 1.25 becomes a gain of about 0.469; an amount of 1 leaves the
// level as it is, up to kMaxGain. A non-finite amount changes nothing, while a negative or
// non-finite level gives a gain of 0.
OctaverSettings Octaver::makeSettings(float amount, OctaverSettings& settings)
{
    if (! std::isfinite(amount))
        return settings;
    const float a = std::clamp(amount, 0.0f, 1.0f);
    const float curve = 0.5f * a * a + 0.5f * a;
    const auto gainOf = [curve](float level)
    { return std::isfinite(level) && level >= 0.0f ? curve * std::min(level, kMaxGain) : 0.0f; };
    settings.octaveGain = gainOf(settings.octaveLevel);
    settings.subOctaveGain = gainOf(settings.subOctaveLevel);
    return settings;
}

// Each field is handled alone: a non-finite value keeps the previous target for that field and the
// rest still apply. The level fields are not read here, so makeSettings has to turn them into
// gains first.
void Octaver::configure(const OctaverSettings& s)
{
    const auto gainOf = [](float g) { return std::clamp(g, 0.0f, kMaxGain) + 0.0f; }; // -0 becomes +0
    if (std::isfinite(s.octaveGain))
        octaveGain.setTarget(gainOf(s.octaveGain));
    if (std::isfinite(s.subOctaveGain))
        subOctaveGain.setTarget(gainOf(s.subOctaveGain));
    // Ramped as a logarithm, so a sweep covers equal musical intervals in equal times; retune
    // converts back to Hz.
    if (std::isfinite(s.toneHz))
        toneLog2.setTarget(static_cast<float>(math::log2(std::clamp(s.toneHz, kMinToneHz, kMaxToneHz))));
    if (std::isfinite(s.highPassHz))
        highPassLog2.setTarget(
            static_cast<float>(math::log2(std::clamp(s.highPassHz, kMinHighPassHz, kMaxHighPassHz))));
    if (std::isfinite(s.gateDb))
    {
        const float db = std::clamp(s.gateDb, kMinGateDb, kMaxGateDb);
        if (! sameBits(db, gateDb))
        {
            gateDb = db;
            gate = static_cast<float>(math::exp10(gateDb / 20.0));
            gateHalf = 0.5f * gate;
            gateFloor = 0.01f * gate;
        }
    }
}

bool Octaver::prepare(double rate, int maxBlock, int channelCount)
{
    // Cleared first, so that a rejected setup leaves process refusing to run instead of using
    // half-updated state.
    prepared = 0;
    if (! pedalRateSupported(rate) || maxBlock <= 0 || channelCount < 1 || channelCount > 2)
        return false;
    sampleRate = rate;
    maxBlockSize = maxBlock;
    channels = channelCount;
    for (SvfState* f : {&inputHighPass, &trackLowPass, &toneLowPass1, &toneLowPass2, &highPass1, &highPass2})
        f->prepare(rate, 1);
    designBiquad(inputHighPass, SvfType::highPass, kInputHighPassHz, kButterworthQ, 0.0);
    designBiquad(trackLowPass, SvfType::lowPass, kTrackLowPassHz, kButterworthQ, 0.0);

    detector.prepare(rate);
    detector.setTimes(kDetectorAttackMs, kDetectorReleaseMs);
    detector.setMode(0);

    gate = static_cast<float>(math::exp10(gateDb / 20.0));
    gateHalf = 0.5f * gate;
    gateFloor = 0.01f * gate;
    // The values formed as 1 - exponential are the share of the remaining distance a smoother
    // covers per sample; the plain ones are factors that shrink a held peak per sample.
    smooth50 = static_cast<float>(1.0 - exponential(-kTwoPi * kSmoothHz / rate));
    peakDecay = static_cast<float>(exponential(-1.0 / (kPeakDecaySeconds * rate)));
    envelopeSlow = static_cast<float>(1.0 - exponential(-1.0 / (kEnvelopeSlowSeconds * rate)));
    envelopeFast = static_cast<float>(1.0 - exponential(-1.0 / (kEnvelopeFastSeconds * rate)));
    dcCoefficient = static_cast<float>(1.0 - exponential(-kTwoPi * kDcHz / rate));
    holdDecay = static_cast<float>(exponential(-1.0 / (kPeakHoldSeconds * rate)));

    // At 48000 Hz the accepted cycle lengths run from 100 to 2182 samples, and the level window is
    // 1091 samples, half of the longest cycle.
    minPeriod = atLeastOne(static_cast<std::int32_t>(std::floor(rate / kHighestNoteHz)));
    maxPeriod = static_cast<std::int32_t>(std::ceil(rate / kLowestNoteHz));
    windowLength = atLeastOne((maxPeriod + 1) / 2);
    fadeLength = atLeastOne(nearest(kVoiceFadeSeconds * rate));
    holdLength = atLeastOne(nearest(kHoldSeconds * rate));
    inverseFadeLength = 1.0f / static_cast<float>(fadeLength);

    const std::int32_t rampLength = nearest(kRampSeconds * rate);
    for (OctaverRamp* r : {&octaveGain, &subOctaveGain, &toneLog2, &highPassLog2})
        setLength(*r, rampLength);
    setLength(inputFade, nearest(kInputFadeSeconds * rate));

    // Makes the next process call jump the ramps to whatever configure has set by then and retune
    // the voice filters for the new rate.
    initialised = 0;
    if (idle == 0)
        goIdle();
    flushCounter = 0;
    prepared = 1;
    return true;
}

// Returns the tracker to its starting point, with no period known and the voices silent. The ramps
// for gain and tone are left alone, since they must keep their targets for the next wake-up.
void Octaver::goIdle()
{
    for (SvfState* f : {&inputHighPass, &trackLowPass, &toneLowPass1, &toneLowPass2, &highPass1, &highPass2})
        f->reset();
    detector.level = 0.0f;
    smoothed = previous = positivePeak = negativePeak = cyclePeak = 0.0f;
    envelope = lastCyclePeak = dcLevel = peakHold = windowMax = lastWindowMax = 0.0f;
    armed = gateOpen = negativeSeen = risingSeen = fallingSeen = 0;
    // Both start low, so the first detected cycle drives both of them high.
    flipFlop = subFlipFlop = -1.0f;
    periodEstimate = timeout = maxPeriod;
    windowEnd = maxPeriod + 2;
    // One past the last value that voiceStep still counts from, so the cycle counter stands still
    // until a cycle start sets it to 0.
    count = maxPeriod + 1;
    lastPeriod = previousPeriod = olderPeriod = negativeHalves = schmitt = windowCount = 0;
    lockCount = voiceFade = holdCount = 0;
    cycles = 0;
    voicesAtRest = 1;
    inputFade.start = inputFade.target = 0.0f;
    inputFade.count = inputFade.length;
    idle = 1;
}

// The octave voice runs through the filters ending in 1 and the sub voice through those ending in
// 2; both pairs share one tuning.
void Octaver::retune()
{
    const double tone = math::exp2(toneLog2.value());
    const double highPass = math::exp2(highPassLog2.value());
    designBiquad(toneLowPass1, SvfType::lowPass, tone, kButterworthQ, 0.0);
    designBiquad(toneLowPass2, SvfType::lowPass, tone, kButterworthQ, 0.0);
    designBiquad(highPass1, SvfType::highPass, highPass, kButterworthQ, 0.0);
    designBiquad(highPass2, SvfType::highPass, highPass, kButterworthQ, 0.0);
}

// Exact zeros are required, and decaying values get there through the periodic flush rather than
// by decay alone.
bool Octaver::atRest() const
{
    for (const SvfState* f : {&inputHighPass, &trackLowPass, &toneLowPass1, &toneLowPass2, &highPass1, &highPass2})
        if (! f->isAtRest())
            return false;
    for (float v : {smoothed, previous, positivePeak, negativePeak, cyclePeak, envelope, lastCyclePeak, dcLevel,
                    peakHold, windowMax, lastWindowMax, detector.level})
        if (! sameBits(v, 0.0f))
            return false;
    return true;
}

void Octaver::flushTracker()
{
    for (float* v : {&smoothed, &previous, &positivePeak, &negativePeak, &cyclePeak, &envelope, &lastCyclePeak,
                     &dcLevel, &peakHold, &windowMax, &lastWindowMax})
        flushValue(*v);
}

bool Octaver::process(float* const* ch, int numChannels, int numSamples) noexcept
{
    if (numChannels < 0 || numSamples < 0 || prepared == 0 || numChannels > channels)
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels > 0 && ch == nullptr)
        return false;

    if (initialised == 0)
    {
        for (OctaverRamp* r : {&octaveGain, &subOctaveGain, &toneLog2, &highPassLog2})
            r->jump();
        retune();
        initialised = 1;
    }

    int done = 0;
    while (done < numSamples)
    {
        if (idle != 0)
        {
            // With both gains settled at zero the voices would add nothing, so the audio passes
            // unchanged and no tracking is done.
            if (octaveGain.finished() && subOctaveGain.finished() && octaveGain.target == 0.0f &&
                subOctaveGain.target == 0.0f)
                break;
            // Waking up: nothing has been sounding, so the filters can take their final tuning at
            // once. The input fades in from 0 so the cleared filters do not meet a sudden step.
            toneLog2.jump();
            highPassLog2.jump();
            idle = 0;
            flushCounter = 0;
            retune();
            inputFade.start = 0.0f;
            inputFade.target = 1.0f;
            inputFade.count = 0;
        }
        // Keeps flushes 64 samples apart whatever the block sizes: with 40 already counted, a
        // block of 100 is split into 24, 64 and 12.
        const int length = std::min(numSamples - done, kFlushInterval - flushCounter);

        if (numChannels == 0 && atRest())
        {
            // Nothing to track and nothing sounding: only the ramps move.
            const bool toneMoving = ! toneLog2.finished() || ! highPassLog2.finished();
            for (OctaverRamp* r : {&octaveGain, &subOctaveGain, &inputFade, &toneLog2, &highPassLog2})
                r->count = std::min(r->length, r->count + length);
            if (toneMoving)
                retune();
            const bool allFinished = octaveGain.finished() && subOctaveGain.finished() && inputFade.finished() &&
                                     toneLog2.finished() && highPassLog2.finished();
            // Nothing is left to move, so the rest of the block is skipped and only the position
            // on the flush grid advances. With both targets at zero the loop goes on instead, so
            // that the next flush point can go idle.
            if (allFinished && (octaveGain.target > 0.0f || subOctaveGain.target > 0.0f))
            {
                flushCounter = (flushCounter + (numSamples - done)) % kFlushInterval;
                break;
            }
        }
        else
        {
            // With no channels the share is 0 and voiceStep runs on silence, which lets the
            // remaining state decay.
            const float share = numChannels > 0 ? 1.0f / static_cast<float>(numChannels) : 0.0f;
            for (int i = done; i < done + length; ++i)
            {
                float sum = 0.0f;
                for (int c = 0; c < numChannels; ++c)
                {
                    const float v = ch[c][i];
                    // Limits only what the tracker hears; the channel itself keeps its sample and
                    // has the voice added to it.
                    sum += std::isfinite(v) ? std::clamp(v, -kInputLimit, kInputLimit) : 0.0f;
                }
                const float voice = voiceStep(sum * share);
                for (int c = 0; c < numChannels; ++c)
                    ch[c][i] += voice;
            }
        }

        done += length;
        flushCounter += length;
        if (flushCounter >= kFlushInterval)
        {
            flushCounter = 0;
            if (idle == 0)
            {
                for (SvfState* f :
                     {&inputHighPass, &trackLowPass, &toneLowPass1, &toneLowPass2, &highPass1, &highPass2})
                    f->flushDenormals();
                detector.flush();
                flushTracker();
                // Checked only after both ramps have finished, so a gain turned down to zero fades
                // out before the state is cleared.
                if (octaveGain.finished() && subOctaveGain.finished() && octaveGain.target == 0.0f &&
                    subOctaveGain.target == 0.0f)
                    goIdle();
            }
        }
    }
    // The same test that voiceStep uses for turning the voices on; the two have to be changed
    // together.
    locked = gateOpen != 0 && lockCount > 1 && negativeHalves > 1 && count <= timeout && count < windowEnd ? 1 : 0;
    return true;
}

// Returns the voice for one sample. The order matters: the detectors update first, then the cycle
// decision uses them, then the flip-flops and envelope follow that decision, and the filters and
// fade come last.
float Octaver::voiceStep(float x) noexcept
{
    if (! toneLog2.finished())
    {
        toneLog2.step();
        if (! highPassLog2.finished())
            highPassLog2.step();
        retune();
    }
    else if (! highPassLog2.finished())
    {
        highPassLog2.step();
        retune();
    }
    inputFade.step();
    const float u = inputFade.value() * x;

    const float t0 = trackLowPass.tick(0, inputHighPass.tick(0, u));
    const float magnitude = std::fabs(t0);

    // Edge detector with hysteresis on the raw input.
    dcLevel += (u - dcLevel) * dcCoefficient;
    const float r = u - dcLevel;
    peakHold = std::fabs(r) > peakHold ? std::fabs(r) : peakHold * holdDecay;
    const float h = std::max(kHysteresisShare * peakHold, gateHalf);
    // From state 0 either direction may trigger; after that the edges must alternate. With a held
    // peak of 0.4 the signal has to pass 0.1 and then -0.1, so small ripples around zero do not
    // count.
    if (r > h && schmitt <= 0)
    {
        schmitt = 1;
        risingSeen = 1;
    }
    if (r < -h && schmitt >= 0)
    {
        schmitt = -1;
        fallingSeen = 1;
    }

    const float level = detector.step(magnitude);
    // Opens at the full gate level but stays open down to half of it, and closes only after the
    // hold time has run out below that. This keeps a decaying note from switching the gate on and
    // off.
    if (level >= gate)
    {
        holdCount = holdLength;
        gateOpen = 1;
    }
    else if (gateOpen != 0)
    {
        if (level >= gateHalf)
            holdCount = holdLength;
        else if (holdCount == 0)
            gateOpen = 0;
        else
            --holdCount;
    }

    // The heavy low-pass weakens harmonics against the fundamental, so that a cycle tends to show
    // one main peak. The two held peaks then follow its height on each side.
    smoothed += (t0 - smoothed) * smooth50;
    const float s = smoothed;
    positivePeak = s > positivePeak ? s : positivePeak * peakDecay;
    negativePeak = -s > negativePeak ? -s : negativePeak * peakDecay;

    cyclePeak = std::max(cyclePeak, magnitude);
    windowMax = std::max(windowMax, magnitude);
    // Two windows in turn let the maximum cover at least one full window without storing samples:
    // the finished one stays valid while the next one fills.
    if (windowMax > 0.0f || lastWindowMax > 0.0f)
    {
        if (++windowCount == windowLength)
        {
            lastWindowMax = windowMax;
            windowMax = 0.0f;
            windowCount = 0;
        }
    }

    if (count <= maxPeriod)
    {
        const std::int32_t old = count++;
        // The expected cycle is overdue, so the peak is measured afresh and a late start carries
        // only the recent level.
        if (count == windowEnd)
            cyclePeak = magnitude;
        // No start came in time: the track is dropped, and the period history, peaks and edge
        // flags are cleared, so the note has to be acquired again from the beginning.
        if (old == timeout)
        {
            cyclePeak = magnitude;
            lockCount = 0;
            positivePeak = negativePeak = 0.0f;
            lastPeriod = previousPeriod = olderPeriod = negativeHalves = schmitt = 0;
            peakHold = 0.0f;
            armed = negativeSeen = risingSeen = fallingSeen = 0;
        }
    }

    // Keeps the thresholds above noise when the held peaks are small, as they are just after a
    // reset.
    const float floor = std::max(gateFloor, kLevelFloorShare * level);
    const float low = std::max(floor, kPeakShare * negativePeak);
    const bool quiet = gate > std::max(windowMax, lastWindowMax);

    bool cycleStart = false;
    float crossing = 1.0f;
    // After a positive crossing the signal must swing below the negative threshold before another
    // can count, which limits a cycle to one start.
    if (armed != 0)
    {
        if (s < -low)
            armed = 0;
    }
    else
    {
        const float c = std::max(floor, kPeakShare * positivePeak);
        // While a track is being acquired, an input edge and enough recent level are also needed;
        // once a period has been measured the smoothed signal alone is enough.
        if (s > c && gateOpen != 0 && (lockCount > 1 || (! quiet && risingSeen != 0)))
        {
            armed = 1;
            risingSeen = 0;
            // A crossing sooner than the shortest period still arms the detector but starts no
            // cycle, and the count runs on.
            if (count >= minPeriod)
            {
                cycleStart = true;
                // The part of this sample that lies after the crossing. With previous 0.10, s 0.14
                // and a threshold of 0.11 it is 0.75.
                crossing = s > previous ? std::clamp((s - c) / (s - previous), 0.0f, 1.0f) : 1.0f;
            }
        }
    }

    if (s < -low && negativeSeen == 0 && gateOpen != 0)
    {
        // The first two negative swings must each be backed by a falling input edge, and the
        // voices wait for both. Later swings need only the smoothed signal.
        if (negativeHalves > 1)
        {
            fallingSeen = 0;
            negativeSeen = 1;
        }
        else if (! quiet && fallingSeen != 0)
        {
            ++negativeHalves;
            fallingSeen = 0;
            negativeSeen = 1;
        }
    }
    previous = s;

    float octaveInput = flipFlop;
    float subInput = subFlipFlop;
    bool lateStart = false;
    if (cycleStart)
    {
        lateStart = count >= windowEnd;
        // The first start has nothing before it to measure from, so it only sets lockCount to 1.
        // The second gives a period, and the third gives the second period needed for a
        // comparison.
        if (lockCount != 0)
        {
            olderPeriod = previousPeriod;
            previousPeriod = lastPeriod;
            lastPeriod = count;
            lockCount = 2;
        }
        else
        {
            lockCount = 1;
        }
        const std::int32_t p = lastPeriod;
        const std::int32_t q = previousPeriod;
        const std::int32_t e = std::max({p, q, olderPeriod});
        periodEstimate = e;
        // Periods that differ by more than a quarter of the longer one are not trusted as a pitch:
        // 480 and 400 agree, 600 and 400 do not. Without agreement the search uses its widest
        // limits.
        if (p <= 0 || q <= 0 || 4 * std::abs(p - q) > std::max(p, q))
        {
            windowEnd = maxPeriod + 2;
            timeout = maxPeriod;
        }
        else
        {
            // For a period of 480 the voices may sound up to a count of 600, and the track is
            // dropped once the count passes 960.
            windowEnd = 5 * e / 4 + 1;
            timeout = std::min(maxPeriod, 2 * e);
        }
        ++cycles;
        count = 0;
        negativeSeen = 0;

        // The edge falls inside the sample: a flip-flop that changed contributes its new value
        // weighted by where the crossing came.
        const float edge = 2.0f * crossing - 1.0f;
        // One toggle per cycle halves the frequency. The sub flip-flop moves only when this one
        // goes high, which halves it again: 110 Hz gives 55 and 27.5.
        flipFlop = -flipFlop;
        // For a crossing share of 0.75 the edge is 0.5, the average of a quarter sample at the old
        // level and three quarters at the new one. This softens the aliasing of a hard step.
        octaveInput = flipFlop * edge;
        if (flipFlop > 0.0f)
        {
            subFlipFlop = -subFlipFlop;
            subInput = subFlipFlop * edge;
        }
        else
        {
            subInput = subFlipFlop;
        }
        lastCyclePeak = cyclePeak;
        cyclePeak = 0.0f;
    }

    float envelopeTarget = 0.0f;
    if (lockCount != 0)
    {
        // A louder cycle raises the level at once, while a softer one lowers it only when the next
        // cycle starts.
        if (cyclePeak > lastCyclePeak)
            lastCyclePeak = cyclePeak;
        envelopeTarget = lastCyclePeak;
    }
    else
    {
        lastCyclePeak = 0.0f;
    }
    // Smooths the envelope only while the voices are audible. From silence, or at a start that
    // came after the window closed, it takes the new level directly.
    if (voiceFade != 0 && ! (cycleStart && lateStart))
        envelope += (envelopeTarget - envelope) * (lockCount != 0 ? envelopeSlow : envelopeFast);
    else
        envelope = envelopeTarget;

    bool on = gateOpen != 0 && lockCount > 1 && negativeHalves > 1 && count <= timeout && count < windowEnd;

    float octave = 0.0f;
    float sub = 0.0f;
    if (voiceFade != 0 || on)
    {
        if (voicesAtRest != 0)
        {
            // Start as if the voices had been playing the previous half-cycle all along.
            for (SvfState* f : {&toneLowPass1, &highPass1})
            {
                // With the flip-flop at +1 and an envelope of 0.3, both filters of the octave
                // voice begin at -0.3.
                f->ic1eq[0] = 0.0f;
                f->ic2eq[0] = -flipFlop * envelope;
            }
            for (SvfState* f : {&toneLowPass2, &highPass2})
            {
                f->ic1eq[0] = 0.0f;
                f->ic2eq[0] = -subFlipFlop * envelope;
            }
            voicesAtRest = 0;
        }
        octave = highPass1.tick(0, toneLowPass1.tick(0, envelope * octaveInput));
        sub = highPass2.tick(0, toneLowPass2.tick(0, envelope * subInput));
    }
    else if (voicesAtRest == 0)
    {
        // The fade has reached zero, so clearing the filters here cannot be heard, and the next
        // start will preset them again.
        for (SvfState* f : {&toneLowPass1, &toneLowPass2, &highPass1, &highPass2})
            f->reset();
        voicesAtRest = 1;
        on = false;
    }

    // Moves one step per sample in either direction, so a voice that is cut off and comes back
    // continues from its present fade level.
    if (on)
        voiceFade = std::min(voiceFade + 1, fadeLength);
    else
        voiceFade = std::max(voiceFade - 1, 0);
    // A finished fade is set to exactly 1, since multiplying by the rounded inverse may miss it
    // slightly.
    const float fade = voiceFade == fadeLength ? 1.0f : static_cast<float>(voiceFade) * inverseFadeLength;

    octaveGain.step();
    subOctaveGain.step();
    return (subOctaveGain.value() * sub + octaveGain.value() * octave) * fade;
}
} // namespace selvaneamp::core
