#include "foundation/UpdateAnswer.h"

#include "foundation/Utf8.h"

#include <algorithm>

namespace vantrel::appkit
{
namespace
{
constexpr int kMaxVersionDigits = 6;
constexpr int kMaxNoteCodePoints = 1000;
constexpr int kMaxUrlLength = 2048;
constexpr int kMaxHostLength = 253;
constexpr int kMaxListingDepth = 64;
constexpr int kMaxListingDigits = 18;
constexpr int kMaxExponentDigits = 4;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLowerAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || isDigit(c);
}

// One RFC 3629 sequence at bytes[at]: its code point and length, or length 0 when malformed.
struct Decoded
{
    std::uint32_t codePoint = 0;
    int length = 0;
};

Decoded decodeUtf8(std::string_view bytes, std::size_t at)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = b(at);
    if (lead < 0x80)
        return {lead, 1};
    int count = 0;
    unsigned char low = 0x80, high = 0xbf;
    std::uint32_t cp = 0;
    if (lead >= 0xc2 && lead <= 0xdf)
        count = 1, cp = lead & 0x1fu;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        count = 2, cp = lead & 0x0fu;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        count = 3, cp = lead & 0x07u;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    }
    else
        return {};
    if (at + static_cast<std::size_t>(count) >= bytes.size())
        return {};
    for (int i = 1; i <= count; ++i)
    {
        const unsigned char c = b(at + static_cast<std::size_t>(i));
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xbf))
            return {};
        cp = (cp << 6) | (c & 0x3fu);
    }
    return {cp, count + 1};
}

std::string_view toView(const juce::String& s)
{
    return {s.toRawUTF8(), s.getNumBytesAsUTF8()};
}

