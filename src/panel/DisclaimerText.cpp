/*
 * Holds the legal text as an array of paragraphs and serves it either whole, with a blank line
 * between paragraphs, or as the single paragraph on trademark ownership.
 */
#include "panel/DisclaimerText.h"

namespace selvaneamp
{
namespace
{
// Zero-based index into kParagraphs, so it must move along when a paragraph is inserted or removed
// before the trademark one. A comma lost between two paragraphs would join them and shift the
// index as well.
constexpr int kTrademarkParagraph = 3;

// clang-format off
constexpr const char* kParagraphs[] = {
    "Vashmoor amps are independent freeware by Vashmoor. They contain neural captures in the NAM format and "
    "cabinet impulse responses that Vashmoor created from hardware it owns or was lawfully allowed to use.",
    "Manufacturer names, product names, trademarks and logos that appear in the device table or in photographs "
    "only identify the hardware a capture or impulse response was made from, and describe the source of the "
    "modelled sound.",
    "All equipment photographs are Vashmoor's own photographs of the actual units. None is a press, stock, web or "
    "promotional image; trademarks in them appear only as part of the photographed equipment.",
    "All trademarks remain the property of their owners. Vashmoor is not affiliated with, sponsored, endorsed, "
    "approved or licensed by any of these manufacturers.",
    "The amps, their captures and their impulse responses are free of charge. No manufacturer took part in "
    "making them unless this page says so.",
    "The captures and impulse responses have terms of their own. Music made with them may be played, recorded, "
    "performed and sold freely. The capture files may be shared free of charge with credit to Vashmoor, saying "
    "so when they were changed. They may go into a program or device only if its source is published under a "
    "GPL-compatible licence, with credit, and into a closed product only with Vashmoor's written permission.",
};
// clang-format on
} // namespace

juce::String disclaimerText()
{
    // juce::String expects plain ASCII when built from a const char*, so the paragraphs must stay
    // free of typographic quotes and accented letters.
    juce::StringArray paragraphs;
    for (const auto* p : kParagraphs)
        paragraphs.add(p);
    return paragraphs.joinIntoString("\r\n\r\n");
}

juce::String trademarkNote()
{
    return juce::String(kParagraphs[kTrademarkParagraph]).trim();
}
} // namespace selvaneamp
