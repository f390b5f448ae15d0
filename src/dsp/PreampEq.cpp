/*
 * Runs the signal in place through a fixed series of second-order sections, skipping the inactive
 * ones. Settings pass through design, which computes coefficients and hands them to setSection;
 * that writes one copy for display and one for each channel. process then takes the sections in
 * index order: high-pass, low-pass, low shelf, bells, high shelf. Filter states survive a change
 * of settings and are cleared by prepare. Nothing here locks, so design and process must not
 * overlap on one instance.
 */
#include "dsp/PreampEq.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kDefaultRate = 48000.0;
constexpr double kLowestHz = 10.0;
constexpr double kHighestFraction = 0.49;
constexpr double kUnityBand = 1e-6;
constexpr double kNearUnityGain = 1.00001; // the shelf kernel divides by G - 1
constexpr float kFlushLevel = 1.0e-15f;

bool finite(const BiquadCoeffs& c)
{
    return std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a1) &&
           std::isfinite(c.a2);
}

bool sameSettings(const PreampEqSettings& a, const PreampEqSettings& b)
{
    // Exact comparison; a NaN never equals anything, so it redesigns every time.
    return a.hpfOn == b.hpfOn && a.hpfHz == b.hpfHz && a.hpfSlope == b.hpfSlope && a.lowShelfDb == b.lowShelfDb &&
           a.lowShelfHz == b.lowShelfHz && a.bell1Db == b.bell1Db && a.bell1Hz == b.bell1Hz && a.bell1Q == b.bell1Q &&
           a.bell2Db == b.bell2Db && a.bell2Hz == b.bell2Hz && a.bell2Q == b.bell2Q && a.bell3On == b.bell3On &&
           a.bell3Db == b.bell3Db && a.bell3Hz == b.bell3Hz && a.bell3Q == b.bell3Q && a.highShelfDb == b.highShelfDb &&
           a.highShelfHz == b.highShelfHz && a.lpfOn == b.lpfOn && a.lpfHz == b.lpfHz && a.lpfSlope == b.lpfSlope;
}

bool allFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}
} // namespace

PreampEq::PreampEq() = default;

void PreampEq::prepare(double rate, int channelCount)
{
    sampleRate = rate > 0.0 ? rate : kDefaultRate;
    channels = std::clamp(channelCount, 1, kMaxChannels);
    // The coefficients depend on the rate, so the settings in force are designed again even though
    // none of them changed.
    design(inForce, true);
}

void PreampEq::setSettings(const PreampEqSettings& settings)
{
    if (! sameSettings(settings, inForce))
        design(settings, false);
}

double PreampEq::limitHz(double hz) const
{
    // At 48000 Hz the range is 10 to 23520 Hz. A NaN would pass through the clamp, so callers test
    // for finite values first.
    return std::clamp(hz, kLowestHz, kHighestFraction * sampleRate);
}

void PreampEq::setSection(int section, const BiquadCoeffs& c, bool isActive)
{
    // A section whose inputs or result are not finite keeps what it had, its activity included.
    if (! finite(c))
        return;
    const auto i = static_cast<std::size_t>(section);
    active[i] = isActive ? 1 : 0;
    display[i] = c;
    // Both channel slots are written whatever the channel count. s1 and s2 are left alone, which
    // lets the signal run on through a change.
    for (auto& slot : sections[i])
    {
        slot.b0 = c.b0;
        slot.b1 = c.b1;
        slot.b2 = c.b2;
        slot.a1 = c.a1;
        slot.a2 = c.a2;
    }
}

void PreampEq::designPassCascade(int first, bool on, bool highPass, double hz, int slope)
{
    if (! std::isfinite(hz))
        return;
    const double f = limitHz(hz);
    const PassType type = highPass ? PassType::highPass : PassType::lowPass;
    std::array<BiquadCoeffs, kMaxButterworthSections> designed;
    const int used = designButterworthCascade(type, f, sampleRate, slope, designed);
    // The cascade is checked as a whole before anything is stored, because one rejected section
    // among accepted ones would mix two different curves.
    if (! std::all_of(designed.begin(), designed.begin() + used, finite))
        return;
    // Sections beyond those used become inactive pass-throughs, so a gentler slope leaves nothing
    // of a steeper one behind. A cascade that is switched off still stores its coefficients for
    // display.
    for (int k = 0; k < kCascadeSections; ++k)
        setSection(first + k, k < used ? designed[k] : BiquadCoeffs{}, on && k < used);
}

