/*
 * Resolves a map of text keys into one Cab, filling gaps with defaults and deriving the values
 * that depend on several keys. readCab copies scalars, lists and filter triples first, then hands
 * the partly filled Cab to generateModes, which adds a seeded random set of cone modes and a gain
 * for each driver. All randomness comes from one Draws sequence, so the order and number of draws
 * are part of the result: the same map gives the same cabinet, and one extra draw changes
 * everything after it.
 */
#include "cabinet/synth/Cab.h"

#include "cabinet/synth/SynthMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace cabir::synth
{
namespace
{
// |gain| of 1 or more would let the box echo sum diverge (K / (1 - G) with 1 - G = 0).
constexpr double kMaxEchoGain = 0.99;
// Scales the port area when the port faces the rear: the default 150 cm2 becomes 52.5.
constexpr double kRearPortAreaShare = 0.35;

// The result may be shorter than the caller expects, so callers that index it check its size first
// or go through listWithDefaults.
std::vector<double> listOf(const KeyMap& map, const std::string& key, const std::string& fallback)
{
    return readNumbers(readText(map, key, fallback));
}

// The first numbers of the key, the missing ones taken from the fallback text.
std::vector<double> listWithDefaults(const KeyMap& map, const std::string& key, const std::string& fallback)
{
    // Fills by position: a baffle of one number, 0.8, becomes 0.8, 0.6, 0.4. The result is at
    // least as long as the fallback list, which is what lets readCab index three entries
    // unchecked, so a fallback must hold as many numbers as its caller reads. Surplus numbers are
    // kept.
    auto numbers = listOf(map, key, fallback);
    const auto defaults = readNumbers(fallback);
    for (std::size_t i = numbers.size(); i < defaults.size(); ++i)
        numbers.push_back(defaults[i]);
    return numbers;
}

// Amplitude convention: 20 dB is a factor of 10, and 0 dB is 1, not 0.
double dbToGain(double db)
{
    return math::exp10(db / 20.0);
}

// Truncation toward zero that is defined for every double (NaN gives 0, the rest saturates).
std::int64_t truncated(double x)
{
    // Only NaN differs from itself. It has to be caught first, since it would fail both limit
    // comparisons and reach the cast, which is undefined for it.
    if (! (x == x))
        return 0;
    // Slightly below 2^63 (about 9.223e18), so whatever passes both checks fits the integer type.
    constexpr double kLimit = 9.2e18;
    if (x >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (x <= -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// The low 32 bits of the seed truncated toward zero.
std::uint32_t seedOf(double x)
{
    if (! std::isfinite(x))
        return 0;
    // fmod keeps the sign of its first argument, hence the correction below: -1 becomes
    // 4294967295, while 4294967297 wraps to 1. Without it a negative value would reach an unsigned
    // cast that is undefined.
    double t = std::fmod(std::trunc(x), 4294967296.0); // exact
    if (t < 0.0)
        t += 4294967296.0;
    return static_cast<std::uint32_t>(t);
}

// Two successive 32-bit outputs make one 53-bit uniform draw in [0, 1).
class Draws
{
public:
    explicit Draws(std::uint32_t seed) : gen(seed) {}

    double next()
    {
        // Separate statements fix which output is drawn first; inside one expression the order of
        // the two calls would be unspecified.
        const std::uint32_t o1 = static_cast<std::uint32_t>(gen());
        const std::uint32_t o2 = static_cast<std::uint32_t>(gen());
        // o2 fills the upper 32 bits and the top 21 bits of o1 the lower ones. The largest value
        // is 2^53 - 1, so the scaled result stays below 1, which the truncating casts in
        // generateModes rely on.
        const std::uint64_t bits = (static_cast<std::uint64_t>(o2) << 21) + (o1 >> 11);
        return static_cast<double>(bits) * 0x1p-53;
    }

private:
    std::mt19937 gen;
};

// Draws one base set of modes, then gives each driver a slightly detuned copy. cab.driver_xy must
// already be filled, because its size sets how many copies are made. Results are appended, so the
// Cab's mode and gain lists should be empty on entry.
void generateModes(const KeyMap& map, Cab& cab)
{
    const auto [lo, hi] = readRange(map, "breakup_hz", 1200.0, 7000.0);
    const auto [qLo, qHi] = readRange(map, "mode_Q", 3.0, 9.0);
    const auto [rLo, rHi] = readRange(map, "mode_residue_abs", 0.08, 0.4);
    const std::int64_t count = truncated(readNumber(map, "mode_count", 16.0));
    const double gain = readNumber(map, "mode_gain", 1.0);
    const double jitter = readNumber(map, "mode_spacing_jitter_fraction", 0.2);
    // The mere presence of this key selects the level method, whatever its value; otherwise
    // mode_residue_abs and mode_gain set the residues.
    const bool levelMethod = map.count("mode_level_rel_piston_db_first3") != 0;
    const auto first3 = readRange(map, "mode_level_rel_piston_db_first3", 4.0, 8.0);
    const auto rest = readRange(map, "mode_level_rel_piston_db_rest", -2.0, 4.0);
    const double axisymmetricShare = readNumber(map, "mode_axisymmetric_share", 0.25);
    const double asymmetry = readNumber(map, "mode_asymmetry_eps", 0.0);
    const auto [fLo, fHi] = readRange(map, "driver_mode_frequency_spread_percent", -1.5, 1.5);
    const auto [dLo, dHi] = readRange(map, "driver_mode_residue_spread_db", -1.0, 1.0);
    const auto [sLo, sHi] = readRange(map, "driver_sensitivity_spread_db", -0.5, 0.5);

    Draws draws(seedOf(readNumber(map, "seed", 1.0)));
    std::vector<DriverMode> base;
    // Equal steps in log frequency: 16 modes from 1200 to 7000 Hz give ln(5.833) / 15, about
    // 0.118. The max avoids dividing by zero for a single mode. Both ends of the range must be
    // positive.
    const double step = math::log(hi / lo) / static_cast<double>(std::max<std::int64_t>(1, count - 1));
    for (std::int64_t i = 0; i < count; ++i)
    {
        DriverMode mode;
        const double u1 = draws.next();
        // Jitter is a fraction of one step either way, so 0.2 moves a mode by at most about 2.4
        // percent at the default spacing, and modes stay in ascending order while it is below 0.5.
        mode.frequency = lo * math::exp(((2.0 * u1 - 1.0) * jitter + static_cast<double>(i)) * step);
        // Geometric interpolation: a draw of 0.5 between 3 and 9 gives about 5.2, not 6.
        mode.Q = qLo * math::pow(qHi / qLo, draws.next());
        // This draw, u4 and u6 are used only without the level method, yet are taken in both
        // cases. Skipping them would shift every later draw.
        const double sign = draws.next() < 0.5 ? -1.0 : 1.0;
        const double u4 = draws.next();
        // A draw is below 1, so truncation gives 0 to 6.
        mode.radialOrder = static_cast<std::int32_t>(6.999 * draws.next());
        const double u6 = draws.next();
        mode.angularPhase = math::kTwoPi * draws.next();
        mode.radialPhase = math::kPi * draws.next();
        if (levelMethod)
        {
            const auto& range = i < 3 ? first3 : rest;
            const double level = range.first + draws.next() * (range.second - range.first);
            // A level of 0 dB gives a residue of 0, 6 dB about 0.995 and -2 dB about -0.206, so
            // levels below the piston are negative already.
            mode.residue = dbToGain(level) - 1.0;
            // The second draw happens only for a positive level, so the number of draws per mode
            // varies and changing the level ranges also alters later modes.
            if (level > 0.0 && draws.next() < 0.3)
                mode.residue = -mode.residue;
            if (draws.next() < axisymmetricShare)
                mode.angularOrder = 0;
            else
                mode.angularOrder = 1 + static_cast<std::int32_t>(2.999 * draws.next());
            mode.asymmetry = draws.next() < 0.5 ? -asymmetry : asymmetry;
        }
        else
        {
            mode.residue = (rLo + u4 * (rHi - rLo)) * gain * sign;
            mode.angularOrder = static_cast<std::int32_t>(3.999 * u6);
            mode.asymmetry = 0.0;
        }
        base.push_back(mode);
    }

    // Each driver uses two draws per mode and then one for its sensitivity. Since the base set is
    // finished first, appending a driver leaves the earlier ones unchanged. driverModes and
    // driverGains stay parallel to driver_xy.
    for (std::size_t d = 0; d < cab.driver_xy.size(); ++d)
    {
        auto modes = base;
        for (auto& mode : modes)
        {
            mode.frequency *= 1.0 + 0.01 * (fLo + draws.next() * (fHi - fLo));
            // A decibel spread becomes a positive factor, so the residue keeps its sign.
            mode.residue *= dbToGain(dLo + draws.next() * (dHi - dLo));
        }
        cab.driverModes.push_back(std::move(modes));
        cab.driverGains.push_back(dbToGain(sLo + draws.next() * (sHi - sLo)));
    }
}
} // namespace

// Most fallbacks are the Cab's own initialisers, passed in as the current field value. baffle, ts
// and chamber take theirs from the text given here instead, so editing those initialisers in the
// header does not change what this function returns.
Cab readCab(const KeyMap& map)
{
    Cab cab;
    cab.driver_xy = readPairs(map, "driver_xy");
    cab.effective_radius_m = readNumber(map, "effective_radius_m", cab.effective_radius_m);
    cab.cone_depth_fraction_of_radius =
        readNumber(map, "cone_depth_fraction_of_radius", cab.cone_depth_fraction_of_radius);
    const auto baffle = listWithDefaults(map, "baffle", "0.6,0.6,0.4");
    cab.baffleWidth = baffle[0];
    cab.baffleHeight = baffle[1];
    cab.baffleDepth = baffle[2];

    const auto alignment = readText(map, "alignment", "");
    cab.ported = alignment == "ported";
    // "half" sets both flags, so halfBack implies openBack. Any text other than the three names
    // leaves all of them false.
    cab.openBack = alignment == "open" || alignment == "half";
    cab.halfBack = alignment == "half";

    cab.half_back_closed_fraction = readNumber(map, "half_back_closed_fraction", cab.half_back_closed_fraction);
    cab.half_back_Q = readNumber(map, "half_back_Q", cab.half_back_Q);
    cab.open_back_lowpass_hz = readNumber(map, "open_back_lowpass_hz", cab.open_back_lowpass_hz);
    cab.open_back_loss = readNumber(map, "open_back_loss", cab.open_back_loss);
    cab.open_back_full_below_step = readNumber(map, "open_back_full_below_step", 0.0) > 0.0;
    cab.back_wall_m = readNumber(map, "back_wall_m", cab.back_wall_m);
    cab.back_wall_reflection = readNumber(map, "back_wall_reflection", cab.back_wall_reflection);
    cab.open_back_cavity_share = readNumber(map, "open_back_cavity_share", cab.open_back_cavity_share);
    const auto ts = listWithDefaults(map, "ts", "50,0.4,30");
    cab.tsFs = ts[0];
    cab.tsQts = ts[1];
    cab.tsVas = ts[2];
    cab.boxQ = readNumber(map, "box_q_factor", cab.boxQ);
    cab.openQ = readNumber(map, "open_q_factor", cab.openQ);

    const auto echo = listOf(map, "box_echo", "");
    // All or nothing: with fewer than three numbers the echo fields keep their initial values,
    // including a gain of 0.
    if (echo.size() >= 3)
    {
        cab.echoGain = std::clamp(echo[0], -kMaxEchoGain, kMaxEchoGain);
        cab.echoLow = echo[1];
        cab.echoHigh = echo[2];
        // Ends as 1, 3 or 7: below 2 gives 1, 7 or more gives 7, and anything between, such as 5,
        // or no fourth number gives 3.
        cab.echoPaths = echo.size() < 4 ? 3 : (echo[3] >= 7.0 ? 7 : (echo[3] < 2.0 ? 1 : 3));
    }

    const auto chamber = listWithDefaults(map, "chamber", "60,1,1");
    cab.chamberVolume = chamber[0];
    cab.chamberDrivers = chamber[1];
    cab.chamberCount = chamber[2];

    cab.portRear = readText(map, "port_face", "") == "rear";
    cab.cone_fixed_mass_fraction = readNumber(map, "cone_fixed_mass_fraction", cab.cone_fixed_mass_fraction);
    cab.coil_corner_hz = readNumber(map, "coil_corner_hz", cab.coil_corner_hz);
    cab.proximity_strength = readNumber(map, "proximity_strength", cab.proximity_strength);
    cab.proximity_corner_hz = readNumber(map, "proximity_corner_hz", cab.proximity_corner_hz);
    cab.figure8 = readText(map, "mic_pattern", "") == "figure8";
    cab.mic_top_corner_hz = readNumber(map, "mic_top_corner_hz", cab.mic_top_corner_hz);
    cab.hornAtMicGiven = map.count("horn_at_mic_db") != 0;
    cab.fb_hz = readNumber(map, "fb_hz", cab.fb_hz);
    cab.port_loss_Q = readNumber(map, "port_loss_Q", cab.port_loss_Q);
    const auto port = readPairs(map, "equivalent_port_xy");
    if (! port.empty())
        cab.equivalent_port_xy = port.front();
    cab.equivalent_port_area_cm2 = readNumber(map, "equivalent_port_area_cm2", cab.equivalent_port_area_cm2);
    // Must follow the read above, as it scales an area given in the map as well as the default.
    if (cab.portRear)
        cab.equivalent_port_area_cm2 *= kRearPortAreaShare;
    cab.port_high_frequency_leakage_lowpass_hz =
        readNumber(map, "port_high_frequency_leakage_lowpass_hz", cab.port_high_frequency_leakage_lowpass_hz);
    // The port's level divides by the cone's area and edge path: without a cone there is no port.
    if (cab.effective_radius_m <= 0.0)
        cab.ported = false;

    cab.woofer_lowpass_hz = readNumber(map, "woofer_lowpass_hz", cab.woofer_lowpass_hz);
    cab.woofer_envelope_Q = readNumber(map, "woofer_envelope_Q", cab.woofer_envelope_Q);
    cab.cone_decouple_floor = readNumber(map, "cone_decouple_floor", cab.cone_decouple_floor);
    cab.cone_floor_jitter_ms = readNumber(map, "cone_floor_jitter_ms", cab.cone_floor_jitter_ms);
    const double floorLowpass = readNumber(map, "cone_floor_lowpass_hz", 0.0);
    // Zero or a negative number means "follow the woofer", so woofer_lowpass_hz has to be read
    // before this.
    cab.cone_floor_lowpass_hz = floorLowpass > 0.0 ? floorLowpass : cab.woofer_lowpass_hz;

    if (const auto second = listOf(map, "woofer_lowpass_second", ""); second.size() >= 2)
    {
        cab.secondLowpassHz = second[0];
        cab.secondLowpassQ = second[1];
    }
    // The key gives a level in dB but the field holds a linear gain where 0 means none. A level of
    // 0 dB therefore stores 1 and turns the shelf on.
    if (const auto cap = listOf(map, "cap_top", ""); cap.size() >= 4)
        cab.capTop = {dbToGain(cap[0]), cap[1], cap[2], cap[3]};
    if (const auto top = listOf(map, "top_tail", ""); top.size() >= 3)
        cab.tailTop = {dbToGain(top[0]), top[1], top[2]};
    // The text order differs from the struct's: the open-back level comes fifth in the key but
    // second in BoxTail.
    if (const auto tail = listOf(map, "box_tail", ""); tail.size() >= 5)
        cab.boxTail = {dbToGain(tail[0]), dbToGain(tail[4]), tail[1], tail[2], tail[3]};

    // Same key and fallbacks as in generateModes; keep the two in step, so that decoupling starts
    // by default at the bottom of the mode range.
    const auto breakup = readRange(map, "breakup_hz", 1200.0, 7000.0);
    cab.cone_decouple_hz = readNumber(map, "cone_decouple_hz", breakup.first);

    cab.body_eq = readTriples(map, "body_eq");
    for (const auto& t : readTriples(map, "top_eq"))
        cab.body_eq.push_back(t);
    cab.cavity_modes = readTriples(map, "cavity_modes");
    if (cab.cavity_modes.empty())
        cab.cavity_modes = readTriples(map, "cavity_modes_per_chamber");
    cab.panel_modes = readTriples(map, "panel_modes");

    const auto horn = readPairs(map, "horn_xy");
    // The horn needs a position as well as not being "absent"; without any horn_xy pair it is
    // dropped.
    cab.hasHorn = readText(map, "horn", "present") != "absent" && ! horn.empty();
    if (cab.hasHorn)
        cab.horn_xy = horn.front();
    cab.horn_crossover_hz = readNumber(map, "horn_crossover_hz", cab.horn_crossover_hz);
    cab.horn_filter_Q = readNumber(map, "horn_filter_Q", cab.horn_filter_Q);
    // A level given at the microphone replaces the sum of attenuator and relative sensitivity,
    // which by default is -6 + 6 = 0 dB.
    cab.hornDb = cab.hornAtMicGiven ? readNumber(map, "horn_at_mic_db", -10.0)
                                    : readNumber(map, "horn_attenuator_db", -6.0) +
                                          readNumber(map, "horn_sensitivity_relative_one_woofer_db", 6.0);
    cab.horn_lowpass_hz = readNumber(map, "horn_lowpass_hz", cab.horn_lowpass_hz);
    cab.horn_extra_acoustic_depth_m = readNumber(map, "horn_extra_acoustic_depth_m", cab.horn_extra_acoustic_depth_m);
    cab.horn_response_eq = readTriples(map, "horn_response_eq");

    cab.diffraction_total_amplitude_db =
        readNumber(map, "diffraction_total_amplitude_db", cab.diffraction_total_amplitude_db);
    cab.diffraction_lowpass_hz = readNumber(map, "diffraction_lowpass_hz", cab.diffraction_lowpass_hz);
    cab.mic_highpass_hz = readNumber(map, "mic_highpass_hz", cab.mic_highpass_hz);
    cab.mic_lowpass_hz = readNumber(map, "mic_lowpass_hz", cab.mic_lowpass_hz);
    cab.proximity_shelf_hz = readNumber(map, "proximity_shelf_hz", cab.proximity_shelf_hz);
    cab.proximity_gain_at_50mm_db = readNumber(map, "proximity_gain_at_50mm_db", cab.proximity_gain_at_50mm_db);
    cab.proximity_max_db = readNumber(map, "proximity_max_db", cab.proximity_max_db);
    cab.mic_extra_loss_at_6k_45deg_db =
        readNumber(map, "mic_extra_loss_at_6k_45deg_db", cab.mic_extra_loss_at_6k_45deg_db);
    if (const auto offAxis = listOf(map, "mic_off_axis", ""); offAxis.size() >= 2)
    {
        cab.micOffAxisLossDb = offAxis[0];
        cab.micOffAxisFullHz = offAxis[1];
    }
    cab.mic_presence_eq = readTriples(map, "mic_presence_eq");

    // mic_distance_m wins over the distance from the cap plane, and 0.05 applies when neither is
    // given.
    cab.mic_distance_m = readNumber(map, "mic_distance_m", readNumber(map, "mic_distance_from_cap_plane_m", 0.05));
    cab.mic_radial_offset_fraction = readNumber(map, "mic_radial_offset_fraction", cab.mic_radial_offset_fraction);
    cab.mic_axis_tilt_deg = readNumber(map, "mic_axis_tilt_deg", cab.mic_axis_tilt_deg);
    // Copies the values as they are now, so it must come after the three reads above.
    cab.capMic = {cab.mic_distance_m, cab.mic_radial_offset_fraction, cab.mic_axis_tilt_deg};

    cab.baffle_step_depth_db = readNumber(map, "baffle_step_depth_db", cab.baffle_step_depth_db);
    cab.floor_gap_m = readNumber(map, "floor_gap_m", cab.floor_gap_m);
    cab.floor_reflection = readNumber(map, "floor_reflection", cab.floor_reflection);
    cab.room_width_m = readNumber(map, "room_width_m", cab.room_width_m);
    cab.room_length_m = readNumber(map, "room_length_m", cab.room_length_m);
    cab.room_height_m = readNumber(map, "room_height_m", cab.room_height_m);
    cab.room_back_m = readNumber(map, "room_back_m", cab.room_back_m);
    cab.room_side_m = readNumber(map, "room_side_m", cab.room_side_m);
    cab.room_absorption = readNumber(map, "room_absorption", cab.room_absorption);
    // Falls back to the room_absorption just read rather than to its own initialiser, so one key
    // can set both bands.
    cab.room_absorption_high = readNumber(map, "room_absorption_high", cab.room_absorption);
    cab.room_tail = readNumber(map, "room_tail", cab.room_tail);
    cab.length_ms = readNumber(map, "length_ms", cab.length_ms);
    cab.tail_fade_ms = readNumber(map, "tail_fade_ms", cab.tail_fade_ms);

    // Needs the driver_xy read at the start; with no drivers, the mode and gain lists stay empty.
    generateModes(map, cab);
    return cab;
}

bool roomEnabled(const Cab& cab)
{
    // A negative or NaN dimension also fails the comparison and disables the room.
    return cab.room_width_m > 0.0 && cab.room_length_m > 0.0 && cab.room_height_m > 0.0;
}
} // namespace cabir::synth
