/*
 * Checks the in-memory TOML types: the ordered table with keyed lookup, the tagged value, the
 * fixed-point decimal and the UTF-8 check. Tables are filled through insert and read back two
 * ways, by index for order and by key through a balanced tree, and both must agree. Values take
 * over tables, arrays and strings by move, so several tests look at the source after the move as
 * well as the target. The decimal and UTF-8 tests walk lists of cases that sit right at the edges
 * of what is accepted.
 */
#include "foundation/TomlValue.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace cabir::toml;

namespace
{
std::vector<std::string> keysInOrder(const Table& table)
{
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < table.size(); ++i)
        keys.push_back(table.entry(i).key);
    return keys;
}
} // namespace

TEST(TomlTable, KeepsInsertionOrderAndFindsEveryKey)
{
    Table table;
    EXPECT_EQ(table.find("a"), nullptr);
    EXPECT_EQ(table.treeHeight(), 0);
    // Prefixes, the empty key and bytes above 0x7F (compared unsigned) are all distinct keys.
    const std::vector<std::string> keys{"b", "a", "c", "ab", "", "\xC3\xA9", "B", "a\x01"};
    // Value and position both encode the index, so a lookup that lands on the wrong entry shows
    // up: "c" at index 2 must hold 2 and position {3, 3}.
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_TRUE(table.insert(keys[i], Value(static_cast<std::int64_t>(i)), Position{int(i) + 1, 3}));
    EXPECT_EQ(keysInOrder(table), keys);
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        const Value* found = table.find(keys[i]);
        ASSERT_NE(found, nullptr) << keys[i];
        EXPECT_EQ(found->asInteger(), std::int64_t(i));
        EXPECT_EQ(table.entry(i).keyPosition, (Position{int(i) + 1, 3}));
    }
    // "abc" extends the stored "ab", and 0xC3 is only the first byte of the stored two-byte key.
    // Neither may match on a shared prefix.
    EXPECT_EQ(table.find("abc"), nullptr);
    EXPECT_EQ(table.find("\xC3"), nullptr);
}

TEST(TomlTable, RefusesADuplicateAndKeepsTheFirstValue)
{
    Table table;
    ASSERT_TRUE(table.insert("k", Value("first"), {}));
    ASSERT_TRUE(table.insert("other", Value(true), {}));
    // A refused insert returns false and changes nothing: the size stays 2 and "k" still reads
    // "first".
    EXPECT_FALSE(table.insert("k", Value("second"), {}));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find("k")->asString(), "first");
}

TEST(TomlTable, StaysBalancedForSortedAndRandomInsertions)
{
    constexpr int kKeys = 10000;
    Table ascending;
    for (int i = 0; i < kKeys; ++i)
    {
        char key[16];
        // Zero padding makes text order equal number order, so each key sorts after all earlier
        // ones. A tree without rebalancing would become a chain 10000 nodes high.
        std::snprintf(key, sizeof(key), "k%05d", i);
        ASSERT_TRUE(ascending.insert(key, Value(std::int64_t{i}), {}));
    }
    // 18 is the most an AVL tree of this size can reach: 19 levels need at least 10945 nodes.
    EXPECT_LE(ascending.treeHeight(), 18);
    for (int i = 0; i < kKeys; ++i)
    {
        char key[16];
        std::snprintf(key, sizeof(key), "k%05d", i);
        const Value* found = ascending.find(key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->asInteger(), i);
    }

    // The fixed seed gives the same keys on each run.
    std::mt19937 random(7);
    Table shuffled;
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i)
        keys.push_back(std::to_string(random()));
    // Random numbers may repeat and a repeated key is refused, so the size is compared with the
    // accepted inserts, not with kKeys.
    std::size_t inserted = 0;
    for (const auto& key : keys)
        inserted += shuffled.insert(key, Value(true), {}) ? 1 : 0;
    EXPECT_EQ(shuffled.size(), inserted);
    EXPECT_LE(shuffled.treeHeight(), 18);
    for (const auto& key : keys)
        EXPECT_NE(shuffled.find(key), nullptr);
}

TEST(TomlValue, MovesLeaveEmptyValuesAndTables)
{
    Table inner;
    inner.position = {4, 2};
    inner.insert("x", Value(std::int64_t{1}), {});
    Value value(std::move(inner));
    // Reading a moved-from table is intended here: a move must leave it empty, not merely
    // unspecified.
    EXPECT_TRUE(inner.empty());
    EXPECT_EQ(value.position(), (Position{4, 2}));

    Value moved(std::move(value));
    EXPECT_EQ(value.tag(), Value::Tag::empty);
    ASSERT_EQ(moved.tag(), Value::Tag::table);
    EXPECT_EQ(moved.asTable().find("x")->asInteger(), 1);

    // A string literal converts to bool more readily than to std::string, so the tag check guards
    // the choice of constructor.
    Value text("abc");
    EXPECT_EQ(text.tag(), Value::Tag::string);
    text = std::move(moved);
    EXPECT_EQ(text.tag(), Value::Tag::table);
    EXPECT_EQ(moved.tag(), Value::Tag::empty);
}

