/*
 * Turns parameter ids into atomic value pointers kept in raw, so that later reads are plain loads
 * without a string look-up. A pointer is null where the product or its layout lacks the parameter,
 * and the helpers below answer null with a fallback or a fixed on or off. buildGuardTable pairs
 * the live values with replacements, and guardParameters writes those back over NaN or infinity.
 * stageActive and bassChainSettings read through raw, so resolveParameters has to run before them;
 * the guard pass belongs before the reads too, since the rounding helper needs finite input.
 */
#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"
#include "processor/DeviceDefaults.h"

#include <cmath>

// Parameter look-ups of the processor: raw value pointers, the non-finite guard and the
// settings record of the bass pedal chain.
namespace selvaneamp
{
namespace
{
using Raw = std::atomic<float>*;

// A missing switch counts as on: a stage that has no switch cannot be turned off by one. NaN fails
// the comparison and reads as off.
bool onOrAbsent(Raw p)
{
    return p == nullptr || p->load(std::memory_order_relaxed) > 0.5f;
}

// The counterpart for options that must be asked for: a missing parameter reads as off.
bool onAndPresent(Raw p)
{
    return p != nullptr && p->load(std::memory_order_relaxed) > 0.5f;
}

// Only a null pointer selects the fallback; a stored value is returned unchecked, whatever its
// range.
float valueOr(Raw p, float fallback)
{
    return p != nullptr ? p->load(std::memory_order_relaxed) : fallback;
}

// Choice values are stored as floats, so they are rounded rather than cut off: 1.9999 gives 2,
// where a bare cast would give 1. The result is not limited to the length of the choice list, and
// lrint has no defined result for a non-finite value.
int indexOr(Raw p, int fallback)
{
    return p != nullptr ? static_cast<int>(std::lrint(p->load(std::memory_order_relaxed))) : fallback;
}
} // namespace

// Needs product and chainStages to be set. An id the layout does not know yields null. Fields
// belonging to the branch not taken below are not assigned at all, so they keep what they held
// before the call.
void AmpProcessor::resolveParameters()
{
    const auto find = [this](const juce::String& id) { return parameters.getRawParameterValue(id); };
    auto& r = raw;
    r.eqHpfOn = find(params::preampEqId("hpf_on"));
    r.eqHpfHz = find(params::preampEqId("hpf_hz"));
    r.eqHpfSlope = find(params::preampEqId("hpf_slope"));
    r.eqLoDb = find(params::preampEqId("lo_db"));
    r.eqLoHz = find(params::preampEqId("lo_hz"));
    r.eqHiDb = find(params::preampEqId("hi_db"));
    r.eqHiHz = find(params::preampEqId("hi_hz"));
    r.eqLpfOn = find(params::preampEqId("lpf_on"));
    r.eqLpfHz = find(params::preampEqId("lpf_hz"));
    r.eqLpfSlope = find(params::preampEqId("lpf_slope"));
    r.eqMode = find("preamp_eq_mode");
    r.eqB3On = find(params::preampEqId("b3_on"));
    // Bands count from 0 here and from 1 in the ids: b = 0 builds "b1_db", "b1_hz" and "b1_q". The
    // columns are gain, frequency and Q in that order, and preampEqSettings reads them by the same
    // positions.
    for (int b = 0; b < 3; ++b)
    {
        const auto band = "b" + juce::String(b + 1);
        auto& row = r.eqBand[static_cast<std::size_t>(b)];
        row[0] = find(params::preampEqId(band + "_db"));
        row[1] = find(params::preampEqId(band + "_hz"));
        row[2] = find(params::preampEqId(band + "_q"));
    }
    r.inTrim = find("in_trim");
    r.outTrim = find("out_trim");
    r.tunerMute = find("tuner_mute");
    r.stereoMode = find("stereo_mode");
    r.preampSmooth = find("preamp_smooth");
    r.cabHpfOn = find("cab_hpf_on");
    r.cabHpfHz = find("cab_hpf_hz");
    r.cabHpfSlope = find("cab_hpf_slope");
    r.cabLpfOn = find("cab_lpf_on");
    r.cabLpfHz = find("cab_lpf_hz");
    r.cabLpfSlope = find("cab_lpf_slope");
    r.cabTrimOn = find("cab_trim_on");
    r.cabTrim = find("cab_trim");
    r.cabPhase = find("cab_phase");
    r.limiterCeiling = find("limiter_ceiling");
    r.outBoost = find("out_boost");
    r.preampBoost = find("preamp_boost");
    r.preampSel[0] = find("preamp_sel1");
    r.preampSel[1] = find("preamp_sel2");
    // Rows line up with the stage:: constants, so raw.enable[stage::gate] is the gate's switch. A
    // stage without an id gets null, which stageActive takes as on. The tuner row may be set to
    // null after this loop; done earlier, the loop would fill it again.
    for (int row = 0; row < kNumChainStages; ++row)
    {
        const auto& stage = chainStages[static_cast<std::size_t>(row)];
        r.enable[static_cast<std::size_t>(row)] = stage.enableId != nullptr ? find(stage.enableId) : nullptr;
        r.presence[static_cast<std::size_t>(row)] = stage.presenceId != nullptr ? find(stage.presenceId) : nullptr;
    }
    // Without a tuner switch the tap always runs.
    if (! product->hasTunerSwitch)
        r.enable[stage::tuner] = nullptr;

    const bool bassKind = product->isBass();
    // Shared by the bass and by guitars with a compressor. Elsewhere raw.comp being non-null is
    // the sign that there is a compressor to prepare.
    const auto findCompressor = [&]
    {
        r.comp = find("comp");
        r.compAttack = find("comp_attack");
        r.compRelease = find("comp_release");
        r.compCharacter = find("comp_character");
        r.compRatio = find("comp_ratio");
        r.compThreshold = find("comp_threshold");
    };
    if (bassKind)
    {
        findCompressor();
        r.ampBlendWet = find("amp_blend_wet");
        r.ampBlendHz = find("amp_blend_hz");
        r.ampBlendInvert = find("amp_blend_invert");
        r.cabMix = find("cab_mix");
        r.bassHpf = find("bass_hpf");
        r.bassHpfHz4 = find("bass_hpf_hz_4");
        r.bassHpfHz5 = find("bass_hpf_hz_5");
        r.bassLpf = find("bass_lpf");
        r.bassLpfHzFingers = find("bass_lpf_hz_fingers");
        r.bassLpfHzSlap = find("bass_lpf_hz_slap");
        r.octave = find("octave");
        r.octaveToneHz = find("octave_tone_hz");
        r.filter = find("filter");
        r.filterMode = find("filter_mode");
        r.filterDirection = find("filter_direction");
        r.filterResonance = find("filter_resonance");
        r.filterRange = find("filter_range");
        r.filterKeepLows = find("filter_keep_lows");
        r.filterKeepHz = find("filter_keep_hz");
        r.filterReleaseMs = find("filter_release_ms");
        r.chorus = find("chorus");
        r.chorusRateHz = find("chorus_rate_hz");
        r.chorusCrossoverHz = find("chorus_crossover_hz");
        r.bassHpfOn = find("bass_hpf_on");
        r.bassLpfOn = find("bass_lpf_on");
    }
    else
    {
        // Ids are looked up per feature the product has. prepareToPlay tests raw.driveGain,
        // raw.phaserMix and raw.octave to decide whether those engines are prepared, so a pointer
        // filled in here also switches on that work.
        if (product->hasComp)
            findCompressor();
        if (product->hasOctave)
        {
            r.octave = find("octave");
            r.octaveToneHz = find("octave_tone_hz");
        }
        if (product->hasDrive)
        {
            r.driveGain = find("drive_gain");
            r.driveTone = find("drive_tone");
            r.driveVolume = find("drive_volume");
        }
        if (product->hasPhaser)
        {
            r.phaserMix = find("phaser_mix");
            r.phaserRate = find("phaser_rate");
            r.phaserDepth = find("phaser_depth");
            r.phaserFeedback = find("phaser_feedback");
            r.phaserStages = find("phaser_stages");
            r.phaserPlace = find("phaser_place");
        }
    }
    // From here on the ids are looked up for both kinds of product. One that a layout lacks stays
    // null, and its reader falls back to a default.
    r.gateThreshold = find("gate_threshold");
    r.gatePos = find("gate_pos");
    r.gateDecay = find("gate_decay");
    r.delaySync = find("delay_sync");
    r.delayTimeMs = find("delay_time_ms");
    r.delayDiv = find("delay_div");
    r.delayBpm = find("delay_bpm");
    r.delayHostTempo = find("delay_host_tempo");
    r.delayRepeats = find("delay_repeats");
    r.delayDark = find("delay_dark");
    r.delayOffset = find("delay_offset");
    r.delayMix = find("delay_mix");
    r.reverbType = find("reverb_type");
    r.reverbMix = find("reverb_mix");
    r.reverbDecay = find("reverb_decay");
    r.reverbPredelay = find("reverb_predelay");
    r.delayPlace = find("delay_place");
    r.reverbPlace = find("reverb_place");
    r.reverbHpfHz = find("reverb_hpf_hz");
    r.packLevelComp = find("pack_level_comp");
    r.preampGain = find("preamp_gain");
    r.preampDevice = find("preamp_device");
}

// Rebuilds the table from nothing, so it can be run again. It clears and grows the vector that
// guardParameters walks, so the two must not overlap.
void AmpProcessor::buildGuardTable()
{
    // The device index the library scan found, as the layout's default does.
    int defaultDevice = 0;
    // The first device with the default name wins. With an empty library or no match the index
    // stays 0.
    for (int i = 0; i < captured.devices.size(); ++i)
        if (captured.devices.getReference(i).shownName() == params::kDefaultDeviceName)
        {
            defaultDevice = i;
            break;
        }
    // A negative index, the sign that the list has no such entry, becomes 0.
    const float plate = static_cast<float>(std::max(0, params::indexOfChoice(params::reverbTypes, "Plate")));

    guards.clear();
    for (auto* parameter : getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        auto* value = parameters.getRawParameterValue(id);
        if (value == nullptr)
            continue;
        ParamGuard g;
        g.value = value;
        // getDefaultValue is normalised to 0..1 while the raw value is in real units, so it has to
        // be mapped back through the range. On a linear range of 0 to 200, a default of 0.25
        // becomes 50.
        g.fallback = ranged->convertFrom0to1(ranged->getDefaultValue());
        // These ids get a replacement of their own in place of the layout's default. The reverb
        // mix is in percent: 30 here reaches the reverb as 0.3.
        if (id == "preamp_device")
            g.fallback = static_cast<float>(defaultDevice);
        else if (id == "stereo_mode" || id == "delay_mix")
            g.fallback = 0.0f;
        else if (id == "reverb_type")
            g.fallback = plate;
        else if (id == "reverb_mix")
            g.fallback = 30.0f;
        // For these a bad value is replaced by the last finite one, so the control stays where it
        // was instead of jumping to its default.
        g.keepLast = id == "octave" || id == "filter" || id == "chorus" || id == "comp" || id == "comp_threshold" ||
                     id == "comp_ratio";
        // Gives keepLast entries something to restore if the very first value seen is already
        // non-finite.
        g.lastGood = g.fallback;
        guards.push_back(g);
    }
}

// Example: "comp" last held 40 and now holds NaN, so 40 is written back; "reverb_mix" holding NaN
// gets 30 whatever it held before. Finite values pass even when they are out of range. lastGood is
// a plain field, so calls must not run on two threads at once.
void AmpProcessor::guardParameters() noexcept
{
    for (auto& g : guards)
    {
        const float v = g.value->load(std::memory_order_relaxed);
        if (! std::isfinite(v))
            g.value->store(g.keepLast ? g.lastGood : g.fallback, std::memory_order_relaxed);
        else if (g.keepLast)
            g.lastGood = v;
    }
}

// Three conditions must hold: the block exists, its presence switch is on and its enable switch is
// on. The row indexes both arrays unchecked, so it must lie in 0 to kNumChainStages - 1.
bool AmpProcessor::stageActive(int row) const
{
    const auto r = static_cast<std::size_t>(row);
    return blockExists(row) && onOrAbsent(raw.presence[r]) && onOrAbsent(raw.enable[r]);
}

// Returns a complete record by value and touches no engine. The record's own initial values serve
// as fallbacks for most missing parameters, so changing those defaults changes what a product
// without the parameter gets. Apart from gateDecay, numbers are passed on without a range check.
BassChainSettings AmpProcessor::bassChainSettings(double tempo) const
{
    const auto& r = raw;
    const bool bassKind = product->isBass();
    const auto active = [this](int row) { return stageActive(row); };
    BassChainSettings s;
    s.gateActive = active(stage::gate);
    s.gateThresholdDb = valueOr(r.gateThreshold, s.gateThresholdDb);
    // Index 0 puts the gate at the start. Without the parameter the result is false.
    s.gateAtStart = r.gatePos != nullptr && indexOr(r.gatePos, 1) == 0;
    // Limited to the two choices 0 and 1, so a stray 3 becomes 1.
    s.gateDecay = std::clamp(indexOr(r.gateDecay, 0), 0, 1);
    s.compActive = (bassKind || product->hasComp) && active(stage::comp);
    // The compressor values of this record are the bass product's own; a guitar's are not read.
    if (bassKind)
    {
        s.compMix = valueOr(r.comp, 0.0f);
        s.compThresholdDb = valueOr(r.compThreshold, s.compThresholdDb);
        s.compRatio = valueOr(r.compRatio, s.compRatio);
        s.compAttack = indexOr(r.compAttack, s.compAttack);
        s.compRelease = indexOr(r.compRelease, s.compRelease);
        s.compCharacter = indexOr(r.compCharacter, s.compCharacter);
    }
    else
        s.compMix = 0.0f;
    // The mix is copied even when the stage is inactive, so a reader of the record has to look at
    // both fields. The filter and chorus below work the same way.
    s.octaveActive = (bassKind || product->hasOctave) && active(stage::octave);
    s.octaveMix = valueOr(r.octave, 0.0f);
    s.octaveToneHz = valueOr(r.octaveToneHz, s.octaveToneHz);
    s.filterActive = bassKind && active(stage::envelope);
    s.filterAmount = valueOr(r.filter, 0.0f);
    s.filterMode = indexOr(r.filterMode, s.filterMode);
    s.filterDirection = indexOr(r.filterDirection, s.filterDirection);
    s.filterResonance = valueOr(r.filterResonance, s.filterResonance);
    s.filterRange = indexOr(r.filterRange, s.filterRange);
    // Calling onAndPresent alone would turn a missing parameter into off; the null test keeps the
    // record's default instead. delaySync and delayHostTempo are handled alike.
    s.filterKeepLows = r.filterKeepLows == nullptr ? s.filterKeepLows : onAndPresent(r.filterKeepLows);
    s.filterKeepHz = valueOr(r.filterKeepHz, s.filterKeepHz);
    s.filterReleaseMs = valueOr(r.filterReleaseMs, s.filterReleaseMs);
    s.chorusActive = bassKind && active(stage::chorus);
    s.chorusMix = valueOr(r.chorus, 0.0f);
    s.chorusRateHz = valueOr(r.chorusRateHz, s.chorusRateHz);
    s.chorusCrossoverHz = valueOr(r.chorusCrossoverHz, s.chorusCrossoverHz);
    // Present looks at the presence switch alone, while active also needs the block to exist and
    // the enable switch to be on. A delay that is merely switched off is therefore present but not
    // active. The reverb has the same pair.
    s.delayPresent = onOrAbsent(r.presence[stage::delay]);
    s.delayActive = active(stage::delay);
    s.delayPost = onAndPresent(r.delayPlace);
    s.delaySync = r.delaySync == nullptr ? s.delaySync : onAndPresent(r.delaySync);
    s.delayHostTempo = r.delayHostTempo == nullptr ? s.delayHostTempo : onAndPresent(r.delayHostTempo);
    s.delayDiv = indexOr(r.delayDiv, s.delayDiv);
    s.delayBpm = valueOr(r.delayBpm, s.delayBpm);
    // Handed over as it is: 0 means that the host gave no usable tempo, as readHostTempo returns
    // it.
    s.hostTempo = tempo;
    s.delayTimeMs = valueOr(r.delayTimeMs, s.delayTimeMs);
    s.delayRepeats = valueOr(r.delayRepeats, s.delayRepeats);
    s.delayDark = valueOr(r.delayDark, s.delayDark);
    s.delayOffsetMs = valueOr(r.delayOffset, s.delayOffsetMs);
    s.delayMix = valueOr(r.delayMix, s.delayMix);
    s.reverbPresent = onOrAbsent(r.presence[stage::reverb]);
    s.reverbActive = active(stage::reverb);
    s.reverbPost = onAndPresent(r.reverbPlace);
    s.reverbType = indexOr(r.reverbType, s.reverbType);
    s.reverbMix = valueOr(r.reverbMix, s.reverbMix);
    s.reverbDecay = valueOr(r.reverbDecay, s.reverbDecay);
    s.reverbPredelayMs = valueOr(r.reverbPredelay, s.reverbPredelayMs);
    s.reverbHpfHz = valueOr(r.reverbHpfHz, s.reverbHpfHz);
    s.cabActive = active(stage::cab);
    s.cabMix = valueOr(r.cabMix, s.cabMix);
    // Unlike the stage switches, a missing switch for either pass filter means off.
    s.bassHpfOn = onAndPresent(r.bassHpfOn);
    s.bassHpf = indexOr(r.bassHpf, s.bassHpf);
    s.bassHpfHz4 = valueOr(r.bassHpfHz4, s.bassHpfHz4);
    s.bassHpfHz5 = valueOr(r.bassHpfHz5, s.bassHpfHz5);
    s.bassLpfOn = onAndPresent(r.bassLpfOn);
    s.bassLpf = indexOr(r.bassLpf, s.bassLpf);
    s.bassLpfHzFingers = valueOr(r.bassLpfHzFingers, s.bassLpfHzFingers);
    s.bassLpfHzSlap = valueOr(r.bassLpfHzSlap, s.bassLpfHzSlap);
    // The hold comes from an atomic member, not from a parameter; any non-zero value sets it.
    s.holdHpf = holdBassHighPass.load(std::memory_order_relaxed) != 0;
    return s;
}
} // namespace selvaneamp
