// Generated tables must survive format then parse unchanged, and Python's tomllib must read the writer's
// texts to the same values.
#include "foundation/TomlParser.h"
#include "foundation/TomlWriter.h"
#include "support/TempUserFolders.h"
#include "support/TomlEquality.h"
#include "support/TomllibCheck.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>
#include <random>

using namespace cabir::toml;
using namespace std::string_view_literals;

namespace
{
// Builds random tables from a seed, so a failure can be repeated from the seed alone with the same
// standard library. Its methods draw from one engine, which means that adding, removing or
// reordering a draw changes what a seed produces.
class TableGenerator
{
public:
    explicit TableGenerator(std::uint64_t seed) : random(seed) {}

    Table document() { return table(0); }

private:
    // Gives 0 to n - 1; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // The pool mixes bare keys with ones that need quoting or escaping, among them the empty key,
    // control characters and a dot inside a key. The sv suffix keeps the NUL, which a plain C
    // string would end at.
    std::string key()
    {
        // clang-format off
        static const std::vector<std::string_view> pool = {
            "a", "b", "name", "x-1", "under_score", "9", "", "a b", "a.b", "q\"uote", "back\\slash", "tab\tkey",
            "\001ctl", "del\x7F", "\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x8E\xB8",
            "nul\0"sv, "LF\nkey", "CR\rkey", "[x]", "#", "="};
        // clang-format on
        std::string k(pool[static_cast<std::size_t>(pick(int(pool.size())))]);
        // Half the keys get a number from 0 to 49, which makes clashes within a table less
        // frequent.
        if (pick(2))
            k += std::to_string(pick(50));
        return k;
    }

    // Joins up to eleven pieces, so neighbours can form sequences no single piece has, such as
    // longer runs of quotes or a backslash before a newline. Each piece must be complete UTF-8,
    // because the parser refuses malformed bytes and so does the JSON dump.
    std::string text()
    {
        // clang-format off
        static const std::vector<std::string_view> pieces = {
            "a", "Z", " ", "\"", "\"\"", "\"\"\"", "\\", "\n", "\r", "\r\n", "\t", "\x01", "\x1F", "\x7F", "\x08",
            "\x0C", "\xC3\xA9", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80", "#", "'", "\\\n", "\"\n",
            "word", "0.5", "\0"sv};
        // clang-format on
        std::string s;
        const int count = pick(12);
        for (int i = 0; i < count; ++i)
            s += pieces[static_cast<std::size_t>(pick(int(pieces.size())))];
        return s;
    }

    // Kind 0 is a string, 1 an integer, 2 a decimal and anything else a boolean.
    Value scalar(int kind)
    {
        switch (kind)
        {
        case 0:
            return Value(text());
        case 1:
        {
            static const std::int64_t extremes[] = {0, 1, -1, INT64_MAX, INT64_MIN, 1000000007};
            // A third of the integers come from the list, since a uniform 64-bit draw would almost
            // never hit the ends of the range or zero.
            if (pick(3) == 0)
                return Value(extremes[pick(6)]);
            return Value(static_cast<std::int64_t>(random()));
        }
        case 2:
        {
            Decimal d;
            // One to nine fraction digits, as the parser refuses a tenth.
            d.digits = static_cast<std::uint8_t>(1 + pick(9));
            const auto limit = Decimal::kMaxMagnitude;
            // A quarter of the draws sit on a magnitude limit, a quarter leave the default
            // mantissa and may set the negative-zero flag, and the rest spread over the whole
            // range.
            switch (pick(4))
            {
            case 0:
                d.mantissa = pick(2) ? limit : -limit;
                break;
            case 1:
                d.negativeZero = pick(2) == 1;
                break;
            default:
                d.mantissa = std::uniform_int_distribution<std::int64_t>(-limit, limit)(random);
                break;
            }
            return Value(d);
        }
        default:
            return Value(pick(2) == 1);
        }
    }

    Table table(int depth)
    {
        Table t;
        // The root gets one to eight entries; nested tables get none to four, so empty ones occur
        // as well.
        const int entries = depth == 0 ? 1 + pick(8) : pick(5);
        for (int i = 0; i < entries; ++i)
            t.insert(key(), value(depth), {});
        return t;
    }

    Value value(int depth)
    {
        // From depth 4 on, only scalars and scalar arrays can be chosen. This ends the recursion
        // and keeps key paths at five components or fewer, well below the parser's limit of
        // sixteen.
        const int choice = pick(depth >= 4 ? 5 : 9);
        if (choice < 4)
            return scalar(choice);
        if (choice == 4)
        {
            Array elements;
            // Drawn once for the whole array, because the parser refuses arrays that mix kinds.
            const int kind = pick(4);
            for (int i = pick(5); i > 0; --i)
                elements.push_back(scalar(kind));
            return Value(std::move(elements));
        }
        if (choice <= 6)
        {
            Table child = table(depth + 1);
            child.isInline = choice == 6;
            return Value(std::move(child));
        }
        // Table arrays: all inline, none inline, or mixed.
        TableArray elements;
        const int style = pick(3);
        for (int i = 1 + pick(3); i > 0; --i)
        {
            Table element = table(depth + 1);
            element.isInline = style == 0 || (style == 2 && pick(2));
            elements.push_back(std::move(element));
        }
        return Value(std::move(elements));
    }

