// Tone curves and blends of a nam stage, with the consistency rules between curves.

#include "library/Rig.h"
#include "library/RigJson.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace selvaneamp::device::rigjson
{
namespace
{
// Caps a reference at 999999, so the sum in isStepReference cannot overflow 32 bits.
constexpr std::size_t kMaxReferenceDigits = 6;

// Names the key that carries the data of a curve's positions. A curve has one style; positions
// with none of the keys do not decide it.
enum class Style
{
    none,
    hz,
    sections,
    db,
};

// A named curve as met in the file, before validation.
struct NameEntry
{
    // Recorded for each named curve object that reaches this step, including curves later dropped
    // as invalid, so the cross-checks judge the file's content and not just what was stored.
    std::string name;
    bool hzStyle = false;
    // Set as soon as one position has a "q" key; readPositions then demands a valid q in every
    // position.
    bool qFlag = false;
};

// A sweep band that takes its frequency from a corner curve.
struct RefEntry
{
    std::string name;
    // Needed because a band may not have q_at while its corner curve also supplies q.
    bool hasQAt = false;
};

bool bandType(const std::string& s, ToneBand::Type& type)
{
    // An unknown word has no fallback here: type is left untouched and the caller refuses the
    // band.
    if (s == "low_shelf")
        type = ToneBand::low_shelf;
    else if (s == "bell")
        type = ToneBand::bell;
    else if (s == "high_shelf")
        type = ToneBand::high_shelf;
    else if (s == "tilt")
        type = ToneBand::tilt;
    else
        return false;
    return true;
}

bool finiteNumber(const Json* v)
{
    return v != nullptr && v->is_number() && std::isfinite(v->get<double>());
}

// Grid and trusted range, shared by curves and blends.
template <typename Record> void readGridAndTrust(const Json& e, Record& r)
{
    // Works on ToneCurve and RigBlend alike, as it relies only on their equal field names. A
    // missing object leaves the record's own defaults in place.
    if (const auto* t = member(e, "trusted"); t != nullptr && t->is_object())
    {
        r.lo_hz = number(*t, "lo_hz", 0.0);
        r.hi_hz = number(*t, "hi_hz", 0.0);
        r.span_db = number(*t, "span_db", 0.0);
        r.lo_index = integer(*t, "lo_index", 0);
        r.hi_index = integer(*t, "hi_index", 0);
        r.levels = integer(*t, "levels", 0);
    }
    if (const auto* g = member(e, "grid"); g != nullptr && g->is_object())
    {
        r.f_lo = number(*g, "f_lo", 20.0);
        r.f_hi = number(*g, "f_hi", 20000.0);
        r.points = integer(*g, "points", 0);
    }
}

bool readBand(const Json& b, ToneBand& band)
{
    if (! b.is_object() || ! bandType(text(b, "type"), band.type))
        return false;
    band.hz = number(b, "hz", 0.0);
    band.q = number(b, "q", 0.0);
    band.gain_db = number(b, "gain_db", 0.0);
    // Missing hz or q reads as 0 and fails here. The negated comparisons would also refuse a NaN.
    if (! (band.hz > 0.0) || ! (band.q > 0.0) || ! std::isfinite(band.gain_db))
        return false;
    if (band.type == ToneBand::tilt)
    {
        const double pivot = number(b, "pivot", 0.5);
        // Clamps the pivot to 0 through 1: 1.4 becomes 1 and -0.2 becomes 0. Other band types get
        // a fixed 0.5.
        band.pivot = pivot > 0.0 ? std::min(pivot, 1.0) : 0.0;
    }
    else
        band.pivot = 0.5;
    return true;
}

// A pair of numbers above 0; an end equal to own is stored as 0 (the band's own value).
bool readEnds(const Json* v, double own, std::array<double, 2>& ends)
{
    // An absent pair is valid and leaves both ends at 0, so the band's own value applies at either
    // end.
    if (v == nullptr)
        return true;
    if (! v->is_array() || v->size() != 2)
        return false;
    for (std::size_t i = 0; i < 2; ++i)
    {
        const auto& x = (*v)[i];
        if (! x.is_number() || ! (x.get<double>() > 0.0))
            return false;
        // With own 800, the pair [800, 1200] is stored as {0, 1200}. Zero is free to act as the
        // marker because real entries must be above 0.
        ends[i] = x.get<double>() == own ? 0.0 : x.get<double>();
    }
    return true;
}

bool readSweepBand(const Json& b, SweepBand& band)
{
    if (! b.is_object() || ! bandType(text(b, "type"), band.type))
        return false;
    band.hz = number(b, "hz", 0.0);
    band.q = number(b, "q", 0.0);
    if (! (band.hz > 0.0) || ! (band.q > 0.0))
        return false;
    const auto* range = member(b, "range_db");
    // Unlike the pairs hz_at and q_at, range_db is required; without two numbers the band fails.
    if (range == nullptr || ! range->is_array() || range->size() != 2 || ! (*range)[0].is_number() ||
        ! (*range)[1].is_number())
        return false;
    band.range_db = {(*range)[0].get<double>(), (*range)[1].get<double>()};
    band.pivot = 0.5;
    if (band.type == ToneBand::tilt)
        if (const auto* pivot = member(b, "pivot"))
        {
            // A pivot of the wrong type fails the band here, whereas readBand falls back to 0.5.
            if (! pivot->is_number())
                return false;
            band.pivot = pivot->get<double>();
        }
    // Must come after hz and q are read, because readEnds compares the ends with them.
    if (! readEnds(member(b, "hz_at"), band.hz, band.hz_at) || ! readEnds(member(b, "q_at"), band.q, band.q_at))
        return false;
    band.hz_by = text(b, "hz_by");
    return true;
}

// 1 to 6 decimal digits after trimming, at most max.
bool isStepReference(const std::string& reference, std::int32_t max)
{
    const auto first = reference.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos)
        return false;
    const auto last = reference.find_last_not_of(" \t\n\r\f\v");
    const auto digits = reference.substr(first, last - first + 1);
    // Checked before the digits are added up. Leading zeros count, so "0000005" is refused
    // although its value is 5.
    if (digits.size() > kMaxReferenceDigits)
        return false;
    std::int32_t value = 0;
    for (const char ch : digits)
    {
        // Signs and decimal points are refused, so the result is never negative. With max 10, " 7
        // " passes while "-1", "2.5" and "11" fail.
        if (ch < '0' || ch > '9')
            return false;
        value = value * 10 + (ch - '0');
    }
    return value <= max;
}

Style styleOf(const Json& position)
{
    // The order of the tests does not matter for readTone, which has already rejected a position
    // with more than one of these keys.
    if (has(position, "sections"))
        return Style::sections;
    if (has(position, "db"))
        return Style::db;
    if (has(position, "hz"))
        return Style::hz;
    return Style::none;
}

bool hasSweepKeys(const Json& band)
{
    // These keys belong to the sweep bands in a curve's own "sections" list. readTone rejects the
    // rig if a band inside a position carries one.
    return has(band, "range_db") || has(band, "hz_at") || has(band, "q_at") || has(band, "hz_by");
}

// Reads the positions of a curve; false marks the curve invalid.
bool readPositions(const Json& positions, Style style, bool qFlag, ToneCurve& c)
{
    // Track the last stored position, for the rising order of norm on corner curves.
    bool havePrevious = false;
    double previousNorm = 0.0;
    for (const auto& p : positions)
    {
        if (! p.is_object())
            continue;
        TonePosition tp;
        tp.value = text(p, "value");
        tp.label = text(p, "label");
        // Stepped curves keep norm at 0; readTone refuses a norm key on them.
        if (c.sweep > 0)
            tp.norm = number(p, "norm", 0.0);

        if (style == Style::hz)
        {
            const auto* hz = member(p, "hz");
            // Also catches a position without "hz" among others that have it, which makes the
            // whole curve invalid.
            if (! finiteNumber(hz) || ! (hz->get<double>() > 0.0))
                return false;
            tp.hz = hz->get<double>();
            if (qFlag)
            {
                const auto* q = member(p, "q");
                if (! finiteNumber(q) || ! (q->get<double>() > 0.0))
                    return false;
                tp.q = q->get<double>();
            }
            if (c.sweep > 0)
            {
                const auto* norm = member(p, "norm");
                // On a swept corner curve, norm must lie in 0 to 1 and rise strictly: 0, 0.5, 1
                // passes, while 0, 0.5, 0.5 fails.
                if (! finiteNumber(norm) || tp.norm < 0.0 || tp.norm > 1.0 ||
                    (havePrevious && ! (tp.norm > previousNorm)))
                    return false;
            }
            // A position without a value is still checked above, but it is not stored and does not
            // move previousNorm.
            if (! tp.value.empty())
            {
                havePrevious = true;
                previousNorm = tp.norm;
                c.positions.push_back(std::move(tp));
            }
        }
        else if (style == Style::sections)
        {
            const auto* sections = member(p, "sections");
            if (sections == nullptr || ! sections->is_array())
                return false;
            for (const auto& b : *sections)
            {
                ToneBand band;
                // One bad band invalidates the whole curve, not just its position.
                if (! readBand(b, band))
                    return false;
                tp.sections.push_back(band);
            }
            if (! tp.value.empty())
                c.positions.push_back(std::move(tp));
        }
        else
        {
            tp.level_db = number(p, "level_db", 0.0);
            if (const auto* db = member(p, "db"))
                tp.db = numberList(*db);
            // A response of the wrong length drops only this position. With points 64, a list
            // holding 63 numbers and one string is left out, since numberList skips the string.
            // The max keeps a negative count from turning into a huge size.
            if (! tp.value.empty() && tp.db.size() == static_cast<std::size_t>(std::max(c.points, 0)))
                c.positions.push_back(std::move(tp));
        }
    }
    return true;
}
} // namespace

