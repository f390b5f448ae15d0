/*
 * Checks the TOML parser from outside: it feeds in text and compares either the error's code, line
 * and column or the resulting tables. Refusals run through one parameterised test over a table of
 * documents, while separate tests cover scalar values, recorded positions, table assembly and the
 * size limits. Assembly is checked by writing the parsed table back with the writer and comparing
 * text, so those cases depend on both parser and writer. Small helpers build long or deeply nested
 * documents, which lets the limits be probed on both sides of their boundary.
 */
#include "foundation/TomlParser.h"

#include "foundation/TomlWriter.h"

#include <gtest/gtest.h>
#include <string>

using namespace cabir::toml;

namespace
{
// A document that must be refused, with the exact error expected. Line and column count from 1.
struct ErrorCase
{
    std::string document;
    int code;
    int line;
    int column;
};

// Found by GoogleTest when it prints a parameter. Cutting at 80 bytes matters because one document
// is over a megabyte long.
std::ostream& operator<<(std::ostream& out, const ErrorCase& c)
{
    return out << testing::PrintToString(c.document.substr(0, 80));
}

// Zero or negative times give an empty string.
std::string repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A header path of n components "a.a.a..."
std::string path(int components)
{
    // The text is 2n - 1 characters long, so path(17) has 33. After an opening bracket, component
    // i starts at column 2i, which is why the seventeenth is reported at column 34.
    std::string out = "a";
    for (int i = 1; i < components; ++i)
        out += ".a";
    return out;
}

// The canonical text of what was parsed, so assembly results can be compared as text.
std::string reformat(const std::string& document)
{
    // Failures become text too, so a refused document shows up in a comparison as, say, "error 27"
    // instead of stopping the test.
    auto result = parse(document);
    if (! result.ok())
        return "error " + std::to_string(result.error().code);
    return format(result.table()).value_or("unwritable");
}

class TomlParseErrors : public testing::TestWithParam<ErrorCase>
{
};

TEST_P(TomlParseErrors, ReportCodeLineAndColumn)
{
    // Reading the error is valid only after a refusal, so the assertion has to come before the
    // comparison.
    const auto& c = GetParam();
    const auto result = parse(c.document);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), (ParseError{c.code, c.line, c.column}));
}

