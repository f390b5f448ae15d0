#include "foundation/TomlValue.h"

#include <algorithm>
#include <utility>

namespace cabir::toml
{
namespace
{
// char_traits<char> compares as unsigned bytes; on an equal prefix the shorter key is smaller.
int compareKeys(std::string_view a, std::string_view b)
{
    return a.compare(b);
}
} // namespace

Table::Table() = default;
Table::~Table() = default;

Table::Table(Table&& other) noexcept
    : isInline(other.isInline), position(other.position), state(other.state), entries(std::move(other.entries)),
      index(std::move(other.index)), root(std::exchange(other.root, 0))
{
    other.entries.clear();
    other.index.clear();
}

Table& Table::operator=(Table&& other) noexcept
{
    if (this != &other)
    {
        // Through a temporary, so assigning a table one of its own sub-tables does not free what is being moved.
        Table taken(std::move(other));
        isInline = taken.isInline;
        position = taken.position;
        state = taken.state;
        entries = std::move(taken.entries);
        index = std::move(taken.index);
        root = std::exchange(taken.root, 0);
    }
    return *this;
}

std::int32_t Table::heightOf(std::uint64_t node) const
{
    return node == 0 ? 0 : index[node - 1].height;
}

void Table::updateHeight(std::uint64_t node)
{
    auto& n = index[node - 1];
    n.height = 1 + std::max(heightOf(n.left), heightOf(n.right));
}

std::uint64_t Table::rotateLeft(std::uint64_t node)
{
    const auto pivot = index[node - 1].right;
    index[node - 1].right = index[pivot - 1].left;
    index[pivot - 1].left = node;
    updateHeight(node);
    updateHeight(pivot);
    return pivot;
}

std::uint64_t Table::rotateRight(std::uint64_t node)
{
    const auto pivot = index[node - 1].left;
    index[node - 1].left = index[pivot - 1].right;
    index[pivot - 1].right = node;
    updateHeight(node);
    updateHeight(pivot);
    return pivot;
}

std::uint64_t Table::rebalance(std::uint64_t node)
{
    updateHeight(node);
    auto& n = index[node - 1];
    const auto balance = heightOf(n.left) - heightOf(n.right);
    if (balance >= 2)
    {
        const auto& child = index[n.left - 1];
        if (heightOf(child.right) > heightOf(child.left))
            n.left = rotateLeft(n.left);
        return rotateRight(node);
    }
    if (balance <= -2)
    {
        const auto& child = index[n.right - 1];
        if (heightOf(child.left) > heightOf(child.right))
            n.right = rotateRight(n.right);
        return rotateLeft(node);
    }
    return node;
}

bool Table::insert(std::string key, Value value, Position keyPosition)
{
    if (entryNumber(key))
        return false;

    entries.push_back(Entry{std::move(key), std::move(value), keyPosition});
    index.push_back(TableIndexNode{});
    const std::uint64_t added = entries.size();
    const std::string_view addedKey = entries.back().key;

    // Descend iteratively, remembering the path, then rebalance on the way back up.
    std::vector<std::uint64_t> path;
    path.reserve(64);
    for (auto node = root; node != 0;)
    {
        path.push_back(node);
        const auto& n = index[node - 1];
        node = compareKeys(addedKey, entries[node - 1].key) < 0 ? n.left : n.right;
    }

    std::uint64_t subtree = added;
    while (! path.empty())
    {
        const auto parent = path.back();
        path.pop_back();
        auto& p = index[parent - 1];
        if (compareKeys(addedKey, entries[parent - 1].key) < 0)
            p.left = subtree;
        else
            p.right = subtree;
        subtree = rebalance(parent);
    }
    root = subtree;
    return true;
}

std::optional<std::size_t> Table::entryNumber(std::string_view key) const
{
    for (auto node = root; node != 0;)
    {
        const int order = compareKeys(key, entries[node - 1].key);
        if (order == 0)
            return static_cast<std::size_t>(node - 1);
        node = order < 0 ? index[node - 1].left : index[node - 1].right;
    }
    return std::nullopt;
}

const Value* Table::find(std::string_view key) const
{
    const auto number = entryNumber(key);
    return number ? &entries[*number].value : nullptr;
}

Value* Table::find(std::string_view key)
{
    const auto number = entryNumber(key);
    return number ? &entries[*number].value : nullptr;
}

std::size_t Table::size() const
{
    return entries.size();
}

bool Table::empty() const
{
    return entries.empty();
}

const Entry& Table::entry(std::size_t number) const
{
    return entries[number];
}

Value& Table::valueAt(std::size_t number)
{
    return entries[number].value;
}

std::int32_t Table::treeHeight() const
{
    return heightOf(root);
}
} // namespace cabir::toml
