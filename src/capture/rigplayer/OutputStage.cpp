/*
 * Blends a delayed, phase-adjusted copy of the clean signal into the main signal below a cutoff
 * frequency. writeClean stores a block in a ring; processSlots reads it once per slot, with that
 * slot's delay, allpass filters and gain, and merges the two into output; mixInto works the result
 * into main in place. prepare must come before start, and a block passes through writeClean,
 * processSlots and mixInto in that order, with the same n, at most the prepared block size. Gains,
 * coefficients and weights normally ramp towards their targets.
 */
#include "capture/rigplayer/OutputStage.h"

#include "capture/rigplayer/BlockSmoother.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel::rigplayer
{
namespace
{
constexpr double kPi = 3.141592653589793;
constexpr int kPeriod = 64;
constexpr float kFilterOffHz = 20000.0f;
constexpr float kIdleCutoffHz = 1.0f;

// A recursive filter would carry a NaN or infinity on for good, and tiny values decay into slow
// denormals, so both become 0.
inline float tidy(float v)
{
    return (std::isfinite(v) && std::abs(v) >= 1e-15f) ? v : 0.0f;
}
} // namespace

void combineSlots(float* a, const float* b, int n, const SlotCombine& mix)
{
    if (mix.mute)
    {
        std::fill(a, a + n, 0.0f);
        return;
    }
    if (mix.bOnly)
        std::memcpy(a, b, sizeof(float) * static_cast<std::size_t>(n));
    else if (! mix.aOnly)
    {
        const double step = n > 0 ? (mix.mixEnd - mix.mixStart) / n : 0.0;
        double w = mix.mixStart;
        for (int i = 0; i < n; ++i)
        {
            // The step is added before use, so the last sample lands on mixEnd: 0 to 1 over 4
            // samples gives 0.25, 0.5, 0.75, 1.
            w += step;
            a[i] = static_cast<float>((1.0 - w) * a[i] + w * b[i]);
        }
    }
    if (mix.gainStart < 1.0 || mix.gainEnd < 1.0)
    {
        // A ramp length outside 1..n means the whole block; after a shorter ramp the gain stays at
        // gainEnd.
        const int ramp = mix.gainRampSamples >= 1 && mix.gainRampSamples <= n ? mix.gainRampSamples : n;
        const double step = ramp > 0 ? (mix.gainEnd - mix.gainStart) / ramp : 0.0;
        double g = mix.gainStart;
        for (int i = 0; i < n; ++i)
        {
            g = i < ramp ? g + step : mix.gainEnd;
            a[i] = static_cast<float>(a[i] * g);
        }
    }
}

// One step of a trapezoidal state variable filter: v1 is the band-pass output, v2 the low-pass,
// and m0 to m2 choose the response. The states advance with each call, so a sample may pass only
// once.
double OutputStage::Section::run(int ch, double v0)
{
    const double v3 = v0 - ic2[ch];
    const double v1 = a1 * ic1[ch] + a2 * v3;
    const double v2 = ic2[ch] + a2 * ic1[ch] + a3 * v3;
    ic1[ch] = static_cast<float>(2.0 * v1 - ic1[ch]);
    ic2[ch] = static_cast<float>(2.0 * v2 - ic2[ch]);
    return m0 * v0 + m1 * v1 + m2 * v2;
}

void OutputStage::Section::clear()
{
    std::fill(std::begin(ic1), std::end(ic1), 0.0f);
    std::fill(std::begin(ic2), std::end(ic2), 0.0f);
}

void OutputStage::prepare(double rate, int block, int numChannels)
{
    sampleRate = rate;
    maxBlockSize = std::max(1, block);
    channels = std::clamp(numChannels, 1, 2);
    maxDelay = static_cast<int>(std::ceil(rate * 2048.0 / 48000.0));
    // A power of two lets a mask wrap the index. A block of 512 at 48 kHz needs 512 + 2048 + 1 =
    // 2561 entries and gets 4096, so a delay of up to maxDelay stays clear of overwritten samples.
    std::int64_t size = 1;
    while (size < maxBlockSize + maxDelay + 1)
        size <<= 1;
    ringMask = size - 1;
    for (int c = 0; c < 2; ++c)
    {
        ring[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(size), 0.0f);
        output[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(maxBlockSize), 0.0f);
    }
    slotB.assign(static_cast<std::size_t>(maxBlockSize), 0.0f);
    scratch.assign(static_cast<std::size_t>(maxBlockSize), 0.0f);
    slotScratch.assign(static_cast<std::size_t>(maxBlockSize), 0.0f);
    delayFadeLen = std::max(1, static_cast<int>(rate * 0.01));
    for (auto& s : sectionsState)
    {
        s.rate = rate;
        s.channels = channels;
        s.clear();
    }
}

void OutputStage::setCutoff(float hz)
{
    const double f = std::max(1.0f, hz);
    for (std::size_t i = 0; i < sectionsState.size(); ++i)
    {
        auto& s = sectionsState[i];
        // The tangent prewarps the cutoff for the bilinear mapping; the cap, 23520 Hz at 48 kHz,
        // keeps it short of the pole at half the rate.
        const double g = std::tan(std::min(0.49 * s.rate, f) * kPi / s.rate);
        const double k = std::sqrt(2.0);
        s.a1 = 1.0 / (1.0 + g * (g + k));
        s.a2 = g * s.a1;
        s.a3 = g * s.a2;
        // Two equal Butterworth stages in series form each side of a Linkwitz-Riley crossover:
        // sections 0 and 1 are low-pass, the later ones high-pass. Both sides sum to a flat
        // magnitude as long as they share one cutoff.
        if (i < 2)
        {
            s.m0 = 0.0;
            s.m1 = 0.0;
            s.m2 = 1.0;
        }
        else
        {
            s.m0 = 1.0;
            s.m1 = -1.414213562373095;
            s.m2 = -1.0;
        }
    }
    cutoffDesigned = hz;
}

// Drops the signal history but keeps the weights and the cutoff. The first-block flags make the
// next processSlots jump to its targets instead of ramping from old values.
void OutputStage::reset()
{
    for (auto& s : sectionsState)
        s.clear();
    for (auto& r : ring)
        std::fill(r.begin(), r.end(), 0.0f);
    std::fill(std::begin(filterState), std::end(filterState), 0.0f);
    for (auto& a : align)
    {
        a.requested = 0;
        a.clear();
    }
    delays = {};
    ringCount = 0;
    periodPos = 0;
    slotFirst = {true, true};
    firstBlock = true;
}

void OutputStage::clearChannel(int ch)
{
    if (! active || (ch != 0 && ch != 1))
        return;
    for (int s = 0; s < 2; ++s)
    {
        align[static_cast<std::size_t>(s)].clearChannel(ch);
        // The layout is slot * 8 + channel * 4 + stage * 2, each stage holding its last input and
        // output; slot 1, channel 1 starts at 12.
        std::fill(filterState + s * 8 + ch * 4, filterState + s * 8 + ch * 4 + 4, 0.0f);
    }
    std::fill(ring[static_cast<std::size_t>(ch)].begin(), ring[static_cast<std::size_t>(ch)].end(), 0.0f);
    for (auto& s : sectionsState)
        s.ic1[ch] = s.ic2[ch] = 0.0f;
}

void OutputStage::start(bool fromPrepare)
{
    running = true;
    active = true;
    // After prepare the mix begins at the current settings. Otherwise it begins as the plain main
    // signal, with the crossover at 1 Hz, and mixInto fades the blend in.
    if (fromPrepare)
    {
        const float a = std::clamp(amount.load(std::memory_order_relaxed), 0.0f, 1.0f);
        crossMix = 1.0f;
        cleanWeight = a;
        mainWeight = 1.0f - a;
        cutoffNow = cutoffHz.load(std::memory_order_relaxed);
    }
    else
    {
        crossMix = 0.0f;
        mainWeight = 1.0f;
        cleanWeight = 0.0f;
        cutoffNow = kIdleCutoffHz;
    }
    setCutoff(cutoffNow);
    reset();
}

void OutputStage::writeClean(float* const* clean, int numChannels, int n)
{
    for (int c = 0; c < std::min(numChannels, channels); ++c)
    {
        auto& r = ring[static_cast<std::size_t>(c)];
        for (int i = 0; i < n; ++i)
            r[static_cast<std::size_t>((ringCount + i) & ringMask)] = clean[c][i];
    }
    // The channels share one position, so it moves only after the last of them is written.
    ringCount += n;
}

void OutputStage::clearSlot(int slot, int delay)
{
    auto& a = align[static_cast<std::size_t>(slot)];
    a.clearChannel(0);
    a.clearChannel(1);
    a.settleAt(delay);
    std::fill(filterState + slot * 8, filterState + slot * 8 + 8, 0.0f);
}

void OutputStage::requestSlotDelay(int slot, int delay, std::int64_t model, bool audible)
{
    auto& d = delays[static_cast<std::size_t>(slot)];
    const bool fading = d.fadePos < delayFadeLen && d.current != d.previous;
    // An audible slot that keeps its model crossfades to the new delay. A request during a running
    // fade is noted but not started, so the caller has to repeat it once the fade has ended.
    if (model == d.model && audible)
    {
        d.requested = delay;
        if (! fading && delay != d.current)
        {
            d.previous = d.current;
            d.current = delay;
            d.fadePos = 0;
        }
    }
    else
    {
        // A new model or an inaudible slot needs no fade: the delay jumps, and the slot's gain and
        // coefficients snap in the next processSlots.
        slotFirst[static_cast<std::size_t>(slot)] = true;
        if (delay != d.current || fading || model != d.model)
        {
            d.requested = d.current = d.previous = delay;
            d.fadePos = delayFadeLen;
        }
    }
    d.model = model;
}

void OutputStage::readRing(int ch, int slot, float* out, int n) const
{
    const auto& d = delays[static_cast<std::size_t>(slot)];
    const auto& r = ring[static_cast<std::size_t>(ch)];
    const std::int64_t base = ringCount - n;
    for (int i = 0; i < n; ++i)
    {
        // Soon after a reset the index can be negative; the mask wraps it into the still zeroed
        // end of the ring, as -3 & 4095 = 4093, and silence is read.
        float v = r[static_cast<std::size_t>((base + i - d.current) & ringMask)];
        if (d.fadePos + i < delayFadeLen && d.previous != d.current)
        {
            const float old = r[static_cast<std::size_t>((base + i - d.previous) & ringMask)];
            v = old + static_cast<float>(d.fadePos + i + 1) / static_cast<float>(delayFadeLen) * (v - old);
        }
        out[i] = v;
    }
}

void OutputStage::processSlots(int numChannels, int n, const SlotCombine& mix, const bool invert[2],
                               const float coeffs[2][2])
{
    if (n <= 0)
        return;
    const float lvl = level.load(std::memory_order_relaxed);
    float gainStart[2], gainEnd[2], coeffStart[2][2], coeffEnd[2][2];
    for (int s = 0; s < 2; ++s)
    {
        const bool snap = firstBlock || slotFirst[static_cast<std::size_t>(s)];
        // Inversion is part of the gain, so a change of polarity glides through zero unless the
        // slot snaps.
        const float target = lvl * (invert[s] ? -1.0f : 1.0f);
        gainStart[s] = snap ? target : slotGain[s];
        gainEnd[s] = snap ? target : smoothedEnd(slotGain[s], target, n, sampleRate);
        slotGain[s] = gainEnd[s];
        for (int j = 0; j < 2; ++j)
        {
            coeffStart[s][j] = snap ? coeffs[s][j] : slotCoeff[s][j];
            coeffEnd[s][j] = snap ? coeffs[s][j] : smoothedEnd(slotCoeff[s][j], coeffs[s][j], n, sampleRate);
            slotCoeff[s][j] = coeffEnd[s][j];
        }
    }
    const bool ran[2]{mix.ranA, mix.ranB};
    for (int c = 0; c < channels; ++c)
    {
        // Slot A is built directly in the output, but slotB serves every channel, so the slots
        // must be combined before the next channel overwrites it.
        float* out[2]{output[static_cast<std::size_t>(c)].data(), slotB.data()};
        for (int s = 0; s < 2; ++s)
        {
            float* buf = out[s];
            if (c >= numChannels || ! ran[s])
            {
                std::fill(buf, buf + n, 0.0f);
                continue;
            }
            readRing(c, s, buf, n);
            align[static_cast<std::size_t>(s)].process(c, buf, n, slotScratch.data());
            for (int j = 0; j < 2; ++j)
            {
                float* st = filterState + s * 8 + c * 4 + j * 2;
                // A coefficient of 1 makes this first-order allpass pass its input unchanged.
                // Storing the last sample as both input and output lets it carry on smoothly when
                // the coefficient starts to move.
                if (coeffStart[s][j] == 1.0f && coeffEnd[s][j] == 1.0f)
                {
                    st[0] = st[1] = buf[n - 1];
                    continue;
                }
                const float step = (coeffEnd[s][j] - coeffStart[s][j]) / static_cast<float>(n);
                float x1 = st[0], y1 = st[1];
                for (int i = 0; i < n; ++i)
                {
                    const float a = coeffStart[s][j] + static_cast<float>(i + 1) * step;
                    const float x = buf[i];
                    const float y = a * (x - y1) + x1;
                    x1 = x;
                    y1 = y;
                    buf[i] = y;
                }
                st[0] = x1;
                st[1] = y1;
            }
            const float step = (gainEnd[s] - gainStart[s]) / static_cast<float>(n);
            for (int i = 0; i < n; ++i)
                buf[i] *= gainStart[s] + static_cast<float>(i + 1) * step;
        }
        if (c < numChannels)
            combineSlots(out[0], out[1], n, mix);
    }
    for (int s = 0; s < 2; ++s)
    {
        // Advanced after the channel loop, because both channels must read the same stretch of the
        // fade.
        auto& d = delays[static_cast<std::size_t>(s)];
        d.fadePos = std::min(delayFadeLen, d.fadePos + n);
        align[static_cast<std::size_t>(s)].advance(n);
    }
    for (float& v : filterState)
        v = tidy(v);
    firstBlock = false;
    slotFirst = {false, false};
}

void OutputStage::mixInto(float** main, int numChannels, int n)
{
    const bool off = cutoffHz.load(std::memory_order_relaxed) >= kFilterOffHz;
    if (off != filterOff)
    {
        for (auto& s : sectionsState)
            s.clear();
        filterOff = off;
    }
    const int count = std::min(numChannels, channels);
    int done = 0;
    while (done < n)
    {
        // Pieces end on 64-sample boundaries carried across blocks: from position 0, a block of
        // 100 runs as 64 and 36, and the next begins with 28.
        const int m = std::min(n - done, kPeriod - periodPos);
        const float a = amount.load(std::memory_order_relaxed);
        const float wanted = cutoffHz.load(std::memory_order_relaxed);
        float crossTarget = crossMix, cutoffTarget = kIdleCutoffHz;
        // Turning on, the mix fades in with the cutoff held at 1 Hz, and the cutoff rises once
        // crossMix reaches 0.95. Turning off runs in reverse: the cutoff sinks to 1.5 Hz or less
        // before crossMix falls.
        if (a > 0.0f)
        {
            crossTarget = 1.0f;
            cutoffTarget = crossMix >= 0.95f && ! filterOff ? wanted : kIdleCutoffHz;
        }
        else if (cutoffNow <= 1.5f)
            crossTarget = 0.0f;
        const float cross0 = crossMix, clean0 = cleanWeight, main0 = mainWeight;
        crossMix = smoothedEnd(crossMix, crossTarget, m, sampleRate);
        cleanWeight = smoothedEnd(cleanWeight, a, m, sampleRate);
        mainWeight = smoothedEnd(mainWeight, 1.0f - a, m, sampleRate);
        const float cutoffBefore = cutoffNow;
        cutoffNow = smoothedEnd(cutoffNow, cutoffTarget, m, sampleRate);
        if (cutoffNow != cutoffBefore)
            setCutoff(cutoffNow);
        const bool fullMix = cross0 == 1.0f && crossMix == 1.0f;
        const float crossStep = (crossMix - cross0) / static_cast<float>(m);
        const float cleanStep = (cleanWeight - clean0) / static_cast<float>(m);
        const float mainStep = (mainWeight - main0) / static_cast<float>(m);
        for (int c = 0; c < count; ++c)
        {
            float* x = main[c] + done;
            const float* clean = output[static_cast<std::size_t>(c)].data() + done;
            for (int i = 0; i < m; ++i)
            {
                const float k = static_cast<float>(i + 1);
                double e = (clean0 + k * cleanStep) * clean[i] + (main0 + k * mainStep) * x[i];
                if (! filterOff)
                {
                    // The blend supplies the band below the cutoff and the main signal the band
                    // above it.
                    const double low = sectionsState[1].run(c, sectionsState[0].run(c, e));
                    const double high = sectionsState[3].run(c, sectionsState[2].run(c, x[i]));
                    e = low + high;
                }
                x[i] =
                    fullMix ? static_cast<float>(e) : static_cast<float>(x[i] + (e - x[i]) * (cross0 + k * crossStep));
            }
        }
        done += m;
        periodPos = (periodPos + m) % kPeriod;
        if (periodPos == 0 || done == n)
            for (auto& s : sectionsState)
                for (int c = 0; c < 16; c += 1)
                {
                    if (! std::isfinite(s.ic1[c]) || ! std::isfinite(s.ic2[c]))
                        s.ic1[c] = s.ic2[c] = 0.0f;
                    s.ic1[c] = tidy(s.ic1[c]);
                    s.ic2[c] = tidy(s.ic2[c]);
                }
        // The mix has settled on the plain main signal, so the rest of the block can stay
        // untouched; start switches the stage on again.
        if (a <= 0.0f && std::abs(crossMix) <= 1e-9f && std::abs(cleanWeight) <= 1e-9f &&
            std::abs(mainWeight - 1.0f) <= 1e-9f)
        {
            running = false;
            active = false;
            break;
        }
    }
}
} // namespace vantrel::rigplayer
