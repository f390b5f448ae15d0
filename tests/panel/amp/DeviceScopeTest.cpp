#include "panel/amp/AmpPanelTestSupport.h"
#include "panel/shell/Theme.h"

#include <atomic>
#include <thread>

namespace selvaneamp::test
{
namespace
{
using Kind = DeviceScope::DeviceKind;

bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// Rows of a column whose pixel is close to the colour.
std::vector<int> rowsOf(const juce::Image& image, int x, juce::Colour colour, int tolerance = 40)
{
    std::vector<int> rows;
    for (int y = 0; y < image.getHeight(); ++y)
        if (near(image.getPixelAt(x, y), colour, tolerance))
            rows.push_back(y);
    return rows;
}

int countOf(const juce::Image& image, juce::Colour colour, int tolerance = 40)
{
    int n = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        n += static_cast<int>(rowsOf(image, x, colour, tolerance).size());
    return n;
}

juce::Image paintOf(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}
} // namespace

TEST(DeviceScopeKindsTest, ParsesTheCircuitList)
{
    struct Case
    {
        const char* text;
        std::vector<Kind> kinds;
    };
    const Case cases[] = {
        {"tube:2,bjt:3,warp:4,ic", {{DeviceScope::tube, 2}, {DeviceScope::bjt, 3}, {DeviceScope::ic, 1}}},
        {"tape:40", {{DeviceScope::tape, 12}}},
        {"fet:0", {}},
        {"pnp:1, npn:2,transformer", {{DeviceScope::bjt, 1}, {DeviceScope::bjt, 2}, {DeviceScope::transformer, 1}}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceScope::parseDeviceKinds(c.text), c.kinds) << c.text;
}

// What a scope draws from a ring it was handed: nothing of the signal while the ring is empty,
// flat lines for near silence (peaks below 0.02 count as 0.02), nothing without an EQ function.
TEST(DeviceScopePaintTest, EmptyAndNearSilentRings)
{
    juce::ScopedJuceInitialiser_GUI juce;
    core::ScopeTap ring;
    core::ScopeHistory history;
    DeviceScope scope(&ring, &history, [](double) { return 6.0; });
    scope.setBounds(0, 0, 400, 160);
    for (const int mode : {DeviceScope::shape, DeviceScope::envelope, DeviceScope::transfer, DeviceScope::wave})
    {
        scope.setMode(mode);
        EXPECT_EQ(countOf(paintOf(scope), palette::orange, 30), 0) << mode;
    }

    std::vector<float> in(2048), out(2048);
    for (int i = 0; i < 2048; ++i)
    {
        in[static_cast<std::size_t>(i)] = 0.001f * std::sin(0.07f * i);
        out[static_cast<std::size_t>(i)] = 0.001f * std::sin(0.07f * i + 0.3f);
    }
    ring.write(in.data(), out.data(), 2048);
    for (const int mode : {DeviceScope::shape, DeviceScope::transfer})
    {
        scope.setMode(mode);
        const auto image = paintOf(scope);
        const auto rows = rowsOf(image, 200, palette::orange, 45);
        ASSERT_FALSE(rows.empty()) << mode;
        // 0.001 / 0.02 x 0.92 of the half height is under 3 px from the middle.
        for (const int y : rows)
            EXPECT_NEAR(y, 80, 4) << mode;
    }

    DeviceScope toneless(&ring, &history, nullptr);
    toneless.setBounds(0, 0, 400, 160);
    toneless.setMode(DeviceScope::tone);
    EXPECT_EQ(countOf(paintOf(toneless), palette::orange, 30), 0);
}

// Every showing picture repaints at 60 Hz; hidden ones do nothing; only the showing TONE scope
// takes spectrum frames.
TEST_F(AmpPanelTest, OnlyTheShowingScopeWorks)
{
    panel->switchChannel(deviceNamed("Test Amp Clean"));
    ASSERT_TRUE(waitForRig());
    parent.addToDesktop(0);
    parent.setVisible(true);

    for (const int viz : {0, 3, 4, 7})
    {
        SCOPED_TRACE(viz);
        panel->setViz(viz);
        std::array<DeviceScope::Counters, 7> before;
        for (int k = 0; k < 7; ++k)
            before[static_cast<std::size_t>(k)] = panel->scope(k).counters();
        for (int tick = 0; tick < 30; ++tick)
        {
            play(2);
            for (int k = 0; k < 7; ++k)
                panel->scope(k).timerCallback();
        }
        for (int k = 0; k < 7; ++k)
        {
            const auto& now = panel->scope(k).counters();
            const auto& was = before[static_cast<std::size_t>(k)];
            EXPECT_EQ(panel->scope(k).tickIntervalMs(), 1000 / 60) << k;
            EXPECT_EQ(now.ticks - was.ticks, k == viz ? 30 : 0) << k;
            const bool taking = k == viz && k == 3;
            EXPECT_EQ(now.framesTaken > was.framesTaken, taking) << k;
        }
    }
    parent.removeFromDesktop();
}

// WAVE asks for as many columns as it is wide; the audio thread takes the count at its next
// block, while blocks keep running on their own thread.
TEST_F(AmpPanelTest, WaveColumnCountReachesTheAudioThread)
{
    panel->setViz(4);
    auto& wave = panel->scope(4);
    auto& history = block().scopeHistory;
    const int wanted = wave.getWidth() - 12;
    paintOf(wave);
    EXPECT_EQ(history.requestedColumns.load(), wanted);
    play(1);
    EXPECT_EQ(history.columnCount.load(), wanted);
    EXPECT_EQ(history.columns, wanted);

    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            while (! stop.load())
                play(1);
        });
    int last = wanted;
    for (int i = 0; i < 200; ++i)
    {
        last = 100 + (i * 37) % 700;
        wave.setBounds(0, 0, last + 12, 120);
        paintOf(wave);
    }
    stop = true;
    audio.join();
    play(1);
    EXPECT_EQ(history.columnCount.load(), last);
    EXPECT_LT(history.column.load(), last);
}

