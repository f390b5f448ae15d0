/*
 * Runs an echo on one or two channels: input and feedback pass through a low-pass and a soft clip
 * into a ring, and the taps read from that ring go through a second, short ring before they are
 * added to the input. Setters clamp and store targets; process moves the delay, tap multipliers,
 * tap gains and offsets towards them sample by sample. prepare sizes the rings and has to succeed
 * before process will run. The first block with audio after a prepare or a clearing takes its
 * targets at once, which the flags started and tapsStarted track. Shown values, peak and tail
 * leave through relaxed atomics.
 */
#include "dsp/Delay.h"

#include "dsp/EffectMath.h"
#include "foundation/Math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kLowestRate = 1000.0;
constexpr double kHighestRate = 768000.0;
constexpr double kMainLineSeconds = 6.1;
constexpr double kOffsetLineSeconds = 0.031;
// Reads are clamped to the ring length less the margin of 4. The 8 guard samples keep that limit
// above the longest delay, so the clamp does not shorten a permitted time.
constexpr int kLineGuard = 8;
constexpr int kReadMargin = 4;
constexpr double kTimeGlideSeconds = 0.15;
constexpr double kOffsetGlideSeconds = 0.03;
constexpr double kFadeSeconds = 0.005;
constexpr double kRampSeconds = 0.02;
constexpr float kFlushBelow = 1e-15f;
constexpr double kSixtyDb = 0.001;
constexpr double kAudibleTapSum = 0.001;
constexpr float kSmallestNormal = std::numeric_limits<float>::min();
constexpr double kDrive = 1.2;
constexpr float kInverseDrive = 0.8333333f;

// A hyperbolic tangent, worked out on the magnitude with the sign put back at the end. NaN fails
// both range tests and comes out as NaN.
double softClip(double x)
{
    const double a = std::fabs(x);
    // Near zero the formula below subtracts two almost equal numbers and loses digits, so the
    // Taylor series is used: 0.05 gives about 0.04996.
    if (a < 0.0625)
    {
        const double x2 = x * x;
        return x * (1.0 + x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0)))));
    }
    if (a > 20.0)
        return x > 0.0 ? 1.0 : -1.0;
    const double t = 1.0 - 2.0 / (exponential(2.0 * a) + 1.0);
    return x > 0.0 ? t : -t;
}

// One step of an exponential approach: from 100 towards 200 with coefficient 0.1 it returns 110.
// Once the step is too small to change the value, or the result is NaN, it returns the target
// itself. That exact arrival lets tapsSettled compare with !=.
double glide(double now, double target, double coefficient)
{
    const double d = now + (target - now) * coefficient;
    return std::fabs(d - now) > 0.0 ? d : target;
}

// Interpolation point of a read `delay` samples behind `write` in a ring of `length`.
struct ReadPoint
{
    int i = 0, j = 0;
    float f = 0.0f;
};

// The callers keep delay between 0 and length, so adding length once is enough to wrap. With write
// 2, delay 3.25 and length 10, p is -1.25, then 8.75: the read takes a quarter of slot 8 and three
// quarters of slot 9.
ReadPoint readPoint(int write, double delay, int length)
{
    double p = static_cast<double>(write) - delay;
    if (p < 0.0)
        p += length;
    ReadPoint r;
    r.i = static_cast<int>(p);
    r.f = static_cast<float>(p - r.i);
    // Adding length to a tiny negative p can round up to length itself, one slot past the end.
    if (r.i >= length)
        r.i = 0;
    r.j = r.i + 1 == length ? 0 : r.i + 1;
    return r;
}

float readAt(const std::vector<float>& line, const ReadPoint& r)
{
    return (1.0f - r.f) * line[static_cast<std::size_t>(r.i)] + r.f * line[static_cast<std::size_t>(r.j)];
}
} // namespace

Delay::Delay()
{
    setTap(0, {1.0f, 1.0f, 0.0f});
    for (int t = 1; t < kTaps; ++t)
        setTap(t, {1.0f, 0.0f, 0.0f});
    for (int t = 0; t < kTaps; ++t)
    {
        tapMultiplierNow[t] = taps[t].multiplier;
        shownTap[static_cast<std::size_t>(t)].store(taps[t].multiplier * timeMs, std::memory_order_relaxed);
    }
    shownTime.store(timeMs, std::memory_order_relaxed);
    updateTail();
}

