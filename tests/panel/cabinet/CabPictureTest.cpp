/*
 * Checks how speaker boxes, microphones and text are drawn, partly from a recorded list of drawing
 * calls and partly from the pixels of real images. The recorder stands in for the drawing layer,
 * so positions, colours and order can be compared as text. Boxes come from whichever catalogue the
 * global slot points to, and the fixture installs a small one of its own. The host's look and the
 * layer's look are also shared state: the host's is filled first and then copied into the layer's,
 * and the fixture resets the layer's before each test.
 */
#include "panel/cabinet/CabLook.h"
#include "panel/cabinet/CabPicker.h"
#include "panel/cabinet/CabWindow.h"
#include "panel/shell/Theme.h"

#include <gtest/gtest.h>

namespace cabir
{
namespace
{
// Writes every call of the drawing layer as one line of text, numbers to two decimals.
class Recorder : public ui::Graphics
{
public:
    std::vector<std::string> calls;

    // The alpha byte comes first in the hex text, so a prefix such as "colour 66" picks out calls
    // by opacity.
    void setColour(ui::Colour c) override { add("colour " + juce::String::toHexString(static_cast<int>(c))); }
    void setGradient(const ui::Gradient&) override { add("gradient"); }
    void fillRect(ui::Rect r) override { add("fillRect " + rect(r)); }
    void fillRoundedRect(ui::Rect r, float corner) override { add("fillRounded " + rect(r) + " " + num(corner)); }
    void drawRoundedRect(ui::Rect r, float corner, float t) override
    {
        add("drawRounded " + rect(r) + " " + num(corner) + " " + num(t));
    }
    // Lines, gradients and paths are noted without their numbers, so tests can check that they
    // occur and in what order, but not where.
    void drawLine(float, float, float, float, float) override { add("line"); }
    void fillEllipse(ui::Rect r) override { add("fillEllipse " + rect(r)); }
    void drawEllipse(ui::Rect r, float t) override { add("drawEllipse " + rect(r) + " " + num(t)); }
    void strokePath(const std::vector<ui::PathStep>&, const ui::StrokeStyle&) override { add("path"); }
    void clipTo(int, int, int, int) override { add("clip"); }
    void saveState() override { add("save"); }
    void restoreState() override { add("restore"); }
    void drawText(const ui::String& text, ui::Rect, float&, float, int) override { add("text " + text); }
    void drawMic(const ui::String& id, ui::Rect, ui::Colour, float, ui::Point) override { add("mic " + id); }