// clang-format off
const ErrorCase kErrorCases[] = {
    // Input checks and their precedence over syntax errors.
    {std::string(1048577, '#'), 0, 1, 1048577},
    {"\357\273\277a = 1\n", 2, 1, 1},
    {"\357\273\277= =", 2, 1, 1},
    {"# \xC3\x28\n", 3, 1, 3},
    {"a = \"\xFF\"", 3, 1, 6},
    {"a = \"\xED\xA0\x80\"", 3, 1, 6},
    {"a = 1\x7F\n", 4, 1, 6},
    {std::string("a = \"x\0\"", 8), 4, 1, 7},
    {"a = 1\nb = \"\x1B\"", 4, 2, 6},
    {"a = 1\nb = 2\nc \r= 3\n", 5, 3, 3},
    {"a = 1\r", 5, 1, 6},
    {"a = \nb = \x01", 10, 1, 5},
    {"a = \"\xC3\xA9\" x\n", 25, 1, 9},
    // Keys.
    {"= 1", 6, 1, 1},
    {"'a' = 1", 6, 1, 1},
    {"a. = 1", 6, 1, 4},
    {"[", 6, 1, 2},
    {std::string(257, 'k') + " = 1", 7, 1, 257},
    {"\"" + std::string(257, 'k') + "\" = 1", 7, 1, 258},
    {"[" + path(17) + "]", 8, 1, 34},
    {"[" + path(16) + "]\nx = 1\n", 8, 2, 1},
    {"[" + path(15) + "]\nx.y = 1\n", 8, 2, 3},
    {"[" + path(14) + "]\nx = { y = { z = 1 } }\n", 8, 2, 13},
    {"a 1", 9, 1, 3},
    {"a", 9, 1, 2},
    {"\"a\" \"b\" = 1", 9, 1, 5},
    // Values.
    {"a =", 10, 1, 4},
    {"a = # c", 10, 1, 5},
    {"a = ,", 10, 1, 5},
    {"a = 'x'", 11, 1, 5},
    {"a = inf", 11, 1, 5},
    {"a = nan", 11, 1, 5},
    {"a = [[1]]", 11, 1, 6},
    {"a = \"abc", 12, 1, 9},
    {"a = \"ab\ncd\"", 12, 1, 8},
    {"a = \"ab\\", 12, 1, 9},
    {"a = \"\"\"ab\n", 12, 2, 1},
    {"a = \"" + std::string(65537, 'x') + "\"", 13, 1, 65542},
    {"a = \"" + std::string(65536, 'x') + "\\n\"", 13, 1, 65542},
    {"a = \"\\q\"", 14, 1, 7},
    {"a = \"\\ \"", 14, 1, 7},
    {"a = \"\"\"x\\ y\"\"\"", 14, 1, 10},
    {"a = \"\"\"x\\ ", 14, 1, 10},
    {"a = \"\\u12G4\"", 15, 1, 10},
    {"a = \"\\u12\"", 15, 1, 10},
    {"a = \"\\U0001F60", 15, 1, 15},
    {"a = \"\\uD800\"", 15, 1, 6},
    {"a = \"\\U00110000\"", 15, 1, 6},
    // Numbers.
    {"a = 1e5", 16, 1, 5},
    {"a = 0x1F", 16, 1, 5},
    {"a = 01", 16, 1, 5},
    {"a = 00.5", 16, 1, 5},
    {"a = 1_", 16, 1, 5},
    {"a = 1__0", 16, 1, 5},
    {"a = +_1", 16, 1, 5},
    {"a = 1_.5", 16, 1, 5},
    {"a = 1._5", 16, 1, 5},
    {"a = 1.", 16, 1, 5},
    {"a = .5", 11, 1, 5},
    {"a = 1.2.3", 16, 1, 5},
    {"a = -", 16, 1, 5},
    {"a = tru", 16, 1, 5},
    {"a = 1979-05-27", 16, 1, 5},
    {"a = 9223372036854775808", 17, 1, 5},
    {"a = -9223372036854775809", 17, 1, 5},
    {"a = 123456789012345678901234567890123456789", 17, 1, 5},
    {"a = 0.1234567890", 18, 1, 16},
    {"a = 0.1234567890e5", 18, 1, 16},
    {"a = 9007199254740.993", 19, 1, 5},
    {"a = -9007199254740.993", 19, 1, 5},
    // Arrays.
    {"a = [1 2]", 20, 1, 8},
    {"a = [1,", 21, 1, 8},
    {"a = [", 21, 1, 6},
    {"a = [1", 21, 1, 7},
    {"a = [1, \"x\"]", 22, 1, 9},
    {"a = [1, 1.0]", 22, 1, 9},
    {"a = [{}, 1]", 22, 1, 10},
    {"a = [1, {}]", 22, 1, 9},
    // Headers and lines.
    {"[a", 24, 1, 3},
    {"[[a]", 24, 1, 5},
    {"[[a] ]", 24, 1, 5},
    {"[a] x", 25, 1, 5},
    {"[a]]", 25, 1, 4},
    {"a = 1 b = 2", 25, 1, 7},
    {"a = \"\"\"x\"\"\"\"\"\"", 25, 1, 14},
    // Assembly: redefinitions, duplicates and kind collisions.
    {"[a]\n[a]", 27, 2, 2},
    {"[a.b]\n[a]\n[a]", 27, 3, 2},
    {"a.b = 1\n[a]", 27, 2, 2},
    {"[x]\ny.z = 1\n[x.y]", 27, 3, 4},
    {"[a.b]\nc = 1\n[a]\nb.d = 2", 27, 4, 1},
    {"a = 1\n[a]", 28, 2, 2},
    {"a = 1\na.b = 2", 28, 2, 1},
    {"a = 1\na = 2", 26, 2, 1},
    {"a = {}\na = 1", 26, 2, 1},
    {"a = {}\na.b = 1", 28, 2, 1},
    {"a = {}\n[a.b]", 28, 2, 2},
    {"a = {}\n[a]", 28, 2, 2},
    {"a = [{ x = 1 }]\n[[a]]", 28, 2, 3},
    {"a = [{ x = 1 }]\n[a.b]", 28, 2, 2},
    {"[[a]]\n[a]", 28, 2, 2},
    {"[a]\n[[a]]", 28, 2, 3},
    {"x.y = 1\nx = 2", 28, 2, 1},
    {"[a]\nb = 1\n[a.b]", 28, 3, 4},
    {"[a]\nb = 1\n[a.b.c]", 28, 3, 4},
    {"a = [1]\n[[a]]", 28, 2, 3},
    // Inline tables.
    {"a = { b = 1, }", 6, 1, 14},
    {"a = { b = 1\n", 30, 1, 12},
    {"a = {\n}", 30, 1, 6},
    {"a = { b\n= 1 }", 30, 1, 8},
    {"a = { b =\n1 }", 30, 1, 10},
    {"a = { b = 1 # c\n}", 30, 1, 13},
    {"a = { b }", 9, 1, 9},
    {"a = { b = }", 10, 1, 11},
    {"a = { b = 1 c = 2 }", 31, 1, 13},
    {"a = { b = 1, b = 2 }", 26, 1, 14},
    {"a = { b.c = 1, b = 2 }", 28, 1, 16},
    {"a = { b = {}, b.c = 1 }", 28, 1, 15},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, TomlParseErrors, testing::ValuesIn(kErrorCases));

