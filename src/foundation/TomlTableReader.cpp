#include "foundation/TomlTableReader.h"

#include "foundation/TomlWriter.h"

namespace cabir::toml
{
TableReader::TableReader(const Table& table, std::vector<Issue>& issues, std::int32_t unknownSeverity, std::string path)
    : source(table), issueList(issues), unknownKeySeverity(unknownSeverity), ownPath(std::move(path)),
      readKeys(table.size(), false)
{
}

const Value* TableReader::find(std::string_view key, bool optional)
{
    const auto number = source.entryNumber(key);
    if (! number)
    {
        if (! optional)
            addIssue(Issue::MissingKey, keyPath(key), source.position);
        return nullptr;
    }
    readKeys[*number] = true;
    return &source.entry(*number).value;
}

std::string TableReader::keyPath(std::string_view key) const
{
    std::string result = ownPath;
    if (! result.empty())
        result += '.';
    result += keyForm(key);
    return result;
}

void TableReader::addIssue(std::int32_t code, std::string issuePath, Position position)
{
    issueList.push_back(Issue{code, 0, std::move(issuePath), position});
}

bool TableReader::readString(std::string_view key, std::string& output, bool optional)
{
    const Value* value = find(key, optional);
    if (value == nullptr)
        return false;
    if (! value->is(Value::Tag::string))
    {
        addIssue(Issue::WrongKind, keyPath(key), value->position());
        return false;
    }
    output = value->asString();
    return true;
}

bool TableReader::readOptionalString(std::string_view key, std::string& output)
{
    return readString(key, output, true);
}

void TableReader::finish()
{
    if (finished)
        return;
    finished = true;
    for (std::size_t i = 0; i < source.size(); ++i)
    {
        if (readKeys[i])
            continue;
        const auto& entry = source.entry(i);
        issueList.push_back(Issue{Issue::UnknownKey, unknownKeySeverity, keyPath(entry.key), entry.keyPosition});
    }
}
} // namespace cabir::toml
