/*
 * Checks the reading of cabinet definition texts layer by layer, from raw sections through option
 * overlays and inheritance to typed values. Small hand-written texts pin the grammar in tables of
 * cases; the two texts built into the binary are then compared with golden files and queried
 * through definitionSections. loadGolden reads the golden files with its own few rules, so they do
 * not depend on the parser under test. The built-in sets are compared by address, because callers
 * share one object per set.
 */
#include "cabinet/synth/DefinitionText.h"

#include "support/ParameterGolden.h"

#include <BassCabinetData.h>
#include <GuitarCabinetData.h>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using cabir::synth::KeyMap;
using cabir::synth::Sections;

// "[name]" opens a section, "exact" marks it, "key = value" adds an entry; "#" lines are notes.
struct GoldenSection
{
    std::string name;
    // When true, the parsed entries must equal the golden ones completely; when false, the golden
    // entries must be present and further parsed keys are allowed.
    bool exact = true;
    KeyMap entries;
};

// Keeps the sections in file order, which expectMatchesGolden needs to pair them by index. A
// header must come before the first "exact" or entry line, because both write to sections.back().
// An "exact" line can turn the strict comparison on for its section, but nothing turns it off.
std::vector<GoldenSection> loadGolden(const char* file, bool exactByDefault)
{
    juce::StringArray lines;
    selvaneamp::test::goldenFolder(juce::File(SELVANE_SOURCE_DIR)).getChildFile(file).readLines(lines);
    std::vector<GoldenSection> sections;
    for (const auto& raw : lines)
    {
        const std::string line = raw.toStdString();
        if (line.empty() || line[0] == '#')
            continue;
        // Cutting two characters removes both brackets, so the line must end at "]": "[box]" has
        // five characters and substr(1, 3) gives "box".
        if (line.front() == '[')
            sections.push_back({line.substr(1, line.size() - 2), exactByDefault, {}});
        else if (line == "exact")
            sections.back().exact = true;
        else
        {
            // Splits at the first " = " including its blanks, so "k = b = c" gives "k" and "b =
            // c". The 3 below is the length of that separator.
            const auto eq = line.find(" = ");
            sections.back().entries[line.substr(0, eq)] = line.substr(eq + 3);
        }
    }
    return sections;
}

// Pairs the two lists by position, so the order of sections counts too. A failing ASSERT leaves
// this helper but not the calling test, which goes on with its next statement.
void expectMatchesGolden(const Sections& parsed, const std::vector<GoldenSection>& golden)
{
    ASSERT_EQ(parsed.size(), golden.size());
    for (std::size_t i = 0; i < golden.size(); ++i)
    {
        SCOPED_TRACE(golden[i].name);
        EXPECT_EQ(parsed[i].name, golden[i].name);
        if (golden[i].exact)
        {
            EXPECT_EQ(parsed[i].entries, golden[i].entries);
            continue;
        }
        for (const auto& [key, value] : golden[i].entries)
        {
            const auto it = parsed[i].entries.find(key);
            ASSERT_NE(it, parsed[i].entries.end()) << key;
            EXPECT_EQ(it->second, value) << key;
        }
    }
}

std::string_view guitarText()
{
    return {GuitarCabinetData::guitarcabinets_txt, static_cast<std::size_t>(GuitarCabinetData::guitarcabinets_txtSize)};
}

std::string_view bassText()
{
    return {BassCabinetData::cabinets_txt, static_cast<std::size_t>(BassCabinetData::cabinets_txtSize)};
}

// Gives the entries of the first section with that name, without resolving inheritance, or
// nullptr. The pointer reaches into the vector and is valid while that lives unchanged.
const KeyMap* findSection(const Sections& sections, const std::string& name)
{
    for (const auto& s : sections)
        if (s.name == name)
            return &s.entries;
    return nullptr;
}
} // namespace

