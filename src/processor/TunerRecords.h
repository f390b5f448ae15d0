#pragma once

#include <array>

namespace selvaneamp
{
// What the tuner analysis of the processor timer last published for the editor; written and read
// on the message thread.
struct TunerPitchReading
{
    float frequency = 0.0f; // Hz, 0 or less: no pitch
    float reference = 440.0f;
    float smoothedCents = 0.0f;
    float hum = 0.0f; // mains frequency heard instead of a note, 0 when none
};

struct TunerStrobeBand
{
    float phase = 0.0f;
    float deviation = 0.0f;
    float level = 0.0f;
};

struct TunerStrobeState
{
    bool active = false;
    int note = -1;
    float target = 0.0f;
    std::array<TunerStrobeBand, 3> bands{};
};

struct TunerStringReading
{
    enum State
    {
        noReading = 0,
        waiting = 1,
        reading = 2,
        farOff = 3
    };
    int midiNote = 0;
    int state = noReading;
    float cents = 0.0f;
};

struct TunerPolyReading
{
    static constexpr int kMaxStrings = 7;
    bool active = false;
    int count = 0;
    std::array<TunerStringReading, kMaxStrings> strings{};
};

struct TunerRecords
{
    TunerPitchReading pitch;
    TunerStrobeState strobe;
    TunerPolyReading poly;
};
} // namespace selvaneamp
