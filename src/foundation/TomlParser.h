#pragma once

#include "foundation/TomlValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cabir::toml
{
struct ParseError
{
    enum Code : std::int32_t
    {
        InputTooLong = 0,
        WriterLimit = 1,
        ByteOrderMark = 2,
        InvalidUtf8 = 3,
        ControlCharacter = 4,
        LoneCarriageReturn = 5,
        EmptyKey = 6,
        KeyTooLong = 7,
        KeyPathTooDeep = 8,
        MissingEquals = 9,
        MissingValue = 10,
        UnsupportedValue = 11,
        UnterminatedString = 12,
        StringTooLong = 13,
        BadEscape = 14,
        BadUnicodeEscape = 15,
        MalformedNumber = 16,
        IntegerOutOfRange = 17,
        TooManyFractionDigits = 18,
        DecimalOutOfRange = 19,
        MissingArraySeparator = 20,
        UnterminatedArray = 21,
        MixedArray = 22,
        TooManyElements = 23,
        UnclosedHeader = 24,
        TextAfterLine = 25,
        DuplicateKey = 26,
        TableRedefined = 27,
        KindCollision = 28,
        TooManyValues = 29,
        InlineTableBroken = 30,
        InlineTableSeparator = 31,
    };

    std::int32_t code = 0;
    std::int32_t line = 0;
    std::int32_t column = 0;

    bool operator==(const ParseError&) const = default;
};

// Either the root table of the document or the first error.
class ParseResult
{
public:
    explicit ParseResult(Table table) : outcome(std::move(table)) {}
    explicit ParseResult(ParseError error) : outcome(error) {}

    bool ok() const { return std::holds_alternative<Table>(outcome); }
    const Table& table() const { return std::get<Table>(outcome); }
    Table& table() { return std::get<Table>(outcome); }
    const ParseError& error() const { return std::get<ParseError>(outcome); }

private:
    std::variant<Table, ParseError> outcome;
};

// Parses a cabinet document; never throws for bad input.
ParseResult parse(std::string_view text);

// The state of one parse. The text is not copied and must outlive it.
class Parser
{
public:
    static constexpr std::size_t kMaxInputBytes = 1048576;
    static constexpr std::size_t kMaxValues = 65536;
    static constexpr std::size_t kMaxKeyComponents = 16;
    static constexpr std::size_t kMaxKeyBytes = 256;
    static constexpr std::size_t kMaxStringBytes = 65536;
    static constexpr std::size_t kMaxArrayElements = 65536;

    struct KeyComponent
    {
        std::string bytes;
        std::size_t offset = 0;
        Position position;
    };
    using KeyPath = std::vector<KeyComponent>;

    explicit Parser(std::string_view text);

    ParseResult run();

    // Document assembly: they place what was read into the tree and enforce the redefinition rules.
    Table* openTableHeader(const KeyPath& path, Position headerPosition);
    Table* openTableArrayHeader(const KeyPath& path, Position headerPosition);
    void assignDottedKey(Table& target, const KeyPath& path, Value value);

private:
    struct Problem
    {
        bool found = false;
        std::int32_t code = 0;
        std::size_t offset = 0;
    };

    void checkInput();
    void parseDocument();
    void parseHeader(Table*& current, std::size_t& depthOffset);
    void parseKeyValueLine(Table& current, std::size_t depthOffset);
    KeyPath readKeyPath(std::size_t depthOffset, bool endOfLineCheck);
    bool readBasicString(bool isKey, std::string& content);
    Value readValue(std::size_t depth);
    Value readScalar();
    Value readNumber(std::string_view token, std::size_t start);
    Value readArray(std::size_t depth);
    Value readInlineTable(std::size_t depth);

    Table* walkHeaderPath(const KeyPath& path);
    Value* insertCounted(Table& table, const KeyComponent& component, Value value);
    Value* headerValue(const KeyPath& path, Value absent);

    void fail(std::int32_t code, std::size_t offset);
    bool atEnd() const { return cursor >= limit; }
    unsigned char peek() const { return static_cast<unsigned char>(input[cursor]); }
    bool atLineEnd() const;
    void skipWhitespace();
    void skipComment();
    void skipBlank(); // whitespace, comments and newlines
    Position positionAt(std::size_t offset);

    std::string_view input;
    std::size_t cursor = 0;
    std::size_t limit = 0;
    Problem inputProblem;
    Problem error;
    std::size_t valueCount = 0;
    Table root;

    // Positions are asked for in increasing order, so counting resumes from the last one.
    std::size_t cachedOffset = 0;
    Position cachedPosition{1, 1};
};
} // namespace cabir::toml
