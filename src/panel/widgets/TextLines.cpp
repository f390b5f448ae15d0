/*
 * Wraps text greedily: words join the current line while they fit, and a word too long for a line
 * is cut into heads by fittingHead, its rest opening the next line.
 */
#include "panel/widgets/TextLines.h"

namespace selvaneamp::ui
{
namespace
{
// The longest head of word that fits, cut after its last slash when there is one.
int fittingHead(const juce::String& word, const juce::Font& font, float width)
{
    // At least one character is taken, however narrow the width, so a non-empty word shrinks on
    // each pass.
    int fit = 1;
    while (fit < word.length() && font.getStringWidthFloat(word.substring(0, fit + 1)) <= width)
        ++fit;
    if (fit >= word.length())
        return fit;
    const int slash = word.substring(0, fit).lastIndexOfChar('/');
    // With ten characters fitting, "samples/cabs" is cut after the slash at index 7, leaving
    // "cabs". A slash at index 0 does not count, or a line would hold nothing else.
    return slash > 0 ? slash + 1 : fit;
}
} // namespace

juce::StringArray linesWithin(const juce::String& text, const juce::Font& font, float width)
{
    juce::StringArray lines;
    juce::String line;
    auto fits = [&](const juce::String& s) { return font.getStringWidthFloat(s) <= width; };
    for (auto word : juce::StringArray::fromTokens(text, " ", {}))
    {
        if (word.isEmpty())
            continue;
        if (line.isNotEmpty() && fits(line + " " + word))
        {
            line << " " << word;
            continue;
        }
        if (line.isNotEmpty())
            lines.add(line);
        line = {};
        while (! fits(word))
        {
            const int head = fittingHead(word, font, width);
            lines.add(word.substring(0, head));
            word = word.substring(head);
        }
        line = word;
    }
    if (line.isNotEmpty())
        lines.add(line);
    return lines;
}
} // namespace selvaneamp::ui
