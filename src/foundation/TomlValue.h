#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The document model of the cabinet files: a narrow TOML (strings, integers, fixed-point decimals, booleans,
// arrays of scalars, tables, arrays of tables) in which every key and value remembers where it stood.
namespace cabir::toml
{
// 1-based; values built by program code carry 0, 0.
struct Position
{
    std::int32_t line = 0;
    std::int32_t column = 0;

    bool operator==(const Position&) const = default;
};

// A scaled integer: mantissa / 10^digits, the only non-integer number of the model.
struct Decimal
{
    static constexpr std::int64_t kMaxMagnitude = std::int64_t{1} << 53;
    static constexpr int kMaxDigits = 9;

    std::int64_t mantissa = 0;
    std::uint8_t digits = 1;
    bool negativeZero = false; // only meaningful when mantissa is 0

    bool isValid() const;
    // NaN when invalid.
    double toDouble() const;

    bool operator==(const Decimal&) const = default;
};

enum class TableState : std::int32_t
{
    Implicit = 0,
    Dotted = 1,
    Header = 2,
    Inline = 3,
};

// One node of a table's AVL index; children are 1-based entry numbers, 0 for none.
struct TableIndexNode
{
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    std::int32_t height = 1;
};

class Value;
struct Entry;
using Array = std::vector<Value>;

// Entries stay in insertion order (the order they are written in); lookups go through an AVL tree over them.
class Table
{
public:
    Table();
    ~Table();
    Table(Table&& other) noexcept;
    Table& operator=(Table&& other) noexcept;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // False (and key and value dropped) when the key is already present.
    bool insert(std::string key, Value value, Position keyPosition);

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // 0-based entry number of the key.
    std::optional<std::size_t> entryNumber(std::string_view key) const;

    std::size_t size() const;
    bool empty() const;
    const Entry& entry(std::size_t number) const;
    Value& valueAt(std::size_t number);

    // Height of the index tree: 0 when empty.
    std::int32_t treeHeight() const;

    bool isInline = false;
    Position position;
    TableState state = TableState::Implicit;

private:
    std::int32_t heightOf(std::uint64_t node) const;
    void updateHeight(std::uint64_t node);
    std::uint64_t rotateLeft(std::uint64_t node);
    std::uint64_t rotateRight(std::uint64_t node);
    std::uint64_t rebalance(std::uint64_t node);

    std::vector<Entry> entries;
    std::vector<TableIndexNode> index;
    std::uint64_t root = 0;
};

using TableArray = std::vector<Table>;

// A tagged union; moved-from values are empty.
class Value
{
public:
    enum class Tag : std::uint8_t
    {
        string = 0,
        integer = 1,
        decimal = 2,
        boolean = 3,
        array = 4,
        table = 5,
        tableArray = 6,
        empty = 255,
    };

    Value() = default;
    explicit Value(std::string text);
    // Keeps a string literal from choosing the bool constructor.
    explicit Value(const char* text) : Value(std::string(text)) {}
    explicit Value(std::int64_t number);
    explicit Value(Decimal number);
    explicit Value(bool flag);
    explicit Value(Array elements);
    explicit Value(Table table);
    explicit Value(TableArray tables);

    // x rounded to places fraction digits, halves away from zero; an invalid decimal (which the writer
    // refuses) when places is not 1 to 9 or |x| * 10^places is not finite and at most 2^53.
    static Value decimal(double x, int places);

    Value(Value&& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() = default;

    Tag tag() const;
    bool is(Tag t) const { return tag() == t; }
    bool isScalar() const;

    // A table value's position is the table's own.
    Position position() const;
    void setPosition(Position where);

    // Typed access: the caller checks the tag first.
    const std::string& asString() const { return std::get<std::string>(payload); }
    std::int64_t asInteger() const { return std::get<std::int64_t>(payload); }
    const Decimal& asDecimal() const { return std::get<Decimal>(payload); }
    bool asBoolean() const { return std::get<bool>(payload); }
    const Array& asArray() const { return std::get<Array>(payload); }
    Array& asArray() { return std::get<Array>(payload); }
    const Table& asTable() const { return std::get<Table>(payload); }
    Table& asTable() { return std::get<Table>(payload); }
    const TableArray& asTableArray() const { return std::get<TableArray>(payload); }
    TableArray& asTableArray() { return std::get<TableArray>(payload); }

private:
    // Alternative order follows the tag numbers; monostate stands for Empty.
    std::variant<std::string, std::int64_t, Decimal, bool, Array, Table, TableArray, std::monostate> payload{
        std::in_place_type<std::monostate>};
    Position where;
};

struct Entry
{
    std::string key;
    Value value;
    Position keyPosition;
};

// Well-formed UTF-8 (no overlongs, surrogates or code points above 0x10FFFF) of at most maxLength bytes.
bool isValidUtf8(std::string_view bytes, std::size_t maxLength);

// Length of the well-formed UTF-8 sequence starting at bytes[offset], 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t offset);
} // namespace cabir::toml
