/*
 * Adds a reverberated copy of the signal to the signal itself, in chunks of at most maxBlock
 * samples. The input is faded in or out and copied to a work buffer, then passes the combs and
 * all-passes, a modulated delay for one of the types, the predelay line, the low cut and the mix.
 * The setters store values or move smoother targets, and the audio loops follow them. process
 * refuses to run until prepare has succeeded, because prepare sizes the buffers. Without channels,
 * advanceTime moves the same counters, so timing continues as if audio had run.
 */
#include "dsp/Reverb.h"

#include "dsp/EffectMath.h"
#include "dsp/FilterDesign.h"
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
constexpr float kFlushBelow = 1e-15f;
constexpr int kFlushInterval = 64;
constexpr float kInputGain = 0.015f;
constexpr float kDampingScale = 0.4f;
constexpr double kFeedbackScale = 0.28;
constexpr double kFeedbackOffset = 0.7;
constexpr float kWetScale = 1.5f;
constexpr float kDryScale = 2.0f;
constexpr float kMinRoomSize = 0.05f;
constexpr float kMaxRoomSize = 0.98f;
constexpr float kMinDecay = 0.5f;
constexpr float kMaxDecay = 2.0f;
constexpr float kMaxPredelayMs = 100.0f;
constexpr double kSmootherSeconds = 0.01;
constexpr double kFadeSeconds = 0.005;
constexpr double kPredelayLineSeconds = 0.1;
constexpr double kModLineSeconds = 0.02;
constexpr int kLineGuard = 8;
// Passes through the longest comb (1640 samples at 44100 Hz) until -60 dB, as seconds.
constexpr double kLongestCombSeconds = 1640.0 / 44100.0;
constexpr double kSixtyDb = 0.001;
constexpr double kLowCutDamping = 1.4142271248762552; // 1/0.7071
constexpr double kLowCutMaxFraction = 0.49;
constexpr double kModRateHz = 0.45;
constexpr double kModCentreSeconds = 0.012;
constexpr double kModDepthSeconds = 0.003;
constexpr float kTwoPi = 6.2831855f;
constexpr float kRightQuarterTurn = 0.25f;

float flushed(float x)
{
    return std::fabs(x) < kFlushBelow ? 0.0f : x;
}

// The output is the sample written one buffer length ago. On its way back it passes a one-pole
// low-pass held in last, where d is the share of the old value, and is scaled by f. With d = 0, f
// = 1 and no input the content circulates unchanged.
float combStep(ReverbComb& c, float x, float d, float f)
{
    const float out = c.buffer[c.index];
    c.last = flushed(d * c.last + out * (1.0f - d));
    c.buffer[c.index] = flushed(x + f * c.last);
    if (++c.index == c.buffer.size())
        c.index = 0;
    return out;
}

float allPassStep(ReverbAllPass& a, float x)
{
    const float b = a.buffer[a.index];
    a.buffer[a.index] = flushed(x + 0.5f * b);
    if (++a.index == a.buffer.size())
        a.index = 0;
    return b - x;
}

// A buffer that has not been sized has length 0, and the modulo would then divide by zero.
void advanceIndex(std::uint64_t& index, std::size_t length, int n)
{
    if (length > 0)
        index = (index + static_cast<std::uint64_t>(n)) % length;
}

void zero(std::vector<float>& v)
{
    std::fill(v.begin(), v.end(), 0.0f);
}

} // namespace

void LinearSmoother::setTarget(float value)
{
    // Setting the same target again leaves a running ramp alone; restarting it would stretch the
    // glide each time.
    if (! settingChanged(value, target))
        return;
    target = value;
    if (stepsToTarget > 0)
    {
        countdown = stepsToTarget;
        // A new ramp starts from wherever the old one stands, so there is no jump. From 0 to 1 in
        // 480 steps, each step adds 1/480.
        step = (value - current) / static_cast<float>(stepsToTarget);
    }
    else
    {
        current = value;
        countdown = 0;
    }
}

