// The cabinet document: a State as a small TOML text, read back strictly.
#include "cabinet/library/Catalogue.h"
#include "cabinet/library/State.h"
#include "foundation/TomlParser.h"
#include "foundation/TomlTableReader.h"
#include "foundation/TomlWriter.h"

#include <cmath>
#include <limits>

namespace cabir
{
namespace
{
using toml::Decimal;
using toml::Issue;
using toml::Table;
using toml::TableReader;
using toml::Value;
using Tag = toml::Value::Tag;

constexpr std::int64_t kMarker = 1;
constexpr std::int32_t kSection = 1;
// Integers read as numbers stay exact once divided down to a tenth.
constexpr std::int64_t kMaxNumberInteger = 900719925474099;
constexpr double kMinHornDb = -12.0;
constexpr std::int64_t kMinSlope = 6;
constexpr std::int64_t kMaxSlope = 48;
// Must match the formatter's output exactly, because toToml compares against it before cutting.
// The length below covers only the part to remove: five characters of "[mic]" and two line breaks.
constexpr char kMicHeader[] = "[mic]\n\n[mic.a]";
constexpr std::size_t kMicHeaderLines = 7; // "[mic]\n\n"

struct Range
{
    double low;
    double high;
};
constexpr Range kBlend{0.0, 1.0};
constexpr Range kOffset{-1.5, 1.5};
constexpr Range kDistance{0.001, 2.0};
constexpr Range kAngle{0.0, 90.0};
constexpr Range kShift{-2.0, 2.0};
constexpr Range kHighPass{0.0, 2000.0};
constexpr Range kLowPass{0.0, 24000.0};
constexpr Range kBellHz{20.0, 20000.0};
constexpr Range kBellDb{-24.0, 24.0};
constexpr Range kBellQ{0.1, 20.0};

// Nearest integer, halves away from zero, held to 32 bits (NaN gives 0).
std::int64_t rounded(double x)
{
    if (std::isnan(x))
        return 0;
    const double r = std::round(x);
    // The limits are applied before the cast, since converting a double that does not fit the
    // integer type is undefined behaviour. Infinities end at the limits as well.
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

void put(Table& table, const char* key, Value value)
{
    table.insert(key, std::move(value), {});
}

// Mic b reads back as "u87" without a model line, so its empty model (the box's own) is written out.
Table micTable(const MicSpot& spot, bool modelAlways)
{
    Table t;
    put(t, "on", Value(spot.on));
    if (modelAlways || ! spot.model.empty())
        put(t, "model", Value(spot.model));
    put(t, "x", Value::decimal(spot.x, 3));
    put(t, "y", Value::decimal(spot.y, 3));
    put(t, "distance", Value::decimal(spot.distance, 3));
    put(t, "angle", Value::decimal(spot.angle, 1));
    return t;
}

Table eqTable(const Eq& eq)
{
    Table t;
    put(t, "on", Value(eq.on));
    // Frequencies are stored as whole hertz, so 82.6 is written as 83 and a State read back can
    // differ slightly from the one written.
    put(t, "high_pass", Value(rounded(eq.highPass)));
    put(t, "low_pass", Value(rounded(eq.lowPass)));
    put(t, "high_pass_slope", Value(static_cast<std::int64_t>(eq.highPassSlope)));
    put(t, "low_pass_slope", Value(static_cast<std::int64_t>(eq.lowPassSlope)));
    for (std::size_t i = 0; i < eq.bells.size(); ++i)
    {
        const auto& bell = eq.bells[i];
        Table b;
        put(b, "hz", Value(rounded(bell.hz)));
        put(b, "db", Value::decimal(bell.db, 1));
        put(b, "q", Value::decimal(bell.q, 2));
        // The keys count from one, giving "bell1" to "bell3"; readEqTable builds the same names,
        // so the two loops must agree.
        put(t, ("bell" + std::to_string(i + 1)).c_str(), Value(std::move(b)));
    }
    return t;
}

// Holds only the entries that are not tables, because toToml uses the formatted length of this
// part to find the mic header. Speaker, wall, cone and room are left out at their defaults, which
// a fresh State already has when the document is read.
Table plainEntries(const State& s)
{
    Table root;
    put(root, "cabir", Value(kMarker));
    put(root, "box", Value(s.box));
    put(root, "back", Value(backText(s.back)));
    if (! s.speaker.empty())
        put(root, "speaker", Value(s.speaker));
    if (s.wall)
        put(root, "wall", Value(true));
    if (! s.cone.empty())
        put(root, "cone", Value(s.cone));
    if (! s.room.empty())
        put(root, "room", Value(s.room));
    put(root, "horn", Value(s.horn));
    put(root, "horn_db", Value(rounded(s.hornDb)));
    put(root, "blend", Value::decimal(s.blend, 3));
    put(root, "align", Value(s.align));
    put(root, "invert", Value(s.invert));
    return root;
}

// --- reading ---

// What the root reader holds aside until the State is finished.
struct Held
{
    std::string backText = "own";
    // The integer readers fill 64-bit values, while the State keeps a double here and snapped
    // 32-bit slopes, so readState converts them after all the reading is done. The initial values
    // apply when the keys are absent.
    std::int64_t hornDb = 0;
    std::int64_t highPassSlope = 12;
    std::int64_t lowPassSlope = 12;
};

void wrongKind(TableReader& r, std::string_view key, const Value& v)
{
    r.addIssue(Issue::WrongKind, r.keyPath(key), v.position());
}

void outOfRange(TableReader& r, std::string_view key, const Value& v)
{
    r.addIssue(Issue::OutOfRange, r.keyPath(key), v.position());
}

// An absent key leaves the target untouched, so the default of the State stands; the other read
// helpers here follow the same rule.
void readBool(TableReader& r, std::string_view key, bool& out)
{
    const Value* v = r.find(key, true);
    if (v == nullptr)
        return;
    if (! v->is(Tag::boolean))
        return wrongKind(r, key, *v);
    out = v->asBoolean();
}

// An integer or a decimal within the bounds; the field stays as it was otherwise.
void readNumber(TableReader& r, std::string_view key, Range range, double& out)
{
    const Value* v = r.find(key, true);
    if (v == nullptr)
        return;
    double x = 0.0;
    if (v->is(Tag::decimal))
    {
        if (! v->asDecimal().isValid())
            return outOfRange(r, key, *v);
        x = v->asDecimal().toDouble();
    }
    else if (v->is(Tag::integer))
    {
        const auto i = v->asInteger();
        if (i < -kMaxNumberInteger || i > kMaxNumberInteger)
            return outOfRange(r, key, *v);
        x = static_cast<double>(i);
    }
    else
        return wrongKind(r, key, *v);
    // Written as a negated "inside" test so that a NaN, for which every comparison is false, is
    // refused too. A blend of 1.2 is reported here and the field keeps its 0.5.
    if (! (x >= range.low && x <= range.high))
        return outOfRange(r, key, *v);
    out = x;
}

// Both bounds are inclusive and a decimal is refused even when it is whole, so "horn_db = -3.0"
// counts as the wrong kind, while "blend = 1" passes through readNumber.
void readInteger(TableReader& r, std::string_view key, std::int64_t low, std::int64_t high, std::int64_t& out)
{
    const Value* v = r.find(key, true);
    if (v == nullptr)
        return;
    if (! v->is(Tag::integer))
        return wrongKind(r, key, *v);
    if (v->asInteger() < low || v->asInteger() > high)
        return outOfRange(r, key, *v);
    out = v->asInteger();
}

// An optional sub-table, read by its own reader and finished before the parent reads on.
template <typename Schema> void readTable(TableReader& r, std::string_view key, Schema&& schema)
{
    const Value* v = r.find(key, true);
    if (v == nullptr)
        return;
    if (! v->is(Tag::table))
        return wrongKind(r, key, *v);
    // The sub-reader writes into the parent's issue list, so a fault deep in a bell or mic table
    // reaches the check in readState. Passing the key path on keeps the reported location
    // complete.
    TableReader sub(v->asTable(), r.issues(), r.unknownSeverity(), r.keyPath(key));
    schema(sub);
    sub.finish();
}

void readMicSpot(TableReader& r, MicSpot& spot)
{
    readBool(r, "on", spot.on);
    r.readOptionalString("model", spot.model);
    readNumber(r, "x", kOffset, spot.x);
    readNumber(r, "y", kOffset, spot.y);
    readNumber(r, "distance", kDistance, spot.distance);
    readNumber(r, "angle", kAngle, spot.angle);
}

// The shift belongs to the State and not to the MicSpot, but the document keeps it in the table of
// mic b, where toToml puts it.
void readMicB(TableReader& r, State& s)
{
    readMicSpot(r, s.micB);
    readNumber(r, "shift", kShift, s.shift);
}

void readMicTables(TableReader& r, State& s)
{
    readTable(r, "a", [&](TableReader& a) { readMicSpot(a, s.micA); });
    readTable(r, "b", [&](TableReader& b) { readMicB(b, s); });
}

void readBellTable(TableReader& r, Bell& bell)
{
    readNumber(r, "hz", kBellHz, bell.hz);
    readNumber(r, "db", kBellDb, bell.db);
    readNumber(r, "q", kBellQ, bell.q);
}

void readEqTable(TableReader& r, State& s, Held& held)
{
    readBool(r, "on", s.eq.on);
    readNumber(r, "high_pass", kHighPass, s.eq.highPass);
    readNumber(r, "low_pass", kLowPass, s.eq.lowPass);
    readInteger(r, "high_pass_slope", kMinSlope, kMaxSlope, held.highPassSlope);
    readInteger(r, "low_pass_slope", kMinSlope, kMaxSlope, held.lowPassSlope);
    for (std::size_t i = 0; i < s.eq.bells.size(); ++i)
        readTable(r, "bell" + std::to_string(i + 1), [&](TableReader& b) { readBellTable(b, s.eq.bells[i]); });
}

void readCabTables(TableReader& r, State& s, Held& held)
{
    // The marker is only checked and never stored: "cabir = 2" adds an issue, and the whole
    // document is then refused.
    if (const Value* marker = r.find("cabir"))
    {
        if (! marker->is(Tag::integer))
            wrongKind(r, "cabir", *marker);
        else if (marker->asInteger() != kMarker)
            outOfRange(r, "cabir", *marker);
    }
    r.readString("box", s.box);
    r.readOptionalString("back", held.backText);
    r.readOptionalString("speaker", s.speaker);
    readBool(r, "wall", s.wall);
    r.readOptionalString("cone", s.cone);
    r.readOptionalString("room", s.room);
    readBool(r, "horn", s.horn);
    readInteger(r, "horn_db", static_cast<std::int64_t>(kMinHornDb), 0, held.hornDb);
    readNumber(r, "blend", kBlend, s.blend);
    readBool(r, "align", s.align);
    readBool(r, "invert", s.invert);
    readTable(r, "mic", [&](TableReader& mic) { readMicTables(mic, s); });
    readTable(r, "eq", [&](TableReader& eq) { readEqTable(eq, s, held); });
}

// Brings any accepted slope to one of four steps: 6 to 8 give 6, 9 to 17 give 12, 18 to 35 give 24
// and 36 to 48 give 48. A document with a slope of 20 therefore reads as 24.
std::int32_t snappedSlope(std::int64_t slope)
{
    if (slope < 9)
        return 6;
    if (slope < 18)
        return 12;
    if (slope < 36)
        return 24;
    return 48;
}

std::optional<State> readState(std::string_view text)
{
    const auto parsed = toml::parse(text);
    if (! parsed.ok())
        return std::nullopt;
    State s;
    Held held;
    const auto issues = toml::readWith(
        parsed.table(), [&](TableReader& r) { readCabTables(r, s, held); }, kSection);
    // Unknown keys alone are tolerated, so extra entries do not spoil a document. Any other issue
    // refuses it whole, since the readers leave a bad field at its default and the State would
    // otherwise pass with a value the text never gave.
    for (const auto& issue : issues)
        if (issue.code != Issue::UnknownKey)
            return std::nullopt;
    if (s.box.empty())
        return std::nullopt;
    // Text that names no back raises no issue and becomes own, so a misspelt back does not refuse
    // the document.
    s.back = backFromText(held.backText);
    s.hornDb = static_cast<double>(held.hornDb);
    s.eq.highPassSlope = snappedSlope(held.highPassSlope);
    s.eq.lowPassSlope = snappedSlope(held.lowPassSlope);
    return s;
}

// An empty model means the box's own microphone and is accepted for both catalogues.
bool modelKnown(const Catalogue& catalogue, const std::string& model)
{
    return model.empty() || catalogue.knowsMic(model);
}
} // namespace

std::string State::toToml() const
{
    // Formatted twice, first without and then with the tables, because searching the final text
    // for "[mic]" could hit a string value such as a speaker named that way.
    Table root = plainEntries(*this);
    // The plain part alone tells where the mic header stands, whatever the strings above it hold.
    const auto plain = toml::format(root);
    if (! plain)
        return {};

    Table mic;
    put(mic, "a", Value(micTable(micA, false)));
    // The model line is forced here: a mic b with an empty model would otherwise come back as
    // "u87", the default of a fresh State.
    Table b = micTable(micB, true);
    put(b, "shift", Value::decimal(shift, 3));
    put(mic, "b", Value(std::move(b)));
    put(root, "mic", Value(std::move(mic)));
    // An equaliser at its defaults is omitted and reads back equal. Any difference writes the
    // table, even with the equaliser switched off, so the settings of a disabled one are kept.
    if (! (eq == Eq{}))
        put(root, "eq", Value(eqTable(eq)));

    auto text = toml::format(root);
    if (! text)
        return {};
    // The mic table holds only sub-tables, so its own header says nothing.
    const std::size_t header = plain->size() + 1;
    // The offset skips the plain part and the blank line after it. The text is cut only if the
    // expected header stands exactly there; otherwise it stays as formatted, with a redundant but
    // valid "[mic]" line.
    if (text->compare(header, sizeof(kMicHeader) - 1, kMicHeader) == 0)
        text->erase(header, kMicHeaderLines);
    return std::move(*text);
}

std::optional<State> State::fromToml(std::string_view text)
{
    auto s = readState(text);
    if (! s)
        return std::nullopt;
    // The box decides the catalogue, and the microphones must belong to that same one: "e906" is
    // accepted with "4x12-closed" but refuses a document whose box is "4x10-neo". The "u87" that
    // mic b has by default is listed in both.
    const int kind = s->catalogueOf();
    if (kind == 0)
        return std::nullopt;
    const auto& catalogue = kind == 2 ? guitarCatalogue() : bassCatalogue();
    if (! modelKnown(catalogue, s->micA.model) || ! modelKnown(catalogue, s->micB.model))
        return std::nullopt;
    return s;
}
} // namespace cabir
