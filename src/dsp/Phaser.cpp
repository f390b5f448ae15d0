/*
 * Sweeps a cascade of first-order all-pass sections with a sine LFO and mixes the result into the
 * signal in place. process turns the settings into targets, glides the controls towards them
 * sample by sample, solves the feedback loop from the stored section states, then runs the
 * sections and updates those states. prepare comes first, since the glide speeds depend on the
 * sample rate; LFO phase, controls and states carry over between blocks.
 */
#include "dsp/Phaser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kFallbackRate = 48000.0;
constexpr double kControlSeconds = 0.02;
constexpr double kRateSeconds = 0.05;
constexpr double kSnap = 1e-9;
constexpr double kCentreHz = 707.1067811865476; // geometric middle of 200 and 2500 Hz
constexpr double kSweepRatio = 12.5;            // 2500 / 200
constexpr double kHighestCentre = 0.45;         // of the sample rate
constexpr double kMaxFeedback = 0.5;
constexpr double kMaxRateHz = 8.0;
constexpr double kFallbackRateHz = 0.05;
constexpr double kStateFloor = 1e-15;

double clampOr(double v, double lo, double hi, double fallback)
{
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// One-pole approach: the distance left is multiplied by the coefficient at each call. Below 1e-9
// the value lands exactly on the target instead of creeping towards it.
void glide(double& value, double target, double coefficient)
{
    value = target + (value - target) * coefficient;
    if (std::abs(value - target) < kSnap)
        value = target;
}
} // namespace

void Phaser::prepare(double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : kFallbackRate;
    controlCoefficient = std::exp(-1.0 / (kControlSeconds * rate));
    rateCoefficient = std::exp(-1.0 / (kRateSeconds * rate));
}

Phaser::Targets Phaser::targetsFrom(const PhaserSettings& s)
{
    Targets t;
    t.mix = clampOr(s.mix, 0.0, 1.0, 0.0);
    t.depth = clampOr(s.depth, 0.0, 1.0, 0.0);
    t.feedback = clampOr(s.feedback, 0.0, kMaxFeedback, 0.0);
    t.rate = clampOr(s.rate, 0.0, kMaxRateHz, kFallbackRateHz);
    // Any count other than 6 means four sections. Held as a gliding blend, a change of stages
    // crossfades instead of switching.
    t.blend = s.stages == 6 ? 1.0 : 0.0;
    return t;
}

void Phaser::reset(const PhaserSettings& settings)
{
    for (auto& channel : states)
        channel.fill(0.0);
    phase = 0.0;
    current = targetsFrom(settings);
}

double Phaser::centreHz(double lfo, double depth) const
{
    // At full depth an LFO value of 1 gives 707.1 * sqrt(12.5) = 2500 Hz and -1 gives 200 Hz; at
    // depth 0 the centre rests at 707.1 Hz. The cap keeps the tangent in process finite and
    // positive at low sample rates.
    return std::min(kHighestCentre * rate, kCentreHz * std::exp2(lfo * depth * std::log2(kSweepRatio) / 2.0));
}

bool Phaser::process(float* const* channels, int numChannels, int numSamples, const PhaserSettings& settings) noexcept
{
    if (numChannels > kMaxChannels || numChannels < 0 || numSamples < 0)
        return false;
    const Targets target = targetsFrom(settings);
    lastChannels = numChannels;
    for (int i = 0; i < numSamples; ++i)
    {
        glide(current.mix, target.mix, controlCoefficient);
        glide(current.depth, target.depth, controlCoefficient);
        glide(current.feedback, target.feedback, controlCoefficient);
        glide(current.blend, target.blend, controlCoefficient);
        glide(current.rate, target.rate, rateCoefficient);
        const double mix = current.mix;
        const double blend = current.blend;
        // Enough feedback with much mix would ring: the loop gain is held below one.
        const double fb = mix > 0.5 ? std::min(current.feedback, 1.0 / (2.0 * mix + 1.0)) : current.feedback;

        for (int c = 0; c < numChannels; ++c)
        {
            double p = phase + 0.25 * c;
            p -= std::floor(p);
            const double lfo = std::clamp(std::sin(2.0 * std::numbers::pi * p), -1.0, 1.0);
            const double g = std::tan(std::numbers::pi * centreHz(lfo, current.depth) / rate);
            const double G = g / (1.0 + g);
            const double a = 2.0 * G - 1.0;
            auto& s = states[static_cast<std::size_t>(c)];

            // What the stored states alone give at the fourth and sixth outputs.
            double z = 0.0, s4 = 0.0;
            for (int k = 0; k < kSections; ++k)
            {
                // One section outputs a * input + 2 * (1 - G) * state, so this runs the cascade as
                // if its input were zero.
                z = a * z + 2.0 * (1.0 - G) * s[static_cast<std::size_t>(k)];
                if (k == 3)
                    s4 = z;
            }
            const double s6 = z;
            const double a4 = a * a * a * a;
            const double a6 = a4 * a * a;
            const double x = channels[c][i];
            // Solves u = x + fb * (gain * u + stored part) for u, which gives feedback without a
            // sample of delay. The gain is a blend of a^4 and a^6, both below 1, and fb is at most
            // 0.5, so the divisor stays above 0.5.
            double u = ((blend * s6 + (1.0 - blend) * s4) * fb + x) / (1.0 - (blend * a6 + (1.0 - blend) * a4) * fb);

            double y4 = 0.0;
            // All six sections run even when four are heard, so the last two hold current states
            // once the blend starts to move.
            for (int k = 0; k < kSections; ++k)
            {
                auto& state = s[static_cast<std::size_t>(k)];
                const double v = (u - state) * G;
                const double lowPass = v + state;
                state = lowPass + v;
                u = 2.0 * lowPass - u;
                if (k == 3)
                    y4 = u;
            }
            const double wet = (1.0 + fb) * (blend * u + (1.0 - blend) * y4);
            channels[c][i] = static_cast<float>(x + mix * (wet - x));
        }
        phase += current.rate / rate;
        phase -= std::floor(phase);
    }
    for (auto& channel : states)
        for (auto& state : channel)
            if (! std::isfinite(state) || std::abs(state) < kStateFloor)
                state = 0.0;
    return true;
}
} // namespace selvaneamp::core