bool readTone(const Json& stageObject, RigStage& stage)
{
    // Works in stages: read and store the curves, check the links between bands and corner curves,
    // compare their values, then remove corner curves that no band uses. Returning false rejects
    // the whole rig, while clearing valid drops one curve.
    const auto* tone = member(stageObject, "tone");
    if (tone == nullptr || ! tone->is_array())
        return true;

    // Both lists are filled while reading and compared only after the loop, so a band may name a
    // corner curve that comes later in the file.
    std::vector<NameEntry> names;
    std::vector<RefEntry> refs;
    // Must grow together with stage.tone, because the last step looks up both by the same index.
    std::vector<bool> storedHzStyle; // parallel to stage.tone

    for (const auto& e : *tone)
    {
        if (! e.is_object())
            continue;
        const auto* positions = member(e, "positions");
        const auto* sections = member(e, "sections");
        // Only the presence of the keys counts here, so the rig is rejected even if one of them
        // has the wrong type.
        if (positions != nullptr && sections != nullptr)
            return false;

        ToneCurve c;
        c.name = text(e, "name");
        c.sweep = integer(e, "sweep", 0);
        c.placement = text(e, "placement", "post");
        c.reference = text(e, "reference");
        c.defaultValue = text(e, "default");
        if (const auto* op = member(e, "operating_point"))
            c.operating_point = textMap(*op);
        readGridAndTrust(e, c);

        // A "positions" value that is not an array is treated as no positions, and the curve then
        // usually fails the checks on its content.
        const bool positionList = positions != nullptr && positions->is_array();
        Style style = Style::none;
        bool qFlag = false;
        if (positionList)
            for (const auto& p : *positions)
            {
                if (! p.is_object())
                    continue;
                // A position may carry one kind of data at most; "db" together with "hz" rejects
                // the rig.
                if (int(has(p, "sections")) + int(has(p, "db")) + int(has(p, "hz")) > 1)
                    return false;
                if (const auto* ps = member(p, "sections"); ps != nullptr && ps->is_array())
                    for (const auto& b : *ps)
                        if (b.is_object() && hasSweepKeys(b))
                            return false;
                const auto ps = styleOf(p);
                // Positions without a style key are passed over here; readPositions deals with
                // them later. Two different styles in one curve reject the rig.
                if (ps != Style::none)
                {
                    if (style == Style::none)
                        style = ps;
                    else if (style != ps)
                        return false;
                }
                if (ps == Style::hz && has(p, "q"))
                    qFlag = true;
            }
        const bool hzStyle = style == Style::hz;
        if (! c.name.empty())
            names.push_back({c.name, hzStyle, qFlag});

        if (hzStyle)
        {
            if (! c.name.empty())
            {
                // A corner curve is looked up by the value of its reference position, so a
                // repeated value would make that lookup ambiguous. Empty values are exempt because
                // they are not stored.
                std::set<std::string> seen;
                for (const auto& p : *positions)
                    if (p.is_object())
                        if (const auto v = text(p, "value"); ! v.empty() && ! seen.insert(v).second)
                            return false;
            }
            // Corner curves only feed sweep bands: their own grid and placement mean nothing.
            c.placement = "post";
            c.f_lo = 20.0;
            c.f_hi = 20000.0;
            c.points = 0;
            c.lo_hz = c.hi_hz = c.span_db = 0.0;
            c.lo_index = c.hi_index = c.levels = 0;
        }

        // Requires "norm" on each position object of a swept curve and forbids it on a stepped
        // one. A sweep of 10 with one position lacking norm rejects the rig, and so does a sweep
        // of 0 with a norm.
        if (positionList)
            for (const auto& p : *positions)
                if (p.is_object() && has(p, "norm") != (c.sweep > 0))
                    return false;
        if (style == Style::sections && c.sweep > 0)
            return false;

        bool valid = true;
        // Corner curves are named explicitly because their points were just reset to 0. Response
        // curves without a positive point count are not read and end up with no positions.
        if (positionList && (style == Style::hz || style == Style::sections || c.points > 0))
            valid = readPositions(*positions, style, qFlag, c);

        if (sections != nullptr && sections->is_array())
        {
            // A separate pass ahead of the parsing below, which stops at the first bad band.
            // Merging the two would lose references after that band and change the counts checked
            // later.
            for (const auto& b : *sections)
                if (const auto* by = member(b, "hz_by"))
                {
                    // A band takes its frequency either from a corner curve or from hz_at, never
                    // from both.
                    if (! by->is_string() || by->get_ref<const std::string&>().empty() || has(b, "hz_at"))
                        return false;
                    refs.push_back({by->get<std::string>(), has(b, "q_at")});
                }
            for (const auto& b : *sections)
            {
                SweepBand band;
                if (! readSweepBand(b, band))
                {
                    valid = false;
                    break;
                }
                c.sweeps.push_back(std::move(band));
            }
        }

        // The reference of a swept curve is a step number from 0 to sweep: with sweep 10, "5" is
        // accepted and "11" drops the curve.
        if (valid && ! c.sweeps.empty() && (c.sweep < 1 || ! isStepReference(c.reference, c.sweep)))
            valid = false;
        const auto namesPosition = [&c](const std::string& v)
        { return std::any_of(c.positions.begin(), c.positions.end(), [&v](const auto& p) { return p.value == v; }); };
        // The reference has to name a position that was stored, so a position dropped for its
        // length can take the curve with it.
        if (valid && ! c.positions.empty() && ! namesPosition(c.reference))
            valid = false;
        // An unknown default on a stepped curve is just cleared. On a swept curve it is kept as
        // read.
        if (c.sweep <= 0 && ! c.defaultValue.empty() && ! namesPosition(c.defaultValue))
            c.defaultValue.clear();
        // A curve without sweep bands needs at least two positions to choose between.
        if (c.sweeps.empty() && c.positions.size() < 2)
            valid = false;
        // Exactly one of the two lists must be filled.
        if (valid && ! c.name.empty() && c.positions.empty() != c.sweeps.empty())
        {
            stage.tone.push_back(std::move(c));
            storedHzStyle.push_back(hzStyle);
        }
    }

    // Every corner curve feeds exactly one sweep band, and every such band names one corner curve.
    // Counted through maps: a hostile file may hold very many curves.
    std::map<std::string, std::size_t> nameCount, refCount;
    // The pointers stay valid because names no longer grows. For a repeated name the last entry
    // wins, but the count check below rejects such a reference anyway.
    std::map<std::string, const NameEntry*> nameEntry;
    for (const auto& n : names)
    {
        ++nameCount[n.name];
        nameEntry[n.name] = &n;
    }
    for (const auto& r : refs)
    {
        ++refCount[r.name];
        const auto it = nameEntry.find(r.name);
        // The end test has to come first, as the later conditions read through the iterator.
        if (it == nameEntry.end() || nameCount[r.name] != 1 || ! it->second->hzStyle || (r.hasQAt && it->second->qFlag))
            return false;
    }
    // Catches corner curves that no band names, and those named by two or more.
    for (const auto& n : names)
        if (n.hzStyle && refCount[n.name] != 1)
            return false;

    std::map<std::string, std::size_t> lastCorner;
    for (std::size_t i = 0; i < stage.tone.size(); ++i)
    {
        const auto& c = stage.tone[i];
        // Only corner positions get an hz above 0, so the first position is enough to tell a
        // corner curve from the others.
        if (! c.positions.empty() && c.sweeps.empty() && c.positions.front().hz > 0.0)
            lastCorner[c.name] = i;
    }
    std::set<std::string> fed;
    for (auto& curve : stage.tone)
        for (auto& band : curve.sweeps)
        {
            if (band.hz_by.empty())
                continue;
            const auto it = lastCorner.find(band.hz_by);
            // The corner curve existed in the file but was dropped as invalid. The band then keeps
            // its own hz instead of rejecting the rig.
            if (it == lastCorner.end())
            {
                band.hz_by.clear();
                continue;
            }
            const auto& corner = stage.tone[it->second];
            const TonePosition* atReference = nullptr;
            for (const auto& p : corner.positions)
                if (p.value == corner.reference)
                    atReference = &p;
            // The corner curve at its reference must agree exactly with the band's own values. A
            // band at 800 Hz needs 800 there, and 801 rejects the rig. A q of 0 means the corner
            // curve gives none, so it is not compared.
            if (atReference == nullptr || atReference->hz != band.hz ||
                (atReference->q > 0.0 && atReference->q != band.q))
                return false;
            fed.insert(band.hz_by);
        }

    std::vector<ToneCurve> kept;
    // A corner curve can be left without a user when the curve holding its band was dropped.
    // Building a new vector keeps the indexes in line with storedHzStyle during the loop.
    for (std::size_t i = 0; i < stage.tone.size(); ++i)
        if (! storedHzStyle[i] || fed.count(stage.tone[i].name) != 0)
            kept.push_back(std::move(stage.tone[i]));
    stage.tone = std::move(kept);
    return true;
}