TEST(DefinitionText, LinesParseIntoSections)
{
    struct Case
    {
        const char* what;
        const char* text;
        Sections expected;
    };
    // Expected sections stand in text order. The header row shows tabs being trimmed inside the
    // brackets, unlike the inherit list in InheritanceResolves, where a tab stays part of the
    // name.
    const Case cases[] = {
        {"entries, CR LF and a last line without LF", "[a]\r\nx = 1\r\ny=2", {{"a", {{"x", "1"}, {"y", "2"}}}}},
        {"a second = belongs to the value", "[a]\nk = b = c", {{"a", {{"k", "b = c"}}}}},
        {"a # cuts the rest of the line", "[a] # note\nk = 1 # two\n# k = 3", {{"a", {{"k", "1"}}}}},
        {"header trimmed inside its brackets", "[ \tname x \t]\nk=v", {{"name x", {{"k", "v"}}}}},
        {"not a header without ], but an entry", "[a]\n[b = c", {{"a", {{"[b", "c"}}}}},
        {"a [ line without = is ignored", "[a]\n[b", {{"a", {}}}},
        {"entries before the first header are dropped", "k = 1\n[a]", {{"a", {}}}},
        {"a later key replaces", "[a]\nk = 1\nk = 2", {{"a", {{"k", "2"}}}}},
        {"empty key and empty value are kept", "[a]\n= v\nk =", {{"a", {{"", "v"}, {"k", ""}}}}},
        {"two sections of one name stay apart", "[a]\nx=1\n[a]\ny=2", {{"a", {{"x", "1"}}}, {"a", {{"y", "2"}}}}},
        {"lines without = are ignored", "[a]\njust words\n\n \t", {{"a", {}}}},
        {"empty brackets name an empty section", "[]\nk=v", {{"", {{"k", "v"}}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto parsed = cabir::synth::parseSections(c.text);
        ASSERT_EQ(parsed.size(), c.expected.size());
        for (std::size_t i = 0; i < parsed.size(); ++i)
        {
            EXPECT_EQ(parsed[i].name, c.expected[i].name);
            EXPECT_EQ(parsed[i].entries, c.expected[i].entries);
        }
    }
}

// parseTable takes the ids of the options to leave out. An option header reads "[option id:
// target]", and blanks around id and target are ignored.
TEST(DefinitionText, OptionsOverlayTheirTargets)
{
    const char* text = "[speaker-dark]\ntop_eq = 1/1/1\nname = dark\n"
                       "[speaker-flat]\nx = 1\n"
                       "[t]\na = 1\n[t]\nb = 1\n"
                       "[option speakers: speaker-dark]\nlabel = SPEAKERS\ntop_eq = 2/2/2\nnew = yes\n"
                       "[option  speakers :  t ]\na = 9\nb = 9\n"
                       "[option later: t]\na = 10\n"
                       "[option ghost: nowhere]\nz = 1\n"
                       "[optionx: speaker-flat]\nx = 2\n"
                       "[option no colon]\nx = 3\n";
    struct Case
    {
        std::vector<std::string> off;
        KeyMap dark;
        KeyMap t1;
        KeyMap t2;
    };
    // With everything on, a in the first t goes from 1 to 9 by speakers and on to 10 by later,
    // while b is added as 9. With speakers off, the first t has no b and the second keeps its 1.
    const Case cases[] = {
        // every option applies, in text order, to every section of the target's name; label never
        {{},
         {{"top_eq", "2/2/2"}, {"name", "dark"}, {"new", "yes"}},
         {{"a", "10"}, {"b", "9"}},
         {{"a", "10"}, {"b", "9"}}},
        {{"speakers"}, {{"top_eq", "1/1/1"}, {"name", "dark"}}, {{"a", "10"}}, {{"a", "10"}, {"b", "1"}}},
        {{"later", "speakers"}, {{"top_eq", "1/1/1"}, {"name", "dark"}}, {{"a", "1"}}, {{"b", "1"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.off.empty() ? "all on" : c.off.front());
        const auto sections = cabir::synth::parseTable(text, c.off);
        // option sections are not kept; look-alikes are ordinary sections
        std::vector<std::string> names;
        for (const auto& s : sections)
            names.push_back(s.name);
        EXPECT_EQ(names, (std::vector<std::string>{"speaker-dark", "speaker-flat", "t", "t", "optionx: speaker-flat",
                                                   "option no colon"}));
        EXPECT_EQ(sections[0].entries, c.dark);
        EXPECT_EQ(sections[1].entries, (KeyMap{{"x", "1"}}));
        EXPECT_EQ(sections[2].entries, c.t1);
        EXPECT_EQ(sections[3].entries, c.t2);
    }
}

// Parents are laid down from left to right, then the section's own keys. For box, defaults gives a
// = 1 and b = 2, left gives x and y, right replaces x, and the own y replaces the one from left.
TEST(DefinitionText, InheritanceResolves)
{
    const auto sections = cabir::synth::parseSections("[defaults]\na = 1\nb = 1\n"
                                                      "[defaults]\nb = 2\n"
                                                      "[left]\nx = left\ny = left\n"
                                                      "[right]\nx = right\n"
                                                      "[box]\ninherit = defaults, left,, right \ny = own\n"
                                                      "[tabbed]\ninherit = left,\tright\n"
                                                      "[self]\ninherit = self\nk = v\n"
                                                      "[ping]\ninherit = pong\nping = 1\n"
                                                      "[pong]\ninherit = ping\npong = 1\n"
                                                      "[ghost]\ninherit = nothing\ng = 1\n"
                                                      "[l0]\ninherit = l1\nd0 = 0\n[l1]\ninherit = l2\nd1 = 1\n"
                                                      "[l2]\ninherit = l3\nd2 = 2\n[l3]\ninherit = l4\nd3 = 3\n"
                                                      "[l4]\ninherit = l5\nd4 = 4\n[l5]\ninherit = l6\nd5 = 5\n"
                                                      "[l6]\ninherit = l7\nd6 = 6\n[l7]\ninherit = l8\nd7 = 7\n"
                                                      "[l8]\ninherit = l9\nd8 = 8\n[l9]\nd9 = 9\n");
    struct Case
    {
        const char* name;
        // The level at which the call starts. Starting at 8 follows no parent, so l0 then yields
        // its own keys alone.
        int depth;
        KeyMap expected;
    };
    // The inherit key stays in the result with the asking section's own value, so ping shows pong
    // there. Unknown parents and empty list items add nothing, and a section that reaches itself
    // still resolves.
    const Case cases[] = {
        {"defaults", 0, {{"a", "1"}, {"b", "2"}}}, // both sections, the second overriding
        {"box", 0, {{"a", "1"}, {"b", "2"}, {"x", "right"}, {"y", "own"}, {"inherit", "defaults, left,, right"}}},
        // a tab is not trimmed, so "\tright" names no section
        {"tabbed", 0, {{"x", "left"}, {"y", "left"}, {"inherit", "left,\tright"}}},
        {"self", 0, {{"inherit", "self"}, {"k", "v"}}},
        {"ping", 0, {{"inherit", "pong"}, {"ping", "1"}, {"pong", "1"}}},
        {"ghost", 0, {{"inherit", "nothing"}, {"g", "1"}}},
        {"nowhere", 0, {}},
        // eight further levels are followed from depth 0: l9 is the ninth and stays out
        {"l0",
         0,
         {{"inherit", "l1"},
          {"d0", "0"},
          {"d1", "1"},
          {"d2", "2"},
          {"d3", "3"},
          {"d4", "4"},
          {"d5", "5"},
          {"d6", "6"},
          {"d7", "7"},
          {"d8", "8"}}},
        {"l0", 8, {{"inherit", "l1"}, {"d0", "0"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.depth));
        EXPECT_EQ(cabir::synth::resolveSection(sections, c.name, c.depth), c.expected);
    }
}

// The longest valid number at the start counts and the rest is ignored: "+1.5e2x" gives 150, and
// "1e+" gives 1 because its exponent has no digits. "inf" and "nan" are not recognised, and "0x10"
// ends after its first zero. Text without a leading number gives 0.
TEST(DefinitionText, NumbersReadLikeTheStandardConversion)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"-0.35/400/2000/1", -0.35},
        {"  \t42", 42.0},
        {"+1.5e2x", 150.0},
        {"1e", 1.0},
        {"1e+", 1.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1..2", 1.0},
        {"abc", 0.0},
        {"", 0.0},
        {"- 5", 0.0},
        {"inf", 0.0},
        {"nan", 0.0},
        {"0x10", 0.0},
        {"-0", -0.0},
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e-400", 0.0},
        {"2.5E-3", 0.0025},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const double v = cabir::synth::parseLeadingNumber(c.text);
        EXPECT_EQ(v, c.expected);
        // EXPECT_EQ takes 0.0 and -0.0 as equal, so the "-0" row needs this comparison of signs.
        EXPECT_EQ(std::signbit(v), std::signbit(c.expected));
    }
}

TEST(DefinitionText, TypedReadersFollowTheirRules)
{
    const KeyMap map{
        {"empty", ""},    {"word", "none"}, {"words", "none none"}, {"mixed", "1, 2/3 4"}, {"tabbed", "1\t2"},
        {"dots", "1..2"}, {"odd", "1/2/3"}, {"range", "-2..2"},     {"single", "5"},       {"triple", "100/1/3, 200/2"},
        {"text", "x"}};
    using V = std::vector<double>;
    using P = std::vector<std::pair<double, double>>;
    using T = std::vector<cabir::synth::Triple>;
    struct NumberCase
    {
        const char* key;
        double expected;
    };
    // The default of 7 stands in for a missing key and for an empty value. A value that is present
    // but not numeric, such as "none", reads as 0.
    for (const auto& c : {NumberCase{"empty", 7.0}, NumberCase{"absent", 7.0}, NumberCase{"word", 0.0},
                          NumberCase{"mixed", 1.0}, NumberCase{"range", -2.0}})
        EXPECT_EQ(cabir::synth::readNumber(map, c.key, 7.0), c.expected) << c.key;
    EXPECT_EQ(cabir::synth::readText(map, "empty", "d"), "");
    EXPECT_EQ(cabir::synth::readText(map, "absent", "d"), "d");
    EXPECT_EQ(cabir::synth::readText(map, "text", "d"), "x");

    EXPECT_EQ(cabir::synth::readNumbers(""), V{});
    // Commas, slashes and spaces separate alike, so the list is flat and "2/3" is simply two
    // numbers. Runs of separators, as in the next row, add no zeros.
    EXPECT_EQ(cabir::synth::readNumbers("1, 2/3 4"), (V{1, 2, 3, 4}));
    EXPECT_EQ(cabir::synth::readNumbers(",, 1,,/ 2 "), (V{1, 2}));
    EXPECT_EQ(cabir::synth::readNumbers("1\t2"), V{1}); // a tab is no separator
    EXPECT_EQ(cabir::synth::readNumbers("1..2"), V{1});
    EXPECT_EQ(cabir::synth::readNumbers("x 2"), (V{0, 2}));

    EXPECT_EQ(cabir::synth::readPairs(map, "absent"), P{});
    EXPECT_EQ(cabir::synth::readPairs(map, "word"), P{}); // no keyword: one number, no pair
    EXPECT_EQ(cabir::synth::readPairs(map, "words"), (P{{0, 0}}));
    // Pairs are taken from the flat list of numbers, so the 3 left over from "1/2/3" is dropped.
    EXPECT_EQ(cabir::synth::readPairs(map, "odd"), (P{{1, 2}}));

    EXPECT_EQ(cabir::synth::readTriples(map, "absent"), T{});
    EXPECT_EQ(cabir::synth::readTriples(map, "word"), T{});
    EXPECT_EQ(cabir::synth::readTriples(map, "triple"), (T{{100, 1, 3}}));

    using R = std::pair<double, double>;
    EXPECT_EQ(cabir::synth::readRange(map, "absent", 3, 9), (R{3, 9}));
    EXPECT_EQ(cabir::synth::readRange(map, "range", 3, 9), (R{-2, 2}));
    EXPECT_EQ(cabir::synth::readRange(map, "single", 3, 9), (R{5, 5}));
    // An empty value gives 0 at both ends, where readNumber would return its default. The defaults
    // 3 and 9 apply when the key is absent.
    EXPECT_EQ(cabir::synth::readRange(map, "empty", 3, 9), (R{0, 0}));
    // The ".." divides the text here, giving 1 and 2, whereas readNumbers stops at the second dot
    // and gives 1 alone.
    EXPECT_EQ(cabir::synth::readRange(map, "dots", 3, 9), (R{1, 2}));
}

// The guitar set is written as given, option sections included; the bass set keeps its
// binding sections and rows.
TEST(DefinitionText, ShippedTextsHoldTheirSections)
{
    // The sizes are byte counts that include the CR characters, so editing a text or converting
    // its line ends calls for new numbers here.
    EXPECT_EQ(GuitarCabinetData::guitarcabinets_txtSize, 17427);
    EXPECT_EQ(BassCabinetData::cabinets_txtSize, 23340);
    for (const auto text : {guitarText(), bassText()})
    {
        EXPECT_NE(text.find("\r\n"), std::string_view::npos);
        EXPECT_EQ(text.find_first_of('\n') - 1, text.find_first_of('\r')) << "CR LF line ends";
    }
    // Guitar entries must match completely. Bass sections may hold further keys unless the golden
    // file marks them "exact", but the number, order and names of the sections must match for
    // both.
    expectMatchesGolden(cabir::synth::parseSections(guitarText()), loadGolden("guitar-definitions.txt", true));
    expectMatchesGolden(cabir::synth::parseSections(bassText()), loadGolden("bass-definitions.txt", false));
}

TEST(DefinitionText, BuiltInSetsHaveTheirOptionsApplied)
{
    const auto& guitar = cabir::synth::definitionSections(2);
    const auto& bass = cabir::synth::definitionSections(1);
    // Kinds 0, 7 and -1 give the bass set as well, and the address shows that it is the same
    // object and not an equal copy.
    for (const int kind : {0, 7, -1})
        EXPECT_EQ(&cabir::synth::definitionSections(kind), &bass);
    EXPECT_NE(&guitar, &bass);
    EXPECT_EQ(guitar.size(), 51u); // 59 sections less the 8 options
    EXPECT_EQ(bass.size(), 108u);

    const auto* dark = findSection(guitar, "speaker-dark");
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(dark->at("top_eq"), "6300/2/2, 8000/2/2.5, 10000/2/1, 16000/1.2/-5");
    EXPECT_EQ(dark->count("label"), 0u);
    EXPECT_EQ(findSection(guitar, "mic-ribbon")->at("mic_presence_eq"), "12000/1.6/-10.5, 16500/2.5/5.5");
    EXPECT_EQ(findSection(guitar, "4x12-closed cap")->at("cap_top"), "-22/6500/11000/0.7");
    // the patch reaches what inherits it, but not a key the inheriting section sets itself
    const auto paper = cabir::synth::resolveSection(guitar, "speaker-dark-paper", 0);
    EXPECT_EQ(paper.at("top_eq"), dark->at("top_eq"));
    const auto cap = cabir::synth::resolveSection(guitar, "2x12-vertical cap", 0);
    EXPECT_EQ(cap.at("cap_top"), "-22/8500/9500/1.4");
    EXPECT_EQ(cap.at("ts"), "75, 0.8, 70");
}

TEST(DefinitionText, BuiltInSetsAreSharedAcrossThreads)
{
    std::atomic<const Sections*> seen[4] = {};
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it while threads run; seen is
    // captured by reference and outlives them thanks to the joins. Even threads ask for the guitar
    // set and odd ones for the bass set, so two threads request each.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([i, &seen] { seen[i] = &cabir::synth::definitionSections(i % 2 == 0 ? 2 : 1); });
    // Destroying a thread that was not joined would end the program, and after the joins the slots
    // hold their final values.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(seen[0].load(), &cabir::synth::definitionSections(2));
    EXPECT_EQ(seen[2].load(), seen[0].load());
    EXPECT_EQ(seen[1].load(), &cabir::synth::definitionSections(1));
    EXPECT_EQ(seen[3].load(), seen[1].load());
    EXPECT_EQ(seen[0].load()->size(), 51u);
}
