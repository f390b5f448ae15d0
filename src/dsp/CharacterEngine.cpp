/*
 * Compresses a signal one sample at a time and colours it according to how hard it compresses. The
 * sidechain level gives a target reduction in dB, reductionState follows it with attack and
 * release, and the resulting gain scales the input. The same reduction, full at 12 dB, sets the
 * depth of saturation and darkening, so both vanish when nothing is reduced. prepare must come
 * before process, as it fills the taps and fixed coefficients; flush between blocks clears states
 * that became non-finite.
 */
#include "dsp/CharacterEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kPi = std::numbers::pi;
constexpr double kKneeHalfWidth = 4.0;
constexpr double kMaxReductionDb = 60.0;
constexpr double kMeanSquareSeconds = 0.01;
constexpr double kEnvelopeReleaseSeconds = 0.1;
constexpr double kChargeSeconds = 0.8;
constexpr double kDarkeningHz = 3000.0;
constexpr double kMeanSquareFloor = 1e-14;
constexpr double kMagnitudeFloor = 1e-7;
constexpr double kSilentEnvelope = 1e-9;
constexpr double kFullAmountDb = 12.0;
constexpr double kFlushBelow = 1e-15;
constexpr double kDbToNepers = std::numbers::ln10 / 20.0;
constexpr int kCentre = CharacterEngine::kHalfBandTaps / 2;

double knee(double e)
{
    if (e <= -kKneeHalfWidth)
        return 0.0;
    if (e >= kKneeHalfWidth)
        return e;
    // The parabola meets both straight parts in value and slope: 0 dB at e = -4, 1 dB at 0 and 4
    // dB at 4.
    return (e + kKneeHalfWidth) * (e + kKneeHalfWidth) / (4.0 * kKneeHalfWidth);
}

double flushed(double x)
{
    return std::isfinite(x) && std::fabs(x) >= kFlushBelow ? x : 0.0;
}

template <std::size_t N> void push(std::array<float, N>& ring, std::int32_t& index, float x)
{
    constexpr int half = static_cast<int>(N / 2);
    // Writing backwards makes ring[index] the newest value, with older ones after it; from 0 the
    // index wraps to half - 1.
    index = (index == 0 ? half : index) - 1;
    ring[static_cast<std::size_t>(index)] = ring[static_cast<std::size_t>(index + half)] = x;
}
} // namespace

double CharacterEngine::coefficientFor(double ms, double rate)
{
    if (! (ms > 0.0))
        return 1.0;
    return 1.0 - std::exp(-1.0 / (ms * 0.001 * rate));
}

std::array<double, CharacterEngine::kHalfBandTaps> CharacterEngine::halfBandTaps()
{
    std::array<double, kHalfBandTaps> h{};
    const double last = kHalfBandTaps - 1;
    double evenSum = 0.0;
    // The centre tap, 15, is odd, so this loop never divides by phi = 0. The other odd taps stay
    // zero.
    for (int i = 0; i < kHalfBandTaps; i += 2)
    {
        const double phi = (i - kCentre) * kPi / 2.0;
        const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * i / last) + 0.08 * std::cos(4.0 * kPi * i / last);
        h[static_cast<std::size_t>(i)] = w * std::sin(phi) / phi * 0.5;
        evenSum += h[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < kHalfBandTaps; i += 2)
        h[static_cast<std::size_t>(i)] *= 0.5 / evenSum;
    h[kCentre] = 0.5;
    return h;
}

void CharacterEngine::prepare(double rate)
{
    taps = halfBandTaps();
    meanSquareCoefficient = 1.0 - std::exp(-1.0 / (kMeanSquareSeconds * rate));
    envelopeRelease = 1.0 - std::exp(-1.0 / (kEnvelopeReleaseSeconds * rate));
    chargeCoefficient = 1.0 - std::exp(-1.0 / (kChargeSeconds * rate));
    lowPassCoefficient = 1.0 - std::exp(-2.0 * kPi * kDarkeningHz / rate);
    start(0.0);
}

void CharacterEngine::start(double reductionDb)
{
    reductionState = reductionDb;
    memory = meanSquare = envelope = lowPass = 0.0;
    inputRing.fill(0.0f);
    distortionRing.fill(0.0f);
    inputIndex = distortionIndex = 0;
}