    std::size_t count(const std::string& prefix) const
    {
        // Searching backwards from position 0 can match only at the start of the text, which makes
        // this a prefix test.
        return static_cast<std::size_t>(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

private:
    static juce::String num(float v) { return juce::String(v, 2); }
    static juce::String rect(ui::Rect r)
    {
        return num(r.x) + " " + num(r.y) + " " + num(r.width) + " " + num(r.height);
    }
    void add(const juce::String& s) { calls.push_back(s.toStdString()); }
};

// Puts a catalogue in the global slot for the lifetime of this object and then restores the
// previous one, so scopes can nest. The old pointer is saved by the member initialiser, before the
// constructor body overwrites the slot. Only the address is stored, so the catalogue must outlive
// this object.
struct ActiveCatalogue
{
    const Catalogue* saved = activeCatalogueSlot();
    explicit ActiveCatalogue(const Catalogue& c) { activeCatalogueSlot() = &c; }
    ~ActiveCatalogue() { activeCatalogueSlot() = saved; }
};

// A round box with port and horn and a plain closed box with neither, 0.5 x 0.4 m.
Catalogue fixture()
{
    // Positions are in metres from the centre of the box, with y pointing up.
    Catalogue c;
    Catalogue::Box round;
    round.id = "round";
    round.style = 1;
    round.width = 0.5f;
    round.height = 0.4f;
    round.drivers = {{-0.1f, 0.05f}, {0.1f, 0.05f}};
    round.effectiveRadius = 0.1f;
    round.hasHorn = true;
    round.hornX = 0.15f;
    round.hornY = 0.1f;
    round.hasPort = true;
    round.portX = 0.1f;
    round.portY = -0.15f;
    // The plain box starts as a copy, so it differs only in the fields changed below. It keeps the
    // port and horn positions, but its flags say it has neither.
    auto plain = round;
    plain.id = "plain";
    plain.style = 0;
    plain.hasHorn = plain.hasPort = false;
    plain.drivers = {{0.0f, 0.0f}};
    c.boxes = {round, plain};
    // Boxes listed here count as closed unless the view says otherwise.
    c.closedBoxes = {"plain"};
    return c;
}

constexpr ui::Rect kArea{100.0f, 50.0f, 200.0f, 160.0f}; // 400 px per metre

// The member order matters: the catalogue is built before the object that stores its address, and
// on destruction the slot is restored before the catalogue goes.
struct PictureTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    Catalogue catalogue = fixture();
    ActiveCatalogue active{catalogue};

    // The look is shared by the whole program, so colours set by an earlier test would otherwise
    // show up in the expected calls.
    PictureTest() { ui::Look::get() = ui::Look(); }

    Recorder draw(int box, const CabPicker::View& view, float alpha = 0.5f)
    {
        Recorder r;
        CabPicker::drawFront(r, catalogue.boxes[static_cast<std::size_t>(box)], kArea, view, alpha, 10.0f);
        return r;
    }
};

// The whole list is compared, so an extra call or a swapped order fails as well. Box y points up
// and screen y down: the port at (0.1, -0.15) m has its centre at 200 + 40 = 240 and 130 + 60 =
// 190 px, and 80 x 14 px around that starts at (200, 183). The microphone dot is centred at 160 -
// 0.3 x 40 = 148 px, and at 10 px wide it starts at 143.
TEST_F(PictureTest, TheFrontOfABoxDrawsInTheLayersOrder)
{
    // Positions by hand: centre (200, 130); a metre is 400 px; speaker radius 40 px; the rim is
    // clamp(400 x 0.01, 0.7, 1.2) = 1.2 px.
    const std::vector<std::string> expected = {
        "colour 8015151f",
        "fillRounded 100.00 50.00 200.00 160.00 4.00", // body, alpha byte 255 x 0.5
        "colour 80050509",
        "fillRounded 110.00 60.00 180.00 140.00 1.50", // baffle inset by 10 px
        "colour 3d9778ff",
        "drawRounded 100.00 50.00 200.00 160.00 4.00 1.00",
        // Port at (0.1, -0.15) m: 0.2 m wide (capped), 14 px high.
        "colour ff000000",
        "fillRounded 200.00 183.00 80.00 14.00 1.00",
        "colour d99778ff",
        "drawEllipse 120.00 70.00 80.00 80.00 1.00",
        "drawEllipse 150.00 100.00 20.00 20.00 0.80",
        "drawEllipse 200.00 70.00 80.00 80.00 1.00",
        "drawEllipse 230.00 100.00 20.00 20.00 0.80",
        // Horn at (260, 90): body 48 x 26, throat 30 x 15.2 and driver 12 x 6.4 raised 1.6 and 2.8 px.
        "colour 99000000",
        "fillRounded 236.00 77.00 48.00 26.00 5.60",
        "colour 17b9a6ff",
        "fillRounded 237.20 78.20 45.60 23.60 4.80",
        "colour 73000000",
        "fillRounded 245.00 80.80 30.00 15.20 3.60",
        "colour ff000000",
        "fillRounded 254.00 84.00 12.00 6.40 2.00",
        "colour 68b9a6ff",
        "drawRounded 245.00 80.80 30.00 15.20 3.60 0.84",
        "colour b8b9a6ff",
        "drawRounded 254.00 84.00 12.00 6.40 2.00 0.84",
        "colour e6b9a6ff",
        "drawRounded 236.00 77.00 48.00 26.00 5.60 1.20",
        // Mic a at -0.3 speaker radii from the first speaker's centre (160, 110).
        "colour ffff8a3d",
        "fillEllipse 143.00 105.00 10.00 10.00",
    };
    EXPECT_EQ(draw(0, {}).calls, expected);
}

// Checks which views show a port slot. For the plain box when ported, 4.5 cm is 18 px above the
// bottom edge at 210, so the slot's centre is at 192 px and its 14 px height starts at 185.
TEST_F(PictureTest, PortHornAndDotsFollowTheView)
{
    struct Case
    {
        int box;
        // -1 leaves the choice to the box's own default, 0 is closed and 1 is ported. The other
        // values used here show no slot.
        int back;
        const char* port; // the port slot's call, empty when none
    };
    // The plain box is closed by default; the round box ported with a port of its own.
    const Case cases[] = {
        {0, -1, "fillRounded 200.00 183.00 80.00 14.00 1.00"},
        {0, 1, "fillRounded 200.00 183.00 80.00 14.00 1.00"},
        {0, 0, ""},
        {0, 2, ""},
        {1, -1, ""},
        {1, 0, ""},
        // Ported on a box without a port: centred 4.5 cm above the bottom edge, at most 20 cm wide.
        {1, 1, "fillRounded 160.00 185.00 80.00 14.00 1.00"},
        {1, 3, ""},
    };
    for (const auto& c : cases)
    {
        CabPicker::View view;
        view.back = c.back;
        const auto r = draw(c.box, view);
        const bool has = std::find(r.calls.begin(), r.calls.end(), std::string(c.port)) != r.calls.end();
        // The horn's driver is filled in the same opaque black as a port. The round box therefore
        // has one such colour call without any port, and only a second one means a slot; the plain
        // box has no horn and starts from none.
        EXPECT_EQ(r.count("colour ff000000") > (c.box == 0 ? 1u : 0u), *c.port != 0) << c.box << " " << c.back;
        if (*c.port != 0)
            EXPECT_TRUE(has) << c.port;
    }

    CabPicker::View view;
    // Without the microphone on the horn, the horn's outline drops from alpha 0xe6 to 0x66.
    view.micA.horn = false;
    auto r = draw(0, view);
    EXPECT_EQ(r.count("colour 66"), 1u); // the outline at 102
    EXPECT_EQ(r.count("colour e6"), 0u);

    view.micBOn = true;
    r = draw(1, view);
    ASSERT_EQ(r.count("fillEllipse"), 2u);
    // Each dot is a colour call followed by a fill, so the last four calls are the two dots and
    // the fourth from the end is the colour of the first one drawn.
    EXPECT_EQ(r.calls[r.calls.size() - 4], "colour ffb9a6ff"); // mic b first, in lilac
    view.micAOn = view.micBOn = false;
    EXPECT_EQ(draw(1, view).count("fillEllipse"), 0u);
}

TEST_F(PictureTest, EveryCatalogueBoxDrawsInsideItsRectangle)
{
    for (const auto* c : {&guitarCatalogue(), &bassCatalogue()})
    {
        // Replaces the fixture's catalogue for this pass and puts it back at the end of the pass.
        const ActiveCatalogue shown(*c);
        for (const auto& box : c->boxes)
        {
            Recorder r;
            CabPicker::View view;
            view.micBOn = true;
            // Both sides use 300 px per metre, so each box keeps its proportions.
            const ui::Rect area{10.0f, 20.0f, box.width * 300.0f, box.height * 300.0f};
            CabPicker::drawFront(r, box, area, view, 0.55f, 10.0f);
            // Each speaker is drawn as two circles. A horn adds three rounded outlines to the one
            // around the body, which makes four.
            EXPECT_EQ(r.count("drawEllipse"), 2 * box.drivers.size()) << box.id;
            EXPECT_EQ(r.count("drawRounded"), box.hasHorn ? 4u : 1u) << box.id;
            EXPECT_EQ(r.count("fillEllipse"), 2u) << box.id;
            // The first five calls set the body, the baffle and the outline colour, so index 5 is
            // the outline itself. It must match the given rectangle exactly, with a corner of 4
            // for style 1 and 2 for the others.
            EXPECT_EQ(r.calls[5], "drawRounded " +
                                      (juce::String(10.0f, 2) + " " + juce::String(20.0f, 2) + " " +
                                       juce::String(area.width, 2) + " " + juce::String(area.height, 2))
                                          .toStdString() +
                                      (box.style == 1 ? " 4.00 1.00" : " 2.00 1.00"))
                << box.id;
        }
    }
}

TEST_F(PictureTest, TheSketchScalesBoxesToTheLargestAndLeavesItsMargins)
{
    // The fixture has just reset the layer's look, so it is filled again from the host before
    // painting into real images.
    CabPicker::useHostLook();
    const auto paint = [](int w, int h, int box)
    {
        juce::Image image(juce::Image::ARGB, w, h, true);
        juce::Graphics g(image);
        CabPicker::paintSketch(g, {0, 0, w, h}, box, {});
        return image;
    };
    // Returns the span of columns holding any drawn pixel, relying on the image starting out
    // transparent. The end is exclusive, and an untouched image gives an empty range.
    const auto opaqueColumns = [](const juce::Image& image)
    {
        juce::Range<int> columns;
        bool any = false;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt(x, y).getAlpha() > 0)
                {
                    // The first hit replaces the range instead of joining it, because a union with
                    // the initial range at 0 would stretch the span to the left edge.
                    columns = any ? columns.getUnionWith(juce::Range<int>(x, x + 1)) : juce::Range<int>(x, x + 1);
                    any = true;
                }
        return columns;
    };