TEST(TomlParse, EmptyAndCommentOnlyDocumentsGiveAnEmptyRoot)
{
    // The last document is exactly 1048576 bytes, the largest accepted size; the error table holds
    // the same comment one byte longer and expects code 0.
    for (const std::string& document :
         std::vector<std::string>{"", "\n\n", "# only\r\n\t \n  # more", std::string(1048576, '#')})
    {
        const auto result = parse(document);
        ASSERT_TRUE(result.ok()) << document.size();
        EXPECT_TRUE(result.table().empty());
        EXPECT_EQ(result.table().position, (Position{1, 1}));
        EXPECT_FALSE(result.table().isInline);
        // No header opened the root, so it stays Implicit, like a table created on the way to
        // another.
        EXPECT_EQ(result.table().state, TableState::Implicit);
    }
}

TEST(TomlParse, ReadsScalarsExactly)
{
    // Only the field that belongs to the tag is compared; the others keep their defaults.
    struct Case
    {
        std::string literal;
        Value::Tag tag;
        std::int64_t integer = 0;
        // A decimal is held as an integer mantissa, a count of fraction digits and a flag for
        // negative zero. So 1_2.50 becomes 1250 with 2 digits, keeping the trailing zero, and
        // -0.000 becomes 0 with 3 digits and the flag set, since an integer zero cannot carry a
        // sign.
        Decimal decimal{};
        std::string text{};
    };
    // The multi-line strings pin the less obvious rules. A newline right after the opening quotes
    // is dropped and CR LF is read as LF. Five closing quotes mean two quotes of content followed
    // by the delimiter. A backslash at the end of a line swallows whitespace and newlines up to
    // the next other character, so the a and b case reads as "a bc".
    const Case cases[] = {
        {"9223372036854775807", Value::Tag::integer, INT64_MAX},
        {"-9223372036854775808", Value::Tag::integer, INT64_MIN},
        {"+1_000", Value::Tag::integer, 1000},
        {"-0", Value::Tag::integer, 0},
        {"0.123456789", Value::Tag::decimal, 0, {123456789, 9, false}},
        {"9007199254740.992", Value::Tag::decimal, 0, {9007199254740992, 3, false}},
        {"-9007199254740.992", Value::Tag::decimal, 0, {-9007199254740992, 3, false}},
        {"1_2.50", Value::Tag::decimal, 0, {1250, 2, false}},
        {"-0.000", Value::Tag::decimal, 0, {0, 3, true}},
        {"+0.5", Value::Tag::decimal, 0, {5, 1, false}},
        {"\"tab\\there \\\"q\\\" \\\\ \\b\\f\\n\\r \\u00e9 \\U0001F600\"",
         Value::Tag::string,
         0,
         {},
         "tab\there \"q\" \\ \b\f\n\r \xC3\xA9 \xF0\x9F\x98\x80"},
        {"\"\\u0000\"", Value::Tag::string, 0, {}, std::string(1, '\0')},
        {"\"\"\"\nline\r\nnext\"\"\"", Value::Tag::string, 0, {}, "line\nnext"},
        {"\"\"\"x\"\"\"\"\"", Value::Tag::string, 0, {}, "x\"\""},
        {"\"\"\"\"x\"\"\"", Value::Tag::string, 0, {}, "\"x"},
        {"\"\"\"a \\  \n\n   b\\\r\n c\"\"\"", Value::Tag::string, 0, {}, "a bc"},
        {"\"\"\"\"\"\"", Value::Tag::string, 0, {}, ""},
        {"\"" + std::string(65536, 'x') + "\"", Value::Tag::string, 0, {}, std::string(65536, 'x')},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.literal.substr(0, 60));
        // The prefix puts each literal at column 5, the position expected below. The trailing
        // comment shows that the literal ends where it should.
        const auto result = parse("v = " + c.literal + " # trailing\n");
        ASSERT_TRUE(result.ok()) << result.error().code;
        const Value* v = result.table().find("v");
        ASSERT_NE(v, nullptr);
        // Fatal, because the accessors below are picked by the expected tag and must not be called
        // on a value of another kind.
        ASSERT_EQ(v->tag(), c.tag);
        EXPECT_EQ(v->position(), (Position{1, 5}));
        if (c.tag == Value::Tag::integer)
            EXPECT_EQ(v->asInteger(), c.integer);
        else if (c.tag == Value::Tag::decimal)
            EXPECT_EQ(v->asDecimal(), c.decimal);
        else
            EXPECT_EQ(v->asString(), c.text);
    }
    const auto booleans = parse("t = true\nf = false");
    ASSERT_TRUE(booleans.ok());
    EXPECT_TRUE(booleans.table().find("t")->asBoolean());
    EXPECT_FALSE(booleans.table().find("f")->asBoolean());
}

