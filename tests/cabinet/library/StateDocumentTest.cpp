/*
 * Tests the TOML text form of State: State::fromToml reads complete, broken and lenient documents,
 * toToml writes edited states, and cabir::toml::Value turns doubles into decimals. Two fixed texts
 * pin the exact bytes, and the refusal and leniency tables are mostly made by changing one place
 * in kDefaultDocument or adding a table to it. The last test starts from states instead: a seeded
 * generator draws them, writer and reader must return them unchanged, and Python's tomllib checks
 * each text against JSON that expectedValues builds from the fields.
 */
#include "cabinet/library/Catalogue.h"
#include "cabinet/library/State.h"
#include "foundation/TomlValue.h"
#include "support/StatePrinter.h"
#include "support/TempUserFolders.h"
#include "support/TomllibCheck.h"

#include <cmath>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>
#include <random>

using cabir::State;

namespace
{
// A document with every optional part but the room, as the writer lays it out.
constexpr const char* kFullDocument = R"(cabir = 1
box = "4x12-closed"
back = "open"
speaker = "scoop"
wall = true
cone = "paper"
horn = false
horn_db = 0
blend = 0.500
align = true
invert = false

[mic.a]
on = true
model = "sm57"
x = 0.366
y = -0.187
distance = 0.032
angle = 0.0

[mic.b]
on = true
model = "e906"
x = -0.308
y = -0.130
distance = 0.020
angle = 0.0
shift = 0.000

[eq]
on = true
high_pass = 77
low_pass = 6795
high_pass_slope = 48
low_pass_slope = 24

[eq.bell1]
hz = 250
db = 0.0
q = 1.00

[eq.bell2]
hz = 800
db = 0.0
q = 1.00

[eq.bell3]
hz = 3500
db = 0.0
q = 1.00
)";

// The exact text toToml must give for guitarState(), and the valid base that the reader cases
// alter. Speaker, wall, cone, room, the model of mic a and the eq are absent because they hold
// their defaults, while mic b names its model.
constexpr const char* kDefaultDocument = R"(cabir = 1
box = "4x12-closed"
back = "own"
horn = true
horn_db = 0
blend = 0.500
align = true
invert = false

[mic.a]
on = true
x = -0.300
y = 0.000
distance = 0.050
angle = 0.0

[mic.b]
on = false
model = "u87"
x = 0.400
y = 0.000
distance = 0.250
angle = 0.0
shift = 0.000
)";

