/*
 * Builds the parameter tree from one table of ids, ranges and defaults. Defaults come from three
 * places: constants here, the layout options a product may adjust, and the device defaults looked
 * up for the project. Small helpers wrap the JUCE parameter classes so that every entry gets the
 * same version hint. The core parameters go in first and the product's own follow, which fixes
 * their order; the compressor and drive groups are separate building blocks.
 */
#include "processor/ParameterLayout.h"

#include "foundation/BuiltInIrs.h"
#include "processor/ChoiceLists.h"
#include "processor/DeviceDefaults.h"

#include <algorithm>

namespace selvaneamp::params
{
namespace
{
// JUCE stores this as the version hint of each ParameterID. Audio Unit builds use the hint when
// ordering parameters, so a new value for existing ids can upset saved host automation.
constexpr int kIdVersion = 1;
// Zero-based index into builtInIrNames(), so it selects the 30th name; reordering that list
// changes the default cabinet.
constexpr int kDefaultCabIr = 29;

using Range = juce::NormalisableRange<float>;

Range linear(float start, float end, float interval)
{
    return {start, end, interval};
}

// The skew is an exponent on the normalised position. With 0.5 the middle of the control lands a
// quarter of the way up the range: 20 to 2000 gives 20 + 1980 x 0.25 = 515.
Range skewed(float start, float end, float interval, float skew)
{
    return {start, end, interval, skew};
}

// Lets JUCE work out the skew that puts the given value at the middle of the control. For 0 to
// 1000 with centre 80 that is log(0.5) / log(0.08), about 0.27. The centre must lie strictly
// between start and end.
Range centred(float start, float end, float interval, float centre)
{
    Range range{start, end, interval};
    range.setSkewForCentre(centre);
    return range;
}

void addBool(Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, kIdVersion}, name, defaultValue));
}

void addFloat(Layout& layout, const char* id, const char* name, Range range, float defaultValue, const char* label = "")
{
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, kIdVersion}, name, range, defaultValue,
                                                           juce::AudioParameterFloatAttributes().withLabel(label)));
}

void addInt(Layout& layout, const char* id, const char* name, int minimum, int maximum, int defaultValue)
{
    layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID{id, kIdVersion}, name, minimum, maximum,
                                                         defaultValue));
}

// The default is an index into items. The host sees the index scaled to 0..1 by the list length,
// so a longer list shifts the meaning of automation already recorded.
void addChoice(Layout& layout, const char* id, const char* name, const juce::StringArray& items, int defaultIndex)
{
    layout.add(
        std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, kIdVersion}, name, items, defaultIndex));
}
} // namespace

Layout createParameterLayout(const Product& product, std::int32_t derivedStereoMode)
{
    LayoutOptions options;
    // The hook sees the options before any parameter exists, so its changes reach all the defaults
    // below. A product without a hook keeps the struct's own values.
    if (product.adjustLayout != nullptr)
        product.adjustLayout(product, options);
    // Not the product's to change: they follow from the bus layout and the kind.
    options.stereoMode = derivedStereoMode;
    // This and the stereo mode are assigned after the hook, so whatever it wrote to these two
    // fields is overwritten.
    options.bassKind = product.isBass();

    Layout layout;
    addCoreParameters(layout, product.projectId, options);
    // Products append after the core set. Their ids must differ from the core ids, because the
    // value tree state looks parameters up by id.
    if (product.addParameters != nullptr)
        product.addParameters(product, layout);
    return layout;
}