TEST(TomlParse, RecordsPositionsOfKeysValuesAndTables)
{
    const auto result =
        parse("a = 1\r\nb = 2\n\n  [t.\"q\xC3\xA9\"]  # c\n\"\xC3\xA9\xC3\xA9\" = { x = [1, 2] }\n[[arr]]\n");
    ASSERT_TRUE(result.ok());
    const auto& root = result.table();
    EXPECT_EQ(root.find("b")->position(), (Position{2, 5}));
    // Entries keep document order, so index 1 is b.
    EXPECT_EQ(root.entry(1).keyPosition, (Position{2, 1}));

    const Value* t = root.find("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->position(), (Position{4, 4})); // created by the header path: where its component stood
    EXPECT_EQ(t->asTable().state, TableState::Implicit);
    const Value* q = t->asTable().find("q\xC3\xA9");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->position(), (Position{4, 3})); // defined by the header: its opening bracket
    EXPECT_EQ(q->asTable().state, TableState::Header);
    // The key position is that of the component, here its opening quote at column 6, while the
    // table's own position is the header bracket at column 3.
    EXPECT_EQ(t->asTable().entry(0).keyPosition, (Position{4, 6}));

    const auto& inner = q->asTable();
    EXPECT_EQ(inner.entry(0).keyPosition, (Position{5, 1}));
    const Value* inlineTable = inner.find("\xC3\xA9\xC3\xA9");
    ASSERT_NE(inlineTable, nullptr);
    EXPECT_EQ(inlineTable->position(), (Position{5, 8}));
    EXPECT_TRUE(inlineTable->asTable().isInline);
    EXPECT_EQ(inlineTable->asTable().state, TableState::Inline);
    const Value* x = inlineTable->asTable().find("x");
    EXPECT_EQ(x->position(), (Position{5, 14}));
    EXPECT_EQ(x->asArray()[1].position(), (Position{5, 18}));

    const Value* arr = root.find("arr");
    ASSERT_EQ(arr->tag(), Value::Tag::tableArray);
    EXPECT_EQ(arr->position(), (Position{6, 1}));
    // The array and its first element share the position of the opening bracket pair that created
    // them.
    EXPECT_EQ(arr->asTableArray()[0].position, (Position{6, 1}));
    EXPECT_EQ(arr->asTableArray()[0].state, TableState::Header);
}