// Expects text with bare LF line ends: "a\n" becomes "a\r\n", but a text that already had CR LF
// would end up with two CRs per line.
std::string withCrLf(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Changes the first match only, so a key that both microphones have needs enough context in from
// to hit the right one. For mic b, "distance = 0.250" is enough, while y of mic a is found through
// the distance line after it.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    // A text that is not found fails the test, so a case cannot go on unnoticed with an unchanged
    // document. It is EXPECT because the ASSERT macros return without a value and do not compile
    // in a function that returns a string.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The default state with just a box chosen. The reader refuses an empty box, so the box has to be
// set before a round trip can work.
State guitarState()
{
    State s;
    s.box = "4x12-closed";
    return s;
}

// Valid states on the writer's grid, with awkward texts in the free string fields.
class StateGenerator
{
public:
    // The seed fixes the sequence of the engine, but the standard leaves the algorithm of
    // uniform_int_distribution open, so another standard library may draw other states from the
    // same seed.
    explicit StateGenerator(std::uint32_t seed) : random(seed) {}

    // The draws share one engine, so their order is part of the result: one more or one fewer draw
    // here changes every later value and state.
    State next()
    {
        State s;
        // Box and microphone models must come from the same catalogue, since the reader refuses a
        // guitar box with a bass-only mic and the reverse.
        const auto& catalogue = pick(2) ? cabir::guitarCatalogue() : cabir::bassCatalogue();
        s.box = catalogue.boxes[static_cast<std::size_t>(pick(int(catalogue.boxes.size())))].id;
        // Gives -1 to 3. Each of these values must have its own text, or the state read back would
        // differ from the one written.
        s.back = static_cast<cabir::Back>(pick(5) - 1);
        s.speaker = maybeText();
        s.wall = pick(2) == 1;
        s.cone = maybeText();
        s.room = maybeText();
        s.horn = pick(2) == 1;
        // Whole steps from 0 down to -12, because horn_db is an integer in the document and -13 is
        // refused.
        s.hornDb = -pick(13);
        s.blend = grid(0, 1000, 1000.0);
        s.align = pick(2) == 1;
        s.invert = pick(2) == 1;
        s.shift = grid(-2000, 2000, 1000.0);
        for (auto* spot : {&s.micA, &s.micB})
        {
            spot->on = pick(2) == 1;
            // One spot in three has no model. Otherwise the id is copied from the catalogue as it
            // is, since matching is case-sensitive.
            spot->model =
                pick(3) == 0 ? "" : catalogue.micIds[static_cast<std::size_t>(pick(int(catalogue.micIds.size())))];
            spot->x = grid(-1500, 1500, 1000.0);
            spot->y = grid(-1500, 1500, 1000.0);
            // Starts at 1, thus 0.001, because a distance of zero is refused. The top of 2000
            // gives the inclusive limit 2.0.
            spot->distance = grid(1, 2000, 1000.0);
            spot->angle = grid(0, 900, 10.0);
        }
        // About half of the states keep the default eq, so that documents without an eq table are
        // covered too.
        if (pick(2))
        {
            s.eq.on = pick(2) == 1;
            s.eq.highPass = pick(2001);
            s.eq.lowPass = pick(24001);
            // Other slopes would be read as one of these four, 7 as 6 for example, and the state
            // would not come back equal.
            static const int slopes[] = {6, 12, 24, 48};
            s.eq.highPassSlope = slopes[pick(4)];
            s.eq.lowPassSlope = slopes[pick(4)];
            // Whole hertz from 20 to 20000, gain from -24.0 to 24.0 in tenths and q from 0.10 to
            // 20.00 in hundredths, matching the places the writer keeps for each.
            for (auto& bell : s.eq.bells)
                bell = {double(20 + pick(19981)), grid(-240, 240, 10.0), grid(10, 2000, 100.0)};
        }
        return s;
    }

private:
    // The distribution includes both ends, so this yields 0 to n - 1. n must be at least 1, which
    // means a catalogue list used with it must not be empty.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    // Both ends can occur. Dividing a whole number by the scale gives the double nearest to that
    // decimal, the same one a correct parser gets from the text, so states can be compared
    // exactly. For example grid(-240, 240, 10.0) with a draw of 241 gives 1 / 10.0 = 0.1.
    double grid(int low, int high, double scale) { return (low + pick(high - low + 1)) / scale; }

    // Empty half of the time, otherwise one to four pieces in a row. The pieces hold what a writer
    // must escape or a careless reader could take for syntax: quotes, backslashes, line breaks,
    // table headers and a comment sign. The two-byte character is a single piece, so the joined
    // text stays valid UTF-8.
    std::string maybeText()
    {
        static const char* pieces[] = {"mid", "\"", "\\", "\n", "\t", "\xC3\xA9", "[mic]\n\n[mic.a]", "#", " "};
        if (pick(2))
            return {};
        std::string s;
        for (int i = 1 + pick(4); i > 0; --i)
            s += pieces[pick(int(std::size(pieces)))];
        return s;
    }

    std::mt19937 random;
};

// Leaves carry their type beside a textual value, so an integer and a float of equal value stay
// distinct: 1.0 prints as "1" and only the type says float. Seventeen significant digits are
// enough to recover any double exactly.
nlohmann::json tagged(double x)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", x);
    return {{"type", "float"}, {"value", text}};
}
// Callers convert to std::int64_t first, because a plain int would fit the double, the integer and
// the bool overload equally well and the call would be ambiguous.
nlohmann::json tagged(std::int64_t x)
{
    return {{"type", "integer"}, {"value", std::to_string(x)}};
}
// A bare const char* would choose this overload before the std::string one, since pointer to bool
// is a built-in conversion. This is why text is wrapped in std::string before it is tagged.
nlohmann::json tagged(bool x)
{
    return {{"type", "bool"}, {"value", x ? "true" : "false"}};
}
nlohmann::json tagged(const std::string& x)
{
    return {{"type", "string"}, {"value", x}};
}

