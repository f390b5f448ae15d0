/*
 * Turns the JSON text of a rig into a Rig. readRig wraps read, which checks the document's format
 * and schema, fills the rig's own fields and then passes the objects in "chain" to readStage one
 * by one. A nam stage goes on to readTone and readBlends, which can veto the whole rig by
 * returning false. Faults come in two sizes: a whole-rig fault yields an empty Rig, while a bad
 * list entry or optional field is skipped or left at its default. chainSeen is kept in step with
 * this, so it ends false whenever the rig is rejected.
 */
#include "library/Rig.h"

#include "library/RigJson.h"

#include <cmath>
#include <limits>

namespace selvaneamp::device
{
namespace
{
using namespace rigjson;

constexpr std::int64_t kMinSchema = 1;
constexpr std::int64_t kMaxSchema = 5;
// Bounds a file's lags on both sides, -48000 to 48000, but is only the upper bound for the clean
// match lag, which starts at 0.
constexpr std::int64_t kMaxLagSamples = 48000;
constexpr std::size_t kMaxAllpassCorners = 2;

RigStage::Kind kindOf(const std::string& s)
{
    // Matching is exact and case-sensitive, so "NAM" gives other. The stage is still kept then,
    // with the raw word in kindText.
    if (s == "nam")
        return RigStage::nam;
    if (s == "ir")
        return RigStage::ir;
    if (s == "eq")
        return RigStage::eq;
    return RigStage::other;
}

RigControl::Role roleOf(const std::string& s)
{
    if (s == "channel")
        return RigControl::channel;
    if (s == "gain")
        return RigControl::gain;
    if (s == "boost")
        return RigControl::boost;
    if (s == "topology")
        return RigControl::topology;
    return RigControl::generic;
}

std::string httpsOnly(std::string s)
{
    return isHttpsLink(s) ? s : std::string();
}

RigFilter readFilter(const Json& stage, const char* key)
{
    RigFilter f;
    const auto* m = member(stage, key);
    if (m == nullptr || ! m->is_object())
        return f;
    const double hz = number(*m, "hz", 0.0);
    const auto dbPerOct = integer(*m, "db_per_oct", 0);
    // A filter counts only as a whole. With hz 120 and db_per_oct 12 it is stored; with hz 120 and
    // no slope, f keeps hz 0, which means no filter.
    if (std::isfinite(hz) && hz > 0.0 && dbPerOct > 0)
    {
        f.hz = hz;
        f.db_per_oct = dbPerOct;
        f.placement = text(*m, "placement", "post");
    }
    return f;
}

std::vector<RigControl> readControls(const Json* list)
{
    std::vector<RigControl> out;
    if (list == nullptr || ! list->is_array())
        return out;
    for (const auto& c : *list)
    {
        if (! c.is_object())
            continue;
        RigControl control;
        control.name = text(c, "name");
        control.role = roleOf(text(c, "role", "generic"));
        if (const auto* values = member(c, "values"); values != nullptr && values->is_array())
            for (const auto& v : *values)
            {
                std::string s;
                // Numbers and booleans become text, so [1, true, "x"] gives "1", "true" and "x";
                // nested arrays and objects are skipped. Labels below keep strings only, so the
                // two lists can differ in length.
                if (scalarText(v, s))
                    control.values.push_back(std::move(s));
            }
        if (const auto* labels = member(c, "labels"))
            control.labels = textList(*labels);
        control.sweep = integer(c, "sweep", 0);
        // A control needs a name and at least one usable value, otherwise it is dropped without
        // affecting its neighbours.
        if (! control.name.empty() && ! control.values.empty())
            out.push_back(std::move(control));
    }
    return out;
}

bool isFiniteNumber(const Json* v)
{
    return v != nullptr && v->is_number() && std::isfinite(v->get<double>());
}

std::optional<CleanMatchSettings> readCleanMatch(const Json& entry)
{
    const auto* m = member(entry, "clean_match");
    if (m == nullptr || ! m->is_object())
        return std::nullopt;
    CleanMatchSettings cm;
    // lag_samples and polarity are both required. Any fault in this block discards the block
    // alone; the capture file that holds it is still kept.
    if (! boundedInteger(member(*m, "lag_samples"), 0, kMaxLagSamples, cm.lag_samples))
        return std::nullopt;
    // The range -1 to 1 lets 0 through, so 0 has to be refused separately.
    if (! boundedInteger(member(*m, "polarity"), -1, 1, cm.polarity) || cm.polarity == 0)
        return std::nullopt;
    if (const auto* allpass = member(*m, "allpass_hz"))
    {
        // Checking the size before the loop keeps allpass_hz at two entries or fewer. An empty
        // array is accepted, as is a missing key.
        if (! allpass->is_array() || allpass->size() > kMaxAllpassCorners)
            return std::nullopt;
        for (const auto& hz : *allpass)
        {
            // The type test must come first, because get<double>() throws on a value that is not a
            // number.
            if (! isFiniteNumber(&hz) || hz.get<double>() < 1.0)
                return std::nullopt;
            cm.allpass_hz.push_back(hz.get<double>());
        }
    }
    return cm;
}

std::vector<CaptureFile> readFiles(const Json* list)
{
    std::vector<CaptureFile> out;
    if (list == nullptr || ! list->is_array())
        return out;
    for (const auto& e : *list)
    {
        if (! e.is_object())
            continue;
        CaptureFile f;
        f.file = text(e, "file");
        if (const auto* settings = member(e, "settings"))
            f.settings = textMap(*settings);
        f.input_db = number(e, "input_db", 0.0);
        f.output_db = number(e, "output_db", 0.0);
        // One scratch variable serves all the bounded fields. boundedInteger writes to it only on
        // success, and each copy is guarded by that result, so a failed field stays unset instead
        // of taking over the previous value.
        std::int32_t v = 0;
        if (boundedInteger(member(e, "lag_samples"), -kMaxLagSamples, kMaxLagSamples, v))
            f.lag_samples = v;
        if (boundedInteger(member(e, "input_lag_samples"), -kMaxLagSamples, kMaxLagSamples, v))
            f.input_lag_samples = v;
        if (boundedInteger(member(e, "polarity"), -1, 1, v) && v != 0)
            f.polarity = v;
        if (boundedInteger(member(e, "epochs"), 0, std::numeric_limits<std::int32_t>::max(), v))
            f.epochs = v;
        // isFiniteNumber also covers a missing key, so esr is dereferenced only when it is there.
        if (const auto* esr = member(e, "esr"); isFiniteNumber(esr) && esr->get<double>() >= 0.0)
            f.esr = esr->get<double>();
        f.clean_match = readCleanMatch(e);
        if (! f.file.empty())
            out.push_back(std::move(f));
    }
    return out;
}

// False when a rule of the stage rejects the whole rig.
bool readStage(const Json& s, const Rig& rig, RigStage& stage)
{
    stage.kindText = text(s, "kind");
    // Must precede the switch below, which reads the fields that belong to one kind only.
    stage.kind = kindOf(stage.kindText);
    stage.slot = text(s, "slot");

    if (const auto* gear = member(s, "gear"); gear != nullptr && gear->is_object())
    {
        stage.make = text(*gear, "make");
        stage.model = text(*gear, "model");
        stage.type = text(*gear, "type");
        stage.serial_number = text(*gear, "serial_number");
        stage.designed_in = text(*gear, "designed_in");
        stage.made_in = text(*gear, "made_in");
        stage.year = integer(*gear, "year", 0);
        // A link that fails the test is blanked; the rest of the gear data stays.
        stage.url = httpsOnly(text(*gear, "url"));
    }

    stage.tone_type = text(s, "tone_type");
    stage.voicing = text(s, "voicing");
    stage.circuit = text(s, "circuit");
    stage.input_db = number(s, "input_db", 0.0);
    stage.output_db = number(s, "output_db", 0.0);
    stage.high_pass = readFilter(s, "high_pass");
    stage.low_pass = readFilter(s, "low_pass");

    switch (stage.kind)
    {
    case RigStage::nam:
        stage.models.rig_id = rig.rig_id;
        stage.models.slot = stage.slot;
        // Uses the gear model read above and the rig name that read fills before the chain loop.
        // With gear model "A" the set is named "A"; without one it takes the rig's name.
        stage.models.name = stage.model.empty() ? rig.name : stage.model;
        stage.models.controls = readControls(member(s, "controls"));
        stage.models.files = readFiles(member(s, "files"));
        // Blends are not read once the tone curves have rejected the rig. The stage may be half
        // filled at that point, which does no harm because read discards everything.
        return readTone(s, stage) && readBlends(s, stage);
    case RigStage::ir:
        if (const auto* files = member(s, "files"))
            stage.irFiles = textList(*files);
        return true;
    case RigStage::eq:
        // This "model" sits on the stage object itself and is separate from the gear model stored
        // in stage.model.
        stage.eqModel = text(s, "model");
        stage.tone_only = flag(s, "tone_only", false);
        stage.show_curve = flag(s, "show_curve", true);
        if (const auto* defaults = member(s, "defaults"))
            stage.eqDefaults = textMap(*defaults);
        if (const auto* hidden = member(s, "hidden"))
            stage.eqHidden = textList(*hidden);
        return true;
    case RigStage::other:
        return true;
    }
    return true;
}

Rig read(const std::string& text, bool* chainSeen)
{
    // The last argument turns off parse exceptions, so malformed text comes back as a discarded
    // value.
    const auto doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || ! doc.is_object())
        return {};
    // Qualified because the parameter named text hides the lookup function of the same name.
    if (rigjson::text(doc, "format") != "selvanerig")
        return {};
    if (const auto* schema = member(doc, "schema"))
    {
        std::int32_t unused = 0;
        // A missing schema passes, but one that is present must be an integer from 1 to 5: 6, "3"
        // and 2.0 all reject the text.
        if (! boundedInteger(schema, kMinSchema, kMaxSchema, unused))
            return {};
    }

