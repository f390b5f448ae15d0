/*
 * Converts a frequency to the nearest note and its offset in cents by rounding a logarithmic
 * semitone scale.
 */
#include "dsp/NoteAndCents.h"

#include <cmath>

namespace selvaneamp
{
NoteAndCents nearestNote(double frequencyHz, double referenceHz)
{
    // The negated comparisons also reject NaN.
    if (! (frequencyHz > 0.0) || ! (referenceHz > 0.0) || ! std::isfinite(frequencyHz / referenceHz))
        return {};
    // 450 Hz against 440 gives 69.39: note 69, +39 cents.
    const double semitones = 12.0 * std::log2(frequencyHz / referenceHz) + 69.0;
    const double note = std::round(semitones);
    return {static_cast<int>(note), static_cast<float>((semitones - note) * 100.0)};
}

NoteAndCents tunerReading(float pitchHz, float referenceHz)
{
    return nearestNote(pitchHz, referenceHz);
}
} // namespace selvaneamp
