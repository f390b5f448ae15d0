#include "panel/cabinet/IrWaveView.h"

#include "panel/PanelTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/ImpulseFiles.h"

#include <gtest/gtest.h>

namespace selvaneamp
{
namespace
{
using test::SampleFormat;
using vantrel::appkit::IrWaveView;

std::vector<float> decay(std::size_t frames, float start = 0.9f)
{
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = start * std::exp(-static_cast<float>(i) / static_cast<float>(frames / 8 + 1)) * (i % 2 ? -1.0f : 1.0f);
    return x;
}

// The file cut after its first bytes while its header still promises the rest.
std::vector<std::uint8_t> promising(std::vector<std::uint8_t> bytes, std::size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

struct WaveViewTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    IrWaveView view;

    WaveViewTest() { view.setBounds(0, 0, 500, 120); }

    void load(const std::vector<std::uint8_t>& bytes) { view.loadFromMemory(bytes.data(), bytes.size()); }
    // A 1000 ms mono impulse at 48 kHz.
    void loadSecond() { load(test::monoWav(decay(48000), 48000)); }
    int ticksUntilSettled()
    {
        int ticks = 0;
        while (view.isTimerRunning() && ticks < 10000)
        {
            view.timerCallback();
            ++ticks;
        }
        return ticks;
    }
};

TEST_F(WaveViewTest, FilesOfEveryShapeGiveTheirDescriptionAndLength)
{
    struct Case
    {
        std::vector<std::uint8_t> bytes;
        double lengthMs;
        const char* longText;
        const char* shortText;
    };
    const auto stereo = [](std::size_t n) { return std::vector<std::vector<float>>{decay(n), decay(n, 0.5f)}; };
    const Case cases[] = {
        {test::wavFile({decay(24000)}, 48000, SampleFormat::pcm24), 500.0, "500ms  |  48.0kHz  |  24-bit  |  mono",
         "500ms 48/24"},
        {test::wavFile(stereo(4410), 44100, SampleFormat::pcm16), 100.0, "100ms  |  44.1kHz  |  16-bit  |  stereo",
         "100ms 44.1/16"},
        {test::wavFile({decay(960), decay(960), decay(960)}, 96000, SampleFormat::float32), 10.0,
         "10ms  |  96.0kHz  |  32-bit  |  3ch", "10ms 96/32"},
        {test::wavFile({decay(800)}, 8000, SampleFormat::pcm8), 100.0, "100ms  |  8.0kHz  |  8-bit  |  mono",
         "100ms 8/8"},
        {test::aiffFile(stereo(22050), 44100.0, SampleFormat::pcm24, false), 500.0,
         "500ms  |  44.1kHz  |  24-bit  |  stereo", "500ms 44.1/24"},
        {test::aiffFile({decay(2205)}, 22050.0, SampleFormat::pcm16, false), 100.0,
         "100ms  |  22.1kHz  |  16-bit  |  mono", "100ms 22.1/16"},
        // Beyond 20 seconds only the first 20 are read.
        {test::wavFile({decay(200000)}, 8000, SampleFormat::pcm8), 20000.0, "20000ms  |  8.0kHz  |  8-bit  |  mono",
         "20000ms 8/8"},
        // A header promising 100 s in 1004 bytes: no more frames than the bytes could hold are read.
        {promising(test::wavFile({decay(480)}, 48000, SampleFormat::pcm16, 4800000), 44 + 960), 502.0 / 48.0,
         "10ms  |  48.0kHz  |  16-bit  |  mono", "10ms 48/16"},
    };
    for (const auto& c : cases)
    {
        load(c.bytes);
        EXPECT_NEAR(view.getLengthMs(), c.lengthMs, 1e-9) << c.longText;
        EXPECT_EQ(view.getInfoLong(), c.longText);
        EXPECT_EQ(view.getInfoShort(), c.shortText);
        ASSERT_EQ(view.getEnvelope().size(), 512u) << c.longText;
        EXPECT_FLOAT_EQ(*std::max_element(view.getEnvelope().begin(), view.getEnvelope().end()), 1.0f);
        EXPECT_FLOAT_EQ(view.trimFraction, 1.0f);
    }

    // Bytes no reader takes empty the view.
    const std::vector<std::uint8_t> junk(1000, 0x5a);
    load(junk);
    EXPECT_TRUE(view.getEnvelope().empty());
    EXPECT_TRUE(view.getPeaks().empty());
    EXPECT_TRUE(view.getInfoLong().isEmpty());
    EXPECT_EQ(view.getLengthMs(), 0.0);
}

TEST_F(WaveViewTest, TheEnvelopeIsThePeakOfAllChannelsPerBin)
{
    // Left silent, right one spike: the peak list takes the loudest channel.
    std::vector<float> left(5120, 0.0f), right(5120, 0.0f);
    right[1000] = -0.5f;
    right[4000] = 0.25f;
    load(test::wavFile({left, right}, 48000, SampleFormat::float32));
    ASSERT_EQ(view.getPeaks().size(), 5120u);
    EXPECT_FLOAT_EQ(view.getPeaks()[1000], 0.5f);
    const auto& env = view.getEnvelope();
    // 5120 samples in 512 bins: ten per bin, normalised to the loudest.
    EXPECT_FLOAT_EQ(env[100], 1.0f);
    EXPECT_FLOAT_EQ(env[400], 0.5f);
    EXPECT_EQ(std::count(env.begin(), env.end(), 0.0f), 510);

    // Zoomed to the first fifth (1024 samples, two per bin), the spike lies in bin 500 alone.
    view.zoomEase = 1.0;
    view.setViewLength(view.getLengthMs() / 5.0 + 1e-6);
    ticksUntilSettled();
    EXPECT_FLOAT_EQ(view.getEnvelope()[500], 1.0f);
    EXPECT_EQ(std::count(view.getEnvelope().begin(), view.getEnvelope().end(), 0.0f), 511);
}

TEST_F(WaveViewTest, TheSpanAnimatesByTimerTicksAndLands)
{
    loadSecond();
    view.setViewLength(100.0);
    EXPECT_TRUE(view.isTimerRunning());
    view.timerCallback();
    // One tick covers 6 % of the log distance.
    EXPECT_NEAR(view.getShownMs(), 1000.0 * std::pow(0.1, 0.06), 1e-6);
    // ln(10) x 0.94^k < 0.01 first holds at k = 88.
    EXPECT_EQ(ticksUntilSettled() + 1, 88);
    EXPECT_DOUBLE_EQ(view.getShownMs(), 100.0);
    EXPECT_DOUBLE_EQ(view.visibleSpanMs(), 100.0);

    // Back to the whole impulse; a target equal to what is shown lands at once.
    view.setViewLength(0.0);
    ticksUntilSettled();
    EXPECT_EQ(view.getShownMs(), 0.0);
    view.setViewLength(5000.0);
    EXPECT_FALSE(view.isTimerRunning());
    EXPECT_EQ(view.getShownMs(), 5000.0);
    EXPECT_DOUBLE_EQ(view.visibleSpanMs(), 1000.0);

    struct Zoom
    {
        float trimMs;
        double target;
    };
    for (const auto& z : {Zoom{40.0f, 80.0}, Zoom{600.0f, 0.0}, Zoom{5.0f, 20.0}})
    {
        view.trimFraction = z.trimMs / 1000.0f;
        view.zoomToTrim();
        EXPECT_NEAR(view.getTargetMs(), z.target, 1e-4) << z.trimMs;
    }
}

TEST_F(WaveViewTest, TrimDragsSnapToMarksUnlessCommandIsHeld)
{
    loadSecond();
    std::vector<float> told;
    view.onTrimChanged = [&told](float f) { told.push_back(f); };

    // Not editable: a press changes nothing.
    view.mouseDown(test::mouseAt(view, 250.0f, 60.0f));
    view.mouseUp(test::mouseAt(view, 250.0f, 60.0f));
    EXPECT_TRUE(told.empty());

    view.trimShown = view.trimEditable = true;
    view.autoZoom = false;
    struct Case
    {
        float x;
        bool command;
        float fraction;
    };
    // The whole second on 500 px: 200 and 500 ms take part (the span lies between the mark and ten
    // times it); 200 ms sits at 100 px, 500 ms at 250 px.
    const Case cases[] = {
        {105.0f, false, 0.2f}, {118.9f, false, 0.2f}, {119.5f, false, 0.239f}, {105.0f, true, 0.21f},
        {240.0f, false, 0.5f}, {0.0f, false, 0.002f}, {600.0f, false, 1.0f},   {40.0f, false, 0.08f},
    };
    for (const auto& c : cases)
    {
        view.trimFraction = 0.7f;
        const auto mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier |
                                             (c.command ? juce::ModifierKeys::commandModifier : 0));
        view.mouseDown(test::mouseAt(view, c.x, 60.0f, mods));
        view.mouseUp(test::mouseAt(view, c.x, 60.0f, mods));
        EXPECT_NEAR(view.trimFraction, c.fraction, 1e-6) << c.x;
        EXPECT_NEAR(told.back(), c.fraction, 1e-6) << c.x;
    }

