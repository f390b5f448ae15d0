/*
 * Compares two TOML values by content, for tests. sameValue checks the kind first and then the
 * payload, and it recurses through sameTable for tables, which calls back for each entry.
 */
#pragma once

// Header-only so the fuzz targets can use it too.
#include "foundation/TomlValue.h"

namespace cabir::toml::test
{
// Declared ahead because the two functions call each other.
bool sameTable(const Table& a, const Table& b);

// Same kinds and payloads; tables compare by their key sets, whatever the order, layout or origin.
inline bool sameValue(const Value& a, const Value& b)
{
    // Kinds are never converted: integer 1 differs from decimal 1.0, and an empty array from an
    // empty table array.
    if (a.tag() != b.tag())
        return false;
    switch (a.tag())
    {
    case Value::Tag::string:
        return a.asString() == b.asString();
    case Value::Tag::integer:
        return a.asInteger() == b.asInteger();
    case Value::Tag::decimal:
        return a.asDecimal() == b.asDecimal();
    case Value::Tag::boolean:
        return a.asBoolean() == b.asBoolean();
    case Value::Tag::array:
    {
        const auto& x = a.asArray();
        const auto& y = b.asArray();
        if (x.size() != y.size())
            return false;
        // Order matters in arrays, unlike in tables: [1, 2] differs from [2, 1].
        for (std::size_t i = 0; i < x.size(); ++i)
            if (! sameValue(x[i], y[i]))
                return false;
        return true;
    }
    case Value::Tag::table:
        return sameTable(a.asTable(), b.asTable());
    case Value::Tag::tableArray:
    {
        const auto& x = a.asTableArray();
        const auto& y = b.asTableArray();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (! sameTable(x[i], y[i]))
                return false;
        return true;
    }
    case Value::Tag::empty:
        return true;
    }
    return false;
}

inline bool sameTable(const Table& a, const Table& b)
{
    // With equal sizes and unique keys, looking up a's keys in b is enough. For {x, y} against {x,
    // z} the sizes match, but y is not found.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const auto& entry = a.entry(i);
        const Value* other = b.find(entry.key);
        if (other == nullptr || ! sameValue(entry.value, *other))
            return false;
    }
    return true;
}
} // namespace cabir::toml::test
