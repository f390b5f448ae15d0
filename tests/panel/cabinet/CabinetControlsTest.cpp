/*
 * Checks three small parts of the cabinet panel on their own: the on/off switch, the row of slots
 * and the frequency axis of the spectrum. The switch and the slot row are driven with made-up
 * mouse events, and their callbacks append to vectors, so the tests see the order and number of
 * reports as well as the final state. Painting is checked by reading single pixels from an image.
 * The axis is plain arithmetic and needs no fixture.
 */
#include "panel/PanelTestSupport.h"
#include "panel/cabinet/CabinetSlots.h"
#include "panel/cabinet/SpectrumFrame.h"
#include "panel/shell/Theme.h"
#include "panel/widgets/ZoneSwitch.h"

namespace selvaneamp
{
namespace
{
using test::mouseAt;

struct ZoneSwitchTest : test::PanelTest
{
    ZoneSwitch zone;
    std::vector<bool> told;

    ZoneSwitchTest()
    {
        zone.setBounds(0, 0, 30, 16);
        zone.onChange = [this](bool on) { told.push_back(on); };
    }
};

TEST_F(ZoneSwitchTest, AFreeSwitchFlipsOnLeftPressesOnly)
{
    zone.mouseDown(mouseAt(zone, 5.0f, 5.0f, test::rightButton));
    EXPECT_FALSE(zone.isOn());
    zone.mouseDown(mouseAt(zone, 5.0f, 5.0f));
    EXPECT_TRUE(zone.isOn());
    zone.mouseDown(mouseAt(zone, 5.0f, 5.0f));
    // Two reports for three presses: the right press changed nothing and reported nothing.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST_F(ZoneSwitchTest, ABoundSwitchFollowsItsParameter)
{
    // Set before the switch is attached, so attaching alone has to bring the value over and report
    // it once.
    auto& hpf = param("cab_hpf_on");
    hpf.setValueNotifyingHost(1.0f);
    zone.attach(hpf);
    EXPECT_TRUE(zone.isOn()); // mirrors at once
    EXPECT_EQ(told, (std::vector<bool>{true}));

    // A press asks the parameter; the switch moves when the parameter says so, as one gesture.
    test::HostGestureCounter gestures(*processor);
    zone.mouseDown(mouseAt(zone, 5.0f, 5.0f));
    EXPECT_FLOAT_EQ(hpf.getValue(), 0.0f);
    EXPECT_FALSE(zone.isOn());
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.ended, 1);

    // Automation moves it; writing the value it has changes nothing.
    hpf.setValueNotifyingHost(1.0f);
    EXPECT_TRUE(zone.isOn());
    hpf.setValueNotifyingHost(1.0f);
    // One report each for attaching, the press and the automation. The repeated 1.0 adds none.
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

TEST_F(ZoneSwitchTest, ThePillShowsItsStateInColourAndKnob)
{
    zone.colour = palette::violet;
    juce::Image image(juce::Image::ARGB, 30, 16, true);
    const auto paintInto = [&]
    {
        // Cleared each time, so nothing of the previous state shows through the new one.
        image.clear(image.getBounds());
        juce::Graphics g(image);
        zone.paint(g);
    };
    paintInto();
    // Off: grey knob at the left, dark track at the right.
    EXPECT_NEAR(image.getPixelAt(8, 8).getRed(), 0x8a, 12);
    EXPECT_LT(image.getPixelAt(22, 8).getRed(), 0x50);
    zone.setOn(true);
    paintInto();
    // On: white knob at the right, the track tinted by the colour at the left.
    EXPECT_GT(image.getPixelAt(22, 8).getRed(), 0xf0);
    EXPECT_GT(image.getPixelAt(6, 8).getBlue(), image.getPixelAt(6, 8).getGreen() + 30);
}

struct SlotsTest : ::testing::Test
{
    // Declared before the row, so JUCE is running before the component is built and until after it
    // is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    CabinetSlots row;
    std::vector<int> hovered, clicked;

    SlotsTest()
    {
        // Eleven slots have ten gaps over 100 pixels, so slot i sits at 6 + 10 * i.
        row.setBounds(0, 0, 112, 20); // 100 px of track from x 6
        row.count = 11;
        row.onHover = [this](int i) { hovered.push_back(i); };
        row.onClick = [this](int i) { clicked.push_back(i); };
    }
};

TEST_F(SlotsTest, PressAndDragPreviewEverySlotPassedAndTheReleaseChooses)
{
    EXPECT_FLOAT_EQ(row.slotX(0), 6.0f);
    EXPECT_FLOAT_EQ(row.slotX(10), 106.0f);
    row.mouseUp(mouseAt(row, 50.0f, 10.0f)); // a release without a press
    EXPECT_TRUE(clicked.empty());

    row.mouseDown(mouseAt(row, 20.0f, 10.0f));
    // The nearest slot wins: the press at 20 is 1.4 steps in and gives 1, 24 gives 2, 30 gives 2
    // again and is not reported, and 38 gives 3. Positions past either end are held at 10 and 0.
    for (const float x : {24.0f, 30.0f, 38.0f, 300.0f, -50.0f})
        row.mouseDrag(mouseAt(row, {x, 10.0f}, {20.0f, 10.0f}));
    EXPECT_EQ(hovered, (std::vector<int>{1, 2, 3, 10, 0}));
    EXPECT_EQ(row.shownIndex(), 0);
    row.mouseDrag(mouseAt(row, {66.0f, 10.0f}, {20.0f, 10.0f}));
    row.mouseUp(mouseAt(row, 66.0f, 10.0f));
    EXPECT_EQ(clicked, (std::vector<int>{6}));
    EXPECT_EQ(row.getCurrent(), 6);
    // The release ends the preview, so no slot is hovered any more.
    EXPECT_EQ(row.getHover(), -1);
}

TEST_F(SlotsTest, TheOwnersIndexIsTakenOnlyWhileNothingIsPreviewed)
{
    int owners = 3;
    row.currentIndex = [&owners] { return owners; };
    row.refreshCurrent();
    EXPECT_EQ(row.getCurrent(), 3);
    row.mouseDown(mouseAt(row, 106.0f, 10.0f));
    owners = 5;
    // While the button is held the owner's new index is not taken over, or the preview would jump.
    // After the release the next refresh accepts it.
    row.refreshCurrent();
    EXPECT_EQ(row.getCurrent(), 3);
    EXPECT_EQ(row.shownIndex(), 10);
    row.mouseUp(mouseAt(row, 106.0f, 10.0f));
    row.refreshCurrent();
    EXPECT_EQ(row.getCurrent(), 5);
    // Without an owner to ask, the row has no current slot.
    row.currentIndex = nullptr;
    row.refreshCurrent();
    EXPECT_EQ(row.getCurrent(), -1);
}

TEST_F(SlotsTest, OneSlotSitsInTheMiddleAndEmptyOrNarrowRowsIgnorePresses)
{
    row.count = 1;
    // A single slot has no gaps to divide by and sits at 6 + 100 / 2. A press anywhere on the row
    // then means slot 0.
    EXPECT_FLOAT_EQ(row.slotX(0), 56.0f);
    row.mouseDown(mouseAt(row, 100.0f, 10.0f));
    row.mouseUp(mouseAt(row, 100.0f, 10.0f));
    EXPECT_EQ(clicked, (std::vector<int>{0}));

    struct Case
    {
        int count;
        int width;
    };
    // The margins take 6 pixels on each side, so width 12 leaves no track and smaller widths would
    // make it negative. A count of zero or less leaves no slot to choose.
    for (const auto& c : {Case{0, 112}, Case{-3, 112}, Case{11, 12}, Case{11, 4}, Case{11, 0}})
    {
        clicked.clear();
        hovered.clear();
        row.count = c.count;
        row.setSize(c.width, 20);
        row.mouseDown(mouseAt(row, 3.0f, 10.0f));
        row.mouseUp(mouseAt(row, 3.0f, 10.0f));
        EXPECT_TRUE(hovered.empty() && clicked.empty()) << c.count << " " << c.width;
        juce::Image image(juce::Image::ARGB, 120, 20, true);
        juce::Graphics g(image);
        row.paint(g); // and painting such a row is harmless
    }
}

TEST_F(SlotsTest, TheMarkerAndTallTickSitOnTheShownSlot)
{
    row.currentIndex = [] { return 4; };
    row.refreshCurrent();
    juce::Image image(juce::Image::ARGB, 112, 20, true);
    {
        juce::Graphics g(image);
        row.paint(g);
    }
    // Slot 4 at x 46: the marker's orange outline 4 px either side, its panel fill inside.
    EXPECT_GT(image.getPixelAt(42, 10).getRed(), 0x90);
    EXPECT_LT(image.getPixelAt(46, 10).getRed(), 0x60);
    // A short tick elsewhere: 6 px tall, so nothing at 3.5 px from the centre line.
    EXPECT_GT(image.getPixelAt(16, 12).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(16, 14).getAlpha(), 0);
}

TEST(SpectrumFrame, TheAxisIsLogarithmicAndClamped)
{
    const SpectrumFrame frame{500.0f};
    struct Case
    {
        float x;
        double hz;
    };
    // The frequency is 20 * 1000^(x / width): half the width gives 20 * sqrt(1000), about 632.5,
    // and a third gives 20 * 10 = 200. Positions outside the frame are held at its ends.
    for (const auto& c : {Case{0.0f, 20.0}, Case{250.0f, 632.4555320336759}, Case{500.0f, 20000.0}, Case{-10.0f, 20.0},
                          Case{800.0f, 20000.0}, Case{500.0f / 3.0f, 200.0}})
        EXPECT_NEAR(frame.hzAt(c.x), c.hz, c.hz * 1e-6) << c.x;
    // A width of zero counts as one pixel, which avoids a division by zero: x = 0.5 is then the
    // middle of the axis.
    EXPECT_NEAR(SpectrumFrame{0.0f}.hzAt(0.5f), 20.0 * std::pow(1000.0, 0.5), 1e-9);
}
} // namespace
} // namespace selvaneamp
