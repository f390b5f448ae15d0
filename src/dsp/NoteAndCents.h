#pragma once

namespace selvaneamp
{
struct NoteAndCents
{
    int note = 0;       // MIDI note number
    float cents = 0.0f; // -50..50 against that note
};

// The equal-tempered note nearest to a frequency, for an A4 reference in Hz; note 0 and 0 cents
// for a frequency or reference that is not positive.
NoteAndCents nearestNote(double frequencyHz, double referenceHz);

// The tuner's reading of a pitch: note 0 and 0 cents when there is no pitch.
NoteAndCents tunerReading(float pitchHz, float referenceHz);
} // namespace selvaneamp
