/*
 * Turns sectioned key = value text into lists of string maps and reads numbers, pairs, triples and
 * ranges back out of them. parseSections splits the text into lines, parseTable lays option
 * sections over the sections they target, and resolveSection flattens a named section with what it
 * inherits into the one KeyMap that the read functions take. The two built-in sets are parsed
 * together on the first call of definitionSections and are read-only from then on. Lines that do
 * not fit the grammar are skipped and text without a number reads as 0, so bad input is not
 * reported.
 */
#include "cabinet/synth/DefinitionText.h"

#include <BassCabinetData.h>
#include <GuitarCabinetData.h>
#include <algorithm>
#include <charconv>
#include <limits>

namespace cabir::synth
{
namespace
{
// Ends the recursion when sections inherit in a circle: a section reached at depth 8 still gives
// its own entries, but its inherit list is no longer followed.
constexpr int kMaxInheritDepth = 8;
constexpr std::string_view kOptionPrefix = "option ";

std::string_view trim(std::string_view s, std::string_view set)
{
    const auto first = s.find_first_not_of(set);
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(set);
    return s.substr(first, last - first + 1);
}

std::string_view trimLine(std::string_view s)
{
    // Lines are split at '\n' alone, so the '\r' of a CRLF ending has to go here.
    return trim(s, " \t\r");
}

std::string_view trimSpaces(std::string_view s)
{
    return trim(s, " ");
}

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of the longest decimal floating-point prefix of s (digits, one point, an exponent
// only when digits follow it), 0 when s does not begin with a number.
std::size_t decimalPrefix(std::string_view s)
{
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    // The point is consumed before the digit count is tested, so ".5" and "5." are both numbers
    // while a lone "." is not.
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    // The exponent is scanned with its own index and accepted only once a digit is seen: "2e-3"
    // gives length 4, "2e" and "2e-x" give 1.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < s.size() && isDigit(s[j]))
        {
            while (j < s.size() && isDigit(s[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

void copyInto(KeyMap& to, const KeyMap& from)
{
    for (const auto& [key, value] : from)
        to.insert_or_assign(key, value);
}

// Handles every section of that name in text order, each one's inherited entries before its own.
// Own entries therefore win over inherited ones, and a later section of the same name wins over an
// earlier one, even with what it merely inherits. An unknown name adds nothing.
void resolveInto(KeyMap& map, const Sections& sections, const std::string& name, int depth)
{
    for (const auto& section : sections)
    {
        if (section.name != name)
            continue;
        if (depth < kMaxInheritDepth)
        {
            const auto inherit = section.entries.find("inherit");
            if (inherit != section.entries.end())
            {
                std::string_view rest = inherit->second;
                while (true)
                {
                    const auto comma = rest.find(',');
                    // On the last piece comma is npos and substr takes all that remains. Pieces
                    // are merged left to right, so with "a, b" the entries of b replace those of
                    // a; empty pieces, as in "a,,b", are skipped.
                    const auto piece = trimSpaces(rest.substr(0, comma));
                    if (! piece.empty())
                        copyInto(map, resolveSection(sections, std::string(piece), depth + 1));
                    if (comma == std::string_view::npos)
                        break;
                    rest.remove_prefix(comma + 1);
                }
            }
        }
        copyInto(map, section.entries);
    }
}

Sections parseEmbedded(const char* data, int size)
{
    // The empty list switches nothing off: the built-in sets carry all their options.
    return parseTable(std::string_view(data, static_cast<std::size_t>(size)), {});
}

struct Store
{
    // The bass set first, then the guitar set, both on the first call whatever it asks for.
    Sections bass = parseEmbedded(BassCabinetData::cabinets_txt, BassCabinetData::cabinets_txtSize);
    Sections guitar = parseEmbedded(GuitarCabinetData::guitarcabinets_txt, GuitarCabinetData::guitarcabinets_txtSize);
};
} // namespace

Sections parseSections(std::string_view text)
{
    Sections sections;
    std::size_t start = 0;
    while (start <= text.size())
    {
        const auto end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        // Without a further newline, start moves one past the size, which is what ends the loop; a
        // text ending in '\n' just yields one more empty line.
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;

        // The comment is cut before anything else is looked at, so neither a name nor a value can
        // contain '#'.
        line = trimLine(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        // Tested before '=', so "[a=b]" is a header. "[]" opens a section with an empty name.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        {
            sections.push_back({std::string(trimLine(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        const auto eq = line.find('=');
        // Entries ahead of the first header have no section to go to and are dropped, as are lines
        // without '='.
        if (eq == std::string_view::npos || sections.empty())
            continue;
        // Only the first '=' splits: "a = b=c" stores "b=c" under "a". A repeated key keeps its
        // last value.
        sections.back().entries.insert_or_assign(std::string(trimLine(line.substr(0, eq))),
                                                 std::string(trimLine(line.substr(eq + 1))));
    }
    return sections;
}

Sections parseTable(std::string_view text, const std::vector<std::string>& switchedOff)
{
    Sections kept;
    struct Option
    {
        std::string target;
        KeyMap entries;
    };
    // Options are collected first and applied after the loop, so one may stand in the text before
    // its target.
    std::vector<Option> options;
    for (auto& section : parseSections(text))
    {
        const std::string_view name = section.name;
        const auto colon = name.find(':');
        // "option wide: box cap" is the option "wide" for the section "box cap". A header lacking
        // the prefix or the colon stays an ordinary section.
        if (name.size() < kOptionPrefix.size() || name.substr(0, kOptionPrefix.size()) != kOptionPrefix ||
            colon == std::string_view::npos)
        {
            kept.push_back(std::move(section));
            continue;
        }
        // The prefix holds no colon, so colon lies at or after its end and the subtraction cannot
        // wrap.
        const auto optionName = trimSpaces(name.substr(kOptionPrefix.size(), colon - kOptionPrefix.size()));
        if (std::find(switchedOff.begin(), switchedOff.end(), optionName) != switchedOff.end())
            continue;
        options.push_back({std::string(trimSpaces(name.substr(colon + 1))), std::move(section.entries)});
    }
    // Later options overwrite earlier ones, and every section with the target's name is changed.
    // Inheritance is resolved only afterwards, so sections that inherit from a target see the
    // change too. The target keeps its own label.
    for (const auto& option : options)
        for (auto& section : kept)
            if (section.name == option.target)
                for (const auto& [key, value] : option.entries)
                    if (key != "label")
                        section.entries.insert_or_assign(key, value);
    return kept;
}

KeyMap resolveSection(const Sections& sections, const std::string& name, int depth)
{
    KeyMap map;
    resolveInto(map, sections, name, depth);
    return map;
}

double parseLeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    // The sign is taken off here because std::from_chars accepts no leading '+'.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const auto body = text.substr(i);
    const auto length = decimalPrefix(body);
    if (length == 0)
        return 0.0;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + length, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range)
    {
        // As the standard conversion: overflow gives infinity, underflow zero.
        const auto e = body.substr(0, length).find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < length && body[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

double readNumber(const KeyMap& map, const std::string& key, double fallback)
{
    const auto it = map.find(key);
    // Only a missing or empty value gives the fallback; a value such as "x" holds no number and
    // reads as 0.
    if (it == map.end() || it->second.empty())
        return fallback;
    return parseLeadingNumber(it->second);
}

std::string readText(const KeyMap& map, const std::string& key, const std::string& fallback)
{
    const auto it = map.find(key);
    // Unlike in readNumber, a key that is present with an empty value returns the empty text.
    return it == map.end() ? fallback : it->second;
}

std::vector<double> readNumbers(std::string_view text)
{
    std::vector<double> numbers;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
    {
        // the text is read as if a "," followed it
        const char c = i < text.size() ? text[i] : ',';
        if (c != ' ' && c != ',' && c != '/')
            continue;
        // Neighbouring separators add nothing, so "0.1/0.2, 3" gives three numbers. A run that is
        // no number adds 0 and so keeps the places of those after it.
        if (i > runStart)
            numbers.push_back(parseLeadingNumber(text.substr(runStart, i - runStart)));
        runStart = i + 1;
    }
    return numbers;
}

std::vector<std::pair<double, double>> readPairs(const KeyMap& map, const std::string& key)
{
    std::vector<std::pair<double, double>> pairs;
    const auto it = map.find(key);
    if (it == map.end())
        return pairs;
    const auto numbers = readNumbers(it->second);
    // A number left over at the end is dropped: five numbers give two pairs. Writing i + 1 < size
    // also avoids wrapping on an empty list.
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
        pairs.emplace_back(numbers[i], numbers[i + 1]);
    return pairs;
}

std::vector<Triple> readTriples(const KeyMap& map, const std::string& key)
{
    std::vector<Triple> triples;
    const auto it = map.find(key);
    if (it == map.end() || it->second == "none")
        return triples;
    const auto numbers = readNumbers(it->second);
    for (std::size_t i = 0; i + 2 < numbers.size(); i += 3)
        triples.push_back({numbers[i], numbers[i + 1], numbers[i + 2]});
    return triples;
}

std::pair<double, double> readRange(const KeyMap& map, const std::string& key, double low, double high)
{
    const auto it = map.find(key);
    if (it == map.end())
        return {low, high};
    const std::string_view value = it->second;
    // "80..120" gives {80, 120}, "..5" gives {0, 5} and a plain "90" gives {90, 90}. The ends are
    // not sorted, and an empty value gives {0, 0}, not the fallback.
    const auto dots = value.find("..");
    if (value.size() >= 2 && dots != std::string_view::npos)
        return {parseLeadingNumber(value.substr(0, dots)), parseLeadingNumber(value.substr(dots + 2))};
    const double both = parseLeadingNumber(value);
    return {both, both};
}

const Sections& definitionSections(int kind)
{
    // Thread-safe once-only construction; a throw leaves it to the next caller.
    static const Store store;
    // The reference stays valid and its address constant for as long as the store lives, which
    // suits PairRenderer: it recognises a definition set by its address.
    return kind == 2 ? store.guitar : store.bass;
}
} // namespace cabir::synth
