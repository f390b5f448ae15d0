/*
 * Pins the look to exact figures: palette and heat colours as ARGB values, and tracked text by its
 * measured width. Painted text is checked by drawing it into an image and finding the columns that
 * hold ink, which shows that trackedWidth and drawTracked agree. The typeface checks cover both
 * the embedded font and the path taken when no font can be made.
 */
#include "panel/shell/Theme.h"

#include "panel/PanelTestSupport.h"

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
class Theme : public ::testing::Test
{
protected:
    // A member, so that JUCE is up before the test body runs and goes down only after the body's
    // locals are gone.
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F(Theme, PaletteKeysHoldTheirColours)
{
    const struct
    {
        const char* key;
        juce::Colour colour;
        juce::uint32 argb;
    } table[] = {
        {"orange", palette::orange, 0xffff8a3d},
        {"violet", palette::violet, 0xff9778ff},
        {"lilac", palette::lilac, 0xffb9a6ff},
        {"tx", palette::tx, 0xffece9f6},
        {"txDim", palette::txDim, 0xffa6a2bd},
        {"txFaint", palette::txFaint, 0xff6f6b86},
        {"panel", palette::panel, 0xff111119},
        {"panel2", palette::panel2, 0xff15151f},
        {"bezel", palette::bezel, 0xff050509},
        {"ground", palette::ground, 0xff08080d},
        {"capTop", palette::capTop, 0xff1b1620},
        {"capBottom", palette::capBottom, 0xff120e17},
        {"spectrum", palette::spectrum, 0xff7f93b5},
        {"plateTop", palette::plateTop, 0xff181420},
        {"plateBottom", palette::plateBottom, 0xff111019},
        {"indigo", palette::indigo, 0xff443a7d},
        {"green", palette::green, 0xff5fc97a},
        {"yellow", palette::yellow, 0xffe9c94c},
        {"red", palette::red, 0xffff4646},
        {"driveGreen", palette::driveGreen, 0xff4fae6a},
        {"accentLight", palette::accentLight, 0xffac93ff},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.colour.getARGB(), row.argb) << row.key;
    EXPECT_EQ(palette::hair.withAlpha(1.0f).getARGB(), palette::violet.getARGB());
    // Alpha is kept as a byte, so 0.12 comes back as 30/255 = 0.1176 or 31/255 = 0.1216; the
    // tolerance takes either.
    EXPECT_NEAR(palette::hair.getFloatAlpha(), 0.12f, 0.003f);
    EXPECT_NEAR(palette::hair2.getFloatAlpha(), 0.24f, 0.003f);
    const juce::uint32 nodes[] = {0xff5ec8ff, 0xff62d2a2, 0xffb388ff, 0xfff06292, 0xff4dd0e1};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(palette::eqNode[i].getARGB(), nodes[i]);
    EXPECT_FLOAT_EQ(palette::offAlpha, 0.33f);
}

TEST_F(Theme, HeatStepsAndPositionsClamp)
{
    EXPECT_EQ(theme::heatColourAt(1.7f).getARGB(), 0xffff3b30u);
    EXPECT_EQ(theme::heatColourAt(-2.0f).getARGB(), 0xff4d7cf0u);
    // The colours match the palette to the bit, so a position picks a step and does not blend two
    // neighbours.
    EXPECT_EQ(theme::heatColourAt(0.45f).getARGB(), palette::violet.getARGB());
    EXPECT_EQ(theme::heatColourAt(0.8f).getARGB(), palette::orange.getARGB());
    // Indices clamp as positions do: there are five steps, 0 to 4, and 9 gives the same as 4.
    EXPECT_EQ(theme::heatColour(-3), theme::heatColour(0));
    EXPECT_EQ(theme::heatColour(9), theme::heatColour(4));
    EXPECT_EQ(theme::heatColour(4).getARGB(), 0xffff3b30u);
    EXPECT_EQ(theme::heatColour(2), theme::heatColourAt(0.5f));
}

TEST_F(Theme, EmbeddedTypefaceAndItsFallback)
{
    ASSERT_NE(theme::typeface(), nullptr) << "the UI font is embedded at build time";
    EXPECT_EQ(theme::font(13.0f).getTypefacePtr(), theme::typeface());
    EXPECT_FLOAT_EQ(theme::font(13.0f).getHeight(), 13.0f);

    const char notAFont[] = "definitely not a font file";
    EXPECT_EQ(theme::makeTypeface(notAFont, sizeof(notAFont)), nullptr);
    EXPECT_EQ(theme::makeTypeface(nullptr, 0), nullptr);
    // This is the null makeTypeface has just returned: fontOf must still give a usable font, bold
    // and at the asked height.
    const auto fallback = theme::fontOf(nullptr, 11.0f);
    EXPECT_TRUE(fallback.isBold());
    EXPECT_FLOAT_EQ(fallback.getHeight(), 11.0f);
    EXPECT_GT(theme::trackedWidth("GAIN", fallback, 0.1f), 0.0f);
}

TEST_F(Theme, TrackingAddsOneGapPerGlyphPair)
{
    const auto f = theme::font(14.0f);
    // An empty text must give exactly zero, not the negative gap that n - 1 would make of it.
    EXPECT_EQ(theme::trackedWidth({}, f, 0.15f), 0.0f);
    // One glyph has no pair, so even a tracking of 5 adds nothing.
    EXPECT_FLOAT_EQ(theme::trackedWidth("A", f, 0.0f), theme::trackedWidth("A", f, 5.0f));
    for (const char* text : {"GATE", "CAB IR", "MEAN / WORST"})
    {
        // Tracking is a share of the font height: GATE has 3 gaps, so it grows by 3 x 0.15 x 14 =
        // 6.3 px. Spaces count as glyphs, which gives CAB IR 5 gaps.
        const int n = juce::String(text).length();
        EXPECT_NEAR(theme::trackedWidth(text, f, 0.15f) - theme::trackedWidth(text, f, 0.0f),
                    0.15f * 14.0f * static_cast<float>(n - 1), 1e-3f)
            << text;
    }
}

// Where ink lands in a painted image: the leftmost and rightmost columns with any alpha.
juce::Range<int> inkColumns(const juce::Image& image)
{
    // The ends start crossed over, so the first inked pixel sets both.
    int left = image.getWidth(), right = -1;
    // Alpha of 40 or less, such as a faint antialiased edge, does not count as ink.
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt(x, y).getAlpha() > 40)
            {
                left = juce::jmin(left, x);
                right = juce::jmax(right, x);
            }
    // The end of a Range is exclusive, hence the + 1. Without ink the end would lie before the
    // start, and Range then raises it to the start, so the length is 0.
    return {left, right + 1};
}