// The two microphones differ in the document: mic a leaves an empty model out, while mic b writes
// the key even when it is empty. modelAlways selects the second rule.
nlohmann::json spotJson(const cabir::MicSpot& spot, bool modelAlways)
{
    nlohmann::json j{{"on", tagged(spot.on)},
                     {"x", tagged(spot.x)},
                     {"y", tagged(spot.y)},
                     {"distance", tagged(spot.distance)},
                     {"angle", tagged(spot.angle)}};
    if (modelAlways || ! spot.model.empty())
        j["model"] = tagged(spot.model);
    return j;
}

// What a TOML reader must find in the document of s, built from the fields rather than the writer.
nlohmann::json expectedValues(const State& s)
{
    // The whole-number keys use std::lround, which rounds halves away from zero as the writer
    // does: -6.5 becomes -7.
    nlohmann::json j{{"cabir", tagged(std::int64_t{1})},
                     {"box", tagged(s.box)},
                     {"back", tagged(std::string(cabir::backText(s.back)))},
                     {"horn", tagged(s.horn)},
                     {"horn_db", tagged(std::int64_t(std::lround(s.hornDb)))},
                     {"blend", tagged(s.blend)},
                     {"align", tagged(s.align)},
                     {"invert", tagged(s.invert)}};
    for (const auto& [key, text] : {std::pair{"speaker", &s.speaker}, {"cone", &s.cone}, {"room", &s.room}})
        if (! text->empty())
            j[key] = tagged(*text);
    // The key exists only when the wall is on. A false value here would demand a line that the
    // writer does not put out.
    if (s.wall)
        j["wall"] = tagged(true);
    j["mic"] = {{"a", spotJson(s.micA, false)}, {"b", spotJson(s.micB, true)}};
    j["mic"]["b"]["shift"] = tagged(s.shift);
    // One changed field brings in the whole table with all three bells, even if the eq is switched
    // off. With every field at its default the table must be missing.
    if (! (s.eq == cabir::Eq{}))
    {
        auto& eq = j["eq"];
        eq = {{"on", tagged(s.eq.on)},
              {"high_pass", tagged(std::int64_t(std::lround(s.eq.highPass)))},
              {"low_pass", tagged(std::int64_t(std::lround(s.eq.lowPass)))},
              {"high_pass_slope", tagged(std::int64_t{s.eq.highPassSlope})},
              {"low_pass_slope", tagged(std::int64_t{s.eq.lowPassSlope})}};
        for (int i = 0; i < 3; ++i)
        {
            const auto& bell = s.eq.bells[static_cast<std::size_t>(i)];
            // The array counts from 0 and the keys from 1, so bells[0] is expected under "bell1".
            eq["bell" + std::to_string(i + 1)] = {
                {"hz", tagged(std::int64_t(std::lround(bell.hz)))}, {"db", tagged(bell.db)}, {"q", tagged(bell.q)}};
        }
    }
    return j;
}

// The total number of states in the round trip, including the three made by hand.
constexpr std::size_t kGeneratedStates = 300;
} // namespace

// All four variants must give the same state and the same output. The writer puts out LF whatever
// the input had, and the name and style lines are accepted but not kept, so each result is
// compared with the plain document.
TEST(StateDocument, FullDocumentReadsAndWritesBackByteExact)
{
    const std::string full = kFullDocument;
    const struct
    {
        const char* name;
        std::string text;
    } variants[] = {
        {"LF", full},
        {"CR LF", withCrLf(full)},
        {"name and style lines", "name = \"TOP 12: 4x12 SELFISH GENE\"\nstyle = \"Top 12\"\n" + full},
        {"CR LF with name and style", withCrLf("name = \"ROCK \xC2\xB7 8x10 STACK\"\nstyle = \"Rock\"\n" + full)},
    };
    for (const auto& v : variants)
    {
        SCOPED_TRACE(v.name);
        const auto s = State::fromToml(v.text);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->box, "4x12-closed");
        EXPECT_EQ(s->back, cabir::Back::open);
        EXPECT_EQ(s->speaker, "scoop");
        EXPECT_TRUE(s->wall);
        EXPECT_EQ(s->cone, "paper");
        EXPECT_EQ(s->room, "");
        EXPECT_FALSE(s->horn);
        EXPECT_EQ(s->micA.model, "sm57");
        // Exact comparison is intended: reading "0.366" must give the same double as the literal,
        // without an error in the last bit.
        EXPECT_EQ(s->micA.x, 0.366);
        EXPECT_EQ(s->micA.y, -0.187);
        EXPECT_EQ(s->micA.distance, 0.032);
        EXPECT_TRUE(s->micB.on);
        EXPECT_EQ(s->micB.model, "e906");
        EXPECT_EQ(s->micB.y, -0.13);
        EXPECT_TRUE(s->eq.on);
        EXPECT_EQ(s->eq.highPass, 77.0);
        EXPECT_EQ(s->eq.lowPass, 6795.0);
        EXPECT_EQ(s->eq.highPassSlope, 48);
        EXPECT_EQ(s->eq.lowPassSlope, 24);
        EXPECT_EQ(s->toToml(), full);
    }
    EXPECT_EQ(guitarState().toToml(), kDefaultDocument);
}

