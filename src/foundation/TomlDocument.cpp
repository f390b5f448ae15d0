// Document assembly: how headers, table-array headers and dotted keys place values into the tree of tables,
// which redefinitions are legal, and the document-wide value limit.
#include "foundation/TomlParser.h"

namespace cabir::toml
{
namespace
{
using Code = ParseError::Code;

// The last element speaks for the whole array, since readArray adds inline tables only and
// openTableArrayHeader refuses to append to those. An empty array gives false, so callers for whom
// that matters test it themselves.
bool lastElementIsInline(const TableArray& tables)
{
    return ! tables.empty() && tables.back().state == TableState::Inline;
}
} // namespace

// On failure the error is recorded and null comes back, which callers just pass on. The pointer
// returned on success leads to the stored value, so a path walk can continue inside it.
Value* Parser::insertCounted(Table& table, const KeyComponent& component, Value value)
{
    if (valueCount >= kMaxValues)
    {
        fail(Code::TooManyValues, component.offset);
        return nullptr;
    }
    ++valueCount;
    if (! table.insert(component.bytes, std::move(value), component.position))
    {
        fail(Code::DuplicateKey, component.offset);
        return nullptr;
    }
    return &table.valueAt(table.size() - 1);
}

// Components 1 to n-1 of a header path, from the root; returns the table the last component belongs in.
Table* Parser::walkHeaderPath(const KeyPath& path)
{
    // For [a.b.c] this finds or creates a, then b, and returns b; the caller deals with c.
    Table* table = &root;
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
    {
        const auto& component = path[i];
        Value* value = table->find(component.bytes);
        if (value == nullptr)
        {
            // This table is only a step on the way, not yet opened by a header of its own, so
            // after [a.b] a later [a] may still claim it.
            Table created;
            created.position = component.position;
            value = insertCounted(*table, component, Value(std::move(created)));
            if (value == nullptr)
                return nullptr;
            table = &value->asTable();
            continue;
        }
        if (value->is(Value::Tag::table) && value->asTable().state != TableState::Inline)
        {
            table = &value->asTable();
            continue;
        }
        if (value->is(Value::Tag::tableArray) && ! value->asTableArray().empty() &&
            ! lastElementIsInline(value->asTableArray()))
        {
            // A table array is represented by its newest element: after two [[fruit]] headers,
            // [fruit.size] belongs to the second.
            table = &value->asTableArray().back();
            continue;
        }
        fail(Code::KindCollision, component.offset);
        return nullptr;
    }
    return table;
}

// The value the last component of a header path names, inserting `absent` where it is new; null on a fault.
Value* Parser::headerValue(const KeyPath& path, Value absent)
{
    if (error.found || path.empty())
        return nullptr;
    Table* parent = walkHeaderPath(path);
    if (parent == nullptr)
        return nullptr;
    const auto& last = path.back();
    if (Value* value = parent->find(last.bytes))
        return value;
    return insertCounted(*parent, last, std::move(absent));
}

Table* Parser::openTableHeader(const KeyPath& path, Position headerPosition)
{
    // A table inserted just now passes through the same switch as one that already existed.
    Value* value = headerValue(path, Value(Table{}));
    if (value == nullptr)
        return nullptr;
    const auto& last = path.back();
    if (! value->is(Value::Tag::table))
    {
        fail(Code::KindCollision, last.offset);
        return nullptr;
    }
    auto& table = value->asTable();
    switch (table.state)
    {
    case TableState::Implicit:
        // Marks the table as claimed, so a second [a] ends in TableRedefined.
        table.state = TableState::Header;
        value->setPosition(headerPosition);
        return &table;
    case TableState::Inline:
        fail(Code::KindCollision, last.offset);
        return nullptr;
    // Tables made by dotted keys are closed to headers as well: a.b = 1 at the root followed by
    // [a] is refused.
    case TableState::Dotted:
    case TableState::Header:
        break;
    }
    fail(Code::TableRedefined, last.offset);
    return nullptr;
}

Table* Parser::openTableArrayHeader(const KeyPath& path, Position headerPosition)
{
    Value created{TableArray{}};
    created.setPosition(headerPosition);
    Value* value = headerValue(path, std::move(created));
    if (value == nullptr)
        return nullptr;
    const auto& last = path.back();
    // Refuses extending an array written as inline tables, and any other kind.
    if (! value->is(Value::Tag::tableArray) || lastElementIsInline(value->asTableArray()))
    {
        fail(Code::KindCollision, last.offset);
        return nullptr;
    }
    auto& tables = value->asTableArray();
    if (tables.size() >= kMaxArrayElements)
    {
        fail(Code::TooManyElements, last.offset);
        return nullptr;
    }
    // The element counts in addition to the array, so the first [[a]] raises valueCount by two and
    // each later one by one.
    if (valueCount >= kMaxValues)
    {
        fail(Code::TooManyValues, last.offset);
        return nullptr;
    }
    ++valueCount;

    Table element;
    element.state = TableState::Header;
    element.position = headerPosition;
    tables.push_back(std::move(element));
    // Valid until the next push_back, which may move the elements; parseHeader then replaces its
    // current table with the new one.
    return &tables.back();
}

void Parser::assignDottedKey(Table& target, const KeyPath& path, Value value)
{
    if (error.found || path.empty())
        return;

    Table* table = &target;
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
    {
        const auto& component = path[i];
        Value* existing = table->find(component.bytes);
        if (existing == nullptr)
        {
            Table created;
            created.state = TableState::Dotted;
            created.position = component.position;
            existing = insertCounted(*table, component, Value(std::move(created)));
            if (existing == nullptr)
                return;
            table = &existing->asTable();
            continue;
        }
        if (! existing->is(Value::Tag::table))
            return fail(Code::KindCollision, component.offset);
        auto& next = existing->asTable();
        if (next.state == TableState::Inline)
            return fail(Code::KindCollision, component.offset);
        // A table with its own header takes keys only below that header, not through a dotted path
        // from outside.
        if (next.state == TableState::Header)
            return fail(Code::TableRedefined, component.offset);
        // An Implicit table is claimed here too. After [a.b.c] and [a], the line b.x = 1 marks b
        // as Dotted, so a later [a.b] is refused.
        next.state = TableState::Dotted;
        table = &next;
    }

    const auto& last = path.back();
    const Value* existing = table->find(last.bytes);
    if (existing == nullptr)
    {
        insertCounted(*table, last, std::move(value));
        return;
    }
    // Both outcomes are errors; this only picks the code. A value written out in one place is a
    // duplicate, while a table or array built up by headers or dotted keys is a collision: a = 1
    // twice gives DuplicateKey, a = 1 after a.b = 2 gives KindCollision.
    const bool duplicate = existing->isScalar() || existing->is(Value::Tag::array) ||
                           (existing->is(Value::Tag::table) && existing->asTable().state == TableState::Inline) ||
                           (existing->is(Value::Tag::tableArray) &&
                            (existing->asTableArray().empty() || lastElementIsInline(existing->asTableArray())));
    fail(duplicate ? Code::DuplicateKey : Code::KindCollision, last.offset);
}
} // namespace cabir::toml