void PreampEq::design(const PreampEqSettings& s, bool clearStates)
{
    ++designs;
    const double fs = sampleRate;
    // Corner frequency as a fraction of Nyquist: 8000 Hz at 48000 Hz gives 0.333.
    const auto shelfX = [&](double hz) { return 2.0 * limitHz(hz) / fs; };

    if (allFinite({s.lowShelfDb, s.lowShelfHz}))
    {
        const double g = std::pow(10.0, s.lowShelfDb / 20.0);
        BiquadCoeffs c;
        if (std::fabs(g - 1.0) <= kUnityBand)
        {
            // A high shelf of gain G divided by G is a low shelf of gain 1/G. With G = 1.00001
            // that is within 0.0001 dB of flat, and it avoids designing at a gain of exactly one.
            c = designMatchedHighShelf(shelfX(s.lowShelfHz), kNearUnityGain);
            c.b0 /= kNearUnityGain;
            c.b1 /= kNearUnityGain;
            c.b2 /= kNearUnityGain;
        }
        else
        {
            c = designMatchedLowShelf(shelfX(s.lowShelfHz), g);
        }
        // Activity follows the decibel value, not the rounded gain: exactly 0 dB is skipped in
        // process, while the smallest other value still runs.
        setSection(kLowShelf, c, s.lowShelfDb != 0.0);
    }

    // The order of the rows matters, because row b is written to section kBell1 + b. Bells one and
    // two have no switch of their own.
    const struct
    {
        double db, hz, q;
        bool on;
    } bells[] = {{s.bell1Db, s.bell1Hz, s.bell1Q, true},
                 {s.bell2Db, s.bell2Hz, s.bell2Q, true},
                 {s.bell3Db, s.bell3Hz, s.bell3Q, s.bell3On}};
    for (int b = 0; b < 3; ++b)
    {
        const auto& bell = bells[b];
        if (allFinite({bell.db, bell.hz, bell.q}))
            setSection(kBell1 + b, designMatchedPeakDb(limitHz(bell.hz), fs, bell.q, bell.db),
                       bell.on && bell.db != 0.0);
    }

    if (allFinite({s.highShelfDb, s.highShelfHz}))
    {
        double g = std::pow(10.0, s.highShelfDb / 20.0);
        if (std::fabs(g - 1.0) <= kUnityBand)
            g = kNearUnityGain;
        setSection(kHighShelf, designMatchedHighShelf(shelfX(s.highShelfHz), g), s.highShelfDb != 0.0);
    }

    designPassCascade(kHighPassFirst, s.hpfOn, true, s.hpfHz, s.hpfSlope);
    designPassCascade(kLowPassFirst, s.lpfOn, false, s.lpfHz, s.lpfSlope);

    // Stored even when a non-finite field made a section keep its old curve. Called from prepare,
    // s is inForce itself and this is a self-assignment.
    inForce = s;
    if (clearStates)
        for (auto& section : sections)
            for (auto& slot : section)
                slot.s1 = slot.s2 = 0.0f;
}

namespace
{
// One transposed direct-form II step: double arithmetic, states kept as floats.
inline float tick(const double b0, const double b1, const double b2, const double a1, const double a2, float& s1,
                  float& s2, const float x)
{
    const double in = x;
    const double y = b0 * in + s1;
    // s1 has to be updated first: it needs the value of s2 from the previous sample, which the
    // next line overwrites.
    s1 = static_cast<float>(b1 * in - a1 * y + s2);
    s2 = static_cast<float>(b2 * in - a2 * y);
    return static_cast<float>(y);
}

// Runs once per section, channel and block. One non-finite state clears both, since each step
// feeds s2 into s1 and the output back into both. Tiny values become zero before they decay into
// slow denormals.
void settle(float& s1, float& s2)
{
    if (! std::isfinite(s1) || ! std::isfinite(s2))
        s1 = s2 = 0.0f;
    s1 = std::fabs(s1) < kFlushLevel ? 0.0f : s1;
    s2 = std::fabs(s2) < kFlushLevel ? 0.0f : s2;
}
} // namespace

void PreampEq::process(float* const* io, int numChannels, int numSamples) noexcept
{
    // The smaller of the prepared and supplied counts, so neither the slots nor the caller's
    // pointers are overrun. With zero channels no sample is touched.
    const int used = std::min(channels, numChannels);
    for (int k = 0; k < kSections; ++k)
    {
        if (active[static_cast<std::size_t>(k)] == 0)
            continue;
        auto& section = sections[static_cast<std::size_t>(k)];
        if (used == 2)
        {
            // Both channels in one loop: two independent recursions keep the pipeline busy.
            Slot& l = section[0];
            Slot& r = section[1];
            float* x = io[0];
            float* y = io[1];
            // The states live in locals during the loop, since writes through the float sample
            // pointers might otherwise alias them and force a reload at each step.
            float l1 = l.s1, l2 = l.s2, r1 = r.s1, r2 = r.s2;
            for (int i = 0; i < numSamples; ++i)
            {
                x[i] = tick(l.b0, l.b1, l.b2, l.a1, l.a2, l1, l2, x[i]);
                y[i] = tick(r.b0, r.b1, r.b2, r.a1, r.a2, r1, r2, y[i]);
            }
            settle(l1, l2);
            settle(r1, r2);
            l.s1 = l1;
            l.s2 = l2;
            r.s1 = r1;
            r.s2 = r2;
            continue;
        }
        for (int c = 0; c < used; ++c)
        {
            Slot& s = section[static_cast<std::size_t>(c)];
            float* x = io[c];
            float s1 = s.s1, s2 = s.s2;
            for (int i = 0; i < numSamples; ++i)
                x[i] = tick(s.b0, s.b1, s.b2, s.a1, s.a2, s1, s2, x[i]);
            settle(s1, s2);
            s.s1 = s1;
            s.s2 = s2;
        }
    }
}
} // namespace selvaneamp::core