Reverb::Reverb()
{
    lowCut.prepare(sampleRate, 2);
    lowCut.m0 = 1.0; // passes its input until designed
    applyTypeAndDecay();
}

bool Reverb::prepare(double rate, int block, int channelCount)
{
    // Cleared first, so a refused call leaves process returning false rather than running on
    // half-changed settings. The rate test is written as a negated range because a NaN fails it
    // too.
    prepared = false;
    if (! (rate >= kLowestRate && rate <= kHighestRate) || block < 1 || channelCount < 1 || channelCount > 2)
        return false;
    sampleRate = rate;
    maxBlock = std::min(block, kMaxChunk);
    channels = channelCount;
    lowCut.prepare(rate, 2);
    updateLowCut();
    applyTypeAndDecay();

    const auto wholeRate = static_cast<std::int64_t>(rate);
    // Both channels are sized even for mono. Lengths scale with the rate and are cut to whole
    // samples; at least one sample is kept, since the step functions read before they check the
    // index.
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < kCombs; ++i)
        {
            const std::int64_t n = (kCombTunings[i] + kStereoSpread * c) * wholeRate / kTuningRate;
            comb[c][i].buffer.resize(static_cast<std::size_t>(std::max<std::int64_t>(n, 1)));
        }
        for (int i = 0; i < kAllPasses; ++i)
        {
            const std::int64_t n = (kAllPassTunings[i] + kStereoSpread * c) * wholeRate / kTuningRate;
            allPass[c][i].buffer.resize(static_cast<std::size_t>(std::max<std::int64_t>(n, 1)));
        }
    }
    // Ends the ramps that applyTypeAndDecay may have started above, so playback begins at the
    // final gains.
    resetSmoothers(rate);
    coreSized = true;
    // resize keeps old content and the old index may lie beyond a shorter buffer, so both are
    // cleared before any audio runs.
    for (int c = 0; c < 2; ++c)
        clearChannel(c);

    // At 48000 Hz this is 4800 + 8 samples, while the longest predelay is 4800. Without the guard
    // a full delay would equal the line length and wrap round to the sample just written.
    const auto predelayLength = static_cast<std::size_t>(std::ceil(kPredelayLineSeconds * rate)) + kLineGuard;
    const auto modLength = static_cast<std::size_t>(std::ceil(kModLineSeconds * rate)) + kLineGuard;
    for (int c = 0; c < 2; ++c)
    {
        wetIn[c].assign(static_cast<std::size_t>(maxBlock), 0.0f);
        wetOut[c].assign(static_cast<std::size_t>(maxBlock), 0.0f);
        predelayLine[c].assign(predelayLength, 0.0f);
        modLine[c].assign(modLength, 0.0f);
        channelUsed[c] = false;
    }
    predelayWrite = modWrite = 0;
    lfoPhase = 0.0f;
    flushCounter = 0;
    feedStarted = false;
    clear = true;
    fadeLength = std::max(1, roundedHalfUp(rate * kFadeSeconds));
    fadeStep = 1.0f / static_cast<float>(fadeLength);
    prepared = true;
    return true;
}

void Reverb::reset()
{
    // The smoothers and the feed fade restart even when the buffers are already silent. The
    // shortcut below then saves zeroing all the lines again.
    resetSmoothers(coreRate);
    feedStarted = false;
    if (clear)
        return;
    clear = true;
    for (int c = 0; c < 2; ++c)
    {
        clearChannel(c);
        zero(predelayLine[c]);
        zero(modLine[c]);
        channelUsed[c] = false;
    }
    lowCut.reset();
    flushCounter = 0;
    predelayWrite = modWrite = 0;
    lfoPhase = 0.0f;
}

