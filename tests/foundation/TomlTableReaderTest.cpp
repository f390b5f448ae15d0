/*
 * Checks how a table reader turns a parsed table into values and a list of issues. A small sample
 * schema reads a few keys and hands a nested table to a second reader that adds to the same list,
 * and the tests compare that list by code, severity, key path and position. Issues appear in the
 * order they are raised, with unknown keys added when a reader finishes, so finishing has to come
 * after the reads.
 */
#include "foundation/TomlTableReader.h"

#include "foundation/TomlParser.h"

#include <gtest/gtest.h>

using namespace cabir::toml;

namespace
{
struct ExpectedIssue
{
    int code;
    int severity;
    std::string keyPath;
    Position position;
};

// The size assertion leaves only this helper, not the calling test, but it keeps the loop from
// indexing past the expected list.
void expectIssues(const std::vector<Issue>& actual, const std::vector<ExpectedIssue>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].code, expected[i].code);
        EXPECT_EQ(actual[i].severity, expected[i].severity);
        EXPECT_EQ(actual[i].keyPath, expected[i].keyPath);
        EXPECT_EQ(actual[i].position, expected[i].position);
    }
}

// A refused text is recorded as a failure and gives an empty table, so the caller can carry on.
Table parsed(const std::string& text)
{
    auto result = parse(text);
    EXPECT_TRUE(result.ok());
    return result.ok() ? std::move(result.table()) : Table{};
}

// A small schema in the manner of the cabinet reader: required name, optional note, a nested mic table.
void readCabinet(TableReader& reader)
{
    std::string name;
    reader.readString("name", name);
    std::string note = "unchanged";
    reader.readOptionalString("note", note);
    // The second argument marks the key as optional: a document without level raises no issue for
    // it.
    if (const Value* level = reader.find("level", true))
    {
        if (level->is(Value::Tag::decimal) || level->is(Value::Tag::integer))
        {
            const double db =
                level->is(Value::Tag::integer) ? double(level->asInteger()) : level->asDecimal().toDouble();
            // Written as a negation so that a NaN would also count as out of range. Both ends, -60
            // and 12, are accepted.
            if (! (db >= -60.0 && db <= 12.0))
                reader.addIssue(Issue::OutOfRange, reader.keyPath("level"), level->position());
        }
        else
        {
            reader.addIssue(Issue::WrongKind, reader.keyPath("level"), level->position());
        }
    }
    if (const Value* mic = reader.find("mic", true))
    {
        if (! mic->is(Value::Tag::table))
        {
            reader.addIssue(Issue::WrongKind, reader.keyPath("mic"), mic->position());
            // The key has already been looked up, so the wrong kind is its one issue and it is not
            // listed again as unknown.
            return;
        }
        // Sharing the list keeps nested issues in raising order, and passing the key path turns
        // model into mic.model.
        TableReader micReader(mic->asTable(), reader.issues(), reader.unknownSeverity(), reader.keyPath("mic"));
        std::string model;
        micReader.readString("model", model);
        // The nested reader must be finished here; the outer one is left to readWith.
        micReader.finish();
    }
}
} // namespace