    std::mt19937_64 random;
};

// Borrows the writer's own number format. For 0.5 the text is "v = 0.5" and a newline, eight
// characters; skipping the first four and dropping the last leaves "0.5". If formatting fails, the
// fallback yields "nan".
std::string decimalText(const Decimal& d)
{
    Table t;
    t.insert("v", Value(d), {});
    const auto text = format(t).value_or("v = nan\n");
    return text.substr(4, text.size() - 5);
}

// The tagged JSON form of the public TOML test suite.
nlohmann::json tagged(const Value& value);

nlohmann::json tagged(const Table& table)
{
    auto object = nlohmann::json::object();
    for (std::size_t i = 0; i < table.size(); ++i)
        object[table.entry(i).key] = tagged(table.entry(i).value);
    return object;
}

nlohmann::json tagged(const Value& value)
{
    // Values travel as strings, so a 64-bit integer cannot lose digits in a JSON number.
    const auto scalar = [](const char* type, std::string text) {
        return nlohmann::json{{"type", type}, {"value", std::move(text)}};
    };
    switch (value.tag())
    {
    case Value::Tag::string:
        return scalar("string", value.asString());
    case Value::Tag::integer:
        return scalar("integer", std::to_string(value.asInteger()));
    case Value::Tag::decimal:
        return scalar("float", decimalText(value.asDecimal()));
    case Value::Tag::boolean:
        return scalar("bool", value.asBoolean() ? "true" : "false");
    case Value::Tag::array:
    {
        auto list = nlohmann::json::array();
        for (const auto& element : value.asArray())
            list.push_back(tagged(element));
        return list;
    }
    case Value::Tag::table:
        return tagged(value.asTable());
    case Value::Tag::tableArray:
    {
        auto list = nlohmann::json::array();
        for (const auto& element : value.asTableArray())
            list.push_back(tagged(element));
        return list;
    }
    case Value::Tag::empty:
        break;
    }
    // Reached for an empty value, which becomes JSON null.
    return nullptr;
}

constexpr int kRoundTrips = 400;
constexpr int kTomllibCases = 150;
} // namespace

TEST(TomlRoundTrip, GeneratedTablesSurviveFormatAndParse)
{
    for (int seed = 0; seed < kRoundTrips; ++seed)
    {
        SCOPED_TRACE(seed);
        TableGenerator generator(static_cast<std::uint64_t>(seed));
        const Table original = generator.document();
        const auto text = format(original);
        ASSERT_TRUE(text.has_value());

        Writer counter(true);
        ASSERT_TRUE(counter.writeDocument(original));
        // A counting writer must arrive at the length of the text that format really produces.
        EXPECT_EQ(counter.length(), text->size());

        const auto reread = parse(*text);
        ASSERT_TRUE(reread.ok()) << "code " << reread.error().code << " at " << reread.error().line << ":"
                                 << reread.error().column << "\n"
                                 << *text;
        EXPECT_TRUE(test::sameTable(reread.table(), original)) << *text;
        // Writing what was read back must give identical text, so the format is stable after one
        // pass. Both sides are optionals, so a failed second format counts as a difference.
        EXPECT_EQ(format(reread.table()), text);
    }
}

TEST(TomlRoundTrip, PythonTomllibReadsTheSameValues)
{
    const auto folder = selvaneamp::test::makeTempFolder("toml-tomllib-");
    ASSERT_TRUE(folder.createDirectory());

    for (int seed = 0; seed < kTomllibCases; ++seed)
    {
        // The offset gives seeds 100000 to 100149, apart from the 0 to 399 of the round-trip test,
        // so the two tests start from different seeds.
        TableGenerator generator(static_cast<std::uint64_t>(seed) + 100000);
        const Table table = generator.document();
        const auto text = format(table);
        ASSERT_TRUE(text.has_value());
        const auto name = "case_" + std::to_string(seed);
        // Raw bytes are written so that no line ending is converted on the way to Python. The
        // .json file of the same name carries the expected values.
        folder.getChildFile(name + ".toml").replaceWithData(text->data(), text->size());
        const auto json = tagged(table).dump();
        folder.getChildFile(name + ".json").replaceWithData(json.data(), json.size());
    }

    const auto verdict = selvaneamp::test::runTomllibCheck(juce::File(SELVANE_SOURCE_DIR), folder, kTomllibCases);
    // Deleted before the skip below, which returns from the test at once.
    folder.deleteRecursively();
    if (! verdict.available)
        GTEST_SKIP() << "python3 with tomllib is not available";
    EXPECT_TRUE(verdict.passed) << verdict.output;
}