juce::String fromView(std::string_view s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

bool isHiddenCodePoint(std::uint32_t cp)
{
    if (cp < 0x20)
        return cp != '\t' && cp != '\n' && cp != '\r';
    if (cp >= 0x7f && cp <= 0x9f)
        return true;
    if (cp == 0x061c || cp == 0x200b || cp == 0x200e || cp == 0x200f || cp == 0x2028 || cp == 0x2029 || cp == 0xfeff)
        return true;
    return (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069) || (cp >= 0xe0000 && cp <= 0xe007f);
}

// The flat reader's cursor over the answer text.
class FlatParser
{
public:
    explicit FlatParser(std::string_view t) : text(t) {}

    bool parse(FlatJson& out)
    {
        skipSpace();
        if (! take('{'))
            return false;
        skipSpace();
        if (! take('}'))
        {
            for (;;)
            {
                FlatJson::Member m;
                skipSpace();
                if (! readString(m.name))
                    return false;
                skipSpace();
                if (! take(':'))
                    return false;
                skipSpace();
                if (! readValue(m))
                    return false;
                for (const auto& earlier : out.members)
                    if (earlier.name == m.name)
                        return false;
                if (static_cast<int>(out.members.size()) >= FlatJson::kMaxMembers)
                    return false;
                out.members.push_back(std::move(m));
                skipSpace();
                if (take(','))
                    continue;
                if (take('}'))
                    break;
                return false;
            }
        }
        skipSpace();
        return pos == text.size();
    }

private:
    bool atEnd() const { return pos >= text.size(); }
    char peek() const { return atEnd() ? '\0' : text[pos]; }

    bool take(char c)
    {
        if (atEnd() || text[pos] != c)
            return false;
        ++pos;
        return true;
    }

    bool takeWord(std::string_view word)
    {
        if (text.substr(pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }

    void skipSpace()
    {
        while (! atEnd() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
    }

    bool readHex4(std::uint32_t& value)
    {
        if (pos + 4 > text.size())
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const char c = text[pos++];
            value <<= 4;
            if (isDigit(c))
                value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    bool readEscape(std::string& out)
    {
        if (atEnd())
            return false;
        const char c = text[pos++];
        switch (c)
        {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        std::uint32_t cp = 0;
        if (! readHex4(cp) || cp == 0 || (cp >= 0xdc00 && cp <= 0xdfff))
            return false;
        if (cp >= 0xd800 && cp <= 0xdbff)
        {
            std::uint32_t low = 0;
            if (! takeWord("\\u") || ! readHex4(low) || low < 0xdc00 || low > 0xdfff)
                return false;
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        }
        selvaneamp::utf8::append(out, cp);
        return true;
    }

    bool readString(std::string& out)
    {
        if (! take('"'))
            return false;
        for (;;)
        {
            if (atEnd())
                return false;
            const auto c = static_cast<unsigned char>(text[pos]);
            if (c == '"')
            {
                ++pos;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\')
            {
                ++pos;
                if (! readEscape(out))
                    return false;
                continue;
            }
            const auto d = decodeUtf8(text, pos);
            if (d.length == 0)
                return false;
            out.append(text.substr(pos, static_cast<std::size_t>(d.length)));
            pos += static_cast<std::size_t>(d.length);
        }
    }

    bool readNumber(FlatJson::Member& m)
    {
        const bool negative = take('-');
        if (! isDigit(peek()))
            return false;
        std::int64_t value = 0;
        bool overflow = false;
        if (peek() == '0')
            ++pos;
        else
            while (isDigit(peek()))
            {
                value = value * 10 + (text[pos++] - '0');
                if (value > FlatJson::kMaxInteger)
                {
                    overflow = true;
                    value = 0;
                }
            }
        bool fractional = false;
        if (take('.'))
        {
            if (! isDigit(peek()))
                return false;
            while (isDigit(peek()))
                ++pos;
            fractional = true;
        }
        if (peek() == 'e' || peek() == 'E')
        {
            ++pos;
            if (peek() == '+' || peek() == '-')
                ++pos;
            if (! isDigit(peek()))
                return false;
            while (isDigit(peek()))
                ++pos;
            fractional = true;
        }
        if (fractional)
        {
            m.type = FlatJson::Type::fractional;
            return true;
        }
        if (overflow)
            return false;
        m.type = FlatJson::Type::integer;
        m.integer = negative ? -value : value;
        return true;
    }

    bool readValue(FlatJson::Member& m)
    {
        const char c = peek();
        if (c == '"')
        {
            m.type = FlatJson::Type::string;
            return readString(m.text);
        }
        if (c == '-' || isDigit(c))
            return readNumber(m);
        if (takeWord("true"))
        {
            m.type = FlatJson::Type::boolean;
            m.flag = true;
            return true;
        }
        if (takeWord("false"))
        {
            m.type = FlatJson::Type::boolean;
            return true;
        }
        if (takeWord("null"))
        {
            m.type = FlatJson::Type::null;
            return true;
        }
        return false; // objects, arrays and anything else
    }

    std::string_view text;
    std::size_t pos = 0;
};

// "latest" of the maker's answer: strict, no 'v', no leading zeros, not 0.0.0.
bool isPlainReleaseVersion(std::string_view v)
{
    if (v.empty() || ! isDigit(v.front()) || ! isStrictVersion(v))
        return false;
    std::size_t start = 0;
    while (start <= v.size())
    {
        const auto dot = v.find('.', start);
        const auto part = v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.size() > 1 && part.front() == '0')
            return false;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parseVersion(v) != VersionParts{};
}

// What JUCE's recursive parser survives: arrays and objects nested no deeper than the limit, and
// no run of digits long enough to overflow its integers or exponents (outside strings both).
bool isTameListing(std::string_view text)
{
    int depth = 0;
    int digits = 0;
    bool inExponent = false;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (isDigit(c))
        {
            const bool exponent =
                digits == 0 && i > 0 &&
                (text[i - 1] == 'e' || text[i - 1] == 'E' ||
                 ((text[i - 1] == '+' || text[i - 1] == '-') && i > 1 && (text[i - 2] == 'e' || text[i - 2] == 'E')));
            if (exponent)
                inExponent = true;
            if (++digits > (inExponent ? kMaxExponentDigits : kMaxListingDigits))
                return false;
            continue;
        }
        digits = 0;
        inExponent = false;
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > kMaxListingDepth)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

bool isFalseOrAbsent(const juce::var& object, const char* name)
{
    const auto* o = object.getDynamicObject();
    if (o == nullptr || ! o->hasProperty(name))
        return true;
    const auto& v = o->getProperty(name);
    return v.isBool() && ! static_cast<bool>(v);
}
} // namespace

VersionParts parseVersion(std::string_view text)
{
    std::size_t i = 0;
    if (! text.empty() && (text[0] == 'v' || text[0] == 'V'))
        ++i;
    int parts[3] = {0, 0, 0};
    int index = 0;
    int digits = 0;
    for (; i < text.size(); ++i)
    {
        const char c = text[i];
        if (isDigit(c))
        {
            if (++digits > kMaxVersionDigits)
                return {};
            parts[index] = parts[index] * 10 + (c - '0');
        }
        else if (c == '.' && index < 2)
        {
            ++index;
            digits = 0;
        }
        else
            break;
    }
    return {parts[0], parts[1], parts[2]};
}

bool isStrictVersion(std::string_view text)
{
    std::size_t i = 0;
    if (! text.empty() && (text[0] == 'v' || text[0] == 'V'))
        ++i;
    for (int part = 0; part < 3; ++part)
    {
        int digits = 0;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
        if (digits < 1 || digits > kMaxVersionDigits)
            return false;
        if (part < 2)
        {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    return i == text.size();
}

bool isNewerVersion(const juce::String& current, const juce::String& candidate)
{
    const auto c = toView(candidate);
    if (! isStrictVersion(c) || parseVersion(c) == VersionParts{})
        return false;
    const auto r = toView(current);
    if (r.empty() || r == "v" || r == "V" || ! isStrictVersion(r))
        return true;
    return parseVersion(c) > parseVersion(r);
}

juce::String normalizeVersion(const juce::String& text)
{
    const auto v = parseVersion(toView(text));
    return juce::String(v.major) + "." + juce::String(v.minor) + "." + juce::String(v.patch);
}

juce::String tagToVersion(const juce::String& tag)
{
    const auto t = tag.trim();
    if (t.startsWithIgnoreCase("v"))
    {
        const auto rest = t.substring(1);
        if (isStrictVersion(toView(rest)) && ! rest.startsWithIgnoreCase("v"))
            return rest;
    }
    return t;
}

const FlatJson::Member* FlatJson::find(std::string_view name) const
{
    for (const auto& m : members)
        if (m.name == name)
            return &m;
    return nullptr;
}

bool FlatJson::parse(std::string_view text, FlatJson& out)
{
    FlatJson parsed;
    if (! FlatParser(text).parse(parsed))
        return false;
    out = std::move(parsed);
    return true;
}

juce::String sanitizeNotes(std::string_view utf8)
{
    std::string kept;
    int count = 0;
    for (std::size_t at = 0; at < utf8.size() && count < kMaxNoteCodePoints;)
    {
        const auto d = decodeUtf8(utf8, at);
        if (d.length == 0)
            break;
        at += static_cast<std::size_t>(d.length);
        if (isHiddenCodePoint(d.codePoint))
            continue;
        selvaneamp::utf8::append(kept, d.codePoint == '\t' || d.codePoint == '\r' ? ' ' : d.codePoint);
        ++count;
    }
    const auto first = kept.find_first_not_of(" \n");
    if (first == std::string::npos)
        return {};
    const auto last = kept.find_last_not_of(" \n");
    return fromView(std::string_view(kept).substr(first, last - first + 1));
}

juce::String hostOfSite(const juce::String& site)
{
    if (! site.startsWith("https://"))
        return {};
    const auto host = site.substring(8);
    const auto h = toView(host);
    if (h.empty() || h.size() > kMaxHostLength || h.front() == '-' || h.front() == '.' || h.back() == '.')
        return {};
    for (const char c : h)
        if (! isLowerAlnum(c) && c != '-' && c != '.')
            return {};
    return host;
}

bool isAcceptedPageUrl(const juce::String& url, const juce::String& host)
{
    if (host.isEmpty())
        return false;
    const auto u = toView(url);
    const auto h = toView(host);
    if (u.size() > kMaxUrlLength || u.size() < 8 + h.size() || u.substr(0, 8) != "https://")
        return false;
    static constexpr std::string_view allowedMarks = "#%&+,-./:=?@_~";
    for (const char c : u)
        if (! isLowerAlnum(c) && ! (c >= 'A' && c <= 'Z') && allowedMarks.find(c) == std::string_view::npos)
            return false;
    for (std::size_t i = 0; i < h.size(); ++i)
    {
        const auto a = static_cast<char>(std::tolower(static_cast<unsigned char>(u[8 + i])));
        if (a != h[i])
            return false;
    }
    if (u.size() == 8 + h.size())
        return true;
    const char next = u[8 + h.size()];
    return next == '/' || next == '?' || next == '#';
}

bool isWellFormedUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();)
    {
        if (bytes[at] == '\0')
            return true;
        const auto d = decodeUtf8(bytes, at);
        if (d.length == 0)
            return false;
        at += static_cast<std::size_t>(d.length);
    }
    return true;
}

UpdateResult checkVendorAnswer(std::string_view body, const juce::String& siteHost, const juce::String& fallbackLink,
                               const juce::String& runningVersion)
{
    if (body.find('\0') != std::string_view::npos)
        return {};
    FlatJson answer;
    if (! FlatJson::parse(body, answer))
        return {};
    using Type = FlatJson::Type;
    const auto* schema = answer.find("schema");
    const auto* latest = answer.find("latest");
    const auto* outdated = answer.find("outdated");
    const auto* notes = answer.find("notes");
    const auto* url = answer.find("url");
    if (schema == nullptr || schema->type != Type::integer || schema->integer != 1)
        return {};
    if (latest == nullptr || latest->type != Type::string || ! isPlainReleaseVersion(latest->text))
        return {};
    if (outdated == nullptr || outdated->type != Type::boolean)
        return {};
    if (notes != nullptr && notes->type != Type::null && notes->type != Type::string)
        return {};

    UpdateResult result;
    result.ok = true;
    result.version = fromView(latest->text);
    const auto offered = url != nullptr && url->type == Type::string ? fromView(url->text) : juce::String();
    result.url = siteHost.isNotEmpty() && isAcceptedPageUrl(offered, siteHost) ? offered : fallbackLink;
    if (notes != nullptr && notes->type == Type::string)
        result.notes = sanitizeNotes(notes->text);
    result.newer = isNewerVersion(runningVersion, result.version);
    return result;
}

int pickLatestRelease(const juce::var& releases, const juce::String& tagPrefix)
{
    const auto* list = releases.getArray();
    if (list == nullptr)
        return -1;
    int best = -1;
    VersionParts bestVersion;
    for (int i = 0; i < list->size(); ++i)
    {
        const auto& release = list->getReference(i);
        if (release.getDynamicObject() == nullptr || ! isFalseOrAbsent(release, "draft") ||
            ! isFalseOrAbsent(release, "prerelease"))
            continue;
        const auto tag = release.getProperty("tag_name", {});
        if (! tag.isString())
            continue;
        const auto trimmed = tag.toString().trim();
        if (! trimmed.startsWith(tagPrefix))
            continue;
        const auto rest = trimmed.substring(tagPrefix.length());
        if (rest.isEmpty() || ! isStrictVersion(toView(rest)))
            continue;
        const auto v = parseVersion(toView(rest));
        if (best < 0 || v > bestVersion)
        {
            best = i;
            bestVersion = v;
        }
    }
    return best;
}

UpdateResult parseReleases(std::string_view body, const juce::String& tagPrefix, const juce::String& codeHost,
                           const juce::String& fallbackLink, const juce::String& runningVersion)
{
    const auto zero = body.find('\0');
    const auto text = body.substr(0, zero);
    if (! isTameListing(text))
        return {};
    const auto parsed = juce::JSON::parse(fromView(text));

    juce::var release;
    juce::String tag;
    if (tagPrefix.isNotEmpty())
    {
        if (! parsed.isArray())
            return {};
        const int index = pickLatestRelease(parsed, tagPrefix);
        if (index < 0)
            return {};
        release = parsed[index];
        tag = release.getProperty("tag_name", {}).toString().trim().substring(tagPrefix.length());
    }
    else
    {
        release = parsed;
        tag = release.getProperty("tag_name", {}).toString();
    }
    if (release.getDynamicObject() == nullptr || release.isArray())
        return {};

    const auto version = tagToVersion(tag);
    if (! isStrictVersion(toView(version)))
        return {};
    UpdateResult result;
    result.ok = true;
    result.version = version;
    const auto page = release.getProperty("html_url", {}).toString();
    // The listing's page link is opened in a browser, so it must stay on the code host.
    result.url = isAcceptedPageUrl(page, codeHost) ? page : fallbackLink;
    result.notes = release.getProperty("name", {}).toString();
    result.newer = isNewerVersion(runningVersion, version);
    return result;
}
} // namespace vantrel::appkit