TEST(TomlTableReader, CollectsIssuesWithPathsAndPositions)
{
    // An issue about a missing key points at the table that lacks it, such as the header at 7:1,
    // while an unknown key is reported where the key itself stands.
    struct Case
    {
        const char* name;
        std::string document;
        std::vector<ExpectedIssue> issues;
    };
    const Case cases[] = {
        {"clean", "name = \"x\"\nlevel = -3.5\n[mic]\nmodel = \"m\"\n", {}},
        {"unknown keys after reading",
         "name = \"x\"\nlevel = 1\ny = 2\nz = 3\n",
         {{3, 5, "y", {3, 1}}, {3, 5, "z", {4, 1}}}},
        {"missing at the root", "level = 0\n", {{0, 0, "name", {1, 1}}}},
        {"missing in a header table",
         "name = \"x\"\nlevel = 0\n\n\n\n\n[mic]\nother = 1\n",
         {{0, 0, "mic.model", {7, 1}}, {3, 5, "mic.other", {8, 1}}}},
        {"wrong kind keeps the output",
         "name = 7\nnote = true\nlevel = \"loud\"\n",
         {{1, 0, "name", {1, 8}}, {1, 0, "note", {2, 8}}, {1, 0, "level", {3, 9}}}},
        {"out of range", "name = \"x\"\nlevel = 99\n", {{2, 0, "level", {2, 9}}}},
        {"sub-table of the wrong kind", "name = \"x\"\nlevel = 0\nmic = 3\n", {{1, 0, "mic", {3, 7}}}},
        {"unread sub-table reported once",
         "name = \"x\"\nlevel = 0\n[other]\na = 1\nb = 2\n",
         {{3, 5, "other", {3, 2}}}},
        {"quoted key paths",
         "name = \"x\"\nlevel = 0\n[mic]\nmodel = \"m\"\n\"a b\" = 1\n\"a.b\" = 2\n\"\\u0001\" = 3\n",
         {{3, 5, "mic.\"a b\"", {5, 1}}, {3, 5, "mic.\"a.b\"", {6, 1}}, {3, 5, "mic.\"\\u0001\"", {7, 1}}}},
        {"nested issues in raising order",
         "mic = { model = 1, x = 2 }\nq = 1\n",
         {{0, 0, "name", {1, 1}}, {1, 0, "mic.model", {1, 17}}, {3, 5, "mic.x", {1, 20}}, {3, 5, "q", {2, 1}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Table table = parsed(c.document);
        // Severity 5 is unlike the 0 of the other issues, which shows that the caller's value
        // reaches the unknown-key issues.
        expectIssues(readWith(table, readCabinet, 5), c.issues);
    }
}

TEST(TomlTableReader, ReadStringAndFinishSemantics)
{
    const Table table = parsed("s = \"text\"\nn = 4\nextra = 1\n");
    std::vector<Issue> issues;
    TableReader reader(table, issues, 1, "root");

    std::string out = "before";
    EXPECT_TRUE(reader.readString("s", out));
    EXPECT_EQ(out, "text");
    out = "before";
    EXPECT_FALSE(reader.readString("n", out));
    // A failed read leaves the output as it was, so callers can preset a default.
    EXPECT_EQ(out, "before");
    EXPECT_FALSE(reader.readOptionalString("absent", out));
    // Just the wrong kind of n so far; the absent optional key adds nothing.
    EXPECT_EQ(issues.size(), 1u);

    reader.finish();
    // A second finish must not report extra again.
    reader.finish();
    expectIssues(issues, {{1, 0, "root.n", {2, 5}}, {3, 1, "root.extra", {3, 1}}});

    // Found after finishing: read, but no late unknown-key issues.
    EXPECT_NE(reader.find("extra"), nullptr);
    reader.finish();
    EXPECT_EQ(issues.size(), 2u);
}

// A document is accepted when it parses and raises no issue of severity 0. Unknown keys get
// severity 1 here, so they do not count against it.
TEST(TomlTableReader, CabinetStyleAcceptanceBySeverity)
{
    const auto accepted = [](const std::string& document)
    {
        const auto result = parse(document);
        if (! result.ok())
            return false;
        for (const auto& issue : readWith(result.table(), readCabinet, 1))
            if (issue.severity == 0)
                return false;
        return true;
    };
    EXPECT_TRUE(accepted("name = \"x\"\nunknown = 1\n[also]\nx = 1\n"));
    EXPECT_FALSE(accepted("unknown = 1\n"));
    EXPECT_FALSE(accepted("name = \"x\"\nlevel = 13\n"));
    // The string is never closed, so this one fails in the parser before any reader runs.
    EXPECT_FALSE(accepted("name = \"x\nlevel = 13\n"));
}
