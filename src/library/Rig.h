#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace selvaneamp::device
{
// The rig description of a rig pack ("rig.json"). All text is UTF-8 as read.

struct RigFilter
{
    double hz = 0.0; // 0: no filter
    std::int32_t db_per_oct = 0;
    std::string placement = "post";
};

struct RigControl
{
    enum Role : std::int32_t
    {
        channel = 0,
        gain = 1,
        boost = 2,
        topology = 3,
        generic = 4,
    };

    std::string name;
    Role role = generic;
    std::vector<std::string> values;
    std::vector<std::string> labels;
    std::int32_t sweep = 0;
};

struct CleanMatchSettings
{
    std::int32_t lag_samples = 0;
    std::int32_t polarity = 1;
    std::vector<double> allpass_hz; // at most 2
};

struct CaptureFile
{
    std::string file;
    std::map<std::string, std::string> settings;
    double input_db = 0.0;
    std::optional<std::int32_t> lag_samples;
    std::optional<std::int32_t> input_lag_samples;
    std::optional<std::int32_t> polarity; // -1 or 1 when set
    std::optional<std::int32_t> epochs;
    std::optional<double> esr;
    std::optional<CleanMatchSettings> clean_match;
    double output_db = 0.0;
};

struct ModelSet
{
    std::string name;
    std::string rig_id;
    std::string slot;
    std::vector<RigControl> controls;
    std::vector<CaptureFile> files;
};

struct ToneBand
{
    enum Type : std::int32_t
    {
        low_shelf = 0,
        bell = 1,
        high_shelf = 2,
        tilt = 3,
    };

    Type type = bell;
    double hz = 0.0;
    double q = 0.0;
    double gain_db = 0.0;
    double pivot = 0.5;
};

struct SweepBand
{
    ToneBand::Type type = ToneBand::bell;
    double hz = 0.0;
    double q = 0.0;
    std::array<double, 2> range_db{}; // low, high
    double pivot = 0.5;
    std::array<double, 2> hz_at{}; // low, high; 0: the band's own hz
    std::array<double, 2> q_at{};  // low, high; 0: the band's own q
    std::string hz_by;
};

struct TonePosition
{
    std::string value;
    std::string label;
    double norm = 0.0;
    double level_db = 0.0;
    std::vector<double> db;
    std::vector<ToneBand> sections;
    double hz = 0.0;
    double q = 0.0;
};

struct ToneCurve
{
    std::string name;
    std::int32_t sweep = 0;
    std::string placement = "post";
    std::string reference;
    std::map<std::string, std::string> operating_point;
    std::string defaultValue; // "default" in the file
    double f_lo = 20.0;
    double f_hi = 20000.0;
    std::int32_t points = 0;
    double lo_hz = 0.0;
    double hi_hz = 0.0;
    std::int32_t lo_index = 0;
    std::int32_t hi_index = 0;
    double span_db = 0.0;
    std::int32_t levels = 0;
    std::vector<TonePosition> positions;
    std::vector<SweepBand> sweeps;
};

struct BlendPosition
{
    std::string value;
    std::string label;
    double norm = 0.0;
    double dry_db = -120.0;
    double wet_db = 0.0;
};

struct RigBlend
{
    std::string name;
    std::int32_t sweep = 0;
    std::string reference;
    std::string dry_end;
    std::string law = "linear";
    bool gains_measured = false;
    std::int32_t polarity = 1;
    std::string defaultValue; // "default" in the file
    std::map<std::string, std::string> operating_point;
    double f_lo = 20.0;
    double f_hi = 20000.0;
    std::int32_t points = 0;
    double lo_hz = 0.0;
    double hi_hz = 0.0;
    std::int32_t lo_index = 0;
    std::int32_t hi_index = 0;
    double span_db = 0.0;
    std::int32_t levels = 0;
    std::vector<double> dry;
    double dry_level_db = 0.0;
    std::vector<BlendPosition> positions;
};

struct RigStage
{
    enum Kind : std::int32_t
    {
        nam = 0,
        ir = 1,
        eq = 2,
        other = 3,
    };

    Kind kind = other;
    std::string kindText;
    std::string slot;
    std::string make;
    std::string model;
    std::string type;
    std::int32_t year = 0;
    std::string serial_number;
    std::string designed_in;
    std::string made_in;
    std::string url; // only "https://" links
    std::string tone_type;
    std::string voicing;
    std::string circuit;
    double input_db = 0.0;
    double output_db = 0.0;
    RigFilter high_pass;
    RigFilter low_pass;
    ModelSet models;                  // nam stages
    std::vector<ToneCurve> tone;      // nam stages
    std::vector<RigBlend> blends;     // nam stages
    std::vector<std::string> irFiles; // ir stages
    std::string eqModel;              // eq stages
    std::map<std::string, std::string> eqDefaults;
    std::vector<std::string> eqHidden;
    bool tone_only = false;
    bool show_curve = true;
};

struct Rig
{
    std::string rig_id;
    std::string name;
    std::string modeled_by;
    std::string family_id;
    std::string picture;
    std::string url; // only "https://" links
    std::vector<RigStage> chain;
};

// Reads a rig description. A text that breaks a whole-rig rule gives an empty Rig; a faulty
// entry inside a list is dropped. chainSeen (may be null) tells whether a "chain" array was
// met; it is false for every rejected text. Never throws.
Rig readRig(const std::string& text, bool* chainSeen);
} // namespace selvaneamp::device