// Each case must be refused as a whole, so one value of the wrong type or out of range gives no
// State at all instead of a repaired one.
TEST(StateDocument, ReaderRefusesBadDocuments)
{
    const std::string good = kDefaultDocument;
    // If the base itself were refused, every case below would pass without testing its change.
    ASSERT_TRUE(State::fromToml(good).has_value());
    // Placement matters in TOML. A key put after the text would belong to [mic.b], so the plain eq
    // key goes in front, while the eq tables can follow at the end because they bring their own
    // header. Slopes 5 and 49 lie just outside the range of 6 to 48 in which others are snapped.
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"not TOML", "cabir = 1\nbox = \"4x12-closed\n"},
        {"empty text", ""},
        {"marker 2", replaced(good, "cabir = 1", "cabir = 2")},
        {"marker missing", replaced(good, "cabir = 1\n", "")},
        {"marker as text", replaced(good, "cabir = 1", "cabir = \"1\"")},
        {"marker as decimal", replaced(good, "cabir = 1", "cabir = 1.0")},
        {"box missing", replaced(good, "box = \"4x12-closed\"\n", "")},
        {"box empty", replaced(good, "\"4x12-closed\"", "\"\"")},
        {"box unknown", replaced(good, "\"4x12-closed\"", "\"4x12\"")},
        {"box in capitals", replaced(good, "\"4x12-closed\"", "\"4X12-CLOSED\"")},
        {"box as integer", replaced(good, "\"4x12-closed\"", "412")},
        {"back as integer", replaced(good, "\"own\"", "2")},
        {"horn as text", replaced(good, "horn = true", "horn = \"true\"")},
        {"horn_db as decimal", replaced(good, "horn_db = 0", "horn_db = -6.0")},
        {"horn_db below", replaced(good, "horn_db = 0", "horn_db = -13")},
        {"horn_db above", replaced(good, "horn_db = 0", "horn_db = 1")},
        {"blend above", replaced(good, "blend = 0.500", "blend = 1.001")},
        {"blend below", replaced(good, "blend = 0.500", "blend = -0.001")},
        {"blend as bool", replaced(good, "blend = 0.500", "blend = true")},
        {"blend integer too large", replaced(good, "blend = 0.500", "blend = 900719925474100")},
        {"mic as integer", replaced(good, "[mic.a]", "mic = 3\n[other]")},
        {"mic.a as integer", replaced(good, "[mic.a]\non = true", "[mic]\na = 1\n[other]\non = true")},
        {"mic.a x above", replaced(good, "x = -0.300", "x = 1.501")},
        {"mic.a y below", replaced(good, "y = 0.000\ndistance = 0.050", "y = -1.501\ndistance = 0.050")},
        {"mic.a distance zero", replaced(good, "distance = 0.050", "distance = 0.000")},
        {"mic.b distance above", replaced(good, "distance = 0.250", "distance = 2.001")},
        {"mic.a angle above", replaced(good, "distance = 0.050\nangle = 0.0", "distance = 0.050\nangle = 90.1")},
        {"mic.a on as integer", replaced(good, "[mic.a]\non = true", "[mic.a]\non = 1")},
        {"mic.b shift above", replaced(good, "shift = 0.000", "shift = 2.001")},
        {"mic.b model as integer", replaced(good, "model = \"u87\"", "model = 87")},
        {"guitar box with a bass-only mic", replaced(good, "model = \"u87\"", "model = \"u47\"")},
        {"mic model in capitals", replaced(good, "model = \"u87\"", "model = \"U87\"")},
        {"bass box with a guitar-only mic",
         replaced(replaced(good, "\"4x12-closed\"", "\"4x10-classic\""), "model = \"u87\"", "model = \"e906\"")},
        {"eq as text", "eq = 1\n" + good},
        {"eq high_pass above", good + "\n[eq]\nhigh_pass = 2001\n"},
        {"eq low_pass above", good + "\n[eq]\nlow_pass = 24000.5\n"},
        {"eq slope 5", good + "\n[eq]\nhigh_pass_slope = 5\n"},
        {"eq slope 49", good + "\n[eq]\nlow_pass_slope = 49\n"},
        {"eq slope as decimal", good + "\n[eq]\nlow_pass_slope = 12.0\n"},
        {"eq on as text", good + "\n[eq]\non = \"on\"\n"},
        {"eq bell as integer", good + "\n[eq]\nbell2 = 4\n"},
        {"bell hz below", good + "\n[eq.bell1]\nhz = 19\n"},
        {"bell db above", good + "\n[eq.bell2]\ndb = 24.1\n"},
        {"bell q below", good + "\n[eq.bell3]\nq = 0.09\n"},
        {"bell q as text", good + "\n[eq.bell3]\nq = \"1\"\n"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(State::fromToml(c.text).has_value()) << c.name << "\n" << c.text;
}

