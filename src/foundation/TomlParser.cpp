/*
 * Turns TOML text into a tree of tables, or into the first problem with its line and column. run
 * lets checkInput scan the raw bytes first; a problem found there becomes the limit at which
 * parsing stops. parseDocument then alternates between headers, which choose the current table,
 * and key lines, whose values are read by recursive descent and placed by assignDottedKey. The
 * methods share one cursor and one error record. After a fault they return placeholder values, so
 * callers must test error.found before using a result.
 */
#include "foundation/TomlParser.h"

#include "foundation/TomlWriter.h"
#include "foundation/Utf8.h"

#include <algorithm>
#include <limits>

namespace cabir::toml
{
namespace
{
using Code = ParseError::Code;

constexpr int kMaxFractionDigits = 9;
// Bounds the digits of a decimal read as one integer without its point. Up to 2^53 a double holds
// every integer exactly.
constexpr std::uint64_t kDecimalBound = std::uint64_t{1} << 53;
constexpr std::uint64_t kPositiveIntegerBound = std::numeric_limits<std::int64_t>::max();
// The negative range reaches one further: -9223372036854775808 is accepted, the same number
// without its sign is not.
constexpr std::uint64_t kNegativeIntegerBound = kPositiveIntegerBound + 1;
// Two quotes of content followed by the three that close a multi-line string.
constexpr int kMaxQuoteRun = 5;

bool isBareKeyByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

int hexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Tab and LF are allowed, and CR is judged separately by checkInput, which looks at the byte after
// it.
bool isForbiddenControl(unsigned char c)
{
    return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// Bytes not listed stay in the token, so 12abc is taken whole and refused, not split after 12.
bool endsToken(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == ',' || c == ']' || c == '}';
}

} // namespace

ParseResult parse(std::string_view text)
{
    return Parser(text).run();
}

Parser::Parser(std::string_view text) : input(text), limit(text.size())
{
    root.position = {1, 1};
}

// Later faults are dropped, so code that is unwinding may call this again without hiding the
// cause. offset is a byte index; run turns it into a line and column.
void Parser::fail(std::int32_t code, std::size_t offset)
{
    if (error.found)
        return;
    error = {true, code, offset};
}

Position Parser::positionAt(std::size_t offset)
{
    if (offset < cachedOffset)
    {
        cachedOffset = 0;
        cachedPosition = {1, 1};
    }
    const auto end = std::min(offset, input.size());
    for (; cachedOffset < end; ++cachedOffset)
    {
        const auto c = static_cast<unsigned char>(input[cachedOffset]);
        if (c == '\n')
        {
            ++cachedPosition.line;
            cachedPosition.column = 1;
        }
        else if ((c & 0xC0u) != 0x80u)
        {
            ++cachedPosition.column;
        }
    }
    return cachedPosition;
}

ParseResult Parser::run()
{
    if (input.size() > kMaxInputBytes)
        return ParseResult(
            ParseError{Code::InputTooLong, positionAt(kMaxInputBytes).line, positionAt(kMaxInputBytes).column});

    checkInput();
    parseDocument();

    // A grammar fault at or behind the input problem may only be the effect of the text being cut
    // there, so the input problem wins a tie. With a bad byte at 40, a grammar fault at 12 is
    // reported, but one at 40 is not.
    const bool problemWins = inputProblem.found && (! error.found || error.offset >= inputProblem.offset);
    if (problemWins || error.found)
    {
        const auto& first = problemWins ? inputProblem : error;
        const auto where = positionAt(first.offset);
        return ParseResult(ParseError{first.code, where.line, where.column});
    }

    // Whatever is returned must be writable again.
    Writer counter(true);
    if (! counter.writeDocument(root))
    {
        // This limit concerns the document as a whole, so the end of the input serves as its
        // place.
        const auto where = positionAt(input.size());
        return ParseResult(ParseError{Code::WriterLimit, where.line, where.column});
    }
    return ParseResult(std::move(root));
}

void Parser::checkInput()
{
    const auto byteAt = [this](std::size_t i) { return static_cast<unsigned char>(input[i]); };
    // Tested apart from the loop, which would let the mark pass, as its three bytes are valid
    // UTF-8.
    if (input.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF)
    {
        inputProblem = {true, Code::ByteOrderMark, 0};
    }
    else
    {
        for (std::size_t i = 0; i < input.size();)
        {
            const auto c = byteAt(i);
            if (c == '\r')
            {
                if (i + 1 >= input.size() || byteAt(i + 1) != '\n')
                {
                    inputProblem = {true, Code::LoneCarriageReturn, i};
                    break;
                }
                ++i;
            }
            else if (c < 0x80)
            {
                if (isForbiddenControl(c))
                {
                    inputProblem = {true, Code::ControlCharacter, i};
                    break;
                }
                ++i;
            }
            else
            {
                const auto length = utf8SequenceLength(input, i);
                if (length == 0)
                {
                    inputProblem = {true, Code::InvalidUtf8, i};
                    break;
                }
                i += length;
            }
        }
    }
    // Everything before this offset has passed the checks, which the later parsing relies on.
    if (inputProblem.found)
        limit = inputProblem.offset;
}

bool Parser::atLineEnd() const
{
    if (atEnd())
        return true;
    const auto c = peek();
    return c == '\n' || (c == '\r' && cursor + 1 < limit && input[cursor + 1] == '\n');
}

void Parser::skipWhitespace()
{
    while (! atEnd() && (peek() == ' ' || peek() == '\t'))
        ++cursor;
}

void Parser::skipComment()
{
    if (atEnd() || peek() != '#')
        return;
    while (! atEnd() && peek() != '\n' && peek() != '\r')
        ++cursor;
}

// Crosses line ends, so it serves between document lines and inside arrays. Inline tables use
// skipWhitespace instead, because they must stay on one line.
void Parser::skipBlank()
{
    for (;;)
    {
        skipWhitespace();
        skipComment();
        if (atEnd())
            return;
        if (peek() == '\n')
            ++cursor;
        else if (peek() == '\r' && cursor + 1 < limit && input[cursor + 1] == '\n')
            cursor += 2;
        else
            return;
    }
}

void Parser::parseDocument()
{
    Table* current = &root;
    // Number of components in the open header, to which key lines add their own: after [a.b], the
    // value of c.d = 1 is read at depth 4.
    std::size_t depthOffset = 0;
    for (;;)
    {
        skipBlank();
        if (atEnd())
            return;
        if (peek() == '[')
            parseHeader(current, depthOffset);
        else
            parseKeyValueLine(*current, depthOffset);
        if (error.found)
            return;
    }
}

void Parser::parseHeader(Table*& current, std::size_t& depthOffset)
{
    const auto headerPosition = positionAt(cursor);
    ++cursor;
    // The two brackets must touch. In "[ [a]]" the second one is taken for the start of a key and
    // fails as EmptyKey.
    const bool isArray = ! atEnd() && peek() == '[';
    if (isArray)
        ++cursor;

    // Header paths start at the root, whatever table is open, hence depth 0.
    const auto path = readKeyPath(0, false);
    if (error.found)
        return;
    if (atEnd() || peek() != ']')
        return fail(Code::UnclosedHeader, cursor);
    ++cursor;
    if (isArray)
    {
        if (atEnd() || peek() != ']')
            return fail(Code::UnclosedHeader, cursor);
        ++cursor;
    }
    skipWhitespace();
    skipComment();
    if (! atLineEnd())
        return fail(Code::TextAfterLine, cursor);

    // The tree is touched only after the whole line has proved well formed, and current changes
    // only if the header was accepted.
    Table* opened = isArray ? openTableArrayHeader(path, headerPosition) : openTableHeader(path, headerPosition);
    if (opened == nullptr)
        return;
    current = opened;
    depthOffset = path.size();
}

void Parser::parseKeyValueLine(Table& current, std::size_t depthOffset)
{
    const auto path = readKeyPath(depthOffset, false);
    if (error.found)
        return;
    if (atEnd() || peek() != '=')
        return fail(Code::MissingEquals, cursor);
    ++cursor;
    skipWhitespace();
    auto value = readValue(depthOffset + path.size());
    if (error.found)
        return;
    skipWhitespace();
    skipComment();
    if (! atLineEnd())
        return fail(Code::TextAfterLine, cursor);
    // Comes last, so trailing text is reported before a duplicate key on the same line.
    assignDottedKey(current, path, std::move(value));
}

// Reads components separated by dots, with blanks allowed around each dot. On a fault the path
// comes back incomplete. endOfLineCheck is set for inline tables, where a line end or comment gets
// its own error code.
Parser::KeyPath Parser::readKeyPath(std::size_t depthOffset, bool endOfLineCheck)
{
    KeyPath path;
    for (;;)
    {
        skipWhitespace();
        if (endOfLineCheck && (atEnd() || peek() == '\n' || peek() == '\r' || peek() == '#'))
        {
            fail(Code::InlineTableBroken, cursor);
            return path;
        }
        // Tested before the component is read, so a path may fill the limit exactly, with the
        // components of the enclosing tables included.
        if (depthOffset + path.size() >= kMaxKeyComponents)
        {
            fail(Code::KeyPathTooDeep, cursor);
            return path;
        }

        KeyComponent component;
        component.offset = cursor;
        component.position = positionAt(cursor);
        if (! atEnd() && peek() == '"')
        {
            if (! readBasicString(true, component.bytes))
                return path;
        }
        else
        {
            const auto start = cursor;
            while (! atEnd() && isBareKeyByte(peek()))
            {
                // Reports the first byte too many; a key of exactly kMaxKeyBytes passes.
                if (cursor - start == kMaxKeyBytes)
                {
                    fail(Code::KeyTooLong, cursor);
                    return path;
                }
                ++cursor;
            }
            // Also catches any byte that cannot start a key, such as a single quote.
            if (cursor == start)
            {
                fail(Code::EmptyKey, cursor);
                return path;
            }
            component.bytes.assign(input.substr(start, cursor - start));
        }
        path.push_back(std::move(component));

        skipWhitespace();
        if (atEnd() || peek() != '.')
            return path;
        ++cursor;
    }
}

// Expects the cursor on the opening quote and leaves it behind the closing one. Keys are read as
// single-line strings even when they begin with three quotes.
bool Parser::readBasicString(bool isKey, std::string& content)
{
    const std::size_t maxBytes = isKey ? kMaxKeyBytes : kMaxStringBytes;
    const std::int32_t overflowCode = isKey ? Code::KeyTooLong : Code::StringTooLong;
    const auto byteAt = [this](std::size_t i) { return static_cast<unsigned char>(input[i]); };

    const bool multiLine = ! isKey && cursor + 2 < limit && byteAt(cursor + 1) == '"' && byteAt(cursor + 2) == '"';
    if (multiLine)
    {
        cursor += 3;
        // A line end directly after the opening quotes is not part of the content.
        if (! atEnd() && peek() == '\n')
            ++cursor;
        else if (! atEnd() && peek() == '\r' && cursor + 1 < limit && byteAt(cursor + 1) == '\n')
            cursor += 2;
    }
    else
    {
        ++cursor;
    }

    // Every piece is checked against the limit as it is added, and reported where it started.
    const auto added = [&](std::size_t pieceOffset)
    {
        if (content.size() > maxBytes)
        {
            fail(overflowCode, pieceOffset);
            return false;
        }
        return true;
    };

    for (;;)
    {
        if (atEnd())
        {
            fail(Code::UnterminatedString, cursor);
            return false;
        }
        const auto piece = cursor;
        const auto c = peek();
        if (c == '"')
        {
            if (! multiLine)
            {
                ++cursor;
                return true;
            }
            // One or two quotes are content and three close the string. In a run of four or five
            // the last three close it, so five quotes add two to the content. A run of two is
            // consumed in two rounds, and a sixth quote is left for the caller to refuse.
            int run = 0;
            while (run < kMaxQuoteRun && cursor + run < limit && byteAt(cursor + run) == '"')
                ++run;
            if (run <= 2)
            {
                content += '"';
                ++cursor;
                if (! added(piece))
                    return false;
                continue;
            }
            content.append(static_cast<std::size_t>(run - 3), '"');
            cursor += static_cast<std::size_t>(run);
            return added(piece);
        }
        if (c == '\n' || c == '\r')
        {
            if (! multiLine)
            {
                fail(Code::UnterminatedString, cursor);
                return false;
            }
            if (c == '\r')
            {
                // The input check only lets a CR through when an LF follows it.
                if (cursor + 1 >= limit || byteAt(cursor + 1) != '\n')
                {
                    fail(Code::UnterminatedString, cursor);
                    return false;
                }
                // Steps over the CR alone, so CR LF enters the content as a single LF.
                ++cursor;
            }
            ++cursor;
            content += '\n';
            if (! added(piece))
                return false;
            continue;
        }
        if (c == '\\')
        {
            if (cursor + 1 >= limit)
            {
                fail(Code::UnterminatedString, cursor + 1);
                return false;
            }
            const auto escaped = byteAt(cursor + 1);
            // Zero stands for "no match", which works because none of these escapes yields a NUL
            // byte.
            char simple = 0;
            switch (escaped)
            {
            case '"':
                simple = '"';
                break;
            case '\\':
                simple = '\\';
                break;
            case 'b':
                simple = '\b';
                break;
            case 'f':
                simple = '\f';
                break;
            case 'n':
                simple = '\n';
                break;
            case 'r':
                simple = '\r';
                break;
            case 't':
                simple = '\t';
                break;
            default:
                break;
            }
            if (simple != 0)
            {
                content += simple;
                cursor += 2;
                if (! added(piece))
                    return false;
                continue;
            }
            if (escaped == 'u' || escaped == 'U')
            {
                const std::size_t count = escaped == 'u' ? 4 : 8;
                std::uint32_t codePoint = 0;
                for (std::size_t k = 0; k < count; ++k)
                {
                    const auto at = cursor + 2 + k;
                    const int digit = at < limit ? hexDigitValue(byteAt(at)) : -1;
                    if (digit < 0)
                    {
                        fail(Code::BadUnicodeEscape, at);
                        return false;
                    }
                    codePoint = (codePoint << 4) | static_cast<std::uint32_t>(digit);
                }
                // Surrogates are refused even as a pair: a character beyond U+FFFF needs the long
                // form, such as \U0001F600.
                if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
                {
                    fail(Code::BadUnicodeEscape, cursor);
                    return false;
                }
                selvaneamp::utf8::append(content, codePoint);
                cursor += 2 + count;
                if (! added(piece))
                    return false;
                continue;
            }
            if (multiLine && (escaped == ' ' || escaped == '\t' || escaped == '\r' || escaped == '\n'))
            {
                // A backslash at the end of a line drops the line end and all blanks and line ends
                // after it, adding nothing to the content. The first loop makes sure that only
                // blanks stand between the backslash and the line end.
                auto at = cursor + 1;
                while (at < limit && (byteAt(at) == ' ' || byteAt(at) == '\t'))
                    ++at;
                const bool newline = at < limit && (byteAt(at) == '\n' ||
                                                    (byteAt(at) == '\r' && at + 1 < limit && byteAt(at + 1) == '\n'));
                if (! newline)
                {
                    fail(Code::BadEscape, cursor + 1);
                    return false;
                }
                while (at < limit)
                {
                    const auto b = byteAt(at);
                    if (b == ' ' || b == '\t' || b == '\n')
                        ++at;
                    else if (b == '\r' && at + 1 < limit && byteAt(at + 1) == '\n')
                        at += 2;
                    else
                        break;
                }
                cursor = at;
                continue;
            }
            fail(Code::BadEscape, cursor + 1);
            return false;
        }

        // The view is cut at limit, so a sequence is not completed with bytes beyond it. Control
        // characters need no test here, as checkInput has set limit before the first one.
        const auto length = utf8SequenceLength(input.substr(0, limit), cursor);
        if (length == 0)
        {
            fail(Code::InvalidUtf8, cursor);
            return false;
        }
        content.append(input.substr(cursor, length));
        cursor += length;
        if (! added(piece))
            return false;
    }
}

Value Parser::readValue(std::size_t depth)
{
    if (! atEnd() && peek() == '{')
        return readInlineTable(depth);
    if (! atEnd() && peek() == '[')
        return readArray(depth);
    // The end of the input lands here as well and is reported as MissingValue.
    return readScalar();
}

Value Parser::readScalar()
{
    if (atEnd())
    {
        fail(Code::MissingValue, cursor);
        return {};
    }
    const auto start = cursor;
    const auto c = peek();
    if (c == '\n' || c == '\r' || c == '#' || c == ',' || c == ']' || c == '}')
    {
        fail(Code::MissingValue, cursor);
        return {};
    }
    const auto where = positionAt(start);
    if (c == '"')
    {
        std::string content;
        if (! readBasicString(false, content))
            return {};
        Value value(std::move(content));
        value.setPosition(where);
        return value;
    }
    // Sorts by the first byte only: inf or a single-quoted string stops here, while "tru" goes on
    // and is refused by readNumber.
    if (! (c == '+' || c == '-' || isDigit(c) || c == 't' || c == 'f'))
    {
        fail(Code::UnsupportedValue, start);
        return {};
    }

    while (! atEnd() && ! endsToken(peek()))
        ++cursor;
    const auto token = input.substr(start, cursor - start);
    Value value;
    if (token == "true" || token == "false")
        value = Value(token == "true");
    else
        value = readNumber(token, start);
    if (error.found)
        return {};
    value.setPosition(where);
    return value;
}

// Accepts a sign, integer digits and an optional fraction. Anything left in the token, such as an
// exponent or the rest of a date, makes it malformed.
Value Parser::readNumber(std::string_view token, std::size_t start)
{
    const auto byteAt = [&token](std::size_t i) { return static_cast<unsigned char>(token[i]); };
    const auto malformed = [&]
    {
        fail(Code::MalformedNumber, start);
        return Value{};
    };

    std::size_t p = 0;
    bool negative = false;
    if (p < token.size() && (token[p] == '+' || token[p] == '-'))
    {
        negative = token[p] == '-';
        ++p;
    }

    // Digits of one part; an underscore may only stand between two digits.
    char digits[32];
    // Both parts share one digit run without the point: 12.50 is collected as 1250, with
    // fractionDigits 2.
    std::size_t digitCount = 0;
    bool digitsOverflow = false;
    const auto scanDigits = [&](bool fraction, std::size_t& partDigits)
    {
        partDigits = 0;
        while (p < token.size() && (isDigit(byteAt(p)) || byteAt(p) == '_'))
        {
            if (byteAt(p) == '_')
            {
                // 1_000 passes, while 1__0, _1 and 1_ do not.
                const bool between =
                    partDigits > 0 && isDigit(byteAt(p - 1)) && p + 1 < token.size() && isDigit(byteAt(p + 1));
                if (! between)
                    return false;
                ++p;
                continue;
            }
            if (fraction && partDigits == kMaxFractionDigits)
            {
                fail(Code::TooManyFractionDigits, start + p);
                return false;
            }
            ++partDigits;
            if (digitCount < sizeof(digits))
                digits[digitCount++] = static_cast<char>(byteAt(p));
            else
                digitsOverflow = true;
            ++p;
        }
        return true;
    };

    const std::size_t integerStart = p;
    std::size_t integerDigits = 0;
    if (! scanDigits(false, integerDigits) || integerDigits == 0)
        return malformed();
    // 0 and 0.5 pass, 007 does not.
    if (integerDigits > 1 && byteAt(integerStart) == '0')
        return malformed();

    bool hasFraction = false;
    std::size_t fractionDigits = 0;
    if (p < token.size() && token[p] == '.')
    {
        hasFraction = true;
        ++p;
        if (! scanDigits(true, fractionDigits))
            return error.found ? Value{} : malformed();
        if (fractionDigits == 0)
            return malformed();
    }
    if (p != token.size())
        return malformed();

    const std::uint64_t bound =
        hasFraction ? kDecimalBound : (negative ? kNegativeIntegerBound : kPositiveIntegerBound);
    const std::int32_t rangeCode = hasFraction ? Code::DecimalOutOfRange : Code::IntegerOutOfRange;
    // More than 32 digits are out of range for certain: leading zeros were refused above and a
    // fraction has at most nine digits, which leaves 24 or more for the integer part.
    if (digitsOverflow)
    {
        fail(rangeCode, start);
        return {};
    }
    std::uint64_t magnitude = 0;
    for (std::size_t i = 0; i < digitCount; ++i)
    {
        const auto digit = static_cast<std::uint64_t>(digits[i] - '0');
        // Tests before multiplying, so magnitude itself cannot overflow. For the positive bound,
        // 922337203685477580 may still be followed by a 7 but not by an 8.
        if (magnitude > (bound - digit) / 10)
        {
            fail(rangeCode, start);
            return {};
        }
        magnitude = magnitude * 10 + digit;
    }

    // The subtraction runs in unsigned arithmetic, because the magnitude of the smallest int64 has
    // no positive signed counterpart to negate.
    if (! hasFraction)
        return Value(negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude));