    // These fields have to be set before the chain is walked, since nam stages copy rig_id and
    // name from here.
    Rig rig;
    rig.rig_id = rigjson::text(doc, "rig_id");
    rig.family_id = rigjson::text(doc, "family_id");
    rig.name = rigjson::text(doc, "name");
    rig.modeled_by = rigjson::text(doc, "modeled_by");
    rig.picture = rigjson::text(doc, "picture");
    rig.url = httpsOnly(rigjson::text(doc, "url"));

    const auto* chain = member(doc, "chain");
    // Not a rejection: the caller gets the rig's own fields with an empty chain, and chainSeen
    // stays false.
    if (chain == nullptr || ! chain->is_array())
        return rig;
    // Set even for an empty array, and taken back below if a stage rejects the rig.
    if (chainSeen != nullptr)
        *chainSeen = true;

    for (const auto& s : *chain)
    {
        if (! s.is_object())
            continue;
        RigStage stage;
        if (! readStage(s, rig, stage))
        {
            if (chainSeen != nullptr)
                *chainSeen = false;
            return {};
        }
        rig.chain.push_back(std::move(stage));
    }
    return rig;
}
} // namespace

Rig readRig(const std::string& text, bool* chainSeen)
{
    // Cleared up front so that the early returns in read need not touch it.
    if (chainSeen != nullptr)
        *chainSeen = false;
    try
    {
        return read(text, chainSeen);
    }
    catch (...)
    {
        // Allocation failure or a JSON library fault: reject like any other bad text.
        if (chainSeen != nullptr)
            *chainSeen = false;
        return {};
    }
}
} // namespace selvaneamp::device
