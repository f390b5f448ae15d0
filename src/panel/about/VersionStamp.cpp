/*
 * Draws a compact version text that can be clicked and that grows a dot once a newer release is
 * known. The constructor derives a short and a full text, shownText picks the one that fits, and
 * paint draws it. A slow timer polls the checker, which is held by reference and must outlive the
 * component.
 */
#include "panel/about/VersionStamp.h"

#include "panel/shell/Theme.h"

namespace vantrel::appkit
{
namespace
{
const char* const kTooltip = "Version, build stamp and updates";
const char* const kNewerTooltip = "A newer release is available. Click for version and updates";
} // namespace

void drawFittedTracked(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                       float tracking, int flags)
{
    const int horizontal = flags == 2   ? juce::Justification::right
                           : flags == 1 ? juce::Justification::left
                                        : juce::Justification::horizontallyCentred;
    selvaneamp::theme::drawTracked(g, text, area, font, juce::jmax(tracking, 0.0f),
                                   horizontal | juce::Justification::verticallyCentred);
}

VersionStamp::VersionStamp(UpdateChecker& updateChecker, juce::String buildStamp) : checker(updateChecker)
{
    // For "V2.1.0-rc1" the prefix and the suffix go, leaving "2.1.0"; an empty rest becomes
    // "0.0.0". The strict test sees the trimmed original, and a version that fails it gets a
    // trailing "+".
    const auto v = checker.config().version.trim();
    auto core = v.startsWithIgnoreCase("v") ? v.substring(1) : v;
    core = core.upToFirstOccurrenceOf("-", false, false);
    const auto strict = isStrictVersion({v.toRawUTF8(), v.getNumBytesAsUTF8()});
    shortText = "v" + (core.isNotEmpty() ? core : juce::String("0.0.0")) + (strict ? "" : "+");
    fullText = shortText + juce::String::fromUTF8(" \xc2\xb7 ") + buildStamp;

    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setRepaintsOnMouseActivity(true);
    setTooltip(kTooltip);
    updateFlag = checker.updateAvailable();
    startTimerHz(kTimerHz);
}

VersionStamp::~VersionStamp()
{
    stopTimer();
}

juce::Font VersionStamp::font() const
{
    if (typeface != nullptr)
        return juce::Font(typeface).withHeight(kFontHeight);
    return juce::Font(kFontHeight);
}

float VersionStamp::textWidth(const juce::String& text) const
{
    return selvaneamp::theme::trackedWidth(text, font(), tracking);
}

juce::String VersionStamp::shownText() const
{
    // The dot takes its room from the text: at 100 pixels wide, 87 remain while an update is
    // known.
    const float available = static_cast<float>(getWidth() - (updateFlag ? kDotRoom : 0));
    return textWidth(fullText) <= available ? fullText : shortText;
}

void VersionStamp::paint(juce::Graphics& g)
{
    const auto text = shownText();
    const auto bounds = getLocalBounds().toFloat();
    if (updateFlag)
    {
        // The text is right-aligned, so x is its left edge; the 6 pixel dot starts 9 before it,
        // leaving a gap of 3.
        const float x = juce::jlimit(0.0f, bounds.getRight(), bounds.getRight() - textWidth(text));
        g.setColour(dotColour);
        g.fillEllipse(x - 9.0f, bounds.getCentreY() - 3.0f, 6.0f, 6.0f);
    }
    g.setColour(isMouseOver() ? hoverColour : normalColour);
    drawFittedTracked(g, text, bounds, font(), tracking, 2);
}

void VersionStamp::mouseUp(const juce::MouseEvent& e)
{
    if (onClick && getLocalBounds().contains(e.getPosition()))
        onClick();
}

void VersionStamp::timerCallback()
{
    const bool available = checker.updateAvailable();
    if (available == updateFlag)
        return;
    updateFlag = available;
    setTooltip(available ? kNewerTooltip : kTooltip);
    // The dot changes the room needed, so the parent lays out its bar again.
    if (auto* parent = getParentComponent())
        parent->resized();
    repaint();
}
} // namespace vantrel::appkit
