#pragma once

#include "dsp/StringAnalyser.h"
#include "dsp/StrobeBank.h"
#include "dsp/TunerState.h"
#include "foundation/Preferences.h"
#include "processor/TunerRecords.h"

#include <cstdint>

namespace selvaneamp
{
// The tuner's step of the processor timer (message thread): keeps the engines' settings in step
// with the preferences and, while the tuner is shown and on, turns the newest tap samples into the
// readings of the chosen display.
class TunerTick
{
public:
    enum Display
    {
        needle = 0,
        strobe = 1,
        poly = 2,
        automatic = 3
    };

    struct Inputs
    {
        double hostRate = 0.0;
        bool analyse = false; // an editor is open and the tuner stage is on
        int display = needle;
        int referenceHz = 440;
        const Tuning* tuning = &tunings[0];
        int floorDb = -60;
        double lowestHz = 40.0;
    };

    TunerTick() = default;
    explicit TunerTick(core::TunerState::Clock clock) : mono(std::move(clock)) {}

    void tick(const core::TunerTap& tap, const Inputs& inputs);

    const core::TunerState& monophonic() const { return mono; }
    const core::StrobeBank& strobeBank() const { return strobes; }
    const core::StringAnalyser& analyser() const { return strings; }
    // What the Poly and Auto displays show: the string analyser's readings.
    bool polyShown() const { return strings.polyViewActive != 0; }
    // What the editor's tuner strip draws, as of the last tick; empty while nothing is analysed.
    const TunerRecords& records() const { return published; }

private:
    void leavePoly();
    void tickEngines(const core::TunerTap& tap, const Inputs& inputs);
    void publish(bool analysed, int display);

    core::TunerState mono;
    core::StrobeBank strobes;
    core::StringAnalyser strings;
    const char* shownTuning = nullptr;
    float shownReference = -1.0f;
    bool autoLatch = false;
    std::int32_t latchedGeneration = -1;
    TunerRecords published;
};
} // namespace selvaneamp
