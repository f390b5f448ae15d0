/*
 * Scales each sample by a gain change in dB plus a ramped make-up gain, after an optional delay.
 * prepare sizes one ring per channel and configure turns the settings into a delay and a make-up
 * target. Then, for each sample, the caller runs advanceMakeup once and applySample per channel.
 * The gain change arrives from outside, so it can be worked out from a newer sample than the one
 * it scales.
 */
#include "dsp/Dynamics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kDbToNepers = std::numbers::ln10 / 20.0;

int msToSamples(double ms, double rate)
{
    return static_cast<int>(std::lround(ms * 0.001 * rate));
}
} // namespace

bool Dynamics::prepare(double rate, int maxBlock, int channelCount, double maxLookaheadMs, double makeupRampMs)
{
    prepared = false;
    // Written as a negated test so that a NaN rate is refused too.
    if (! (rate > 0.0) || ! std::isfinite(rate) || rate > kMaxRate || maxBlock < 1 || channelCount < 1 ||
        channelCount > kMaxChannels)
        return false;
    sampleRate = rate;
    channels = channelCount;
    const double aheadMs = std::isnan(maxLookaheadMs) ? 0.0 : std::clamp(maxLookaheadMs, 0.0, kMaxLookaheadMs);
    maxLookahead = msToSamples(aheadMs, rate);
    lines.assign(static_cast<std::size_t>(channels), Line{});
    // The extra slot keeps the write and read positions apart at the longest delay, since
    // applySample writes before it reads.
    for (auto& line : lines)
        line.ring.assign(static_cast<std::size_t>(maxLookahead) + 1, 0.0f);
    const double rampMs = std::isfinite(makeupRampMs) ? std::max(makeupRampMs, 0.0) : 0.0;
    rampLength = msToSamples(rampMs, rate);
    lookahead = 0;
    // detector.prepare works from the pending settings, so they go in first.
    detector.setPending(settings);
    detector.prepare(rate);
    prepared = true;
    reset();
    return true;
}

void Dynamics::clearLines()
{
    for (auto& line : lines)
    {
        std::fill(line.ring.begin(), line.ring.end(), 0.0f);
        line.write = 0;
    }
}

void Dynamics::configure(const DynamicsSettings& s)
{
    settings = s;
    detector.setPending(s);
    detector.applySettings();

    const double aheadMs = std::isnan(s.lookaheadMs) ? 0.0 : std::min(std::max(s.lookaheadMs, 0.0), kMaxLookaheadMs);
    const int ahead = std::clamp(msToSamples(aheadMs, sampleRate), 0, maxLookahead);
    for (auto& line : lines)
        line.delay = std::min(static_cast<int>(line.ring.size()) - 1, ahead);
    // Samples stored for the old delay would come out at the wrong time, so the rings start again
    // from silence.
    if (ahead != lookahead)
    {
        lookahead = ahead;
        clearLines();
    }

    double target = std::isnan(s.makeupDb) ? 0.0 : s.makeupDb;
    // Gives back half of the curve's change at 0 dB: threshold -20, ratio 4 and no knee give -15
    // dB, so 7.5 dB is added.
    if (s.autoMakeup != 0)
        target += -0.5 * computeGainDb(detector.curve(), 0.0);
    makeupTarget = target;
    if (firstBlock || rampLength <= 0)
    {
        makeupCurrent = makeupTarget;
        rampRemaining = 0;
    }
    else if (makeupTarget != lastMakeupTarget)
    {
        // Both ends are bounded so that an infinite make-up still gives a finite step.
        makeupCurrent = std::clamp(makeupCurrent, -kMaxMakeupDb, kMaxMakeupDb);
        const double to = std::clamp(makeupTarget, -kMaxMakeupDb, kMaxMakeupDb);
        makeupStep = (to - makeupCurrent) / rampLength;
        rampRemaining = rampLength;
    }
    lastMakeupTarget = makeupTarget;
    firstBlock = false;
}

void Dynamics::reset()
{
    clearLines();
    makeupCurrent = makeupTarget;
    lastMakeupTarget = makeupTarget;
    detector.reset();
    rampRemaining = 0;
    // Makes the next configure jump to its make-up instead of ramping.
    firstBlock = true;
}

void Dynamics::advanceMakeup()
{
    if (rampRemaining <= 0)
        return;
    --rampRemaining;
    // The last step lands exactly on the target instead of wherever the sum of steps ends.
    makeupCurrent =
        rampRemaining == 0 ? std::clamp(makeupTarget, -kMaxMakeupDb, kMaxMakeupDb) : makeupCurrent + makeupStep;
}

float Dynamics::applySample(int channel, float x, float changeDb)
{
    Line& line = lines[static_cast<std::size_t>(channel)];
    float delayed = x;
    if (line.delay > 0)
    {
        const int size = static_cast<int>(line.ring.size());
        line.ring[static_cast<std::size_t>(line.write)] = x;
        // With 5 slots, write 1 and delay 3, read is -2 and wraps to 3.
        int read = line.write - line.delay;
        if (read < 0)
            read += size;
        delayed = line.ring[static_cast<std::size_t>(read)];
        line.write = line.write + 1 == size ? 0 : line.write + 1;
    }
    const double total = std::clamp(changeDb + makeupCurrent, -kMaxTotalDb, kMaxTotalDb);
    return static_cast<float>(delayed * std::exp(total * kDbToNepers));
}
} // namespace selvaneamp::core