TEST(StateDocument, ReaderAcceptsLenientForms)
{
    const std::string good = kDefaultDocument;
    // Slopes go to the nearest of 6, 12, 24 and 48, and a tie goes up: 17 is 5 from 12 and 7 from
    // 24, so it becomes 12, while 18 is 6 from both and becomes 24. In the case of unknown keys,
    // shift belongs to mic b only, so 9.9 under mic a is ignored although it would be out of
    // range.
    const struct
    {
        const char* name;
        std::string text;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        bool (*check)(const State&);
    } cases[] = {
        {"blend as integer", replaced(good, "blend = 0.500", "blend = 1"),
         [](const State& s) { return s.blend == 1.0; }},
        {"slope 7 snaps to 6", good + "\n[eq]\nhigh_pass_slope = 7\n",
         [](const State& s) { return s.eq.highPassSlope == 6; }},
        {"slope 9 snaps to 12", good + "\n[eq]\nhigh_pass_slope = 9\n",
         [](const State& s) { return s.eq.highPassSlope == 12; }},
        {"slope 17 snaps to 12", good + "\n[eq]\nlow_pass_slope = 17\n",
         [](const State& s) { return s.eq.lowPassSlope == 12; }},
        {"slope 18 snaps to 24", good + "\n[eq]\nlow_pass_slope = 18\n",
         [](const State& s) { return s.eq.lowPassSlope == 24; }},
        {"slope 36 snaps to 48", good + "\n[eq]\nhigh_pass_slope = 36\n",
         [](const State& s) { return s.eq.highPassSlope == 48; }},
        {"unknown back text", replaced(good, "\"own\"", "\"sideways\""),
         [](const State& s) { return s.back == cabir::Back::own; }},
        {"half back", replaced(good, "\"own\"", "\"half\""),
         [](const State& s) { return s.back == cabir::Back::half; }},
        {"unknown keys everywhere",
         "colour = \"red\"\n" + replaced(good, "[mic.a]\n", "[mic.a]\nshift = 9.9\ngain = 1\n"),
         [](const State& s) { return s.shift == 0.0 && s.micA.x == -0.3; }},
        {"bass-only mic with a bass box",
         replaced(replaced(good, "\"4x12-closed\"", "\"4x10-classic\""), "model = \"u87\"", "model = \"u47\""),
         [](const State& s) { return s.micB.model == "u47" && s.catalogueOf() == 1; }},
        {"unlisted speaker, cone and room",
         replaced(good, "back = \"own\"", "back = \"own\"\nspeaker = \"x\"\ncone = \"y\"\nroom = \"z\""),
         [](const State& s) { return s.speaker == "x" && s.cone == "y" && s.room == "z"; }},
        {"only the marker and the box", "box = \"1x10-open\"\ncabir = 1\n",
         [](const State& s)
         {
             // The lambda is called on the spot to build the expected state. Comparing whole
             // states shows that every omitted key falls back to the member default, and the input
             // also shows that the marker need not come first.
             return s == []
             {
                 State d;
                 d.box = "1x10-open";
                 return d;
             }();
         }},
        {"inclusive bounds",
         replaced(replaced(good, "x = -0.300", "x = -1.5"), "distance = 0.250", "distance = 2") +
             "\n[eq]\nlow_pass = 24000\n[eq.bell1]\nhz = 20000\nq = 0.1\n",
         [](const State& s)
         { return s.micA.x == -1.5 && s.micB.distance == 2.0 && s.eq.lowPass == 24000.0 && s.eq.bells[0].q == 0.1; }},
    };
    for (const auto& c : cases)
    {
        const auto s = State::fromToml(c.text);
        // Has to stop the test on a refusal, because the check below dereferences the result.
        ASSERT_TRUE(s.has_value()) << c.name << "\n" << c.text;
        EXPECT_TRUE(c.check(*s)) << c.name;
    }
}

