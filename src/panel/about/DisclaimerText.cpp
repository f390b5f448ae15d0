/*
 * Decodes the embedded disclaimer as UTF-8 once, keeps it for later calls, and cuts the trademark
 * paragraph out of it.
 */
#include "panel/about/DisclaimerText.h"

#include <BassCabinetData.h>

namespace selvaneamp
{
namespace
{
// Counted from zero; a text with fewer paragraphs gives an empty note.
constexpr int kTrademarkParagraph = 3;
} // namespace

juce::String disclaimerText()
{
    static const juce::String text =
        juce::String::fromUTF8(BassCabinetData::disclaimer_txt, BassCabinetData::disclaimer_txtSize);
    return text;
}

juce::String trademarkNote()
{
    juce::StringArray paragraphs;
    paragraphs.addTokens(disclaimerText().replace("\r\n\r\n", "\f"), "\f", {});
    return paragraphs[kTrademarkParagraph].trim();
}
} // namespace selvaneamp
