/*
 * Mixes the input with oscillators tuned to harmonics of one note, so that the rotation left after
 * low-pass filtering shows how far and which way each harmonic is off pitch. Once prepare has set
 * the rate-dependent values, update drives everything: it picks the note, reads the tap and passes
 * the samples to process. There a level detector runs every 16 samples and gates the phase
 * measurement. The rotators keep their phase across calls and gaps, and update turns the cycles
 * gained per call into speeds.
 */
#include "dsp/StrobeBank.h"

#include "dsp/NoteAndCents.h"
#include "dsp/TunerTap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kHop = 16;
constexpr std::uint32_t kResyncEvery = 256;
// As used, the amplitude factor per 16-sample step is 10^(-24/fs), or -480/fs dB; with fs/16 steps
// a second that makes 30 dB per second.
constexpr double kDecayDbPerSample = -24.0; // -30 dB per second, applied every 16 samples
constexpr double kFastSeconds = 0.005;
constexpr double kSlowSeconds = 0.02;
constexpr double kHoldSeconds = 0.1;
constexpr double kCollapse = 0.004; // 24 dB under the held power
constexpr double kRearmRise = 4.0;
constexpr double kQuietFall = 0.5;
constexpr double kGateClose = 0.794;
constexpr double kLockFraction = 0.063;
constexpr double kNoteHoldCents = 65.0;
constexpr double kReferenceChangeHz = 0.001;
constexpr double kMaxHarmonicFraction = 0.45;
constexpr double kSpeedSmoothing = 0.4;
constexpr double kDenormal = 1e-30;
constexpr double kDisplayHz = 440.0; // drift is shown as if the note were A4

double frac(double x)
{
    return x - std::floor(x);
}

// The sine is negated to give the conjugate oscillator, so mixing moves the harmonic down to 0 Hz
// and a sharp input turns in the positive direction.
void setOscillator(StrobeBank::Rotator& r)
{
    r.oscRe = std::cos(kTwoPi * r.phase);
    r.oscIm = -std::sin(kTwoPi * r.phase);
}

void clearDemodulator(StrobeBank::Rotator& r)
{
    r.inPhase.fill(0.0);
    r.quadrature.fill(0.0);
    r.prevI = r.prevQ = 0.0;
    r.magnitude = 0.0;
    r.lockCount = 0;
    r.locked = false;
    r.speed = 0.0;
    r.relativeLevel = 0.0;
}
} // namespace

StrobeBank::StrobeBank()
{
    reset();
}

void StrobeBank::prepare(double fs)
{
    sampleRate = fs;
    decayPer16 = std::pow(10.0, kDecayDbPerSample / fs);
    fastCoeff = 1.0 - std::exp(-kHop / (kFastSeconds * fs));
    slowCoeff = 1.0 - std::exp(-kHop / (kSlowSeconds * fs));
    holdLimit = static_cast<std::int32_t>(std::lround(kHoldSeconds * fs));
    buffer.assign(TunerTap::kMaxRead, 0.0f);
    reset();
}

void StrobeBank::clearLevels()
{
    peakMagnitude = fastPower = holdPower = powerSum = slowPower = quietPower = 0.0;
    gateOpen = armed = false;
    holdSamples = 0;
}

// Coefficients derived from the sample rate survive. Setting note to -1 makes the next detected
// pitch go through setNote, which fills in the tuning again.
void StrobeBank::reset()
{
    noteHz = 0.0;
    clearLevels();
    note = -1;
    noteReferenceHz = 0.0f;
    noteValid = false;
    needsReset = true;
    strobeMode = false;
    active = false;
    readPosition = 0;
    sampleCount = 0;
    for (auto& r : rotators)
        r = Rotator{};
}

// Moves time on without filtering. Phases land where processing that many samples would have put
// them, but filter and level history no longer joins up with what follows, so it is dropped and
// locks must be earned again.
void StrobeBank::advance(int samples)
{
    sampleCount += static_cast<std::uint32_t>(samples);
    for (auto& r : rotators)
    {
        if (! r.enabled)
            continue;
        r.phase = frac(r.phase + frac(samples * r.increment));
        setOscillator(r);
    }
    for (auto& r : rotators)
        clearDemodulator(r);
    clearLevels();
}

// Forces every rotator to lock again, yet leaves accumulatedCycles, strobePosition and the
// oscillator phase alone, so the displayed pattern does not jump.
void StrobeBank::clearAccumulators()
{
    peakMagnitude = 0.0;
    for (auto& r : rotators)
        clearDemodulator(r);
}