TEST(StateDocument, WriterFormatsNumbersAndLeavesDefaultEqOut)
{
    // Halves that binary holds exactly show the rounding direction: 0.0625 * 1000 is 62.5 and
    // gives 0.063, and -3.25 gives -3.3. A value that rounds to zero keeps its minus sign. A back
    // outside the enum is written as the nearest end of the range.
    const struct
    {
        const char* name;
        void (*edit)(State&);
        const char* line; // expected line, or what must be absent when it starts with "!"
    } cases[] = {
        {"horn level rounds half away from zero", [](State& s) { s.hornDb = -6.5; }, "horn_db = -7"},
        {"bell gain to one place", [](State& s) { s.eq.bells[1].db = -3.25; }, "db = -3.3"},
        {"bell q to two places", [](State& s) { s.eq.bells[0].q = 0.707; }, "q = 0.71"},
        {"angle keeps its place", [](State& s) { s.micA.angle = 45.0; }, "angle = 45.0"},
        {"tiny negative keeps its sign", [](State& s) { s.micA.x = -0.0004; }, "x = -0.000"},
        {"negative zero keeps its sign", [](State& s) { s.micB.y = -0.0; }, "y = -0.000"},
        {"half rounds away from zero", [](State& s) { s.blend = 0.0625; }, "blend = 0.063"},
        {"corner rounded to an integer", [](State& s) { s.eq.highPass = 79.5; }, "high_pass = 80"},
        {"default eq is left out", [](State&) {}, "![eq]"},
        {"eq switched on writes the whole block", [](State& s) { s.eq.on = true; }, "[eq.bell3]"},
        {"a bell of an eq that is off still writes", [](State& s) { s.eq.bells[2].hz = 4000.0; }, "hz = 4000"},
        {"wall off writes nothing", [](State&) {}, "!wall"},
        {"room when set", [](State& s) { s.room = "hall"; }, "room = \"hall\""},
        {"back below the range", [](State& s) { s.back = static_cast<cabir::Back>(-7); }, "back = \"own\""},
        {"back above the range", [](State& s) { s.back = static_cast<cabir::Back>(9); }, "back = \"half\""},
    };
    for (const auto& c : cases)
    {
        // A fresh state for each case, so that edits do not add up.
        State s = guitarState();
        c.edit(s);
        const auto text = s.toToml();
        ASSERT_FALSE(text.empty()) << c.name;
        juce::StringArray lines;
        // Splitting into lines makes the match cover a whole line, so "db = -3.3" cannot be
        // satisfied by a part of a longer one such as a horn_db line.
        lines.addLines(juce::String(text));
        const std::string line = c.line;
        // Absence is checked as a substring of the whole text, which is stricter than comparing
        // lines: "!wall" fails on any line that contains the word.
        if (line[0] == '!')
            EXPECT_FALSE(juce::String(text).contains(line.substr(1))) << c.name << "\n" << text;
        else
            EXPECT_TRUE(lines.contains(juce::String(line))) << c.name << "\n" << text;
    }

    // Values no decimal can hold make the whole document unwritable.
    const std::pair<const char*, void (*)(State&)> unwritable[] = {
        {"NaN blend", [](State& s) { s.blend = std::nan(""); }},
        {"infinite shift", [](State& s) { s.shift = HUGE_VAL; }},
        {"huge distance", [](State& s) { s.micA.distance = 1e13; }},
        {"bad UTF-8 in the speaker", [](State& s) { s.speaker = "\xC3"; }},
        {"overlong cone", [](State& s) { s.cone.assign(65537, 'c'); }},
    };
    // The writer reports failure through an empty string, not a partial document. At three places
    // 1e13 would need the integer 1e16, which is beyond 2^53, and "\xC3" is a lead byte without
    // its continuation.
    for (const auto& [name, edit] : unwritable)
    {
        State s = guitarState();
        edit(s);
        EXPECT_EQ(s.toToml(), "") << name;
    }
}

