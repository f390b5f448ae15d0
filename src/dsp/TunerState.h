#pragma once

#include "dsp/NoteAndCents.h"
#include "dsp/PitchDetector.h"
#include "dsp/TunerHistory.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace selvaneamp::core
{
class StrobeBank;
class TunerTap;

// 50 or 60 when a pitch lies within 3.5 cents of harmonics 1 to 4 of that mains frequency, else 0.
int detectMainsHum(float pitchHz);

// The monophonic tuner, one update per timer tick on the message thread: pitch of the newest
// window, its median over recent ticks with smoothed cents, and a note-state tracker over the
// level history that tells a struck note from a steady tone such as mains hum.
class TunerState
{
public:
    using Clock = std::function<std::uint32_t()>; // monotonic milliseconds, wrapping

    enum NoteState : std::int32_t
    {
        idle = 0, // idle or decaying
        attack = 1,
        sustain = 2
    };

    struct Settings
    {
        double sampleRate = 0.0;
        double lowestHz = 40.0; // the product's lowest tuner pitch
        int floorDb = -60;
        float referenceHz = 440.0f;
        int pitchHistory = kDefaultPitches; // recent pitches the median is taken over, 1..kMaxPitches
    };

    static constexpr int kDefaultPitches = 5;
    static constexpr int kMaxPitches = 20;

    TunerState(); // reads the system millisecond clock
    explicit TunerState(Clock clock);

    // One tick; the strobe bank is prepared together with the detector when the rate changes.
    void update(const TunerTap& tap, const Settings& settings, StrobeBank& strobe);

    NoteAndCents reading() const { return tunerReading(pitchHz, referenceHz); }
    float medianPitchHz() const { return pitchHz; }
    float smoothedCents() const { return cents; }
    float reference() const { return referenceHz; }
    int noteState() const { return state; }
    int mainsHumHz() const { return humHz; }
    float heldLevelDb() const { return holdLevelDb; }
    const TunerHistory& levelHistory() const { return history; }
    double detectorRate() const { return preparedRate; }
    const PitchDetector& pitchDetector() const { return detector; }

private:
    void track(float levelDb, std::uint32_t now);
    bool decayedSmoothly(std::uint32_t now) const;

    Clock clock;
    PitchDetector detector;
    double preparedRate = 0.0;
    std::vector<float> window;
    std::array<float, kMaxPitches> pitches{};
    int pitchCount = 0;
    std::uint32_t lastPitchMs = 0;
    float referenceHz = 440.0f;
    float pitchHz = 0.0f;
    float cents = 0.0f;
    TunerHistory history;
    std::int32_t state = idle;
    std::uint32_t attackMs = 0;
    std::uint32_t idleMs = 0;
    std::uint32_t lastPushMs = 0;
    float holdLevelDb = -1000.0f;
    std::uint32_t dropMs = 0;
    std::int32_t humHz = 0;
};
} // namespace selvaneamp::core