// Returns false for a rate, block or channel count out of range. prepared is cleared first and set
// last, so after a failure process keeps refusing. The settings survive, while the audio state
// starts anew. The rings are allocated here.
bool Delay::prepare(double rate, int block, int channelCount)
{
    prepared = false;
    if (! (rate >= kLowestRate && rate <= kHighestRate) || block < 1 || channelCount < 1 || channelCount > 2)
        return false;
    sampleRate = rate;
    maxBlock = block;
    channels = channelCount;
    mainLength = static_cast<std::int32_t>(std::ceil(kMainLineSeconds * rate)) + kLineGuard;
    offsetLength = static_cast<std::int32_t>(std::ceil(kOffsetLineSeconds * rate)) + kLineGuard;
    for (int c = 0; c < 2; ++c)
    {
        const bool used = c < channels;
        mainLine[c].assign(used ? static_cast<std::size_t>(mainLength) : 0u, 0.0f);
        offsetLine[c].assign(used ? static_cast<std::size_t>(offsetLength) : 0u, 0.0f);
        feedbackState[c] = 0.0f;
        lineUsed[c] = false;
        offsetSettled[c] = true;
        offsetSamples[c] = 0.0;
    }
    mainWrite = offsetWrite = 0;
    started = false;
    clear = true;
    delaySamples = static_cast<float>(timeMs * 0.001 * rate);
    updateDarkFilter();
    updateTail();
    fadeLength = std::max(1, roundedHalfUp(rate * kFadeSeconds));
    fadeStep = 1.0f / static_cast<float>(fadeLength);
    rampLength = std::max(1, roundedHalfUp(rate * kRampSeconds));
    rampStep = 1.0 / rampLength;
    for (int t = 0; t < kTaps; ++t)
    {
        tapMultiplierNow[t] = taps[t].multiplier;
        for (int c = 0; c < 2; ++c)
        {
            tapGainNow[t][c] = tapGainFrom[t][c] = tapGainTo[t][c] = 0.0f;
            tapRampLeft[t][c] = 0;
        }
    }
    tapsStarted = false;
    mono = false;
    shownTime.store(timeMs, std::memory_order_relaxed);
    shownOffset.store(offsetMs, std::memory_order_relaxed);
    refreshTapTimes();
    prepared = true;
    return true;
}

// Clears the sound but keeps the settings. The shown values go back to the targets, as nothing
// glides until the next block with audio. When clear is set the rings already hold zeros, so the
// long fill is skipped.
void Delay::reset()
{
    shownTime.store(timeMs, std::memory_order_relaxed);
    shownOffset.store(offsetMs, std::memory_order_relaxed);
    refreshTapTimes();
    if (clear)
        return;
    clearLines();
}

// Dropping started and tapsStarted makes the next block with audio take the delay, offsets and
// gains at once, not glide from the values before the clearing.
void Delay::clearLines()
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill(mainLine[c].begin(), mainLine[c].end(), 0.0f);
        std::fill(offsetLine[c].begin(), offsetLine[c].end(), 0.0f);
        feedbackState[c] = 0.0f;
        lineUsed[c] = false;
    }
    mainWrite = offsetWrite = 0;
    started = false;
    tapsStarted = false;
    clear = true;
}

// Non-finite values are ignored. This moves the target; process glides towards it and overwrites
// shownTime with the time in use. Before the first block nothing glides, so the shown tap times
// are renewed at once.
void Delay::setTimeMs(float ms)
{
    if (! std::isfinite(ms))
        return;
    const float t = std::clamp(ms, kMinTimeMs, kMaxTimeMs);
    if (settingChanged(t, timeMs))
    {
        timeMs = t;
        updateTail();
    }
    shownTime.store(timeMs, std::memory_order_relaxed);
    if (! started)
        refreshTapTimes();
}

