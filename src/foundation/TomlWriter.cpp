#include "foundation/TomlWriter.h"

namespace cabir::toml
{
namespace
{
bool isBareKey(std::string_view key)
{
    if (key.empty())
        return false;
    for (const char c : key)
    {
        const bool bare =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (! bare)
            return false;
    }
    return true;
}

// Appends the escaped form of one byte of a quoted key or string.
template <typename Sink> void escapeByte(unsigned char byte, Sink&& sink)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    switch (byte)
    {
    case 0x08:
        sink("\\b");
        return;
    case 0x0A:
        sink("\\n");
        return;
    case 0x0C:
        sink("\\f");
        return;
    case 0x0D:
        sink("\\r");
        return;
    case '"':
        sink("\\\"");
        return;
    case '\\':
        sink("\\\\");
        return;
    default:
        break;
    }
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
    {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
        sink(std::string_view(escaped, sizeof(escaped)));
        return;
    }
    const char raw = static_cast<char>(byte);
    sink(std::string_view(&raw, 1));
}

bool isPlainLine(const Value& value)
{
    switch (value.tag())
    {
    case Value::Tag::table:
        return value.asTable().isInline;
    case Value::Tag::tableArray:
    {
        const auto& tables = value.asTableArray();
        if (tables.empty())
            return false;
        for (const auto& table : tables)
            if (! table.isInline)
                return false;
        return true;
    }
    default:
        return true;
    }
}

bool isHeaderTableArray(const Value& value)
{
    return value.is(Value::Tag::tableArray) && ! isPlainLine(value);
}
} // namespace

Writer::Writer(bool countOnlyMode) : countOnly(countOnlyMode)
{
    path.reserve(kMaxDepth + 1);
}

void Writer::append(std::string_view text)
{
    outputLength += text.size();
    if (! countOnly)
        output.append(text);
}

void Writer::append(char c)
{
    append(std::string_view(&c, 1));
}

void Writer::checkLength()
{
    if (outputLength > kMaxOutputBytes)
        failed = true;
}

void Writer::writeEscapedByte(unsigned char byte)
{
    escapeByte(byte, [this](std::string_view piece) { append(piece); });
}

void Writer::writeKey(std::string_view key)
{
    if (isBareKey(key))
    {
        append(key);
        return;
    }
    append('"');
    for (const char c : key)
        writeEscapedByte(static_cast<unsigned char>(c));
    append('"');
}

void Writer::writePath()
{
    for (std::size_t i = 0; i < path.size(); ++i)
    {
        if (i > 0)
            append('.');
        writeKey(path[i]);
    }
}

bool Writer::countEntry(const std::string& key, int depth)
{
    if (++count > kMaxCount || depth == kMaxDepth || ! isValidUtf8(key, kMaxKeyBytes))
        failed = true;
    return ! failed;
}

bool Writer::countElement()
{
    if (++count > kMaxCount)
        failed = true;
    return ! failed;
}

bool Writer::writeDocument(const Table& root)
{
    path.clear();
    walkTable(root, 0);
    if (failed)
    {
        output.clear();
        return false;
    }
    return true;
}

void Writer::walkTable(const Table& table, int depth)
{
    if (depth > kMaxDepth)
    {
        failed = true;
        return;
    }

    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& entry = table.entry(i);
        if (! countEntry(entry.key, depth))
            return;
        if (isPlainLine(entry.value))
        {
            writeKey(entry.key);
            append(" = ");
            writeValue(entry.value, depth + 1, true);
            append('\n');
            checkLength();
            if (failed)
                return;
        }
    }

    for (std::size_t i = 0; i < table.size() && ! failed; ++i)
    {
        const auto& entry = table.entry(i);
        if (! entry.value.is(Value::Tag::table) || entry.value.asTable().isInline)
            continue;
        if (outputLength > 0)
            append('\n');
        path.push_back(entry.key);
        append('[');
        writePath();
        append("]\n");
        checkLength();
        if (! failed)
            walkTable(entry.value.asTable(), depth + 1);
        path.pop_back();
    }

    for (std::size_t i = 0; i < table.size() && ! failed; ++i)
    {
        const auto& entry = table.entry(i);
        if (! isHeaderTableArray(entry.value))
            continue;
        const auto& tables = entry.value.asTableArray();
        if (tables.empty() || tables.size() > kMaxArrayElements)
        {
            failed = true;
            return;
        }
        path.push_back(entry.key);
        for (const auto& element : tables)
        {
            if (! countElement())
                break;
            if (outputLength > 0)
                append('\n');
            append("[[");
            writePath();
            append("]]\n");
            checkLength();
            if (failed)
                break;
            walkTable(element, depth + 1);
            if (failed)
                break;
        }
        path.pop_back();
    }
}

