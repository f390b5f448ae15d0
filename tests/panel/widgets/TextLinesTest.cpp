/*
 * Checks the line breaker on real font widths: lines must fit, none may be empty, and only spaces
 * may be lost.
 */
#include "panel/widgets/TextLines.h"

#include "panel/shell/Theme.h"

#include <gtest/gtest.h>

namespace selvaneamp
{
namespace
{
// Every line fits, no text is lost, and a long folder path is cut after its slashes.
TEST(TextLinesTest, LinesFitAndKeepEveryCharacter)
{
    // JUCE fonts need the library initialised, so this comes before the first font and outlives
    // it.
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto font = theme::font(13.0f);
    struct Case
    {
        const char* text;
        float width;
    };
    const Case cases[] = {
        {"Guitar Amp's data folder is missing. It belongs in /opt/Vashmoor/Amps/Guitar Amp/Factory.", 142.0f},
        {"/a-very-long-folder-name/without/any/spaces/at-all/in/it/Factory", 180.0f},
        {"Unbreakableveryverylongwordwithoutanyslash", 40.0f},
        {"short", 500.0f},
        {"  spaced   out  ", 500.0f},
    };
    for (const auto& c : cases)
    {
        const auto lines = ui::linesWithin(c.text, font, c.width);
        ASSERT_FALSE(lines.isEmpty()) << c.text;
        for (const auto& line : lines)
        {
            EXPECT_FALSE(line.isEmpty()) << c.text;
            EXPECT_LE(font.getStringWidthFloat(line), c.width) << line;
        }
        // Spaces are removed on both sides because a break may swallow them.
        EXPECT_EQ(lines.joinIntoString("").removeCharacters(" "), juce::String(c.text).removeCharacters(" "));
    }
    const auto path = ui::linesWithin(cases[1].text, font, cases[1].width);
    // The last line is left out, as it ends in the file name.
    for (int i = 0; i + 1 < path.size(); ++i)
        EXPECT_TRUE(path[i].endsWithChar('/')) << path[i];
    EXPECT_TRUE(ui::linesWithin({}, font, 100.0f).isEmpty());
}
} // namespace
} // namespace selvaneamp