    // No box, or a box outside the catalogue: nothing at all.
    EXPECT_TRUE(opaqueColumns(paint(300, 122, -1)).isEmpty());
    // The fixture's catalogue has boxes 0 and 1, so index 2 is just past the end.
    EXPECT_TRUE(opaqueColumns(paint(300, 122, 2)).isEmpty());
    // The box ends 28 px before the right edge and takes at most half the width.
    const auto columns = opaqueColumns(paint(600, 122, 0));
    EXPECT_NEAR(columns.getEnd(), 600 - 28, 1);
    // Half of 600 px, plus one column of tolerance at the edge.
    EXPECT_LE(columns.getLength(), 301);
    EXPECT_GT(columns.getLength(), 20);
    // Below 22 px of height the box has no size: only the microphone dot is left.
    EXPECT_LE(opaqueColumns(paint(300, 21, 0)).getLength(), 11);
}

TEST_F(PictureTest, MicrophoneDrawingsAreTintedAndAnUnknownIdDrawsNothing)
{
    ASSERT_EQ(CabPicker::micDrawings().size(), 8u);
    for (const auto& [id, svg] : CabPicker::micDrawings())
    {
        juce::Image image(juce::Image::ARGB, 36, 96, true);
        {
            // The graphics context is closed at the end of this block, before the pixels are read.
            juce::Graphics g(image);
            CabPicker::drawMicPicture(g, id, {0.0f, 0.0f, 36.0f, 96.0f}, juce::Colour(0xff20c040), 0.0f, {});
        }
        int tinted = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 36; ++x)
            {
                const auto p = image.getPixelAt(x, y);
                // Faint and half-transparent pixels are skipped. In the rest green must exceed
                // red, as it does in the tint 0x20c040.
                if (p.getAlpha() > 200)
                {
                    ++tinted;
                    EXPECT_GT(p.getGreen(), p.getRed()) << id;
                }
            }
        EXPECT_GT(tinted, 50) << id;
        EXPECT_EQ(juce::String(svg).contains("viewBox=\"0 0 36 96\""), true) << id;
    }