void Delay::setRepeats(float amount)
{
    if (! std::isfinite(amount))
        return;
    const float r = std::clamp(amount, 0.0f, 1.0f);
    // Zero is taken even when settingChanged reports no change, so that the feedback can be turned
    // fully off and updateTail sees an exact 0.
    if (settingChanged(r, repeats) || (r == 0.0f && repeats != 0.0f))
    {
        repeats = r;
        updateTail();
    }
}

void Delay::setDark(float hz)
{
    if (! std::isfinite(hz))
        return;
    const float d = std::clamp(hz, kMinDarkHz, kMaxDarkHz);
    if (settingChanged(d, darkHz))
    {
        darkHz = d;
        updateDarkFilter();
    }
}

void Delay::setOffsetMs(float ms)
{
    if (! std::isfinite(ms))
        return;
    const float o = std::clamp(ms, -kMaxOffsetMs, kMaxOffsetMs);
    const bool differs = o != offsetMs;
    offsetMs = o;
    shownOffset.store(o, std::memory_order_relaxed);
    if (differs)
        updateTail();
}

void Delay::setMix(float amount)
{
    if (std::isfinite(amount))
        mix = std::clamp(amount, 0.0f, 1.0f);
}

// The gain a tap should have on a channel. In a mono block the first channel takes the plain
// level, since pan would otherwise make a lone channel louder or quieter.
float Delay::gainSource(int t, int channel, bool monoBlock) const
{
    if (channel == 0)
        return monoBlock ? taps[t].level : tapGain[t][0];
    return tapGain[t][1];
}

void Delay::setTap(int index, const Tap& tap)
{
    if (index < 0 || index >= kTaps)
        return;
    Tap& s = taps[index];
    const Tap before = s;
    if (std::isfinite(tap.multiplier))
        s.multiplier = std::clamp(tap.multiplier, kSmallestNormal, 1.0f);
    if (std::isfinite(tap.level))
    {
        s.level = std::clamp(tap.level, 0.0f, 1.0f);
        if (s.level < kFlushBelow)
            s.level = 0.0f;
    }
    if (std::isfinite(tap.pan))
        s.pan = std::clamp(tap.pan, -1.0f, 1.0f);

    const bool gainsChanged = s.level != before.level || s.pan != before.pan;
    if (gainsChanged)
    {
        // Taken before tapGain is rewritten, so that a ramp restarts just on a channel whose
        // target changes. In mono, a new pan leaves the first channel alone.
        const float old[2] = {gainSource(index, 0, mono), gainSource(index, 1, mono)};
        // The squares of the two gains add up to twice the squared level whatever the pan. At
        // level 1, pan 0 gives 1 and 1, and pan 0.5 gives about 0.447 and 1.342.
        const float norm = std::sqrt(s.pan * s.pan + 1.0f);
        tapGain[index][0] = s.level * (1.0f - s.pan) / norm;
        tapGain[index][1] = s.level * (1.0f + s.pan) / norm;
        if (tapsStarted)
            for (int c = 0; c < 2; ++c)
            {
                const float target = gainSource(index, c, mono);
                if (target == old[c])
                    continue;
                // Starting from the gain in use, not from the former target, avoids a jump when a
                // ramp is still under way.
                tapGainFrom[index][c] = tapGainNow[index][c];
                tapGainTo[index][c] = target;
                tapRampLeft[index][c] = rampLength;
            }
        double sum = 0.0;
        for (int t = 0; t < kTaps; ++t)
            sum += std::max(tapGain[t][0], tapGain[t][1]);
        if (sum != tapGainSum)
        {
            tapGainSum = sum;
            updateTail();
        }
    }
    if ((gainsChanged || s.multiplier != before.multiplier) && ! started)
        refreshTapTimes();
}

void Delay::refreshTapTimes()
{
    for (int t = 0; t < kTaps; ++t)
        shownTap[static_cast<std::size_t>(t)].store(taps[t].multiplier * timeMs, std::memory_order_relaxed);
}