TEST_F(Theme, DrawTrackedPlacesTextByItsTrackedWidth)
{
    const auto f = theme::font(14.0f);
    const float width = theme::trackedWidth("REVERB", f, 0.15f);
    // The box runs from x 10 to 190. The room the text leaves goes after it, half to each side, or
    // before it.
    const struct
    {
        int flags;
        float expectedLeft;
    } cases[] = {
        {juce::Justification::centredLeft, 10.0f},
        {juce::Justification::centred, 10.0f + (180.0f - width) / 2.0f},
        {juce::Justification::centredRight, 10.0f + 180.0f - width},
    };
    for (const auto& c : cases)
    {
        // A new cleared image for each case, or the ink of the case before would be measured too.
        juce::Image image(juce::Image::ARGB, 200, 40, true);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        theme::drawTracked(g, "REVERB", {10.0f, 0.0f, 180.0f, 40.0f}, f, 0.15f, c.flags);
        const auto ink = inkColumns(image);
        // Glyphs have side bearings and soft edges, so ink does not begin exactly at the text's
        // origin.
        EXPECT_NEAR(static_cast<float>(ink.getStart()), c.expectedLeft, 2.5f) << c.flags;
        EXPECT_NEAR(static_cast<float>(ink.getLength()), width, 3.0f) << c.flags;
    }
}
} // namespace
