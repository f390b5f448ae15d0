#include "foundation/TomlValue.h"

#include <cmath>
#include <limits>
#include <utility>

namespace cabir::toml
{
bool Decimal::isValid() const
{
    if (digits < 1 || digits > kMaxDigits)
        return false;
    if (mantissa < -kMaxMagnitude || mantissa > kMaxMagnitude)
        return false;
    return ! negativeZero || mantissa == 0;
}

double Decimal::toDouble() const
{
    if (! isValid())
        return std::numeric_limits<double>::quiet_NaN();
    if (mantissa == 0)
        return negativeZero ? -0.0 : 0.0;
    double scale = 1.0;
    for (int i = 0; i < digits; ++i)
        scale *= 10.0;
    // Both operands are exact, so the quotient is the correctly rounded value.
    return static_cast<double>(mantissa) / scale;
}

Value::Value(std::string text) : payload(std::in_place_type<std::string>, std::move(text))
{
}
Value::Value(std::int64_t number) : payload(std::in_place_type<std::int64_t>, number)
{
}
Value::Value(Decimal number) : payload(std::in_place_type<Decimal>, number)
{
}
Value::Value(bool flag) : payload(std::in_place_type<bool>, flag)
{
}
Value::Value(Array elements) : payload(std::in_place_type<Array>, std::move(elements))
{
}
Value::Value(Table table) : payload(std::in_place_type<Table>, std::move(table))
{
}
Value::Value(TableArray tables) : payload(std::in_place_type<TableArray>, std::move(tables))
{
}

Value Value::decimal(double x, int places)
{
    constexpr Decimal invalid{0, 0, false};
    if (places < 1 || places > Decimal::kMaxDigits)
        return Value(invalid);
    std::int64_t scale = 1;
    for (int i = 0; i < places; ++i)
        scale *= 10;
    const double m = std::fabs(static_cast<double>(scale) * x);
    constexpr auto kMax = static_cast<double>(Decimal::kMaxMagnitude);
    if (! (m >= 0.0 && m <= kMax))
        return Value(invalid);
    auto n = static_cast<std::int64_t>(m);
    if (m - static_cast<double>(n) >= 0.5)
        ++n;
    if (n > Decimal::kMaxMagnitude)
        return Value(invalid);
    const bool negative = std::signbit(x);
    return Value(Decimal{negative ? -n : n, static_cast<std::uint8_t>(places), negative && n == 0});
}

Value::Value(Value&& other) noexcept : payload(std::move(other.payload)), where(other.where)
{
    other.payload.emplace<std::monostate>();
    other.where = {};
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other)
    {
        // Through a temporary, so assigning a value its own element does not free what is being moved.
        Value taken(std::move(other));
        payload = std::move(taken.payload);
        where = taken.where;
    }
    return *this;
}

Value::Tag Value::tag() const
{
    switch (payload.index())
    {
    case 0:
        return Tag::string;
    case 1:
        return Tag::integer;
    case 2:
        return Tag::decimal;
    case 3:
        return Tag::boolean;
    case 4:
        return Tag::array;
    case 5:
        return Tag::table;
    case 6:
        return Tag::tableArray;
    default:
        return Tag::empty;
    }
}

bool Value::isScalar() const
{
    const auto t = tag();
    return t == Tag::string || t == Tag::integer || t == Tag::decimal || t == Tag::boolean;
}

Position Value::position() const
{
    if (const auto* table = std::get_if<Table>(&payload))
        return table->position;
    return where;
}

void Value::setPosition(Position position)
{
    if (auto* table = std::get_if<Table>(&payload))
        table->position = position;
    where = position;
}

std::size_t utf8SequenceLength(std::string_view bytes, std::size_t offset)
{
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byteAt(offset);
    if (lead < 0x80)
        return 1;

    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    std::uint32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        codePoint = lead & 0x1Fu;
        smallest = 0x80;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        codePoint = lead & 0x0Fu;
        smallest = 0x800;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        codePoint = lead & 0x07u;
        smallest = 0x10000;
    }
    else
    {
        return 0;
    }

    if (bytes.size() - offset < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
    {
        const unsigned char next = byteAt(offset + i);
        if ((next & 0xC0u) != 0x80u)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    if (codePoint < smallest || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return 0;
    return length;
}

bool isValidUtf8(std::string_view bytes, std::size_t maxLength)
{
    if (bytes.size() > maxLength)
        return false;
    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto length = utf8SequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}
} // namespace cabir::toml