// Also renews the two glide coefficients, since all three depend on the sample rate; prepare
// relies on this. A 4000 Hz cutoff at 48000 Hz gives a darkCoef of 1 - exp(-0.5236), about 0.408.
void Delay::updateDarkFilter()
{
    timeGlide = 1.0 - exponential(-1.0 / (kTimeGlideSeconds * sampleRate));
    offsetGlide = 1.0 - exponential(-1.0 / (kOffsetGlideSeconds * sampleRate));
    darkCoef = static_cast<float>(1.0 - exponential(-2.0 * std::numbers::pi * darkHz / sampleRate));
}

void Delay::updateTail()
{
    double t = timeMs * 0.001;
    // At 1 the logarithm used as divisor below would be 0. A gain sum of 0.001 or less skips both
    // branches and leaves one delay.
    if (repeats >= 1.0f)
        t = kEndlessSeconds;
    else if (repeats > 0.0f && tapGainSum > kAudibleTapSum)
        t *= math::log2(kSixtyDb / tapGainSum) / math::log2(repeats) + 1.0;
    tail.store(static_cast<float>(t + std::fabs(offsetMs) * 0.001), std::memory_order_relaxed);
}

bool Delay::tapsSettled() const
{
    for (int t = 0; t < kTaps; ++t)
        if (tapMultiplierNow[t] != taps[t].multiplier || tapRampLeft[t][0] != 0 || tapRampLeft[t][1] != 0)
            return false;
    return true;
}

// True when the tap sum equals the plain read: one tap at full length and gain 1 on the channels
// in use, the others silent. Two such taps give false, as their sum is twice the read. It looks at
// present gains, so process trusts it for a block only together with tapsSettled.
bool Delay::singleTap(int numChannels) const
{
    int unity = 0;
    for (int t = 0; t < kTaps; ++t)
    {
        bool allUnity = tapMultiplierNow[t] == 1.0;
        bool anyPositive = false;
        for (int c = 0; c < numChannels; ++c)
        {
            allUnity = allUnity && tapGainNow[t][c] == 1.0f;
            anyPositive = anyPositive || tapGainNow[t][c] > 0.0f;
        }
        if (allUnity)
            ++unity;
        else if (anyPositive)
            return false;
    }
    return unity == 1;
}

// Moves the taps on by one sample. A silent tap jumps straight to its multiplier, as its move
// cannot be heard, and so do all taps before the first block with audio.
void Delay::glideTaps() noexcept
{
    for (int t = 0; t < kTaps; ++t)
    {
        const bool sounding = tapGainNow[t][0] > 0.0f || tapGainNow[t][1] > 0.0f;
        tapMultiplierNow[t] = tapsStarted && sounding ? glide(tapMultiplierNow[t], taps[t].multiplier, timeGlide)
                                                      : static_cast<double>(taps[t].multiplier);
    }
    if (! tapsStarted)
        return;
    for (int t = 0; t < kTaps; ++t)
        for (int c = 0; c < 2; ++c)
        {
            std::int32_t& left = tapRampLeft[t][c];
            if (left <= 0)
                continue;
            // The gain is computed from the start of the ramp, not accumulated, and the last step
            // stores the target itself. With rampLength 960, a ramp from 0 to 1 begins with 1/960.
            --left;
            float g = left == 0 ? tapGainTo[t][c]
                                : static_cast<float>(tapGainFrom[t][c] + (rampLength - left) * rampStep *
                                                                             (tapGainTo[t][c] - tapGainFrom[t][c]));
            if (std::fabs(g) < kSmallestNormal)
                g = 0.0f;
            tapGainNow[t][c] = g;
        }
}

void Delay::refreshShown()
{
    shownTime.store(static_cast<float>(delaySamples / sampleRate * 1000.0), std::memory_order_relaxed);
    shownOffset.store(static_cast<float>((offsetSamples[1] - offsetSamples[0]) / sampleRate * 1000.0),
                      std::memory_order_relaxed);
    const auto longest = static_cast<float>(mainLength - kReadMargin);
    for (int t = 0; t < kTaps; ++t)
    {
        const float d = std::clamp(static_cast<float>(tapMultiplierNow[t] * delaySamples), 1.0f, longest);
        shownTap[static_cast<std::size_t>(t)].store(static_cast<float>(d / sampleRate * 1000.0),
                                                    std::memory_order_relaxed);
    }
}