    Decimal decimal;
    decimal.mantissa = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    decimal.digits = static_cast<std::uint8_t>(fractionDigits);
    // The integer mantissa cannot carry the sign of -0.0, so a flag keeps it.
    decimal.negativeZero = negative && magnitude == 0;
    return Value(decimal);
}

// Collects either scalars of one tag or inline tables, in two lists of which at most one is
// filled. Elements go to readScalar or readInlineTable, so an array directly inside an array is
// refused as UnsupportedValue.
Value Parser::readArray(std::size_t depth)
{
    const auto where = positionAt(cursor);
    ++cursor;
    skipBlank();
    if (atEnd())
    {
        fail(Code::UnterminatedArray, cursor);
        return {};
    }

    Array scalars;
    TableArray tables;
    for (;;)
    {
        // Reached with a bracket for an empty array and after a trailing comma.
        if (peek() == ']')
        {
            ++cursor;
            break;
        }
        const auto elementStart = cursor;
        if (peek() == '{')
        {
            if (! scalars.empty())
            {
                fail(Code::MixedArray, elementStart);
                return {};
            }
            // Tables in an array do not pass through insertCounted, so they are counted here.
            // Scalars are not counted one by one; their array counts as one value.
            if (valueCount >= kMaxValues)
            {
                fail(Code::TooManyValues, elementStart);
                return {};
            }
            ++valueCount;
            auto element = readInlineTable(depth);
            if (error.found)
                return {};
            tables.push_back(std::move(element.asTable()));
        }
        else
        {
            auto element = readScalar();
            if (error.found)
                return {};
            if (! tables.empty() || (! scalars.empty() && element.tag() != scalars.front().tag()))
            {
                fail(Code::MixedArray, elementStart);
                return {};
            }
            scalars.push_back(std::move(element));
        }

        skipBlank();
        if (atEnd())
        {
            fail(Code::UnterminatedArray, cursor);
            return {};
        }
        if (peek() == ']')
        {
            ++cursor;
            break;
        }
        if (peek() != ',')
        {
            fail(Code::MissingArraySeparator, cursor);
            return {};
        }
        ++cursor;
        skipBlank();
        if (atEnd())
        {
            fail(Code::UnterminatedArray, cursor);
            return {};
        }
        // Tested only when another element follows, so a full array may still end in a comma.
        if (peek() != ']' && scalars.size() + tables.size() >= kMaxArrayElements)
        {
            fail(Code::TooManyElements, cursor);
            return {};
        }
    }

    // An empty array becomes a scalar array, which is why a = [] followed by [[a]] is a collision.
    Value value = tables.empty() ? Value(std::move(scalars)) : Value(std::move(tables));
    value.setPosition(where);
    return value;
}

Value Parser::readInlineTable(std::size_t depth)
{
    Table table;
    table.isInline = true;
    // Closes the table to later headers and dotted keys. The filling below still works, as
    // assignDottedKey does not test the state of its target itself.
    table.state = TableState::Inline;
    table.position = positionAt(cursor);
    ++cursor;

    const auto atBreak = [this] { return atEnd() || peek() == '\n' || peek() == '\r' || peek() == '#'; };

    skipWhitespace();
    if (! atEnd() && peek() == '}')
    {
        ++cursor;
        return Value(std::move(table));
    }
    for (;;)
    {
        const auto path = readKeyPath(depth, true);
        if (error.found)
            return {};
        // Covers the end of the input too, so the peek after it has a byte to look at.
        if (atBreak())
        {
            fail(Code::InlineTableBroken, cursor);
            return {};
        }
        if (peek() != '=')
        {
            fail(Code::MissingEquals, cursor);
            return {};
        }
        ++cursor;
        skipWhitespace();
        if (atBreak())
        {
            fail(Code::InlineTableBroken, cursor);
            return {};
        }
        // Each nested inline table adds at least one component to depth, so the limit in
        // readKeyPath also bounds the recursion.
        auto value = readValue(depth + path.size());
        if (error.found)
            return {};
        assignDottedKey(table, path, std::move(value));
        if (error.found)
            return {};

        skipWhitespace();
        if (! atEnd() && peek() == ',')
        {
            ++cursor;
            // Another key must follow the comma: {a = 1, } fails with EmptyKey.
            skipWhitespace();
            continue;
        }
        if (! atEnd() && peek() == '}')
        {
            ++cursor;
            return Value(std::move(table));
        }
        fail(atBreak() ? Code::InlineTableBroken : Code::InlineTableSeparator, cursor);
        return {};
    }
}
} // namespace cabir::toml
