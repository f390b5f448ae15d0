/*
 * Converts raw values into engine units: percentages become fractions, choices become rounded
 * indices, and missing parameters take fixed defaults or those of the settings record.
 * readHostTempo supplies the tempo that applyDelaySettings takes, so it is called first. The delay
 * and reverb mappers call their setters each time, while the octave mapper compares with the last
 * applied record and stops early if nothing differs. boostTarget and preampEqSettings only compute
 * and return a result.
 */
#include "foundation/Math.h"
#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"

#include <cmath>
#include <cstring>

// The mappers from raw parameter values to the engines' settings. Each is cheap when nothing
// changed, so the block driver calls them on every chunk.
namespace selvaneamp
{
namespace
{
constexpr float kSilenceDb = -100.0f;
constexpr std::array<int, 5> kSlopes{6, 12, 18, 24, 48}; // dB per octave, in the slope list's order

float valueOr(std::atomic<float>* p, float fallback)
{
    return p != nullptr ? p->load(std::memory_order_relaxed) : fallback;
}

bool isOn(std::atomic<float>* p)
{
    return p != nullptr && p->load(std::memory_order_relaxed) > 0.5f;
}

// The parameter holds a list position, the fallback a slope in dB per octave. Position 2 gives 18;
// a stray 7 is limited to 4 and gives 48.
int slopeOf(std::atomic<float>* p, int fallback)
{
    if (p == nullptr)
        return fallback;
    const auto index = std::clamp(static_cast<int>(std::lrint(p->load(std::memory_order_relaxed))), 0,
                                  static_cast<int>(kSlopes.size()) - 1);
    return kSlopes[static_cast<std::size_t>(index)];
}
} // namespace

// Returns 0 when there is no play head, position or tempo, or when the tempo is not positive;
// callers treat 0 as unknown. The result is also kept in hostTempo and in an atomic copy that
// other threads can read.
double AmpProcessor::readHostTempo()
{
    double bpm = 0.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto hostBpm = position->getBpm(); hostBpm.hasValue() && *hostBpm > 0.0)
                bpm = *hostBpm;
    hostTempo = bpm;
    shownHostTempo.store(static_cast<float>(bpm), std::memory_order_relaxed);
    return bpm;
}

// Gives a linear gain. It is 1 for a bass and whenever the amp stage is absent or switched off.
float AmpProcessor::boostTarget() const
{
    const auto presence = raw.presence[stage::amp];
    const auto enable = raw.enable[stage::amp];
    if ((presence != nullptr && presence->load() <= 0.5f) || (enable != nullptr && enable->load() <= 0.5f) ||
        product->isBass())
        return 1.0f;
    // Selectors 0 and 1 read their own choice parameter, where any position above 0 means boosted.
    // Any other value falls back to the plain boost switch.
    const int selector = boostSelector.load(std::memory_order_relaxed);
    bool on = false;
    if (selector == 0 || selector == 1)
    {
        const auto p = raw.preampSel[static_cast<std::size_t>(selector)];
        on = p != nullptr && std::lrint(p->load()) > 0;
    }
    else
        on = isOn(raw.preampBoost);
    return on ? juce::Decibels::decibelsToGain(valueOr(raw.outBoost, 0.0f), kSilenceDb) : 1.0f;
}

// Missing gains become 0 dB, so that band is flat; missing frequencies, Q values and slopes keep
// the record's defaults.
core::PreampEqSettings AmpProcessor::preampEqSettings() const
{
    const auto& r = raw;
    core::PreampEqSettings s;
    s.hpfOn = isOn(r.eqHpfOn);
    s.hpfHz = valueOr(r.eqHpfHz, static_cast<float>(s.hpfHz));
    s.hpfSlope = slopeOf(r.eqHpfSlope, s.hpfSlope);
    s.lowShelfDb = valueOr(r.eqLoDb, 0.0f);
    s.lowShelfHz = valueOr(r.eqLoHz, static_cast<float>(s.lowShelfHz));
    s.bell1Db = valueOr(r.eqBand[0][0], 0.0f);
    s.bell1Hz = valueOr(r.eqBand[0][1], static_cast<float>(s.bell1Hz));
    s.bell1Q = valueOr(r.eqBand[0][2], static_cast<float>(s.bell1Q));
    s.bell2Db = valueOr(r.eqBand[1][0], 0.0f);
    s.bell2Hz = valueOr(r.eqBand[1][1], static_cast<float>(s.bell2Hz));
    s.bell2Q = valueOr(r.eqBand[1][2], static_cast<float>(s.bell2Q));
    s.bell3On = isOn(r.eqB3On);
    s.bell3Db = valueOr(r.eqBand[2][0], 0.0f);
    s.bell3Hz = valueOr(r.eqBand[2][1], static_cast<float>(s.bell3Hz));
    s.bell3Q = valueOr(r.eqBand[2][2], static_cast<float>(s.bell3Q));
    s.highShelfDb = valueOr(r.eqHiDb, 0.0f);
    s.highShelfHz = valueOr(r.eqHiHz, static_cast<float>(s.highShelfHz));
    s.lpfOn = isOn(r.eqLpfOn);
    s.lpfHz = valueOr(r.eqLpfHz, static_cast<float>(s.lpfHz));
    s.lpfSlope = slopeOf(r.eqLpfSlope, s.lpfSlope);

    // A device with its own tone stage takes over the tone; the pass filters stay.
    if (! product->isBass() && r.eqMode != nullptr && std::lrint(r.eqMode->load()) == 0 &&
        deviceHasTone.load(std::memory_order_relaxed))
    {
        // Only this copy is flattened. The parameters keep their values, so the bands return once
        // the mode or the device changes.
        s.lowShelfDb = s.bell1Db = s.bell2Db = s.bell3Db = s.highShelfDb = 0.0;
        s.bell3On = false;
    }
    return s;
}