float CharacterEngine::process(float xIn, float sidechain, double& reductionOut)
{
    const Settings& s = settings;
    const float x = std::isfinite(xIn) ? xIn : 0.0f;
    const double sc = std::isfinite(sidechain) ? sidechain : 0.0;
    double level;
    if (s.meanSquareLevel)
    {
        meanSquare += (sc * sc - meanSquare) * meanSquareCoefficient;
        level = 10.0 * std::log10(std::max(meanSquare, kMeanSquareFloor));
    }
    else
    {
        level = 20.0 * std::log10(std::max(std::fabs(sc), kMagnitudeFloor));
    }

    double& r = reductionState;
    double target, slope = 1.0;
    if (s.feedback)
    {
        // Subtracting r makes the detector see the compressed level. At ratio 4 and 24 dB over the
        // threshold it settles at r = 18, where e is 6 and 6 * 3 gives 18 again, as 24 * 0.75 does
        // in the feed-forward branch.
        const double e = level - r - s.thresholdDb;
        target = std::min(knee(e) * (s.ratio - 1.0), kMaxReductionDb);
        // Raising r also lowers the target, so the loop closes slope times faster than its
        // coefficient says; dividing by slope restores the set time. The clamped term is the slope
        // of the knee.
        slope = 1.0 + (s.ratio - 1.0) * std::clamp((e + kKneeHalfWidth) / (2.0 * kKneeHalfWidth), 0.0, 1.0);
    }
    else
    {
        const double e = level - s.thresholdDb;
        target = std::min(knee(e) * (1.0 - 1.0 / s.ratio), kMaxReductionDb);
    }

    const bool slow = s.slowRelease > 0.0;
    if (target > r)
    {
        r += (s.attack / slope) * (target - r);
    }
    else
    {
        // memory is the slow part of the release: r falls at the normal rate only down to it, then
        // follows as it drains.
        const double floor = slow ? std::max(memory, target) : target;
        if (r > floor)
            r += (s.release / slope) * (floor - r);
    }
    if (slow)
    {
        if (target >= memory)
            memory += std::max(r - memory, 0.0) * chargeCoefficient;
        else
            memory += (target - memory) * (s.slowRelease / slope);
    }

    float y = static_cast<float>(x * std::exp(-r * kDbToNepers));
    const double amount = std::clamp(r / kFullAmountDb, 0.0, 1.0);
    if (s.saturation > 0.0)
        y = saturate(y, amount);
    if (s.darken)
    {
        lowPass += (y - lowPass) * lowPassCoefficient;
        y = static_cast<float>(y + (lowPass - y) * amount);
    }
    reductionOut = r;
    return y;
}

float CharacterEngine::saturate(float y, double amount)
{
    push(inputRing, inputIndex, y);
    const float* in = inputRing.data() + inputIndex; // newest first
    // Zero-stuffed by 2 with gain 2: the even phase takes the even taps, the odd phase only the centre.
    double even = 0.0;
    for (int m = 0; m < kInputHistory; ++m)
        even += taps[static_cast<std::size_t>(2 * m)] * in[m];
    // The even taps sum to 0.5, so the factor 2 gives both phases unity gain; the odd phase is
    // simply the input 7 samples back.
    const double raised[2] = {2.0 * even, 2.0 * taps[kCentre] * in[kCentre / 2]};
    const double drive = amount * settings.saturation;
    for (double v : raised)
    {
        const double magnitude = std::fabs(v);
        // The envelope rises at once, which keeps m within -1 to 1. For a steady sine, m * m * m -
        // 0.75 * m is the third harmonic alone, at a quarter of the amplitude.
        envelope = magnitude > envelope ? magnitude : envelope + (magnitude - envelope) * envelopeRelease;
        double distortion = 0.0;
        if (envelope > kSilentEnvelope)
        {
            const double m = v / envelope;
            distortion = -drive * envelope * (m * m * m - 0.75 * m);
        }
        push(distortionRing, distortionIndex, static_cast<float>(distortion));
    }
    const float* d = distortionRing.data() + distortionIndex;
    double down = 0.0;
    for (int j = 0; j < kHalfBandTaps; ++j)
        down += taps[static_cast<std::size_t>(j)] * d[j];
    return static_cast<float>(y + down);
}

void CharacterEngine::flush()
{
    reductionState = flushed(reductionState);
    memory = flushed(memory);
    meanSquare = flushed(meanSquare);
    envelope = flushed(envelope);
    lowPass = flushed(lowPass);
    const auto clean = [](auto& ring)
    {
        // One non-finite value would spoil the filter sum for as long as it stays in the ring, so
        // the whole history is dropped.
        for (float v : ring)
            if (! std::isfinite(v))
            {
                ring.fill(0.0f);
                return;
            }
    };
    clean(inputRing);
    clean(distortionRing);
}
} // namespace selvaneamp::core
