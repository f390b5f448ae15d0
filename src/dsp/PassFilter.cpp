/*
 * Runs a high-pass and then a low-pass second-order section over the channels in place, with
 * click-free switching and cut-off changes. The first block after prepare designs both sections
 * straight from its settings; later blocks move towards theirs. Each section cuts a block at grid
 * boundaries: the cut-off glides and the coefficients are recomputed only there, while a dry/wet
 * ramp moves per sample. Both channels' slots share one set of coefficients, ramp and grid
 * counter, but keep their own filter states.
 */
#include "dsp/PassFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kDefaultRate = 48000.0;
constexpr double kRampMs = 15.0;
constexpr double kGlideSeconds = 0.03;
constexpr double kGlideNepers = 4.6; // e^-4.6 is about 1 % of the distance left
// Within about 0.1 % of the target (1 Hz at 1000 Hz) the glide lands exactly, so the coefficient
// updates stop.
constexpr double kSnapNepers = 0.001;
constexpr double kLowestHz = 1.0;
// Keeps the cut-off below Nyquist: 21600 Hz at a rate of 48 kHz.
constexpr double kHighestFraction = 0.45;
constexpr double kFlushLevel = 1.0e-15;

// The design range; a NaN lands on the lowest cut-off. Gliding only inside it keeps the log
// distance finite (a 0 Hz target would otherwise glide to NaN).
double designHz(double hz, double sampleRate)
{
    return hz > kLowestHz ? std::min(hz, kHighestFraction * sampleRate) : kLowestHz;
}

void clearStates(PassFilter::Section& section)
{
    for (auto& s : section.slot)
        s.s1 = s.s2 = 0.0;
}

// Stops a decaying tail from lingering as denormals, which are slow to compute.
void flushStates(PassFilter::Slot& s)
{
    if (std::fabs(s.s1) < kFlushLevel)
        s.s1 = 0.0;
    if (std::fabs(s.s2) < kFlushLevel)
        s.s2 = 0.0;
}
} // namespace

void PassFilter::prepare(double rate)
{
    sampleRate = rate > 0.0 ? rate : kDefaultRate;
    // At 48 kHz a step is 1/720, so a full fade takes 720 samples.
    rampStep = static_cast<float>(1000.0 / (kRampMs * sampleRate));
    // Share of the log distance left after one grid step; the steps in 30 ms multiply to e^-4.6.
    glide = std::exp(-static_cast<double>(kGrid) / (sampleRate * kGlideSeconds / kGlideNepers));
    initialised = 0;
}

void PassFilter::designSection(Section& section, bool isHighPass, bool on, double hz, double rate) noexcept
{
    section.highPass = isHighPass ? 1 : 0;
    section.ramp = on ? 1.0f : 0.0f;
    section.currentHz = designHz(hz, rate);
    section.counter = 0;
    updateSection(section, rate);
    clearStates(section);
}

void PassFilter::updateSection(Section& section, double rate) noexcept
{
    const double f = designHz(section.currentHz, rate);
    const double w = 2.0 * std::numbers::pi * f / rate;
    const double cosW = std::cos(w);
    // The usual sin(w) / (2Q) with Q = 1 / sqrt(2), a Butterworth response without a resonant
    // peak.
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1.0 + alpha;
    double b0, b1;
    if (section.highPass != 0)
    {
        b0 = (1.0 + cosW) / 2.0 / a0;
        b1 = -(1.0 + cosW) / a0;
    }
    else
    {
        b0 = (1.0 - cosW) / 2.0 / a0;
        b1 = (1.0 - cosW) / a0;
    }
    for (auto& s : section.slot)
    {
        s.b0 = b0;
        s.b1 = b1;
        s.b2 = b0;
        s.a1 = -2.0 * cosW / a0;
        s.a2 = (1.0 - alpha) / a0;
    }
}