void StrobeBank::setNote(int midiNote, float referenceHz)
{
    note = midiNote;
    noteReferenceHz = referenceHz;
    noteHz = referenceHz * std::exp2((midiNote - 69) / 12.0);
    // The bandwidth follows the note within 2 to 12 Hz: 82.4 Hz gives 10.3 Hz, while 440 Hz would
    // give 55 and is held at 12.
    const double fc = std::clamp(noteHz / 8.0, 2.0, 12.0);
    lowpassCoeff = 1.0 - std::exp(-kTwoPi * fc / sampleRate);
    // Twelve filter time constants let the cascade settle before its phase is used. At 12 Hz and
    // 48 kHz this is 7640 samples, about 0.16 s.
    lockSamples = static_cast<std::int64_t>(std::ceil(12.0 / (kTwoPi * fc) * sampleRate));
    for (int k = 0; k < kRotators; ++k)
    {
        Rotator& r = rotators[static_cast<std::size_t>(k)];
        const double hz = kHarmonics[static_cast<std::size_t>(k)] * noteHz;
        // Harmonics close to or above Nyquist are left out; at 48 kHz the limit is 21.6 kHz.
        r.enabled = hz < kMaxHarmonicFraction * sampleRate;
        r.increment = r.enabled ? hz / sampleRate : 0.0;
        r.stepRe = std::cos(kTwoPi * r.increment);
        r.stepIm = -std::sin(kTwoPi * r.increment);
        setOscillator(r);
    }
    clearAccumulators();
}

void StrobeBank::levelDetector()
{
    peakMagnitude *= decayPer16;
    // Power is amplitude squared, so the factor is applied twice to fall at the same dB rate as
    // peakMagnitude.
    holdPower *= decayPer16 * decayPer16;
    const double p = powerSum / kHop;
    fastPower += (p - fastPower) * fastCoeff;
    slowPower += (p - slowPower) * slowCoeff;
    holdPower = std::max(holdPower, fastPower);
    powerSum = 0.0;

    // Only a drop faster than the held level's own decay gets here, so a slowly fading note does
    // not. Lowering holdPower to the present level stops the same drop from triggering again on
    // the next hop.
    if (fastPower < kCollapse * holdPower)
    {
        clearAccumulators();
        holdPower = fastPower;
        if (! armed)
        {
            armed = true;
            quietPower = fastPower;
            holdSamples = 0;
        }
    }
    // While armed the gate stays shut. It is released by a rise to over four times the quietest
    // power seen, or by slowPower staying at the threshold for 0.1 s without a break; a further
    // halving of the power restarts that wait.
    if (armed)
    {
        if (fastPower < kQuietFall * quietPower)
        {
            quietPower = fastPower;
            holdSamples = 0;
        }
        else if (slowPower >= gateThreshold)
        {
            holdSamples += kHop;
        }
        else
        {
            holdSamples = 0;
        }
        if (fastPower > kRearmRise * quietPower || holdSamples >= holdLimit)
            armed = false;
    }
    if (! armed)
        gateOpen = slowPower >= (gateOpen ? kGateClose * gateThreshold : gateThreshold);
    else
        gateOpen = false;
}

void StrobeBank::process(const float* samples, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const double x = std::isfinite(samples[i]) ? samples[i] : 0.0; // the filters must not see NaN
        sampleCount += 1;
        powerSum += x * x;
        const bool hopEnds = (sampleCount % kHop) == 0;
        // Runs before the rotators so that they see this hop's gate state, and so that a collapse
        // clears their filters before this sample enters them.
        if (hopEnds)
            levelDetector();

        for (int k = 0; k < kRotators; ++k)
        {
            Rotator& r = rotators[static_cast<std::size_t>(k)];
            if (! r.enabled)
                continue;
            double inI = x * r.oscRe, inQ = x * r.oscIm;
            for (int s = 0; s < kChainStages; ++s)
            {
                r.inPhase[s] += (inI - r.inPhase[s]) * lowpassCoeff;
                r.quadrature[s] += (inQ - r.quadrature[s]) * lowpassCoeff;
                inI = r.inPhase[s];
                inQ = r.quadrature[s];
            }
            r.phase += r.increment;
            if (r.phase >= 1.0)
                r.phase -= 1.0;
            // The recursive rotation below is cheap but gathers rounding error, so the oscillator
            // is rebuilt from the phase every 256 samples.
            if (sampleCount % kResyncEvery == 0)
            {
                setOscillator(r);
            }
            else
            {
                const double re = r.oscRe * r.stepRe - r.oscIm * r.stepIm;
                r.oscIm = r.oscRe * r.stepIm + r.oscIm * r.stepRe;
                r.oscRe = re;
            }

            if (! hopEnds)
                continue;
            const double I = inI, Q = inQ;
            const double m = std::sqrt(I * I + Q * Q);
            peakMagnitude = std::max(peakMagnitude, m);
            if (gateOpen && m >= kLockFraction * peakMagnitude)
            {
                const bool wasLocked = r.locked;
                // Tested before the count is raised, so lock comes one hop after the count reaches
                // its cap. One hop with the gate shut or a weak harmonic starts the count from
                // zero.
                r.locked = r.lockCount >= lockSamples;
                r.lockCount = static_cast<std::int32_t>(std::min<std::int64_t>(r.lockCount + kHop, lockSamples));
                // Both ends of the phase difference must come from locked hops, otherwise settling
                // of the filters would be counted as drift.
                if (wasLocked && r.locked)
                {
                    const double h = kHarmonics[static_cast<std::size_t>(k)];
                    // Angle between this hop's vector and the last one, in cycles. Dividing by the
                    // harmonic number gives cycles of the fundamental, so all harmonics agree on
                    // the same detuning.
                    const double delta = std::atan2(Q * r.prevI - I * r.prevQ, I * r.prevI + Q * r.prevQ) / kTwoPi / h;
                    r.accumulatedCycles += delta;
                    // Scaling by 440/noteHz gives equal cents equal motion: 1 Hz sharp at 110 Hz
                    // moves 4 cycles per second, as 4 Hz sharp would at 440 Hz.
                    r.strobePosition = frac(r.strobePosition + delta * kDisplayHz / noteHz);
                }
            }
            else
            {
                r.lockCount = 0;
                r.locked = false;
            }
            r.prevI = I;
            r.prevQ = Q;
            r.magnitude = m;
        }
    }
}