void AmpProcessor::updatePreampEq()
{
    ampEq.setSettings(preampEqSettings());
}

void AmpProcessor::applyDelaySettings(double tempo)
{
    const auto& r = raw;
    // Used when sync is off; with sync on, the time from the note division replaces it.
    float timeMs = valueOr(r.delayTimeMs, 350.0f);
    if (isOn(r.delaySync))
    {
        // The host's tempo needs both a known value and its switch. With the switch on but a tempo
        // of 0, the delay's own BPM is used, or 120 without that parameter.
        const double bpm = tempo > 0.0 && isOn(r.delayHostTempo) ? tempo : valueOr(r.delayBpm, 120.0f);
        const int index = r.delayDiv != nullptr ? static_cast<int>(std::lrint(r.delayDiv->load())) : 5;
        // A tempo of 0 gives no finite time: the delay keeps the one it has.
        timeMs = static_cast<float>(params::delayDivisionMs(index, bpm));
    }
    delay.setTimeMs(timeMs);
    // Percent to fraction: 35 becomes 0.35. The mix below is scaled the same way.
    delay.setRepeats(valueOr(r.delayRepeats, 35.0f) * 0.01f);
    delay.setDark(math::darkPercentToHz(valueOr(r.delayDark, 45.0f)));
    delay.setOffsetMs(valueOr(r.delayOffset, 0.0f));
    delay.setMix(valueOr(r.delayMix, 0.0f) * 0.01f);
}

void AmpProcessor::applyReverbSettings()
{
    const auto& r = raw;
    // Without the parameter the reverb keeps its present type. An index past the end is limited to
    // the last type.
    if (r.reverbType != nullptr)
        reverb.setType(std::clamp(static_cast<int>(std::lrint(r.reverbType->load())), 0, core::Reverb::kTypes - 1));
    reverb.setMix(valueOr(r.reverbMix, 30.0f) * 0.01f);
    reverb.setDecay(valueOr(r.reverbDecay, 1.0f));
    reverb.setPredelayMs(valueOr(r.reverbPredelay, 0.0f));
    reverb.setLowCutHz(valueOr(r.reverbHpfHz, 120.0f));
}

// A stage that is off still yields a full record, with a mix of 0, so the engine is configured in
// that case as well.
void AmpProcessor::applyOctaveSettings()
{
    const bool gateOn = stageActive(stage::gate) && raw.gateThreshold != nullptr;
    // With the gate stage active its threshold is followed within -90..-20 dB, so -10 becomes -20.
    // Otherwise a fixed -50 dB applies.
    const float gateDb = gateOn ? std::clamp(raw.gateThreshold->load(), -90.0f, -20.0f) : -50.0f;
    const bool absent = ! product->isBass() && ! product->hasOctave;
    const auto off = [](std::atomic<float>* p) { return p != nullptr && p->load() <= 0.5f; };
    const float mix =
        absent || off(raw.presence[stage::octave]) || off(raw.enable[stage::octave]) ? 0.0f : valueOr(raw.octave, 0.0f);
    core::OctaverSettings input;
    // The octave level and both gains are carried over from the record applied last, so they must
    // be read before it is replaced below.
    input.octaveLevel = octaveSettings.octaveLevel;
    input.subOctaveLevel = 0.0f;
    input.octaveGain = octaveSettings.octaveGain;
    input.subOctaveGain = octaveSettings.subOctaveGain;
    input.toneHz = valueOr(raw.octaveToneHz, 120.0f);
    input.highPassHz = 10.0f;
    input.gateDb = gateDb;
    const auto settings = core::Octaver::makeSettings(mix, input);
    // Compares bytes, so 0.0 against -0.0 counts as a change and costs one extra configure. The
    // flag makes the first call after a prepare go through regardless.
    if (octaveConfigured && std::memcmp(&settings, &octaveSettings, sizeof settings) == 0)
        return;
    octaver.configure(settings);
    octaveSettings = settings;
    octaveConfigured = true;
    // Counts the configurations actually applied; calls that return early above leave it alone.
    ++octaveChanges;
}
} // namespace selvaneamp