void Writer::writeString(const std::string& text, bool multiLineAllowed)
{
    if (! isValidUtf8(text, kMaxStringBytes))
    {
        failed = true;
        return;
    }
    if (multiLineAllowed && text.find('\n') != std::string::npos)
    {
        append("\"\"\"\n");
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            const auto byte = static_cast<unsigned char>(text[i]);
            // A quote stays raw only when a non-quote follows, so no run of three raw quotes can form.
            const bool rawQuote = byte == '"' && i + 1 < text.size() && text[i + 1] != '"';
            if (byte == '\n' || rawQuote)
                append(static_cast<char>(byte));
            else
                writeEscapedByte(byte);
        }
        append("\"\"\"");
        return;
    }
    append('"');
    for (const char c : text)
        writeEscapedByte(static_cast<unsigned char>(c));
    append('"');
}

void Writer::writeUnsigned(std::uint64_t magnitude)
{
    char digits[24];
    int n = 0;
    do
    {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0)
        append(digits[--n]);
}

void Writer::writeValue(const Value& value, int depth, bool multiLineAllowed)
{
    switch (value.tag())
    {
    case Value::Tag::string:
        writeString(value.asString(), multiLineAllowed);
        break;
    case Value::Tag::integer:
    {
        const auto number = value.asInteger();
        if (number < 0)
            append('-');
        // Through the unsigned magnitude so the most negative integer is written whole.
        writeUnsigned(number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number));
        break;
    }
    case Value::Tag::decimal:
    {
        const auto& decimal = value.asDecimal();
        if (! decimal.isValid())
        {
            failed = true;
            return;
        }
        auto magnitude = static_cast<std::uint64_t>(decimal.mantissa < 0 ? -decimal.mantissa : decimal.mantissa);
        char fraction[Decimal::kMaxDigits];
        for (int i = decimal.digits - 1; i >= 0; --i)
        {
            fraction[i] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        }
        if (decimal.mantissa < 0 || decimal.negativeZero)
            append('-');
        writeUnsigned(magnitude);
        append('.');
        append(std::string_view(fraction, decimal.digits));
        break;
    }
    case Value::Tag::boolean:
        append(value.asBoolean() ? "true" : "false");
        break;
    case Value::Tag::array:
    {
        const auto& elements = value.asArray();
        if (elements.size() > kMaxArrayElements)
        {
            failed = true;
            return;
        }
        append('[');
        for (std::size_t i = 0; i < elements.size() && ! failed; ++i)
        {
            const auto& element = elements[i];
            if (! element.isScalar() || element.tag() != elements.front().tag())
            {
                failed = true;
                return;
            }
            if (i > 0)
                append(", ");
            writeValue(element, depth, false);
        }
        append(']');
        break;
    }
    case Value::Tag::table:
        writeInlineTable(value.asTable(), depth);
        return;
    case Value::Tag::tableArray:
        writeTableArray(value.asTableArray(), depth, multiLineAllowed);
        return;
    case Value::Tag::empty:
        failed = true;
        return;
    }
    checkLength();
}

void Writer::writeInlineTable(const Table& table, int depth)
{
    if (depth > kMaxDepth)
    {
        failed = true;
        return;
    }
    if (table.empty())
    {
        append("{}");
        return;
    }
    append("{ ");
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& entry = table.entry(i);
        if (! countEntry(entry.key, depth))
            return;
        if (i > 0)
            append(", ");
        writeKey(entry.key);
        append(" = ");
        writeValue(entry.value, depth + 1, false);
        checkLength();
        if (failed)
            return;
    }
    append(" }");
}

void Writer::writeTableArray(const TableArray& tables, int depth, bool multiLineAllowed)
{
    if (tables.empty() || tables.size() > kMaxArrayElements)
    {
        failed = true;
        return;
    }
    append(multiLineAllowed ? "[\n" : "[");
    for (std::size_t i = 0; i < tables.size(); ++i)
    {
        if (multiLineAllowed)
            append("    ");
        else if (i > 0)
            append(", ");
        writeInlineTable(tables[i], depth);
        if (multiLineAllowed)
            append(",\n");
        if (! countElement())
            return;
        checkLength();
        if (failed)
            return;
    }
    append(']');
}

std::optional<std::string> format(const Table& table)
{
    Writer writer(false);
    if (! writer.writeDocument(table))
        return std::nullopt;
    return writer.takeText();
}

std::string keyForm(std::string_view key)
{
    if (isBareKey(key))
        return std::string(key);
    std::string quoted = "\"";
    for (const char c : key)
        escapeByte(static_cast<unsigned char>(c), [&quoted](std::string_view piece) { quoted.append(piece); });
    quoted += '"';
    return quoted;
}
} // namespace cabir::toml
