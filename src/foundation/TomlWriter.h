#pragma once

#include "foundation/TomlValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cabir::toml
{
// Writes a table in the one fixed layout: plain keys first, then sub-tables under headers, then table arrays.
// In counting mode the same walk only measures the text, so its verdict is that of format.
class Writer
{
public:
    static constexpr int kMaxDepth = 16;
    static constexpr std::uint64_t kMaxCount = 65536;
    static constexpr std::size_t kMaxKeyBytes = 256;
    static constexpr std::size_t kMaxStringBytes = 65536;
    static constexpr std::size_t kMaxArrayElements = 65536;
    static constexpr std::size_t kMaxOutputBytes = 1048576;

    explicit Writer(bool countOnly);

    // False when the table breaks a limit; the text is then meaningless.
    bool writeDocument(const Table& root);

    std::uint64_t length() const { return outputLength; }
    std::string takeText() { return std::move(output); }

private:
    void walkTable(const Table& table, int depth);
    void writeValue(const Value& value, int depth, bool multiLineAllowed);
    void writeInlineTable(const Table& table, int depth);
    void writeTableArray(const TableArray& tables, int depth, bool multiLineAllowed);
    void writeString(const std::string& text, bool multiLineAllowed);
    void writeKey(std::string_view key);
    void writeUnsigned(std::uint64_t magnitude);
    void writePath();
    void writeEscapedByte(unsigned char byte);
    bool countEntry(const std::string& key, int depth);
    bool countElement();
    void checkLength();
    void append(std::string_view text);
    void append(char c);

    bool countOnly;
    bool failed = false;
    std::string output;
    std::uint64_t outputLength = 0;
    std::uint64_t count = 0;
    std::vector<std::string_view> path; // header path of the table being walked
};

// The text of a table, or nothing when it cannot be written within the limits.
std::optional<std::string> format(const Table& table);

// A key as written: bare when it only holds A-Z, a-z, 0-9, '-' and '_', else quoted with escapes.
std::string keyForm(std::string_view key);
} // namespace cabir::toml