void PassFilter::process(float* const* channels, int numChannels, int numSamples, const Settings& settings) noexcept
{
    if (initialised == 0)
    {
        designSection(highPass, true, settings.hpOn, settings.hpHz, sampleRate);
        designSection(lowPass, false, settings.lpOn, settings.lpHz, sampleRate);
        initialised = 1;
    }
    const int used = std::min(numChannels, kChannels);
    processSection(highPass, channels, used, numSamples, settings.hpOn, settings.hpHz, sampleRate, rampStep, glide);
    processSection(lowPass, channels, used, numSamples, settings.lpOn, settings.lpHz, sampleRate, rampStep, glide);
}

void PassFilter::processSection(Section& section, float* const* channels, int numChannels, int numSamples, bool on,
                                double targetHz, double rate, float step, double glideFactor) noexcept
{
    if (numSamples <= 0)
        return;
    // A non-finite target is ignored; the rest is held to the design range.
    const double target = std::isfinite(targetHz) ? designHz(targetHz, rate) : section.currentHz;
    const int used = std::clamp(numChannels, 0, kChannels);
    const float goal = on ? 1.0f : 0.0f;

    if (! on && section.ramp <= 0.0f)
    {
        // Nothing is heard while fully off, so the cut-off jumps instead of gliding and the next
        // fade-in starts at the right frequency.
        if (target != section.currentHz)
        {
            section.currentHz = target;
            updateSection(section, rate);
        }
        // The counter runs on while bypassed, so grid positions depend on the samples elapsed and
        // not on the switch.
        section.counter = (section.counter + numSamples) % kGrid;
        return;
    }

    int done = 0;
    while (done < numSamples)
    {
        // A chunk never crosses a grid boundary: with 5 samples left to it and 100 to process, the
        // first chunk is 5.
        const int chunk = std::min(kGrid - section.counter, numSamples - done);
        if (section.counter == 0 && target != section.currentHz)
        {
            const double logTarget = std::log(target);
            // Gliding in the log domain makes equal steps sound like equal intervals, upwards or
            // downwards.
            if (std::fabs(logTarget - std::log(section.currentHz)) > kSnapNepers)
                section.currentHz = std::exp(logTarget + (std::log(section.currentHz) - logTarget) * glideFactor);
            else
                section.currentHz = target;
            updateSection(section, rate);
        }

        float rampReached = section.ramp;
        for (int c = 0; c < used; ++c)
        {
            Slot& s = section.slot[c];
            float* x = channels[c] + done;
            // Every channel starts from the same ramp value, so all fade alike; the shared one is
            // stored after the loop.
            float ramp = section.ramp;
            // Only the fully wet case gets here, since a section at rest in the off state has
            // already returned.
            if (ramp == goal)
            {
                for (int j = 0; j < chunk; ++j)
                {
                    const double in = x[j];
                    // Transposed direct form II: two states per channel, kept in double for
                    // precision at low cut-offs.
                    const double y = s.b0 * in + s.s1;
                    s.s1 = s.b1 * in - s.a1 * y + s.s2;
                    s.s2 = s.b2 * in - s.a2 * y;
                    x[j] = static_cast<float>(y);
                }
            }
            else
            {
                for (int j = 0; j < chunk; ++j)
                {
                    const float in = x[j];
                    const double y = s.b0 * in + s.s1;
                    s.s1 = s.b1 * in - s.a1 * y + s.s2;
                    s.s2 = s.b2 * in - s.a2 * y;
                    ramp = on ? std::min(ramp + step, 1.0f) : std::max(ramp - step, 0.0f);
                    x[j] = in + (static_cast<float>(y) - in) * ramp;
                }
            }
            // A NaN or infinity would otherwise circulate in the feedback for good.
            if (! std::isfinite(s.s1) || ! std::isfinite(s.s2))
                s.s1 = s.s2 = 0.0;
            rampReached = ramp;
        }
        section.ramp = rampReached;
        section.counter = (section.counter + chunk) % kGrid;
        done += chunk;

        if (! on && section.ramp <= 0.0f)
        {
            // Fully faded out: the rest of the block stays dry, and the next fade-in starts from
            // empty states, not a stale tail.
            clearStates(section);
            // This chunk is already counted, so only the unprocessed remainder is added.
            section.counter = (section.counter + numSamples - done) % kGrid;
            return;
        }
    }
    for (auto& s : section.slot)
        flushStates(s);
}
} // namespace selvaneamp::core
