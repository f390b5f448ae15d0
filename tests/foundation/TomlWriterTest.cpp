/*
 * Builds tables in memory and checks the exact text that format writes for them, or that it
 * returns no text when a table breaks a rule or limit. Small helpers nest to describe a table in
 * one expression, and each golden case pairs such a builder with its expected text. One loop runs
 * the cases twice over the same table: once through format, once through a Writer that only
 * counts, which must agree on verdict and length. A last test checks that keyForm quotes keys as
 * the document writer does.
 */
#include "foundation/TomlWriter.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace cabir::toml;

namespace
{
// Takes the table by value and hands it back, so calls can be nested to add several entries. The
// result of insert is dropped: a repeated key would leave the first value in place.
Table with(Table table, std::string key, Value value)
{
    table.insert(std::move(key), std::move(value), {});
    return table;
}

Table one(std::string key, Value value)
{
    return with(Table{}, std::move(key), std::move(value));
}

// The flag selects the { ... } form on the key's own line; without it a table gets a [header]
// section.
Table inlineTable(Table table)
{
    table.isInline = true;
    return table;
}

Value integer(std::int64_t n)
{
    return Value(n);
}

// Does no range check, so cases can build decimals that format must refuse, such as 0 or 10
// digits. The digits must fit in a byte.
Value decimal(std::int64_t mantissa, int digits, bool negativeZero = false)
{
    return Value(Decimal{mantissa, static_cast<std::uint8_t>(digits), negativeZero});
}

// The fold adds the elements from left to right, and no arguments give an empty array. Arguments
// are moved from even when they are named objects, so pass temporaries.
template <typename... Values> Value array(Values&&... values)
{
    Array elements;
    (elements.push_back(std::move(values)), ...);
    return Value(std::move(elements));
}

// Each member keeps its own inline flag, which lets a case mix inline and header tables in one
// array.
template <typename... Tables> Value tables(Tables&&... members)
{
    TableArray elements;
    (elements.push_back(std::move(members)), ...);
    return Value(std::move(elements));
}

// A chain of non-inline tables "n" nested `levels` deep, the innermost one given.
Table chain(int levels, Table innermost)
{
    // Wraps from the inside out: chain(2, T) yields n = { n = T }, and zero levels return the
    // innermost table itself.
    Table table = std::move(innermost);
    for (int i = 0; i < levels; ++i)
        table = one("n", Value(std::move(table)));
    return table;
}

Table manyEntries(int count)
{
    Table table;
    // The number in the key keeps the keys distinct, so the table really holds count entries.
    for (int i = 0; i < count; ++i)
        table.insert("k" + std::to_string(i), integer(i), {});
    return table;
}

// Sixteen lines "sX = "...."" of exactly 65536 bytes each, plus `extra` bytes in the last string.
Table sixteenMegabyteSixteenths(int extra)
{
    Table table;
    // Each line adds 8 bytes to its string: six for sa = ", then the closing quote and the
    // newline. 65528 + 8 = 65536, and sixteen lines make 1048576 bytes, exactly 1 MiB. An extra
    // byte goes into one string of 65529 bytes, still shorter than the 65537 that another case
    // refuses, so it is the total that is tested.
    for (int i = 0; i < 16; ++i)
        table.insert(std::string("s") + char('a' + i), Value(std::string(65528 + (i == 15 ? extra : 0), 'x')), {});
    return table;
}

// Writable, but too long to spell out here.
const std::string kLongText = "<long text>";

// An absent text means format must refuse the table, while an empty text means it succeeds and
// writes nothing. The table is built by a function, so the large ones exist one at a time inside
// the loop.
struct GoldenCase
{
    const char* name;
    std::function<Table()> build;
    std::optional<std::string> text;
};

// headers(2) gives [n], a blank line, then [n.n]: the text of nested tables that hold nothing but
// the next table.
std::string headers(int levels)
{
    std::string out, path;
    for (int i = 0; i < levels; ++i)
    {
        path += (i ? ".n" : "n");
        out += (i ? "\n[" : "[") + path + "]\n";
    }
    return out;
}

// Must stay below kLongText: objects in one source file are initialized in order of definition,
// and some cases copy that string. The depth cases count keys along a path. Sixteen are accepted,
// as with fifteen "n" followed by "x"; a seventeenth is refused, whether it is reached through
// headers or through an inline table.
const GoldenCase goldenCases[] = {
    {"empty root", [] { return Table{}; }, ""},
    {"insertion order", [] { return with(one("b", integer(1)), "a", integer(2)); }, "b = 1\na = 2\n"},
    {"key forms",
     []
     {
         Table t;
         for (const std::string key : {"a b", "a.b", "", "\x01", "\xC3\xA9", "A-z_09", "q\"\\\t"})
             t.insert(key, integer(1), {});
         return t;
     },
     "\"a b\" = 1\n\"a.b\" = 1\n\"\" = 1\n\"\\u0001\" = 1\n\"\xC3\xA9\" = 1\nA-z_09 = 1\n\"q\\\"\\\\\t\" = 1\n"},
    {"multi-line string", [] { return one("s", Value("a\nb")); }, "s = \"\"\"\na\nb\"\"\"\n"},
    {"string in array stays on one line", [] { return one("s", array(Value("a\nb"))); }, "s = [\"a\\nb\"]\n"},
    {"multi-line string quotes", [] { return one("s", Value("x\n\"\"b\"")); }, "s = \"\"\"\nx\n\\\"\"b\\\"\"\"\"\n"},
    {"escapes", [] { return one("s", Value("\b\t\f\r\x1F\x7F\\\"\xC3\xA9")); },
     "s = \"\\b\t\\f\\r\\u001F\\u007F\\\\\\\"\xC3\xA9\"\n"},
    {"numbers",
     []
     {
         Table t;
         // The smallest integer has no positive counterpart in 64 bits, so printing it as a minus
         // sign and a negated number would overflow.
         t.insert("min", integer(INT64_MIN), {});
         t.insert("zero", integer(0), {});
         t.insert("negativeZero", decimal(0, 1, true), {});
         // The fraction needs leading zeros: mantissa -5 with 3 digits is -0.005, not -0.5.
         t.insert("small", decimal(-5, 3), {});
         t.insert("half", decimal(25, 1), {});
         t.insert("nine", decimal(123456789, 9), {});
         t.insert("top", decimal(Decimal::kMaxMagnitude, 3), {});
         t.insert("flags", array(Value(true), Value(false)), {});
         return t;
     },
     "min = -9223372036854775808\nzero = 0\nnegativeZero = -0.0\nsmall = -0.005\nhalf = 2.5\nnine = 0.123456789\n"
     "top = 9007199254740.992\nflags = [true, false]\n"},
    {"decimal without digits", [] { return one("d", decimal(1, 0)); }, std::nullopt},
    {"decimal with ten digits", [] { return one("d", decimal(1, 10)); }, std::nullopt},
    {"decimal too large", [] { return one("d", decimal(Decimal::kMaxMagnitude + 1, 2)); }, std::nullopt},
    {"negative zero flag on a non-zero", [] { return one("d", decimal(1, 2, true)); }, std::nullopt},
    {"empty array", [] { return one("a", array()); }, "a = []\n"},
    {"mixed array", [] { return one("a", array(integer(1), Value("x"))); }, std::nullopt},
    {"nested array", [] { return one("a", array(array(integer(1)))); }, std::nullopt},
    {"table in array", [] { return one("a", array(Value(Table{}))); }, std::nullopt},
    {"empty value", [] { return one("a", Value{}); }, std::nullopt},
    {"invalid UTF-8 string", [] { return one("a", Value("\xC0\x80")); }, std::nullopt},
    {"invalid UTF-8 key", [] { return one("\xFF", integer(1)); }, std::nullopt},
    {"key of 256 bytes", [] { return one(std::string(256, 'k'), integer(1)); }, std::string(256, 'k') + " = 1\n"},
    {"key of 257 bytes", [] { return one(std::string(257, 'k'), integer(1)); }, std::nullopt},
    {"string of 65537 bytes", [] { return one("s", Value(std::string(65537, 'x'))); }, std::nullopt},
    {"table array of inline tables",
     [] { return one("t", tables(inlineTable(one("a", integer(1))), inlineTable(Table{}))); },
     "t = [\n    { a = 1 },\n    {},\n]\n"},
    {"layout",
     []
     {
         // "mic" holds no plain key of its own, yet its header is still written before [mic.a].
         Table t = with(one("cabir", integer(1)), "box", Value("b"));
         return with(std::move(t), "mic", Value(one("a", Value(one("on", Value(true))))));
     },
     "cabir = 1\nbox = \"b\"\n\n[mic]\n\n[mic.a]\non = true\n"},
    {"sections after plain keys",
     []
     {
         // Insertion order is arr, sec, plain, inl, but the text has plain and inl first, since in
         // TOML a key after a header belongs to that section. Tables come next, then table arrays.
         // The second arr element has no plain key but still needs its [[arr]] line, or [arr.sub]
         // would attach to the first element.
         Table t = one("arr", tables(one("k", integer(1)), with(Table{}, "sub", Value(one("x", integer(2))))));
         t = with(std::move(t), "sec", Value(Table{}));
         t = with(std::move(t), "plain", integer(3));
         return with(std::move(t), "inl", Value(inlineTable(one("u", Value(one("v", integer(4)))))));
     },
     "plain = 3\ninl = { u = { v = 4 } }\n\n[sec]\n\n[[arr]]\nk = 1\n\n[[arr]]\n\n[arr.sub]\nx = 2\n"},
    {"table array inside an inline table",
     [] { return one("t", Value(inlineTable(one("a", tables(inlineTable(one("b", integer(1))), Table{}))))); },
     "t = { a = [{ b = 1 }, {}] }\n"},
    {"mixed table array goes under headers",
     [] { return one("t", tables(inlineTable(one("a", integer(1))), one("b", integer(2)))); },
     "[[t]]\na = 1\n\n[[t]]\nb = 2\n"},
    {"quoted header path", [] { return one("a b", Value(one("c", Value(one("d", integer(1)))))); },
     "[\"a b\"]\n\n[\"a b\".c]\nd = 1\n"},
    {"empty table array", [] { return one("t", tables()); }, std::nullopt},
    {"empty table array inline", [] { return one("t", Value(inlineTable(one("u", tables())))); }, std::nullopt},
    {"65536 entries", [] { return manyEntries(65536); }, kLongText},
    {"65537 entries", [] { return manyEntries(65537); }, std::nullopt},
    {"16 levels of empty tables", [] { return chain(16, Table{}); }, headers(16)},
    {"an entry 16 levels deep", [] { return chain(16, one("x", integer(1))); }, std::nullopt},
    {"an entry 15 levels deep", [] { return chain(15, one("x", integer(1))); }, headers(15) + "x = 1\n"},
    {"inline entry too deep", [] { return chain(15, one("x", Value(inlineTable(one("y", integer(1)))))); },
     std::nullopt},
    {"exactly 1 MiB", [] { return sixteenMegabyteSixteenths(0); }, kLongText},
    {"one byte over 1 MiB", [] { return sixteenMegabyteSixteenths(1); }, std::nullopt},
};

TEST(TomlFormat, WritesTheFixedLayout)
{
    for (const auto& c : goldenCases)
    {
        SCOPED_TRACE(c.name);
        const Table table = c.build();
        const auto text = format(table);
        // kLongText is a marker, not a text to match: such a case only requires that something was
        // written.
        if (c.text == kLongText)
            EXPECT_TRUE(text.has_value());
        else
            EXPECT_EQ(text, c.text);

        // The counting walk must reach the same verdict and the same length.
        Writer counter(true);
        EXPECT_EQ(counter.writeDocument(table), text.has_value());
        // Lengths are compared only when there is a text to measure.
        if (text)
            EXPECT_EQ(counter.length(), text->size());
    }
}

TEST(TomlFormat, KeyFormMatchesTheWriter)
{
    // These are the same rules as in the "key forms" case: bare where possible, otherwise quoted
    // and escaped, with the empty key as a pair of quotes.
    EXPECT_EQ(keyForm("mic"), "mic");
    EXPECT_EQ(keyForm("a b"), "\"a b\"");
    EXPECT_EQ(keyForm(""), "\"\"");
    EXPECT_EQ(keyForm(std::string(1, '\x01')), "\"\\u0001\"");
}
} // namespace
