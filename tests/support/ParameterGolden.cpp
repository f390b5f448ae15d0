/*
 * Reads the golden text files into GoldenParameter rows for tests to compare against. Both loaders
 * take their lines from dataLines, which drops blank lines and those starting with "#", and split
 * them with splitTrimmed. The choice lists are loaded first, because a choice row only names its
 * list and takes its items, range and default index from there. A row that doesn't fit throws with
 * its id.
 */
#include "support/ParameterGolden.h"

#include <cmath>
#include <stdexcept>

namespace selvaneamp::test
{
namespace
{
juce::StringArray dataLines(const juce::File& file)
{
    if (! file.existsAsFile())
        throw std::runtime_error("missing golden file " + file.getFullPathName().toStdString());
    juce::StringArray lines;
    lines.addLines(file.loadFileAsString());
    juce::StringArray result;
    for (const auto& line : lines)
        if (line.trim().isNotEmpty() && ! line.trim().startsWith("#"))
            result.add(line);
    return result;
}

juce::StringArray splitTrimmed(const juce::String& text, const juce::String& separator)
{
    juce::StringArray parts;
    parts.addTokens(text, separator, "");
    parts.trim();
    return parts;
}

// getDoubleValue gives 0 for text it can't read, so empty text and foreign characters are refused
// first. Exponents and a leading plus are refused too.
double number(const juce::String& text, const juce::String& id)
{
    const auto trimmed = text.trim();
    if (! trimmed.containsOnly("-0123456789.") || trimmed.isEmpty())
        throw std::runtime_error("not a number in row " + id.toStdString() + ": " + trimmed.toStdString());
    return trimmed.getDoubleValue();
}
} // namespace

// Computes proportion^(1/skew) across the range. With 0 to 100 and skew 0.5, proportion 0.5 gives
// 0.25 and so 25. At proportion 0 the logarithm is minus infinity, exp turns it into 0 and, for a
// positive skew, the result is start.
double GoldenParameter::plainAt(double proportion) const
{
    return start + (end - start) * std::exp(std::log(proportion) / skew);
}

// "0.50" has its dot at index 1 and length 4, which gives 2; "12" has no dot and gives 0.
int GoldenParameter::decimals() const
{
    const auto dot = defaultText.indexOfChar('.');
    return dot < 0 ? 0 : defaultText.length() - dot - 1;
}

juce::File goldenFolder(const juce::File& sourceRoot)
{
    return sourceRoot.getChildFile("tests/support/golden");
}

std::map<juce::String, juce::StringArray> loadGoldenChoiceLists(const juce::File& folder)
{
    std::map<juce::String, juce::StringArray> lists;
    for (const auto& line : dataLines(folder.getChildFile("choice-lists.txt")))
    {
        const auto name = line.upToFirstOccurrenceOf(":", false, false).trim();
        // A list name that appears twice keeps its last line.
        lists[name] = splitTrimmed(line.fromFirstOccurrenceOf(":", false, false), "|");
    }
    return lists;
}

std::vector<GoldenParameter> loadGoldenParameters(const juce::File& folder)
{
    const auto lists = loadGoldenChoiceLists(folder);
    std::vector<GoldenParameter> result;
    for (const auto& line : dataLines(folder.getChildFile("parameters.txt")))
    {
        auto fields = splitTrimmed(line, "|");
        // Pads a short row with empty fields so the indexing below holds; what is missing then
        // meets the checks of its kind.
        while (fields.size() < 6)
            fields.add({});
        GoldenParameter p;
        p.id = fields[0];
        p.name = fields[1];
        p.kind = fields[2];
        p.defaultText = fields[4];
        p.label = fields[5];
        const auto range = splitTrimmed(fields[3], " ");

        if (p.kind == "bool")
        {
            if (p.defaultText != "true" && p.defaultText != "false")
                throw std::runtime_error("bad bool default in row " + p.id.toStdString());
            p.defaultValue = p.defaultText == "true" ? 1.0 : 0.0;
        }
        else if (p.kind == "choice")
        {
            const auto list = lists.find(fields[3]);
            if (list == lists.end())
                throw std::runtime_error("unknown choice list in row " + p.id.toStdString());
            p.listName = fields[3];
            p.items = list->second;
            // Plain values of a choice are item indices: three items give the range 0 to 2.
            p.end = p.items.size() - 1;
            p.defaultValue = p.items.indexOf(p.defaultText);
            if (p.defaultValue < 0)
                throw std::runtime_error("choice default not in its list in row " + p.id.toStdString());
        }
        else if (p.kind == "float" || p.kind == "int")
        {
            // Three tokens are start, end and interval; five add a shape word and its number, as
            // in "0 100 1 centre 25".
            if (range.size() != 3 && range.size() != 5)
                throw std::runtime_error("bad range in row " + p.id.toStdString());
            p.start = number(range[0], p.id);
            p.end = number(range[1], p.id);
            p.interval = number(range[2], p.id);
            if (range.size() == 5 && range[3] == "skew")
                p.skew = number(range[4], p.id);
            else if (range.size() == 5 && range[3] == "centre")
                p.skew = std::log(0.5) / std::log((number(range[4], p.id) - p.start) / (p.end - p.start));
            else if (range.size() == 5)
                throw std::runtime_error("bad range shape in row " + p.id.toStdString());
            p.defaultValue = number(p.defaultText, p.id);
        }
        else
        {
            throw std::runtime_error("unknown kind in row " + p.id.toStdString());
        }
        result.push_back(p);
    }
    return result;
}
} // namespace selvaneamp::test