// Only sets flags; the state is cleared by the next update, which then resumes from the newest
// samples instead of the backlog.
void StrobeBank::suspend(bool strobeDisplay)
{
    needsReset = true;
    strobeMode = strobeDisplay;
}

void StrobeBank::update(const TunerTap& tap, float pitchHz, float referenceHz, int floorDb)
{
    gateThreshold = std::pow(10.0, floorDb / 10.0);
    strobeMode = true;
    if (! (sampleRate > 0.0))
        return;
    if (needsReset)
    {
        reset();
        // reset has just cleared this flag, so it has to be set again.
        strobeMode = true;
        readPosition = tap.totalPushed();
        needsReset = false;
    }

    if (! (pitchHz > 0.0f))
    {
        noteValid = false;
    }
    else
    {
        int wanted = nearestNote(pitchHz, referenceHz).note;
        if (noteValid)
        {
            const double heldHz = referenceHz * std::exp2((note - 69) / 12.0);
            // The held note is kept up to 65 cents away, past the 50-cent midpoint where the
            // nearest note changes, so a pitch between two notes does not flip back and forth.
            if (std::abs(1200.0 * std::log2(pitchHz / heldHz)) <= kNoteHoldCents)
                wanted = note;
        }
        if (wanted != note || std::abs(referenceHz - noteReferenceHz) >= kReferenceChangeHz)
            setNote(wanted, referenceHz);
        noteValid = true;
    }

    int skipped = 0;
    const int got = tap.read(readPosition, buffer.data(), static_cast<int>(buffer.size()), skipped);
    if (! noteValid)
    {
        active = false;
        // With no pitch the samples are still consumed and the phases moved on. Returning here
        // also keeps noteHz, zero after a reset, out of the divisions below.
        advance(got + skipped);
        return;
    }
    active = true;
    // The gap is accounted for before the samples that were read, keeping the oscillators in step
    // with the stream.
    if (skipped > 0)
        advance(skipped);
    std::array<double, kRotators> before{};
    for (int k = 0; k < kRotators; ++k)
        before[static_cast<std::size_t>(k)] = rotators[static_cast<std::size_t>(k)].accumulatedCycles;
    process(buffer.data(), got);

    double strongest = 0.0;
    for (const auto& r : rotators)
        if (r.enabled && r.locked)
            strongest = std::max(strongest, r.magnitude);
    const double seconds = got / sampleRate;
    for (int k = 0; k < kRotators; ++k)
    {
        Rotator& r = rotators[static_cast<std::size_t>(k)];
        if (r.enabled && r.locked && strongest > 0.0)
        {
            r.relativeLevel = r.magnitude / strongest;
            if (seconds > 0.0)
            {
                const double drift = (r.accumulatedCycles - before[static_cast<std::size_t>(k)]) * kDisplayHz / noteHz;
                // Smoothing is per call, not per second: a steady drift shows 40% after one update
                // and 64% after two. An empty read leaves the speed as it was.
                r.speed += (drift / seconds - r.speed) * kSpeedSmoothing;
            }
        }
        else
        {
            r.relativeLevel = 0.0;
            r.speed = 0.0;
        }
        for (int s = 0; s < kChainStages; ++s)
        {
            // In silence the filter states decay towards zero, and flushing tiny values avoids
            // slow denormal arithmetic.
            if (std::abs(r.inPhase[s]) < kDenormal)
                r.inPhase[s] = 0.0;
            if (std::abs(r.quadrature[s]) < kDenormal)
                r.quadrature[s] = 0.0;
        }
    }
}
} // namespace selvaneamp::core