void Reverb::resetSmoothers(double rate)
{
    // Remembered so that reset can repeat the same step count without being given a rate.
    coreRate = rate;
    const auto steps = static_cast<std::int32_t>(std::floor(kSmootherSeconds * rate));
    for (LinearSmoother* s : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
    {
        s->stepsToTarget = steps;
        s->current = s->target;
        s->countdown = 0;
    }
}

void Reverb::clearChannel(int channel)
{
    if (channel < 0 || channel > 1)
        return;
    for (auto& c : comb[channel])
    {
        zero(c.buffer);
        c.last = 0.0f;
        c.index = 0;
    }
    for (auto& a : allPass[channel])
    {
        zero(a.buffer);
        a.index = 0;
    }
}

void Reverb::setParameters(const ReverbParameters& p)
{
    dryGain.setTarget(kDryScale * p.dryLevel);
    // Gain 1 carries a channel's own tail and gain 2 the opposite one. Width 1 leaves the second
    // at zero; width 0 makes them equal, so both sides get the same tail.
    wetGain1.setTarget(kWetScale * p.wetLevel * (1.0f + p.width));
    wetGain2.setTarget(kWetScale * p.wetLevel * (1.0f - p.width));
    if (p.freezeMode >= 0.5f)
    {
        // Freeze: nothing new enters, nothing is damped and the combs return everything, so the
        // present tail is held.
        inputGain = 0.0f;
        damping.setTarget(0.0f);
        feedback.setTarget(1.0f);
    }
    else
    {
        inputGain = kInputGain;
        damping.setTarget(kDampingScale * p.damping);
        feedback.setTarget(static_cast<float>(kFeedbackScale * p.roomSize + kFeedbackOffset));
    }
    // The room size given here may differ from the type's; the tail follows what the combs do.
    tailFrozen = p.freezeMode >= 0.5f;
    tailRoomSize = p.roomSize;
    tailSeconds();
}

float Reverb::roomSizeForType() const
{
    // Doubling the decay adds 0.25 to the room size and halving takes 0.25 away. The upper limit
    // of 0.98 keeps the comb feedback at 0.28 * 0.98 + 0.7 = 0.974, below one, so the tail dies
    // out.
    const float size = kRoomTypes[type].baseRoomSize + 0.25f * static_cast<float>(math::log2(decay));
    return std::clamp(size, kMinRoomSize, kMaxRoomSize);
}

float Reverb::tailSeconds()
{
    // Passes through the longest comb until -60 dB at the room size the combs are heading for; a
    // held tail never ends.
    const double passes =
        tailFrozen
            ? std::numeric_limits<double>::infinity()
            : std::log(kSixtyDb) / std::log(kFeedbackScale * static_cast<double>(tailRoomSize) + kFeedbackOffset);
    // Room size 0.5 gives a feedback of 0.84, hence about 39.6 passes; with one more for the first
    // trip that makes 1.51 s before the predelay is added.
    const auto t = static_cast<float>((passes + 1.0) * kLongestCombSeconds + predelayMs * 0.001);
    tailEstimate.store(t, std::memory_order_relaxed);
    return t;
}

void Reverb::applyTypeAndDecay()
{
    const RoomType& r = kRoomTypes[type];
    // The dry gain is zero because processChunk adds the result to the untouched input. The two
    // wet gains sum to one at any width: 1 and 0 at width 1, 0.5 and 0.5 at width 0. Calling this
    // also replaces whatever setParameters had set, a freeze included.
    dryGain.setTarget(0.0f);
    wetGain1.setTarget((1.0f + r.width) / 2.0f);
    wetGain2.setTarget((1.0f - r.width) / 2.0f);
    inputGain = kInputGain;
    damping.setTarget(kDampingScale * r.damping);
    tailRoomSize = roomSizeForType();
    tailFrozen = false;
    feedback.setTarget(static_cast<float>(kFeedbackScale * tailRoomSize + kFeedbackOffset));
    tailSeconds();
}

void Reverb::setType(int newType)
{
    if (newType < 0 || newType >= kTypes || newType == type)
        return;
    // The buffers are not cleared, so a sounding tail goes on under the new type's damping and
    // feedback.
    type = newType;
    applyTypeAndDecay();
}

void Reverb::setDecay(float newDecay)
{
    if (! std::isfinite(newDecay))
        return;
    const float d = std::clamp(newDecay, kMinDecay, kMaxDecay);
    if (! settingChanged(d, decay))
        return;
    decay = d;
    applyTypeAndDecay();
}

void Reverb::setPredelayMs(float ms)
{
    if (! std::isfinite(ms))
        return;
    const float p = std::clamp(ms, 0.0f, kMaxPredelayMs);
    if (! settingChanged(p, predelayMs))
        return;
    predelayMs = p;
    tailSeconds();
}

void Reverb::setMix(float newMix)
{
    if (std::isfinite(newMix))
        mix = std::clamp(newMix, 0.0f, 1.0f);
}

void Reverb::setLowCutHz(float hz)
{
    if (! std::isfinite(hz) || ! settingChanged(hz, lowCutHz))
        return;
    // Stored as given and limited in updateLowCut, so a value capped at a low sample rate takes
    // full effect after prepare with a higher one.
    lowCutHz = hz;
    updateLowCut();
}

void Reverb::updateLowCut()
{
    const double f = std::min(kLowCutMaxFraction * sampleRate, std::max(1.0, static_cast<double>(lowCutHz)));
    const double g = tangent(std::numbers::pi * f / sampleRate);
    const double k = kLowCutDamping;
    // Coefficients of a trapezoidal state-variable filter. The output weights 1, -k and -1 take
    // the band and low parts away from the input, which leaves a second-order high-pass with Q
    // 0.7071.
    lowCut.a1 = 1.0 / ((k + g) * g + 1.0);
    lowCut.a2 = g * lowCut.a1;
    lowCut.a3 = g * lowCut.a2;
    lowCut.m0 = 1.0;
    lowCut.m1 = -k;
    lowCut.m2 = -1.0;
}

void Reverb::advanceTime(int n, bool feed) noexcept
{
    for (LinearSmoother* s : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
    {
        // No more steps than the ramp has left, so a long silent stretch costs no extra turns.
        const int steps = std::min(n, std::max(s->countdown, 0));
        for (int i = 0; i < steps; ++i)
            s->next();
    }
    const int target = feedTarget(feed);
    // The first call after prepare or reset adopts the target at once; a fade is meant for later
    // changes of feed.
    if (! feedStarted)
    {
        feedCounter = target;
        feedStarted = true;
    }
    // One step per sample without overshoot: with a fade length of 240, switching the feed off for
    // 64 samples leads to 176.
    feedCounter += std::clamp(target - feedCounter, -n, n);
    if (type == modulated)
    {
        const auto step = static_cast<float>(kModRateHz / sampleRate);
        // Added step by step, not as n * step, so the float rounding matches that of
        // runModulation.
        for (int i = 0; i < n; ++i)
        {
            lfoPhase += step;
            if (lfoPhase >= 1.0f)
                lfoPhase -= 1.0f;
        }
        modWrite = static_cast<std::int32_t>((static_cast<std::int64_t>(modWrite) + n) %
                                             static_cast<std::int64_t>(modLine[0].size()));
    }
    predelayWrite = static_cast<std::int32_t>((static_cast<std::int64_t>(predelayWrite) + n) %
                                              static_cast<std::int64_t>(predelayLine[0].size()));
    // The combs and allpasses keep time too, so a returning signal meets their tails where a
    // running engine would have left them.
    for (int c = 0; c < 2; ++c)
    {
        for (auto& cb : comb[c])
            advanceIndex(cb.index, cb.buffer.size(), n);
        for (auto& ap : allPass[c])
            advanceIndex(ap.index, ap.buffer.size(), n);
    }
    flushCounter = (flushCounter + n) % kFlushInterval;
    // The indices have moved, so the next reset has to do its full work even though no audio was
    // written.
    clear = false;
}

bool Reverb::process(float** ch, int numChannels, int numSamples, bool feed) noexcept
{
    if (! prepared || numChannels < 0 || numSamples < 0 || numChannels > channels ||
        (numChannels >= 1 && ch == nullptr))
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels == 0)
    {
        advanceTime(numSamples, feed);
        return true;
    }
    // A prepared channel missing from this call loses its history, so it cannot return later with
    // a stale tail. channelUsed limits the clearing to the first such call.
    for (int k = numChannels; k < channels; ++k)
    {
        if (! channelUsed[k])
            continue;
        clearChannel(k);
        lowCut.ic1eq[k] = lowCut.ic2eq[k] = 0.0f;
        zero(predelayLine[k]);
        zero(modLine[k]);
        channelUsed[k] = false;
    }
    // The work buffers hold maxBlock samples, so longer calls are split here.
    for (int offset = 0; offset < numSamples; offset += maxBlock)
        processChunk(ch, numChannels, offset, std::min(maxBlock, numSamples - offset), feed);
    return true;
}

void Reverb::processChunk(float** ch, int numChannels, int offset, int count, bool feed) noexcept
{
    clear = false;
    for (int k = 0; k < numChannels; ++k)
        channelUsed[k] = true;

    const int target = feedTarget(feed);
    if (! feedStarted)
    {
        feedCounter = target;
        feedStarted = true;
    }
    for (int k = 0; k < numChannels; ++k)
    {
        const float* x = ch[k] + offset;
        float* in = wetIn[k].data();
        // Each channel counts on its own copy from the same start, which keeps the fades aligned.
        // The member moves once, after the loop.
        int counter = feedCounter;
        for (int j = 0; j < count; ++j)
        {
            if (counter != target)
                counter += counter < target ? 1 : -1;
            const float v = x[j];
            // A non-finite input sample is replaced by zero here, because in the combs it would
            // circulate and spoil the whole tail.
            if (counter == 0 || ! std::isfinite(v))
                in[j] = 0.0f;
            else if (counter == fadeLength)
                in[j] = v;
            else
                in[j] = v * static_cast<float>(counter) * fadeStep;
        }
    }
    feedCounter += std::clamp(target - feedCounter, -count, count);

    runCore(numChannels, count);
    if (type == modulated)
        runModulation(numChannels, count);

    const int lineLength = static_cast<int>(predelayLine[0].size());
    const auto delay = static_cast<int>(predelayMs * 0.001 * sampleRate);
    for (int j = 0; j < count; ++j)
    {
        // Adding the length keeps the remainder from going negative: position 10 with a delay of
        // 4800 in a line of 4808 reads 18. The write below comes before the read, so a delay of 0
        // returns the current sample.
        const int read = (predelayWrite - delay + lineLength) % lineLength;
        for (int k = 0; k < numChannels; ++k)
        {
            predelayLine[k][static_cast<std::size_t>(predelayWrite)] = wetIn[k][static_cast<std::size_t>(j)];
            const float v = predelayLine[k][static_cast<std::size_t>(read)];
            wetOut[k][static_cast<std::size_t>(j)] = lowCut.tick(k, v) * mix;
        }
        if (++predelayWrite == lineLength)
            predelayWrite = 0;
        // The counter runs on across chunks, so the flush comes every 64 samples whatever the
        // block size.
        if (++flushCounter == kFlushInterval)
        {
            flushCounter = 0;
            lowCut.flushDenormals();
        }
    }
    lowCut.scrub();

    // All channels are checked before any is added. On a bad value the chunk leaves as the plain
    // input and the reverb starts again from silence.
    for (int k = 0; k < numChannels; ++k)
        for (int j = 0; j < count; ++j)
            if (! std::isfinite(wetOut[k][static_cast<std::size_t>(j)]))
            {
                reset();
                for (auto& w : wetOut)
                    zero(w);
                return;
            }
    for (int k = 0; k < numChannels; ++k)
    {
        float* out = ch[k] + offset;
        const float* wet = wetOut[k].data();
        for (int j = 0; j < count; ++j)
            out[j] += wet[j];
    }
}

void Reverb::runCore(int numChannels, int count) noexcept
{
    if (! coreSized)
        return;
    float* left = wetIn[0].data();
    if (numChannels == 1)
    {
        for (int j = 0; j < count; ++j)
        {
            const float d = damping.next();
            const float f = feedback.next();
            const float x = left[j] * inputGain;
            float y = 0.0f;
            // The combs run in parallel on one input and are summed; the all-passes then follow in
            // series and spread the echoes without colouring the sum as a further comb would.
            for (auto& c : comb[0])
                y += combStep(c, x, d, f);
            for (auto& a : allPass[0])
                y = allPassStep(a, y);
            const float dry = dryGain.next();
            const float w1 = wetGain1.next();
            left[j] = dry * left[j] + w1 * y;
        }
        return;
    }
    float* right = wetIn[1].data();
    for (int j = 0; j < count; ++j)
    {
        const float d = damping.next();
        const float f = feedback.next();
        // Both comb banks receive the same sum. Their lengths differ by the stereo spread, and
        // that difference is what makes the left and right tails unlike.
        const float x = (left[j] + right[j]) * inputGain;
        float yL = 0.0f, yR = 0.0f;
        for (auto& c : comb[0])
            yL += combStep(c, x, d, f);
        for (auto& c : comb[1])
            yR += combStep(c, x, d, f);
        for (auto& a : allPass[0])
            yL = allPassStep(a, yL);
        for (auto& a : allPass[1])
            yR = allPassStep(a, yR);
        const float dry = dryGain.next();
        const float w1 = wetGain1.next();
        const float w2 = wetGain2.next();
        const float l = left[j];
        left[j] = w1 * yL + w2 * yR + dry * l;
        right[j] = w1 * yR + w2 * yL + dry * right[j];
    }
}

void Reverb::runModulation(int numChannels, int count) noexcept
{
    const auto step = static_cast<float>(kModRateHz / sampleRate);
    const auto depth = static_cast<float>(kModDepthSeconds * sampleRate);
    // At 48000 Hz the delay swings by 144 samples around 576, so 432 to 720 in a line of 968.
    const auto centre = static_cast<float>(kModCentreSeconds * sampleRate);
    const int length = static_cast<int>(modLine[0].size());
    for (int j = 0; j < count; ++j)
    {
        lfoPhase += step;
        if (lfoPhase >= 1.0f)
            lfoPhase -= 1.0f;
        for (int k = 0; k < numChannels; ++k)
        {
            std::vector<float>& line = modLine[k];
            line[static_cast<std::size_t>(modWrite)] = wetIn[k][static_cast<std::size_t>(j)];
            // The right channel runs a quarter turn ahead, so the two delays do not move together.
            const float angle = (lfoPhase + (k == 1 ? kRightQuarterTurn : 0.0f)) * kTwoPi;
            const float m = static_cast<float>(math::sin(angle)) * depth;
            double p = static_cast<double>(modWrite) - (static_cast<double>(centre) + m);
            while (p < 0.0)
                p += length;
            // Linear interpolation between neighbours: position 10.25 takes 0.75 of sample 10 and
            // 0.25 of sample 11. The modulo joins the last sample to the first.
            const auto i = static_cast<int>(p);
            const auto r = static_cast<float>(p - i);
            wetIn[k][static_cast<std::size_t>(j)] =
                (1.0f - r) * line[static_cast<std::size_t>(i)] + r * line[static_cast<std::size_t>((i + 1) % length)];
        }
        if (++modWrite == length)
            modWrite = 0;
    }
}
} // namespace selvaneamp::core