// Ids are the keys under which values are saved and looked up; renaming one cuts it off from
// existing sessions, while the display name is only a label.
void addCoreParameters(Layout& layout, const char* projectId, const LayoutOptions& options)
{
    const auto device = deviceDefaults(projectId, kDefaultDeviceName, options.deviceOverride, options.bassKind);
    // A negative index, as for a name that is not in the list, becomes 0, so the first reverb type
    // is the default.
    const int reverbTypeDefault = std::max(0, indexOfChoice(reverbTypes, options.reverbType));

    addBool(layout, "tuner_on", "Tuner", true);
    addBool(layout, "tuner_mute", "Tuner Mute", false);
    addBool(layout, "preamp_on", "Amp", true);
    addBool(layout, "reverb_on", "Reverb", options.reverbOn);
    addFloat(layout, "in_trim", "Input Trim", linear(-24.0f, 24.0f, 0.1f), 0.0f);
    addFloat(layout, "out_trim", "Output Trim", linear(-24.0f, 24.0f, 0.1f), 0.0f);
    addBool(layout, "limiter_on", "Limiter", true);
    // The top of the range is -0.1 dB, so the ceiling can't be set to full scale.
    addFloat(layout, "limiter_ceiling", "Limiter Ceiling", linear(-3.0f, -0.1f, 0.1f), -0.3f);
    // Whole steps only: -3 to 9 gives 13 positions, and a product's boostLevel should be one of
    // them.
    addFloat(layout, "out_boost", "Boost Level", linear(-3.0f, 9.0f, 1.0f), options.boostLevel);
    addBool(layout, "gate_on", "Gate", false);
    addFloat(layout, "gate_threshold", "Gate Threshold", linear(-80.0f, -10.0f, 1.0f), -50.0f);
    addChoice(layout, "gate_pos", "Gate Mute At", gatePositions, 1);
    addChoice(layout, "gate_decay", "Gate Decay", gateDecays, 0);
    addChoice(layout, "preamp_eq_mode", "Amp EQ", eqModes, 0);
    addBool(layout, "preamp_smooth", "Amp Smooth", false);
    // The selector and device defaults come from the device lookup above and have to fit the
    // integer ranges given here.
    addInt(layout, "preamp_sel1", "Amp Select 1", 0, 15, device.selectors[0]);
    addInt(layout, "preamp_sel2", "Amp Select 2", 0, 15, device.selectors[1]);
    addInt(layout, "preamp_device", "Amp Device", 0, 127, device.deviceIndex);
    // Ids come from preampMeasId with a zero-based index while the visible names count from one,
    // so i = 0 shows as "Amp 1". The device lookup must supply a position between 0 and 1 for each
    // of the kDeviceControls controls.
    for (int i = 0; i < kDeviceControls; ++i)
        layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{preampMeasId(i), kIdVersion},
                                                               "Amp " + juce::String(i + 1), linear(0.0f, 1.0f, 0.001f),
                                                               device.positions[static_cast<std::size_t>(i)]));
    addFloat(layout, "preamp_gain", "Gain", linear(0.0f, 10.0f, 0.01f), 5.0f);
    addBool(layout, "preamp_boost", "Amp Boost", false);
    addBool(layout, "preamp_eq_hpf_on", "Amp EQ HPF", false);
    addFloat(layout, "preamp_eq_hpf_hz", "Amp EQ HPF Freq", centred(0.0f, 1000.0f, 0.1f, 80.0f), 80.0f);
    addChoice(layout, "preamp_eq_hpf_slope", "Amp EQ HPF Slope", filterSlopes, 1);
    addBool(layout, "preamp_eq_lpf_on", "Amp EQ LPF", false);
    // The control's middle is 8000 Hz but the default is 10000 Hz, so a reset control rests above
    // its centre.
    addFloat(layout, "preamp_eq_lpf_hz", "Amp EQ LPF Freq", centred(1200.0f, 20000.0f, 0.1f, 8000.0f), 10000.0f);
    addChoice(layout, "preamp_eq_lpf_slope", "Amp EQ LPF Slope", filterSlopes, 1);
    addFloat(layout, "preamp_eq_lo_db", "Amp EQ Lo", linear(-15.0f, 15.0f, 0.1f), 0.0f);
    addFloat(layout, "preamp_eq_lo_hz", "Amp EQ Lo Freq", centred(30.0f, 500.0f, 0.1f, 100.0f), 100.0f);
    addFloat(layout, "preamp_eq_hi_db", "Amp EQ Hi", linear(-15.0f, 15.0f, 0.1f), 0.0f);
    addFloat(layout, "preamp_eq_hi_hz", "Amp EQ Hi Freq", centred(1500.0f, 16000.0f, 0.1f, 6000.0f), 8000.0f);
    addFloat(layout, "preamp_eq_b1_db", "Amp EQ B1", linear(-15.0f, 15.0f, 0.1f), 0.0f);
    // The default is the product's bandOneHz, which has to stay within 60 to 3000 Hz.
    addFloat(layout, "preamp_eq_b1_hz", "Amp EQ B1 Freq", centred(60.0f, 3000.0f, 0.1f, 400.0f), options.bandOneHz);
    // With skew 0.5 the middle of the control is about 0.3 + 5.7 x 0.25 = 1.73, which leaves more
    // travel for low Q values.
    addFloat(layout, "preamp_eq_b1_q", "Amp EQ B1 Q", skewed(0.3f, 6.0f, 0.01f, 0.5f), 1.0f);
    addFloat(layout, "preamp_eq_b2_db", "Amp EQ B2", linear(-15.0f, 15.0f, 0.1f), 0.0f);
    addFloat(layout, "preamp_eq_b2_hz", "Amp EQ B2 Freq", centred(300.0f, 12000.0f, 0.1f, 2500.0f), 2500.0f);
    addFloat(layout, "preamp_eq_b2_q", "Amp EQ B2 Q", skewed(0.3f, 6.0f, 0.01f, 0.5f), 1.0f);
    addBool(layout, "preamp_eq_b3_on", "Amp EQ B3", false);
    addFloat(layout, "preamp_eq_b3_db", "Amp EQ B3", linear(-15.0f, 15.0f, 0.1f), 0.0f);
    addFloat(layout, "preamp_eq_b3_hz", "Amp EQ B3 Freq", centred(100.0f, 12000.0f, 0.1f, 3000.0f), 3000.0f);
    addFloat(layout, "preamp_eq_b3_q", "Amp EQ B3 Q", skewed(1.0f, 18.0f, 0.01f, 0.5f), 8.0f);
    addBool(layout, "cab_on", "Cabinet", true);
    addBool(layout, "cab_hpf_on", "Cab HPF", false);
    addFloat(layout, "cab_hpf_hz", "Cab HPF Hz", skewed(0.0f, 1000.0f, 1.0f, 0.5f), 80.0f);
    addChoice(layout, "cab_hpf_slope", "Cab HPF Slope", filterSlopes, 1);
    addBool(layout, "cab_lpf_on", "Cab LPF", false);
    addFloat(layout, "cab_lpf_hz", "Cab LPF Hz", skewed(1200.0f, 20000.0f, 10.0f, 0.5f), 7000.0f);
    addChoice(layout, "cab_lpf_slope", "Cab LPF Slope", filterSlopes, 1);
    addBool(layout, "cab_trim_on", "Cab Trim", false);
    // The lower limit is 0.001 rather than 0, so the length never reaches zero.
    addFloat(layout, "cab_trim", "Cab Trim Length", linear(0.001f, 1.0f, 0.001f), 1.0f);
    addBool(layout, "cab_phase", "Cab Phase", false);
    // The derived stereo mode is used directly as an index, so its numbering must match the order
    // of stereoModes.
    addChoice(layout, "stereo_mode", "Stereo Mode", stereoModes, static_cast<int>(options.stereoMode));
    addBool(layout, "pack_level_comp", "Pack Level Comp", true);
    addChoice(layout, "cab_ir", "Cabinet IR", device::builtInIrNames(), kDefaultCabIr);
    addBool(layout, "delay_on", "Delay", options.delayOn);
    addBool(layout, "delay_sync", "Delay Sync", true);
    addBool(layout, "delay_host_tempo", "Delay Follows Host", true);
    addChoice(layout, "delay_div", "Delay Division", delayDivisions, 5);
    addFloat(layout, "delay_bpm", "Delay BPM", linear(40.0f, 240.0f, 0.1f), 120.0f);
    addFloat(layout, "delay_time_ms", "Delay Time", skewed(20.0f, 2000.0f, 1.0f, 0.5f), 350.0f);
    addFloat(layout, "delay_repeats", "Delay Repeats", linear(0.0f, 100.0f, 0.1f), 35.0f);
    addFloat(layout, "delay_dark", "Delay Dark", linear(0.0f, 100.0f, 0.1f), 45.0f);
    addFloat(layout, "delay_offset", "Delay Offset", linear(-30.0f, 30.0f, 0.1f), 0.0f);
    addFloat(layout, "delay_mix", "Delay Mix", linear(0.0f, 100.0f, 0.1f), options.delayMix);
    addChoice(layout, "delay_place", "Delay Place", places, 0);
    addChoice(layout, "reverb_type", "Reverb", reverbTypes, reverbTypeDefault);
    addFloat(layout, "reverb_mix", "Mix", linear(0.0f, 100.0f, 0.1f), options.reverbMix);
    // Centring on 1.0 puts half and double at the two ends of the control, with the default in the
    // middle.
    addFloat(layout, "reverb_decay", "Reverb Decay", centred(0.5f, 2.0f, 0.01f, 1.0f), 1.0f);
    addFloat(layout, "reverb_predelay", "Reverb Predelay", linear(0.0f, 100.0f, 1.0f), 0.0f);
    addFloat(layout, "reverb_hpf_hz", "Reverb HPF Hz", centred(40.0f, 500.0f, 0.1f, 120.0f), 120.0f);
    addChoice(layout, "reverb_place", "Reverb Place", places, 0);
}