bool readBlends(const Json& stageObject, RigStage& stage)
{
    const auto* list = member(stageObject, "blend");
    // A stage without a blend list is valid. Further down, only a norm mismatch rejects the rig;
    // other faults cost just the blend concerned.
    if (list == nullptr || ! list->is_array())
        return true;
    for (const auto& e : *list)
    {
        if (! e.is_object())
            continue;
        RigBlend b;
        b.name = text(e, "name");
        b.sweep = integer(e, "sweep", 0);
        b.reference = text(e, "reference");
        b.dry_end = text(e, "dry_end");
        b.defaultValue = text(e, "default");
        b.law = text(e, "law", "linear");
        b.gains_measured = flag(e, "gains_measured", false);
        // Reduced to a sign: -3 becomes -1, while 0 and a missing key become 1.
        b.polarity = integer(e, "polarity", 1) < 0 ? -1 : 1;
        if (const auto* op = member(e, "operating_point"))
            b.operating_point = textMap(*op);
        readGridAndTrust(e, b);
        b.dry_level_db = number(e, "dry_level_db", 0.0);
        if (const auto* dry = member(e, "dry"))
            b.dry = numberList(*dry);

        const auto* positions = member(e, "positions");
        if (positions == nullptr || ! positions->is_array())
            continue;
        // Checks all positions before any is read, so the early break below cannot hide a mismatch
        // that must reject the rig.
        for (const auto& p : *positions)
            if (p.is_object() && has(p, "norm") != (b.sweep >= 1))
                return false;
        bool dropped = false;
        for (const auto& p : *positions)
        {
            if (! p.is_object())
                continue;
            // A stepped blend must give both levels at each position; if one is missing, the whole
            // blend is dropped. A swept blend may omit them and gets -120 dB dry and 0 dB wet.
            if (b.sweep < 1 && ! (has(p, "dry_db") && has(p, "wet_db")))
            {
                dropped = true;
                break;
            }
            BlendPosition bp;
            bp.value = text(p, "value");
            bp.label = text(p, "label");
            if (b.sweep > 0)
                bp.norm = number(p, "norm", 0.0);
            bp.dry_db = number(p, "dry_db", -120.0);
            bp.wet_db = number(p, "wet_db", 0.0);
            if (! bp.value.empty())
                b.positions.push_back(std::move(bp));
        }
        // One stored position is enough here, whereas a tone curve made of positions needs two.
        if (! dropped && ! b.name.empty() && ! b.positions.empty())
            stage.blends.push_back(std::move(b));
    }
    return true;
}
} // namespace selvaneamp::device::rigjson