// Adds the echoes to ch in place. Returns false, touching nothing, when unprepared or when the
// arguments do not fit. c may be below the prepared count, even 0. With feed false new input fades
// out of the loop while the echoes already in it go on.
bool Delay::process(float** ch, int c, int n, bool feed) noexcept
{
    if (! prepared || c < 0 || n < 0 || c > channels || (c >= 1 && ch == nullptr))
        return false;
    if (n == 0)
        return true;

    const auto delayTarget = static_cast<float>(timeMs * 0.001 * sampleRate);
    const float longest = static_cast<float>(mainLength - kReadMargin);
    const int target = feedTarget(feed);

    if (c == 0)
    {
        const bool settled = tapsSettled();
        for (int i = 0; i < n; ++i)
        {
            delaySamples = glide(delaySamples, delayTarget, timeGlide);
            if (! settled)
                glideTaps();
        }
        feedCounter += std::clamp(target - feedCounter, -n, n);
        mainWrite = static_cast<std::int32_t>((static_cast<std::int64_t>(mainWrite) + n) % mainLength);
        offsetWrite = static_cast<std::int32_t>((static_cast<std::int64_t>(offsetWrite) + n) % offsetLength);
        peak.store(0.0f, std::memory_order_relaxed);
        refreshShown();
        return true;
    }

    // A channel that drops out is emptied once, so that it does not come back with stale echoes;
    // lineUsed spares later blocks the fill.
    for (int i = c; i < channels; ++i)
    {
        if (! lineUsed[i])
            continue;
        std::fill(mainLine[i].begin(), mainLine[i].end(), 0.0f);
        std::fill(offsetLine[i].begin(), offsetLine[i].end(), 0.0f);
        feedbackState[i] = 0.0f;
        lineUsed[i] = false;
        offsetSettled[i] = false;
    }

    // At most one side is delayed: -10 ms at 48000 Hz gives 480 samples on the first channel and 0
    // on the second.
    const double offsetTarget[2] = {offsetMs < 0.0f ? -offsetMs * 0.001 * sampleRate : 0.0,
                                    offsetMs > 0.0f ? offsetMs * 0.001 * sampleRate : 0.0};
    if (! started)
    {
        delaySamples = delayTarget;
        offsetSamples[0] = offsetTarget[0];
        offsetSamples[1] = offsetTarget[1];
        feedCounter = target;
        for (int t = 0; t < kTaps; ++t)
            tapMultiplierNow[t] = taps[t].multiplier;
        started = true;
    }
    clear = false;
    for (int k = 0; k < c; ++k)
    {
        // A channel coming back after a block without it starts at its offset.
        if (! offsetSettled[k])
        {
            offsetSamples[k] = offsetTarget[k];
            offsetSettled[k] = true;
        }
        lineUsed[k] = true;
    }

    const bool monoBlock = c == 1;
    if (! tapsStarted)
    {
        for (int t = 0; t < kTaps; ++t)
        {
            for (int k = 0; k < 2; ++k)
            {
                tapGainNow[t][k] = tapGainFrom[t][k] = tapGainTo[t][k] = gainSource(t, k, monoBlock);
                tapRampLeft[t][k] = 0;
            }
            tapMultiplierNow[t] = taps[t].multiplier;
        }
        mono = monoBlock;
        tapsStarted = true;
    }
    else if (monoBlock != mono)
    {
        // Going between mono and stereo changes the source of the first channel alone, from plain
        // level to panned gain or back, and that change is ramped.
        mono = monoBlock;
        for (int t = 0; t < kTaps; ++t)
        {
            const float source = gainSource(t, 0, mono);
            if (tapGainTo[t][0] == source)
                continue;
            tapGainFrom[t][0] = tapGainNow[t][0];
            tapGainTo[t][0] = source;
            tapRampLeft[t][0] = rampLength;
        }
    }

    const bool settled = tapsSettled();
    const bool single = settled && singleTap(c);

    float inPeak = 0.0f;
    for (int i = 0; i < n; ++i)
        inPeak = std::max(inPeak, std::fabs(ch[0][i]));
    peak.store(inPeak, std::memory_order_relaxed);

    ReadPoint tapPoint[kTaps];
    const auto offsetLongest = static_cast<float>(offsetLength - kReadMargin);
    for (int i = 0; i < n; ++i)
    {
        delaySamples = glide(delaySamples, delayTarget, timeGlide);
        const double d = delaySamples;
        // At least one sample, because the line is read before it is written: a shorter delay
        // would blend in the slot that still holds the oldest sample.
        const float e = std::clamp(static_cast<float>(d), 1.0f, longest);
        if (! settled)
            glideTaps();
        if (! single)
            for (int t = 0; t < kTaps; ++t)
                if (tapMultiplierNow[t] < 1.0 && (tapGainNow[t][0] > 0.0f || tapGainNow[t][1] > 0.0f))
                    tapPoint[t] = readPoint(
                        mainWrite, std::clamp(static_cast<float>(tapMultiplierNow[t] * d), 1.0f, longest), mainLength);
        if (feedCounter != target)
            feedCounter += feedCounter < target ? 1 : -1;
        const ReadPoint main = readPoint(mainWrite, e, mainLength);

        for (int k = 0; k < c; ++k)
        {
            float& sample = ch[k][i];
            const float x = sample;
            std::vector<float>& line = mainLine[k];
            const float r = readAt(line, main);

            float s = 0.0f;
            if (single)
                s = r;
            else
                for (int t = 0; t < kTaps; ++t)
                {
                    const float g = tapGainNow[t][k];
                    if (! (g > 0.0f))
                        continue;
                    float v = tapMultiplierNow[t] >= 1.0 ? r : readAt(line, tapPoint[t]);
                    if (g != 1.0f)
                    {
                        v *= g;
                        if (std::fabs(v) < kFlushBelow)
                            v = 0.0f;
                    }
                    s += v;
                }

            float fed = 0.0f;
            if (std::isfinite(x) && feedCounter != 0)
                fed = feedCounter == fadeLength ? x : x * static_cast<float>(feedCounter) * fadeStep;
            float& state = feedbackState[k];
            // The low-pass covers new input and feedback alike, so the first echo is darkened once
            // and each repeat once more. Feedback comes from the main read r, so taps and offset
            // do not change how the loop decays.
            float y = state + (r * repeats + fed - state) * darkCoef;
            if (std::fabs(y) < kFlushBelow)
                y = 0.0f;
            state = y;
            line[static_cast<std::size_t>(mainWrite)] = static_cast<float>(softClip(kDrive * y)) * kInverseDrive;

            double o = glide(offsetSamples[k], offsetTarget[k], offsetGlide);
            // A glide towards 0 shrinks by a ratio and would crawl through ever smaller values;
            // this ends it at 0.
            if (std::fabs(o) < kFlushBelow)
                o = 0.0;
            offsetSamples[k] = o;
            std::vector<float>& shifted = offsetLine[k];
            // Written before the read below, so an offset of 0 gives back this very sample.
            shifted[static_cast<std::size_t>(offsetWrite)] = s;
            const float w = readAt(
                shifted, readPoint(offsetWrite, std::clamp(static_cast<float>(o), 0.0f, offsetLongest), offsetLength));
            sample = x + w * mix;
        }
        if (++mainWrite == mainLength)
            mainWrite = 0;
        if (++offsetWrite == offsetLength)
            offsetWrite = 0;
    }

    // A non-finite state would feed itself from then on, so the rings are emptied and the next
    // block starts anew. The shown values go back to the targets, as after a reset.
    if (! std::isfinite(feedbackState[0]) || ! std::isfinite(feedbackState[1]))
    {
        shownTime.store(timeMs, std::memory_order_relaxed);
        shownOffset.store(offsetMs, std::memory_order_relaxed);
        refreshTapTimes();
        if (! clear)
            clearLines();
        return true;
    }
    refreshShown();
    return true;
}
} // namespace selvaneamp::core