// Its ids are fixed, so a layout can take this group once only; the caller chooses the character,
// the mix and the on state that differ between products.
void addCompressorGroup(Layout& layout, int characterDefault, float mixDefault, bool onDefault)
{
    addBool(layout, "comp_on", "Comp", onDefault);
    addFloat(layout, "comp", "Comp Mix", linear(0.0f, 1.0f, 0.001f), mixDefault);
    addChoice(layout, "comp_attack", "Comp Attack", compAttacks, 1);
    addChoice(layout, "comp_release", "Comp Release", compReleases, 0);
    addChoice(layout, "comp_character", "Comp Character", compCharacters, characterDefault);
    addFloat(layout, "comp_threshold", "Comp Threshold", linear(-48.0f, 0.0f, 0.1f), -24.0f);
    addFloat(layout, "comp_ratio", "Comp Ratio", skewed(1.5f, 10.0f, 0.01f, 0.5f), 4.0f);
}

// Like the compressor group, it can be added to a layout only once.
void addDriveGroup(Layout& layout)
{
    addBool(layout, "drive_present", "Drive In Strip", false);
    addBool(layout, "drive_on", "Drive", true);
    addFloat(layout, "drive_gain", "Drive Gain", linear(0.0f, 10.0f, 0.01f), 5.0f);
    addFloat(layout, "drive_tone", "Drive Tone", linear(0.0f, 10.0f, 0.01f), 5.0f);
    addFloat(layout, "drive_volume", "Drive Volume", linear(-12.0f, 12.0f, 0.1f), 0.0f, "dB");
}
} // namespace selvaneamp::params