    // Solid drawings set every opacity to 1.
    const auto solid = CabPicker::micSvg("sm57-solid");
    // The same drawing with "-solid" added to its id has to come back with its partial opacities
    // replaced.
    EXPECT_NE(solid.find("fill-opacity=\"1\""), std::string::npos);
    EXPECT_EQ(solid.find("0.4"), std::string::npos);
    EXPECT_TRUE(CabPicker::micSvg("nope").empty());
    EXPECT_TRUE(CabPicker::micSvg("-solid").empty());

    juce::Image image(juce::Image::ARGB, 36, 96, true);
    {
        juce::Graphics g(image);
        // Goes through the adapter that puts the drawing layer onto a JUCE context, so the unknown
        // id is tried on that route too.
        CabPicker::Drawn drawn(g);
        drawn.drawMic("nope", {0.0f, 0.0f, 36.0f, 96.0f}, 0xffffffff, 0.0f, {});
    }
    // The assertion stops at the first drawn pixel instead of reporting up to 3456 failures.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 36; ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0);
}

TEST_F(PictureTest, TheHostLookFillsTheLayerAndOurLookTheHost)
{
    auto& host = Look::get();
    // A marker colour that is not in the palette, so the check after useOurLook proves that the
    // value was really overwritten.
    host.orange = juce::Colour(0xff010203);
    selvaneamp::CabWindow::useOurLook();
    EXPECT_EQ(host.orange, selvaneamp::palette::orange);
    EXPECT_EQ(host.hair2, selvaneamp::palette::hair2);
    EXPECT_EQ(host.font(20.0f).getTypefaceName(), selvaneamp::theme::font(20.0f).getTypefaceName());

    // Has to come after useOurLook, since it copies from the host's look what that call has just
    // put there. The layer holds colours as plain ARGB numbers, hence the comparison with literals
    // and getARGB.
    CabPicker::useHostLook();
    const auto& layer = ui::Look::get();
    EXPECT_EQ(layer.orange, 0xffff8a3du);
    EXPECT_EQ(layer.hair, selvaneamp::palette::hair.getARGB());
    EXPECT_EQ(layer.txFaint, 0xff6f6b86u);
    const auto f = host.font(12.0f);
    EXPECT_FLOAT_EQ(layer.ascent(12.0f), f.getAscent());
    EXPECT_FLOAT_EQ(layer.textWidth("CAB", 12.0f, 0.15f), selvaneamp::theme::trackedWidth("CAB", f, 0.15f));
}

TEST_F(PictureTest, LetterSpacingAddsTrackingBetweenGlyphsOnly)
{
    // A default look of its own, kept alive by the reference, so the shared host look plays no
    // part here.
    const auto& look = Look();
    const juce::Font f(20.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(f, "CAB", 0.0f, 0.0f);
    const float run = glyphs.getBoundingBox(0, -1, true).getWidth();
    EXPECT_NEAR(look.textWidth("CAB", f, 0.0f), run, 0.5f);
    // Three letters have two gaps, so a spacing of 0.15 at size 20 adds 2 x 3 = 6 px. A single
    // letter has no gap and gains nothing.
    EXPECT_NEAR(look.textWidth("CAB", f, 0.15f) - look.textWidth("CAB", f, 0.0f), 2 * 0.15f * 20.0f, 1e-3f);
    EXPECT_NEAR(look.textWidth("C", f, 0.5f), look.textWidth("C", f, 0.0f), 1e-6f);
    EXPECT_EQ(look.textWidth("", f, 0.5f), 0.0f);

    // Drawn centred, the spaced run sits in the middle of the area.
    juce::Image image(juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        // With a spacing of 0.5 each gap is 10 px. Counting one more after the last letter would
        // shift the centred text by 5 px, beyond the 2 px allowed below.
        look.drawText(g, "CAB", {0.0f, 0.0f, 200.0f, 40.0f}, f, 0.5f, juce::Justification::centred);
    }
    // The start values are reversed so that any pixel replaces them. If nothing were drawn, their
    // middle of 99.5 would still pass the centre check, but the width check after it would fail at
    // -201.
    int first = 200, last = -1;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 40; ++y)
            if (image.getPixelAt(x, y).getAlpha() > 64)
            {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    EXPECT_NEAR((first + last) / 2.0f, 100.0f, 2.0f);
    EXPECT_NEAR(static_cast<float>(last - first), look.textWidth("CAB", f, 0.5f), 3.0f);
}
} // namespace
} // namespace cabir