// Compares tables through their canonical text, in which a table's own values come before its
// sub-tables. That is why a [a] header following [a.b] moves to the front. A header below a table
// array, as in [[a]] then [a.b], attaches to the latest element. A quoted "a.b" stays a single
// component.
TEST(TomlParse, AssemblesHeadersAndDottedKeys)
{
    struct Case
    {
        std::string document;
        std::string canonical;
    };
    const Case cases[] = {
        {"[a.b]\nx = 1\n[a]\ny = 2", "[a]\ny = 2\n\n[a.b]\nx = 1\n"},
        {"a.b = 1\n[a.c]\nd = 2", "[a]\nb = 1\n\n[a.c]\nd = 2\n"},
        {"[[a]]\nx = 1\n[[a]]\n[a.b]\ny = 2", "[[a]]\nx = 1\n\n[[a]]\n\n[a.b]\ny = 2\n"},
        {"[[a.b]]\n[[a.b]]\n[a]\nz = 0", "[a]\nz = 0\n\n[[a.b]]\n\n[[a.b]]\n"},
        {"x.y.z = 1\nx.w = 2\n[p]\nq.r = 3", "[x]\nw = 2\n\n[x.y]\nz = 1\n\n[p]\n\n[p.q]\nr = 3\n"},
        {"a = [\n  { b = 1 }, # one\n  {c.d = \"e\"},\n]\n", "a = [\n    { b = 1 },\n    { c = { d = \"e\" } },\n]\n"},
        {"a = [ ]\nb = [\"\"\"x\ny\"\"\", \"z\"]", "a = []\nb = [\"x\\ny\", \"z\"]\n"},
        {"\"\" = 1\n\"a.b\" . c = 2", "\"\" = 1\n\n[\"a.b\"]\nc = 2\n"},
        {std::string(256, 'k') + " = 1", std::string(256, 'k') + " = 1\n"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(reformat(c.document), c.canonical) << c.document;
    }
    // A 16-component header is fine as long as nothing is assigned under it.
    EXPECT_TRUE(parse("[" + path(16) + "]\n").ok());
    // Fifteen header components plus the key make sixteen, the longest path allowed; the error
    // table shows the same key under sixteen components being refused.
    EXPECT_TRUE(parse("[" + path(15) + "]\nz = 1\n").ok());
}

// Two limits are told apart here: 65536 values in the whole document (code 29) and 65536 elements
// in one array (code 23).
TEST(TomlParse, CountsValuesAcrossTheDocument)
{
    std::string document;
    for (int i = 0; i < 65536; ++i)
        document += "k" + std::to_string(i) + "=1\n";
    EXPECT_TRUE(parse(document).ok());
    // The extra key is value number 65537 and sits on the line of the same number.
    EXPECT_EQ(parse(document + "x = 1\n").error(), (ParseError{29, 65537, 1}));

    // Implicit tables and table-array elements count too.
    std::string elements = "[[t]]\n";
    // Starts at 1 because the string already holds one header. The 65535 elements plus the array t
    // itself make 65536 values, so one more header goes over, reported at its key in column 3.
    for (int i = 1; i < 65535; ++i)
        elements += "[[t]]\n";
    EXPECT_TRUE(parse(elements).ok());
    EXPECT_EQ(parse(elements + "[[t]]\n").error(), (ParseError{29, 65536, 3}));

    std::string inlineElements = "a = [";
    for (int i = 0; i < 65536; ++i)
        inlineElements += "{},";
    inlineElements += "]";
    // Here a and its 65536 inline tables make 65537 values.
    EXPECT_EQ(parse(inlineElements).error().code, 29);

    std::string scalars = "a = [";
    for (int i = 0; i < 65536; ++i)
        scalars += "1,";
    // Scalars inside an array do not count towards the document limit: a with 65536 of them is
    // accepted. The trailing comma is allowed as well.
    EXPECT_TRUE(parse(scalars + "]").ok());
    // The refused element follows five characters of prefix and 65536 pairs of "1,", hence the
    // column.
    EXPECT_EQ(parse(scalars + "1]").error(), (ParseError{23, 1, 5 + 2 * 65536 + 1}));
}

// Each path has sixteen components of at most 250 characters, so neither the path limit nor the
// key limit is reached. The headers of one line take about 26 KB when written, and fifty of them
// exceed the 1048576 bytes a document may have. The error therefore appears only once everything
// is read, at the line after the last.
TEST(TomlParse, RefusesWhatCouldNotBeWrittenBack)
{
    // Each line becomes fifteen headers repeating ever longer paths, so the text grows about sevenfold.
    const std::string longComponent(250, 'c');
    std::string document;
    for (int line = 0; line < 50; ++line)
    {
        document += "p" + std::to_string(line);
        for (int i = 0; i < 15; ++i)
            document += "." + longComponent;
        document += " = 1\n";
    }
    // Rules out the input size limit as the cause, as that would be code 0.
    ASSERT_LT(document.size(), Parser::kMaxInputBytes);
    EXPECT_EQ(parse(document).error(), (ParseError{1, 51, 1}));
    EXPECT_TRUE(parse(document.substr(0, document.find('\n') + 1)).ok());
}

TEST(TomlParse, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // Arrays cannot nest and every inline table needs a key, so depth stays bounded by the key-path limit.
    const int depth = 200000;
    // An array directly inside an array is refused at its second bracket, whatever follows.
    EXPECT_EQ(parse("a = " + repeat("[", depth)).error(), (ParseError{11, 1, 6}));
    // Arrays of inline tables can nest, but each level adds a b to the path, so the seventeenth
    // component ends it with code 8.
    EXPECT_EQ(parse("a = " + repeat("[{b=", depth)).error().code, 8);
    EXPECT_EQ(parse("a = " + repeat("{b=", depth)).error().code, 8);
    // The first two brackets open a table-array header; the third stands where a key is expected.
    EXPECT_EQ(parse(repeat("[", depth)).error().code, 6);

    std::string nested = "a = ";
    // The key a and fifteen nested b keys reach the sixteen-component limit without passing it.
    for (int i = 0; i < 15; ++i)
        nested += "{ b = [";
    nested += "1";
    for (int i = 0; i < 15; ++i)
        nested += "] }";
    EXPECT_TRUE(parse(nested).ok());
}
} // namespace
