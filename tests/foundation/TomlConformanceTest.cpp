// Walks the public TOML test suite: every invalid document must be refused, every valid one either read to
// exactly the expected value or refused for a feature the cabinet-document subset leaves out.
#include "foundation/TomlParser.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace cabir::toml;
namespace fs = std::filesystem;

namespace
{
// Refusals of valid documents that are fine: each names what the subset does not carry.
const std::map<int, const char*> kRefusalsOutsideTheSubset = {
    {2, "a leading byte-order mark"},
    {6, "single-quoted keys, and the trailing comma of inline tables (TOML 1.1)"},
    {11, "literal strings, inf and nan, nested arrays"},
    {14, "the \\e and \\x escapes (TOML 1.1)"},
    {16, "dates, times, exponents, hexadecimal, octal and binary integers"},
    {18, "more than 9 fraction digits"},
    {19, "decimal magnitudes above 2^53"},
    {22, "arrays mixing kinds"},
    {30, "inline tables across lines (TOML 1.1)"},
};

fs::path suiteFolder()
{
    return fs::path(SELVANE_SHARED_DATA) / "toml-test" / "tests";
}

// Binary mode keeps CR LF pairs and malformed bytes as they stand on disk, which matters because
// the parser judges both itself. A file that cannot be opened yields an empty string, which is a
// valid TOML document but not valid JSON.
std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory iteration order is unspecified, so the paths are sorted to report failures in the same
// order on each run. The .json files beside the documents are passed over.
std::vector<fs::path> documentsUnder(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file() && item.path().extension() == ".toml")
            files.push_back(item.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The suite writes a scalar as an object of two strings, such as type "integer" with value "42". A
// type that none of the cases names, such as a date, compares unequal.
bool sameScalar(const Value& value, const nlohmann::json& expected)
{
    // Both members are confirmed first because operator[] on a const JSON object must not be given
    // a missing key.
    if (! expected.is_object() || expected.size() != 2 || ! expected.contains("type") || ! expected.contains("value"))
        return false;
    const std::string type = expected["type"];
    const std::string text = expected["value"];
    switch (value.tag())
    {
    case Value::Tag::string:
        return type == "string" && value.asString() == text;
    case Value::Tag::integer:
        // Integers are compared as plain decimal text, so a document's +1_000 has to match "1000".
        return type == "integer" && std::to_string(value.asInteger()) == text;
    case Value::Tag::boolean:
        return type == "bool" && text == (value.asBoolean() ? "true" : "false");
    case Value::Tag::decimal:
    {
        if (type != "float")
            return false;
        const double wanted = std::strtod(text.c_str(), nullptr);
        const double got = value.asDecimal().toDouble();
        // NaN is unequal even to itself, so a pair of NaNs needs its own branch to count as the
        // same.
        if (std::isnan(wanted) || std::isnan(got))
            return std::isnan(wanted) && std::isnan(got);
        // The == operator treats 0.0 and -0.0 as equal; comparing sign bits catches a minus lost
        // on zero.
        return got == wanted && std::signbit(got) == std::signbit(wanted);
    }
    default:
        return false;
    }
}

bool sameTable(const Table& table, const nlohmann::json& expected);

bool sameValue(const Value& value, const nlohmann::json& expected)
{
    // The parsed value's tag picks the branch, not the JSON shape, so a real table with keys named
    // type and value is not mistaken for a scalar.
    switch (value.tag())
    {
    case Value::Tag::table:
        return sameTable(value.asTable(), expected);
    case Value::Tag::array:
    {
        const auto& elements = value.asArray();
        // Sizes must agree before the loop, since indexing a const JSON array past its end is
        // undefined.
        if (! expected.is_array() || expected.size() != elements.size())
            return false;
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (! sameValue(elements[i], expected[i]))
                return false;
        return true;
    }
    case Value::Tag::tableArray:
    {
        const auto& tables = value.asTableArray();
        if (! expected.is_array() || expected.size() != tables.size())
            return false;
        for (std::size_t i = 0; i < tables.size(); ++i)
            if (! sameTable(tables[i], expected[i]))
                return false;
        return true;
    }
    default:
        return sameScalar(value, expected);
    }
}

bool sameTable(const Table& table, const nlohmann::json& expected)
{
    // Equal sizes plus a match for each parsed key prove the key sets equal, because the parser
    // refuses duplicate keys. Key order plays no part.
    if (! expected.is_object() || expected.size() != table.size())
        return false;
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& entry = table.entry(i);
        const auto found = expected.find(entry.key);
        if (found == expected.end() || ! sameValue(entry.value, *found))
            return false;
    }
    return true;
}
} // namespace

TEST(TomlConformance, RefusesEveryInvalidDocument)
{
    const auto folder = suiteFolder() / "invalid";
    if (! fs::is_directory(folder))
        GTEST_SKIP() << "no TOML test suite at " << folder;

    const auto files = documentsUnder(folder);
    // The floor catches a folder that exists but is empty or incomplete, where the loop below
    // would pass without testing much.
    EXPECT_GT(files.size(), 300u);
    for (const auto& file : files)
        EXPECT_FALSE(parse(readBytes(file)).ok()) << fs::relative(file, folder);
}

TEST(TomlConformance, ReadsValidDocumentsExactlyOrRefusesOutsideTheSubset)
{
    const auto folder = suiteFolder() / "valid";
    if (! fs::is_directory(folder))
        GTEST_SKIP() << "no TOML test suite at " << folder;

    const auto files = documentsUnder(folder);
    EXPECT_GT(files.size(), 150u);
    std::map<int, int> refusals;
    int accepted = 0;
    for (const auto& file : files)
    {
        const auto name = fs::relative(file, folder);
        auto expectedFile = file;
        expectedFile.replace_extension(".json");
        // With exceptions turned off, malformed JSON comes back as a discarded value, which the
        // assertion turns into a failure naming the file.
        const auto expected = nlohmann::json::parse(readBytes(expectedFile), nullptr, false);
        ASSERT_FALSE(expected.is_discarded()) << expectedFile;

        const auto result = parse(readBytes(file));
        if (result.ok())
        {
            ++accepted;
            EXPECT_TRUE(sameTable(result.table(), expected)) << name << " read to a different value";
            continue;
        }
        const auto& error = result.error();
        ++refusals[error.code];
        // A refusal passes when its code is listed in the map, whichever document raised it; the
        // position is printed but not checked.
        EXPECT_TRUE(kRefusalsOutsideTheSubset.count(error.code))
            << name << " refused with code " << error.code << " at " << error.line << ":" << error.column;
    }
    std::ostringstream summary;
    summary << accepted << " read exactly;";
    for (const auto& [code, count] : refusals)
        summary << " code " << code << " x" << count << " (" << kRefusalsOutsideTheSubset.at(code) << ")";
    std::cout << summary.str() << "\n";
    // Without this floor, a parser that refused nearly everything with a listed code would still
    // pass.
    EXPECT_GT(accepted, 100);
}
