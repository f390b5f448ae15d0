/*
 * Drives three pitch engines from one sample tap and copies their results into a plain record for
 * drawing. On each tick the engines are updated first and the record is rebuilt afterwards, so it
 * shows this tick's state. The chosen display decides which engines are fed and whether the string
 * view is shown.
 */
#include "processor/TunerTick.h"

#include <algorithm>
#include <cstring>

namespace selvaneamp
{
namespace
{
constexpr float kDefaultReferenceHz = 440.0f;
// About two thirds of a second of ticks: the needle's median rides over the detector's octave slips.
constexpr int kPitchHistory = 20;

bool sounding(const core::StringReading& r)
{
    return r.state == core::StringAnalyser::reading || r.state == core::StringAnalyser::farOff;
}
} // namespace

void TunerTick::leavePoly()
{
    autoLatch = false;
    // The reset is skipped when nothing was fed since the last one, so calling this on every tick
    // costs little.
    if (strings.fedSinceReset != 0)
    {
        strings.reset();
        strings.fedSinceReset = 0;
    }
}

void TunerTick::publish(bool analysed, int display)
{
    // Clearing first means a tick without analysis publishes an empty record instead of the last
    // note.
    published = {};
    if (! analysed)
        return;
    auto& pitch = published.pitch;
    pitch.frequency = mono.medianPitchHz();
    pitch.reference = mono.reference();
    pitch.smoothedCents = mono.smoothedCents();
    pitch.hum = static_cast<float>(mono.mainsHumHz());

    auto& bank = published.strobe;
    bank.active = display == strobe && strobes.isActive();
    bank.note = strobes.hasNote() ? strobes.selectedNote() : -1;
    bank.target = static_cast<float>(strobes.noteFrequency());
    for (int k = 0; k < core::StrobeBank::kRotators; ++k)
    {
        const auto& r = strobes.rotator(k);
        auto& band = bank.bands[static_cast<std::size_t>(k)];
        band.phase = static_cast<float>(r.strobePosition);
        band.deviation = static_cast<float>(r.speed);
        // A band that is disabled or not locked is published with level 0, while its phase and
        // deviation are still passed on.
        band.level = r.enabled && r.locked ? static_cast<float>(r.relativeLevel) : 0.0f;
    }

    auto& shownPoly = published.poly;
    shownPoly.active = polyShown();
    const auto& results = strings.results();
    const auto& row = strings.tuning();
    // Results and tuning may differ in string count, so the smaller one bounds the loop; 6 results
    // against a 7-string tuning publish 6.
    shownPoly.count = std::clamp(std::min(results.stringCount, row.stringCount), 0, core::StringAnalyser::kMaxStrings);
    for (int s = 0; s < shownPoly.count; ++s)
    {
        const auto& reading = results.strings[static_cast<std::size_t>(s)];
        auto& shown = shownPoly.strings[static_cast<std::size_t>(s)];
        shown.midiNote = row.notes[s];
        shown.state = reading.state;
        shown.cents = reading.cents;
    }
}

void TunerTick::tick(const core::TunerTap& tap, const Inputs& in)
{
    tickEngines(tap, in);
    publish(in.analyse, in.display);
}

void TunerTick::tickEngines(const core::TunerTap& tap, const Inputs& in)
{
    const float reference = in.referenceHz > 0 ? static_cast<float>(in.referenceHz) : kDefaultReferenceHz;
    const char* tuningId = in.tuning->id;
    // Ids are compared by content, but only the pointer is kept, so the id text must outlive this
    // tick. The raw preference is remembered rather than the 440 Hz fallback; otherwise a
    // preference of 0 would set the tuning again on each tick.
    if (shownTuning == nullptr || std::strcmp(shownTuning, tuningId) != 0 ||
        static_cast<float>(in.referenceHz) != shownReference)
    {
        shownTuning = tuningId;
        shownReference = static_cast<float>(in.referenceHz);
        strings.setTuning(*in.tuning, reference);
    }

    if (! in.analyse)
    {
        strobes.suspend(in.display == strobe);
        strings.polyViewActive = in.display == poly ? 1 : 0;
        leavePoly();
        return;
    }

    // Runs before the switch because the strobe case uses the median pitch and reference it
    // yields.
    mono.update(tap, {in.hostRate, in.lowestHz, in.floorDb, reference, kPitchHistory}, strobes);

    switch (in.display)
    {
    case strobe:
        strobes.update(tap, mono.medianPitchHz(), mono.reference(), in.floorDb);
        strings.polyViewActive = 0;
        leavePoly();
        return;
    case poly:
        strings.feed(tap, in.hostRate, in.floorDb);
        return;
    case automatic:
    {
        strings.feed(tap, in.hostRate, in.floorDb);
        const auto& results = strings.results();
        int count = 0;
        for (int s = 0; s < results.stringCount && s < core::StringAnalyser::kMaxStrings; ++s)
            count += sounding(results.strings[static_cast<std::size_t>(s)]) ? 1 : 0;
        // With no window or no sounding string the latch stays as it was, so the view does not
        // flip as notes die away. Three strings in generation 7 latch the string view; one string
        // left in generation 7 keeps it, one string in generation 8 drops it.
        if (results.windowMs > 0.0f && count > 0)
        {
            // A new analysis decides afresh; within one, several strings once seen stay shown.
            if (results.generation != latchedGeneration)
            {
                latchedGeneration = results.generation;
                autoLatch = count > 1;
            }
            else
                autoLatch = autoLatch || count > 1;
        }
        strings.polyViewActive = autoLatch ? 1 : 0;
        return;
    }
    default:
        if (strobes.inStrobeMode())
            strobes.suspend(false);
        strings.polyViewActive = 0;
        leavePoly();
        return;
    }
}
} // namespace selvaneamp