// TONE draws the processor's spectrum and traces the EQ response over it.
TEST_F(AmpPanelTest, ToneShowsTheSpectrumWithTheEqResponse)
{
    panel->switchChannel(deviceNamed("Test Amp Clean"));
    ASSERT_TRUE(waitForRig());
    setPlain("preamp_eq_mode", 1.0f); // the universal EQ

    setPlain("preamp_eq_b1_hz", 1000.0f);
    setPlain("preamp_eq_b1_db", 12.0f);
    panel->eqSection().refresh();
    parent.addToDesktop(0);
    parent.setVisible(true);
    panel->setViz(3);
    auto& tone = panel->scope(3);
    for (int tick = 0; tick < 40; ++tick)
    {
        play(3);
        tone.timerCallback();
    }
    EXPECT_GT(tone.counters().analysed, 5);

    const auto image = paintOf(tone);
    const float x0 = 6.0f, w = static_cast<float>(tone.getWidth() - 12), h = static_cast<float>(tone.getHeight() - 12);
    const int x = juce::roundToInt(x0 + std::log(1000.0 / 20.0) / std::log(1000.0) * w);
    const auto rows = rowsOf(image, x, palette::orange, 70);
    ASSERT_FALSE(rows.empty());
    // +12 dB on the +-20 dB axis.
    const float expected = 6.0f + h / 2.0f - 12.0f / 20.0f * h / 2.0f;
    EXPECT_NEAR(rows.front(), expected, 3.0f);
    // The spectrum fills the area under its line.
    EXPECT_GT(countOf(image, palette::spectrum.withAlpha(1.0f).darker(0.8f), 25), 200);
    parent.removeFromDesktop();
}
} // namespace selvaneamp::test
