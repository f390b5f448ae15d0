#pragma once

#include "foundation/TomlValue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cabir::toml
{
struct Issue
{
    enum Code : std::int32_t
    {
        MissingKey = 0,
        WrongKind = 1,
        OutOfRange = 2,
        UnknownKey = 3,
    };

    std::int32_t code = 0;
    std::int32_t severity = 0;
    std::string keyPath;
    Position position;
};

// Schema code reads a table through this: it marks what was read and collects issues instead of failing.
class TableReader
{
public:
    TableReader(const Table& table, std::vector<Issue>& issues, std::int32_t unknownSeverity, std::string path);

    // Marks the key as read; a missing key that is not optional is an issue at the table's position.
    const Value* find(std::string_view key, bool optional = false);

    // This table's path, a dot, and the key (quoted and escaped unless it is a bare key).
    std::string keyPath(std::string_view key) const;

    void addIssue(std::int32_t code, std::string keyPath, Position position);

    // True and the string assigned when the key holds a string; a value of another kind is an issue.
    bool readString(std::string_view key, std::string& output, bool optional = false);
    bool readOptionalString(std::string_view key, std::string& output);

    // Reports every key nobody asked for; only the first call does.
    void finish();

    const Table& table() const { return source; }
    std::vector<Issue>& issues() { return issueList; }
    std::int32_t unknownSeverity() const { return unknownKeySeverity; }
    const std::string& path() const { return ownPath; }

private:
    const Table& source;
    std::vector<Issue>& issueList;
    std::int32_t unknownKeySeverity;
    std::string ownPath;
    std::vector<bool> readKeys;
    bool finished = false;
};

// Runs a schema (any callable taking a TableReader&) over the table and returns what it found.
template <typename Schema>
std::vector<Issue> readWith(const Table& table, Schema&& schema, std::int32_t unknownSeverity)
{
    std::vector<Issue> issues;
    TableReader reader(table, issues, unknownSeverity, {});
    std::forward<Schema>(schema)(reader);
    reader.finish();
    return issues;
}
} // namespace cabir::toml
