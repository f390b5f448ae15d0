#pragma once

#include "cabinet/synth/DefinitionText.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace cabir::synth
{
// One cone breakup mode of one driver.
struct DriverMode
{
    double frequency = 0.0; // Hz
    double Q = 0.0;
    double residue = 0.0; // signed, linear, relative to the piston
    std::int32_t radialOrder = 0;
    std::int32_t angularOrder = 0; // 0: axisymmetric
    double angularPhase = 0.0;     // radians
    double radialPhase = 0.0;      // radians
    double asymmetry = 0.0;        // added to the angular shape
};

// One cabinet with one microphone, resolved from the definition keys. Lengths in metres,
// frequencies in Hz, levels linear unless a name says dB.
struct Cab
{
    std::vector<std::pair<double, double>> driver_xy;
    double effective_radius_m = 0.105;
    double cone_depth_fraction_of_radius = 0.25;
    double baffleWidth = 0.6;
    double baffleHeight = 0.6;
    bool ported = false;
    bool openBack = false;
    double open_back_lowpass_hz = 150.0;
    double open_back_loss = 0.48;
    bool halfBack = false;
    double half_back_closed_fraction = 0.5;
    double half_back_Q = 1.2;
    bool open_back_full_below_step = false;
    double back_wall_m = 0.0;
    double back_wall_reflection = 0.0;
    double open_back_cavity_share = 1.0;
    double boxQ = 1.0;
    double openQ = 1.0;
    double echoGain = 0.0;
    double echoLow = 300.0;
    double echoHigh = 3000.0;
    std::int32_t echoPaths = 3;
    double tsFs = 50.0;
    double tsQts = 0.4;
    double tsVas = 30.0;         // litres
    double chamberVolume = 60.0; // litres
    double chamberDrivers = 1.0;
    double chamberCount = 1.0;
    double fb_hz = 45.0;
    double port_loss_Q = 8.0;
    bool portRear = false;
    bool hornAtMicGiven = false;
    double cone_fixed_mass_fraction = 0.0;
    double coil_corner_hz = 0.0;
    double proximity_strength = 1.0;
    double proximity_corner_hz = 0.0;
    double mic_top_corner_hz = 0.0;
    double baffleDepth = 0.4;
    bool figure8 = false;
    std::pair<double, double> equivalent_port_xy{0.0, 0.0};
    double equivalent_port_area_cm2 = 150.0;
    double port_high_frequency_leakage_lowpass_hz = 700.0;
    double woofer_lowpass_hz = 5000.0;
    double woofer_envelope_Q = 0.707;
    double cone_decouple_hz = 1200.0;
    double secondLowpassHz = 0.0; // 0: none
    double secondLowpassQ = 0.707;

    struct CapTop
    {
        double gain = 0.0; // 0: no dust-cap shelf
        double start = 8500.0;
        double corner = 11000.0;
        double q = 0.707;
    } capTop;

    struct TailTop
    {
        double gain = 0.0; // 0: no treble tail
        double from = 4000.0;
        double decayMs = 12.0;
    } tailTop;

    struct BoxTail
    {
        double closedGain = 0.0; // 0: no box tail
        double openGain = 0.0;
        double low = 400.0;
        double high = 2000.0;
        double decayMs = 12.0;
    } boxTail;

    double cone_decouple_floor = 0.0;
    double cone_floor_jitter_ms = 0.3;
    double cone_floor_lowpass_hz = 5000.0;
    std::vector<std::vector<DriverMode>> driverModes; // one list per driver
    std::vector<double> driverGains;                  // one linear sensitivity per driver
    std::vector<Triple> body_eq;                      // Hz, Q, dB; top_eq appended
    std::vector<Triple> cavity_modes;                 // Hz, Q, amplitude
    std::vector<Triple> panel_modes;                  // Hz, Q, amplitude
    bool hasHorn = false;
    std::pair<double, double> horn_xy{0.0, 0.0};
    double horn_crossover_hz = 4000.0;
    double horn_filter_Q = 0.707;
    double hornDb = 0.0;
    double horn_lowpass_hz = 17000.0;
    double horn_extra_acoustic_depth_m = 0.04;
    std::vector<Triple> horn_response_eq;
    double diffraction_total_amplitude_db = -24.0;
    double diffraction_lowpass_hz = 4000.0;
    double mic_highpass_hz = 35.0;
    double mic_lowpass_hz = 12000.0;
    double proximity_shelf_hz = 140.0;
    double proximity_gain_at_50mm_db = 2.5;
    double proximity_max_db = 6.0;
    double mic_extra_loss_at_6k_45deg_db = 4.0;
    double micOffAxisLossDb = 4.0;
    double micOffAxisFullHz = 8000.0;
    std::vector<Triple> mic_presence_eq;
    double mic_distance_m = 0.05;
    double mic_radial_offset_fraction = 0.0;
    double micYOffsetFraction = 0.0;
    double mic_axis_tilt_deg = 0.0;

    // The definition's own microphone, kept when a pair moves the microphone.
    struct CapMic
    {
        double distance = 0.05;
        double offset = 0.0;
        double tilt = 0.0;
    } capMic;

    double baffle_step_depth_db = 0.5;
    double floor_gap_m = 0.0;
    double floor_reflection = 0.0;
    double room_width_m = 0.0; // 0: no room
    double room_length_m = 0.0;
    double room_height_m = 0.0;
    double room_back_m = 1.0;
    double room_side_m = 0.0;
    double room_absorption = 0.3;
    double room_absorption_high = 0.3;
    double room_tail = 1.0;
    double length_ms = 200.0;
    double tail_fade_ms = 30.0;
    double alignDelay = -1.0; // seconds; negative: the geometry decides
    double sampleRate = 48000.0;
};

// The Cab a resolved key map describes, with its seeded cone modes; reads only.
Cab readCab(const KeyMap& map);

// A room needs all three dimensions; one of zero would make every image source degenerate.
bool roomEnabled(const Cab& cab);
} // namespace cabir::synth