TEST(TomlDecimal, ValidityAndValue)
{
    struct Case
    {
        Decimal decimal;
        bool valid;
        double value;
    };
    // The limit is 2^53, up to which a double holds each integer exactly. The value is mantissa /
    // 10^digits, so {25, 1} is 2.5. Valid cases have 1 to 9 digits, and the negative-zero flag
    // needs a zero mantissa.
    const std::int64_t limit = Decimal::kMaxMagnitude;
    const Case cases[] = {
        {{5, 3, false}, true, 0.005},
        {{-5, 3, false}, true, -0.005},
        {{25, 1, false}, true, 2.5},
        {{limit, 9, false}, true, 9007199.254740992},
        {{-limit, 1, false}, true, -900719925474099.2},
        {{0, 1, true}, true, -0.0},
        {{5, 0, false}, false, NAN},
        {{5, 10, false}, false, NAN},
        {{limit + 1, 2, false}, false, NAN},
        {{-limit - 1, 2, false}, false, NAN},
        {{3, 2, true}, false, NAN},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.decimal.mantissa) + "/" + std::to_string(int(c.decimal.digits)));
        EXPECT_EQ(c.decimal.isValid(), c.valid);
        const double converted = c.decimal.toDouble();
        // NaN compares unequal to itself, so cases that expect it need their own branch.
        if (std::isnan(c.value))
        {
            EXPECT_TRUE(std::isnan(converted));
        }
        else
        {
            EXPECT_EQ(converted, c.value);
            // -0.0 == 0.0 holds, so only the sign bit shows that the negative zero survived.
            EXPECT_EQ(std::signbit(converted), std::signbit(c.value));
        }
    }
}

TEST(TomlUtf8, AcceptsWellFormedTextOnly)
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };
    // The valid sequences sit on the range edges: C2 80 is U+0080, ED 9F BF is U+D7FF just below
    // the surrogates, F4 8F BF BF is U+10FFFF.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC2\x80", true},
        {"\xDF\xBF", true},
        {"\xE0\xA0\x80", true},
        {"\xED\x9F\xBF", true},
        {"\xEE\x80\x80", true},
        {"\xF0\x90\x80\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},            // overlong
        {"\xC1\xBF", false},            // overlong
        {"\xE0\x9F\xBF", false},        // overlong
        {"\xF0\x8F\xBF\xBF", false},    // overlong
        {"\xED\xA0\x80", false},        // surrogate
        {"\xED\xBF\xBF", false},        // surrogate
        {"\xF4\x90\x80\x80", false},    // above 0x10FFFF
        {"\xF5\x80\x80\x80", false},    // lead byte out of range
        {"\x80", false},                // lone continuation
        {"a\xC3", false},               // truncated
        {"\xE2\x82", false},            // truncated
        {"\xE2\x28\xA1", false},        // bad continuation
        {std::string("a\0b", 3), true}, // NUL is a character
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes, 100), c.valid) << testing::PrintToString(c.bytes);

    EXPECT_TRUE(isValidUtf8(std::string(256, 'x'), 256));
    EXPECT_FALSE(isValidUtf8(std::string(257, 'x'), 256));
    // The limit counts bytes, not characters: this single character takes two.
    EXPECT_FALSE(isValidUtf8("\xC3\xA9", 1));
}

TEST(TomlValue, AssigningAValueOneOfItsOwnElementsIsSafe)
{
    Array elements;
    elements.push_back(Value("inner"));
    Value outer(std::move(elements));
    // The source lives inside the array that the assignment replaces. Its content must be taken
    // out before the old array is destroyed, or the move would read freed memory.
    outer = std::move(outer.asArray()[0]);
    ASSERT_EQ(outer.tag(), Value::Tag::string);
    EXPECT_EQ(outer.asString(), "inner");

    Table parent;
    parent.insert("child", Value(Table{}), {});
    parent.find("child")->asTable().insert("x", Value(std::int64_t{5}), {});
    // The same hazard for tables: afterwards parent holds the child's "x" and no longer "child".
    parent = std::move(parent.find("child")->asTable());
    ASSERT_EQ(parent.size(), 1u);
    EXPECT_EQ(parent.find("x")->asInteger(), 5);
}