    // With zoom following: a release zooms to twice the trim.
    view.autoZoom = true;
    view.mouseDown(test::mouseAt(view, 40.0f, 60.0f));
    EXPECT_EQ(view.getDragTarget(), IrWaveView::trim);
    view.mouseDrag(test::mouseAt(view, {20.0f, 60.0f}, {40.0f, 60.0f}));
    // 40 ms lies below a fifth of the whole: the span follows to 40 / 0.2.
    EXPECT_NEAR(view.getTargetMs(), 200.0, 1e-3);
    view.mouseUp(test::mouseAt(view, 20.0f, 60.0f));
    EXPECT_NEAR(view.getTargetMs(), 80.0, 1e-3);
    EXPECT_EQ(view.getDragTarget(), IrWaveView::none);
}

TEST_F(WaveViewTest, CutoffDragsMoveTheMarkerAndCountSlopeSteps)
{
    loadSecond();
    view.filtersShown = view.hpfOn = true;
    std::vector<int> steps;
    std::vector<float> cutoffs;
    view.onHpfSlopeStep = [&steps](int s) { steps.push_back(s); };
    view.onHpfChanged = [&cutoffs](bool on, float hz)
    {
        EXPECT_TRUE(on);
        cutoffs.push_back(hz);
    };
    const float x = view.xOfHz(80.0f);
    EXPECT_EQ(view.hitTarget(x + 13.9f), IrWaveView::lowCut);
    EXPECT_EQ(view.hitTarget(x + 14.0f), IrWaveView::none);

    view.mouseDown(test::mouseAt(view, x, 10.0f));
    EXPECT_EQ(view.getDragTarget(), IrWaveView::lowCut);
    view.mouseDrag(test::mouseAt(view, {x, 40.0f}, {x, 10.0f}));
    view.mouseDrag(test::mouseAt(view, {x, 70.0f}, {x, 10.0f}));
    EXPECT_EQ(steps, (std::vector<int>{1, 1}));
    // A jump of two steps at once, upwards.
    view.mouseDrag(test::mouseAt(view, {x, 0.0f}, {x, 10.0f}));
    EXPECT_EQ(steps, (std::vector<int>{1, 1, -2}));

    // The cutoff follows the pointer on the log axis, held to its range.
    view.mouseDrag(test::mouseAt(view, {view.xOfHz(120.0f), 0.0f}, {x, 10.0f}));
    EXPECT_NEAR(view.hpfHz, 120.0f, 0.01f);
    view.mouseDrag(test::mouseAt(view, {490.0f, 0.0f}, {x, 10.0f}));
    EXPECT_FLOAT_EQ(view.hpfHz, 180.0f);
    EXPECT_FLOAT_EQ(cutoffs.back(), 180.0f);
    view.mouseUp(test::mouseAt(view, 490.0f, 0.0f));

    // The high cut is found when the low cut is off, and the response multiplies both.
    view.hpfOn = false;
    view.lpfOn = true;
    EXPECT_EQ(view.hitTarget(view.xOfHz(7000.0f)), IrWaveView::highCut);
    view.hpfOn = true;
    view.hpfHz = 100.0f;
    view.lpfHz = 5000.0f;
    view.hpfSlope = 24;
    view.lpfSlope = 6;
    // At the cutoffs each stage gives 1/sqrt(2); between, the other stage's (f/fc)^(slope/3) term.
    const float expected = 1.0f / std::sqrt(2.0f) / std::sqrt(1.0f + std::pow(100.0f / 5000.0f, 2.0f));
    EXPECT_NEAR(view.filterResponse(100.0f), expected, 1e-6f);
}

TEST_F(WaveViewTest, TheViewMenuOffersSpansTheImpulseCanShow)
{
    load(test::monoWav(decay(1440), 48000)); // 30 ms
    auto entries = test::entriesOf(view.buildViewMenu());
    for (const int id : {2, 3, 4, 5})
        EXPECT_FALSE(test::findEntry(entries, id) == nullptr);
    const auto enabledOf = [this](int id)
    {
        for (juce::PopupMenu::MenuItemIterator it(view.buildViewMenu()); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;
        return false;
    };
    EXPECT_FALSE(enabledOf(IrWaveView::menu50));
    EXPECT_TRUE(enabledOf(IrWaveView::menuFull));
    EXPECT_TRUE(test::findEntry(entries, IrWaveView::menuFull)->ticked);
    EXPECT_EQ(test::findEntry(entries, IrWaveView::menu50)->text, "50 ms - DRY");
    EXPECT_EQ(test::findEntry(entries, IrWaveView::menu200)->text, "200 ms - WET");
    EXPECT_FALSE(enabledOf(IrWaveView::menuManualTrim));

    // Choosing a span pulls a shown trim into it.
    loadSecond();
    view.trimShown = true;
    view.trimFraction = 0.9f;
    float told = 0.0f;
    view.onTrimChanged = [&told](float f) { told = f; };
    view.handleViewMenuResult(IrWaveView::menu100);
    EXPECT_EQ(view.getTargetMs(), 100.0);
    EXPECT_FLOAT_EQ(view.trimFraction, 0.1f);
    EXPECT_FLOAT_EQ(told, 0.1f);
    EXPECT_TRUE(test::findEntry(test::entriesOf(view.buildViewMenu()), IrWaveView::menu100)->ticked);

    bool manual = false;
    view.onManualTrimToggled = [&manual](bool on) { manual = on; };
    view.trimShown = false;
    view.handleViewMenuResult(IrWaveView::menuManualTrim);
    EXPECT_TRUE(manual);
}

TEST_F(WaveViewTest, PaintingShowsTheEnvelopeTrimShadeAndVeil)
{
    juce::Image empty(juce::Image::ARGB, 500, 120, true);
    {
        juce::Graphics g(empty);
        view.paint(g);
    }
    // The empty view is its background and the "No IR" text only.
    EXPECT_EQ(empty.getPixelAt(10, 60).getRed(), empty.getPixelAt(490, 60).getRed());

    loadSecond();
    view.accent = juce::Colour(0xff00ff00);
    view.trimShown = true;
    view.trimFraction = 0.5f;
    bool overlaid = false;
    view.paintOverlay = [&overlaid](juce::Graphics&, juce::Rectangle<float>) { overlaid = true; };
    juce::Image image(juce::Image::ARGB, 500, 120, true);
    {
        juce::Graphics g(image);
        view.paint(g);
    }
    EXPECT_TRUE(overlaid);
    // The loud start is drawn in the accent; beyond the trim the envelope is grey and shaded.
    const auto start = image.getPixelAt(2, 60);
    EXPECT_GT(start.getGreen(), 150);
    EXPECT_LT(start.getRed(), 80);
    const auto after = image.getPixelAt(252, 60);
    EXPECT_LT(after.getGreen(), 120);
    EXPECT_NEAR(after.getRed(), after.getGreen(), 8);

    // Disabled: the owner's overlay is skipped and everything lies under the veil.
    overlaid = false;
    view.setEnabled(false);
    juce::Image veiled(juce::Image::ARGB, 500, 120, true);
    {
        juce::Graphics g(veiled);
        view.paint(g);
    }
    EXPECT_FALSE(overlaid);
    EXPECT_LT(veiled.getPixelAt(2, 60).getGreen(), start.getGreen() / 2);
}

TEST_F(WaveViewTest, AnEightMebibyteEightBitImpulseLoadsInBoundedMemory)
{
    // 8-bit mono at 768 kHz: 8388564 frames (10.9 s) in exactly 8 MiB.
    const std::size_t frames = 8388608 - 44;
    std::vector<float> samples(frames, 0.0f);
    for (std::size_t i = 0; i < frames; i += 97)
        samples[i] = 0.5f;
    const auto bytes = test::wavFile({samples}, 768000, SampleFormat::pcm8);
    ASSERT_EQ(bytes.size(), 8388608u);
    samples = {};

    const auto before = test::liveHeap();
    load(bytes);
    const auto after = test::liveHeap();
    EXPECT_EQ(view.getPeaks().size(), frames);
    EXPECT_EQ(view.getInfoShort(), "10923ms 768/8");
    // What stays is the peak list (4 bytes a frame) and the envelope, nothing of the file.
    const auto kept = after.bytes - before.bytes;
    EXPECT_LT(kept, static_cast<std::int64_t>(frames * 4 + (1 << 20))) << kept;
    std::printf("[ figure ] 8 MiB 8-bit impulse: %lld bytes kept after the load\n", static_cast<long long>(kept));
}
} // namespace
} // namespace selvaneamp