TEST(StateDocument, DecimalsFromDoubles)
{
    using cabir::toml::Decimal;
    // Expected is the scaled integer, the number of places and a flag for a negative value whose
    // digits are zero. Thus -0.3 at three places is -300, while -0.0004 is 0 with the flag set.
    // The form {0, 0, false} stands for a refused input: 0 or 10 places, a value that is not
    // finite, or a product above 2^53, as 123456789.0 at nine places would be.
    const struct
    {
        double x;
        int places;
        Decimal expected;
    } cases[] = {
        {0.5, 3, {500, 3, false}},
        {-0.3, 3, {-300, 3, false}},
        {-0.0004, 3, {0, 3, true}},
        {-0.0, 1, {0, 1, true}},
        {0.0005, 3, {1, 3, false}},
        {-2.45, 1, {-25, 1, false}},                          // the product is -24.5 exactly
        {1.005, 2, {100, 2, false}},                          // the product is 100.49999999999999
        {9007199254740.992, 3, {9007199254740992, 3, false}}, // 2^53 exactly (python)
        {9007199254741.0, 3, {0, 0, false}},
        {123456789.0, 9, {0, 0, false}},
        {1.0, 0, {0, 0, false}},
        {1.0, 10, {0, 0, false}},
        {std::nan(""), 3, {0, 0, false}},
        {-HUGE_VAL, 3, {0, 0, false}},
    };
    for (const auto& c : cases)
    {
        const auto value = cabir::toml::Value::decimal(c.x, c.places);
        // The tag stays decimal for refused inputs too, so asDecimal can be read in every case.
        ASSERT_TRUE(value.is(cabir::toml::Value::Tag::decimal));
        EXPECT_EQ(value.asDecimal(), c.expected) << c.x << " with " << c.places << " places";
        EXPECT_EQ(value.asDecimal().isValid(), c.expected.digits != 0) << c.x;
    }
}

TEST(StateDocument, GeneratedStatesRoundTripAndTomllibAgrees)
{
    const auto folder = selvaneamp::test::makeTempFolder("cab-document-");
    ASSERT_TRUE(folder.createDirectory());

    // First the full document, a text that holds the mic header itself, and mic b on the box's own model.
    std::vector<State> states{*State::fromToml(kFullDocument), guitarState(), guitarState()};
    // The line breaks must be written as escapes, or the document would contain a second, real
    // [mic.a] header.
    states[1].speaker = "x\n[mic]\n\n[mic.a]\n";
    states[2].micB.model.clear();
    StateGenerator generator(20240611);
    while (states.size() < kGeneratedStates)
        states.push_back(generator.next());

    int texts = 0;
    for (std::size_t i = 0; i < states.size(); ++i)
    {
        const State& s = states[i];
        const auto text = s.toToml();
        ASSERT_FALSE(text.empty()) << i;
        const auto back = State::fromToml(text);
        ASSERT_TRUE(back.has_value()) << text;
        // Holds without a tolerance because the drawn values already lie on the grid the writer
        // rounds to.
        EXPECT_EQ(*back, s) << text;
        EXPECT_EQ(back->toToml(), text);

        // The shared base name ties each document to the JSON with its expected values.
        const auto name = "case_" + std::to_string(i);
        folder.getChildFile(name + ".toml").replaceWithData(text.data(), text.size());
        // Taken from the state read back, which was just compared with s. Quotes and line breaks
        // in the texts are escaped by dump.
        const auto json = expectedValues(*back).dump();
        folder.getChildFile(name + ".json").replaceWithData(json.data(), json.size());
        ++texts;
    }

    const auto verdict = selvaneamp::test::runTomllibCheck(juce::File(SELVANE_SOURCE_DIR), folder, texts);
    // Comes after the check, which reads these files, and before the skip below, which leaves the
    // test at once.
    folder.deleteRecursively();
    // Without a suitable Python only the tomllib comparison is lost. The round trip checks above
    // have already run, and their failures still count.
    if (! verdict.available)
        GTEST_SKIP() << "python3 with tomllib is not available";
    EXPECT_TRUE(verdict.passed) << verdict.output;
}
