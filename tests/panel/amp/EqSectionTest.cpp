/*
 * Drives an equaliser panel section through its parameters, its pills and its curve, and compares
 * the outcome with the engine's own equaliser. Values flow one way from parameters through refresh
 * into the designer's settings record and on to the curve's response and nodes. They flow back
 * when the curve's callbacks or mouse handlers write parameters, which the tests read again by id.
 * The fixture keeps one section for a whole test, so values set early in a test stay in force
 * later in it. The last test follows audio blocks from the processor through its spectra into the
 * section's timer.
 */
#include "panel/amp/EqSection.h"

#include "panel/PanelTestSupport.h"
#include "panel/shell/BlockFrame.h"
#include "panel/shell/Theme.h"

#include <cmath>

namespace selvaneamp::test
{
namespace
{
// The section is a member, built before SetUp runs, while its components get a parent and a size
// only in SetUp. The curve is 600 by 200 px, and the column and height conversions in the tests
// depend on that size.
class EqSectionTest : public PanelTest
{
protected:
    // The callback returns the same 48000.0 that measuredDb prepares its equaliser with. The two
    // must agree, since a digital filter's response depends on the rate it was designed for.
    EqSection section{tree(), 0, processor->spectrum(AmpProcessor::preEqSpectrum),
                      processor->spectrum(AmpProcessor::postEqSpectrum), [] { return 48000.0; }};
    juce::Component host;

    void SetUp() override
    {
        parent.addAndMakeVisible(host);
        host.setBounds(0, 0, 800, 300);
        section.addTo(host);
        section.getCurve().setBounds(0, 0, 600, 200);
    }

    // The gain the equaliser itself applies to a steady sine, fitted over the last quarter second.
    static double measuredDb(const core::PreampEqSettings& settings, double hz)
    {
        // A fresh equaliser for each frequency keeps the ringing of an earlier sine out of this
        // measurement.
        core::PreampEq eq;
        eq.prepare(48000.0, 1);
        eq.setSettings(settings);
        constexpr int n = 48000;
        std::vector<float> x(n);
        for (int i = 0; i < n; ++i)
            x[static_cast<std::size_t>(i)] =
                static_cast<float>(0.25 * std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
        float* channel = x.data();
        // The signal goes through in blocks of 512. Since 48000 is 93 x 512 + 384, the last block
        // is short, and std::min keeps it inside the vector.
        for (int o = 0; o < n; o += 512)
        {
            float* piece = channel + o;
            eq.process(&piece, 1, std::min(512, n - o));
        }
        // Least squares of a sine and a cosine over the last quarter second.
        double ss = 0.0, cc = 0.0, sc = 0.0, xs = 0.0, xc = 0.0;
        // The fit starts at sample 36000, so the first three quarters of a second give the filters
        // time to settle and the start-up transient is left out.
        for (int i = n - 12000; i < n; ++i)
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0;
            const double sn = std::sin(w), cs = std::cos(w), v = x[static_cast<std::size_t>(i)];
            ss += sn * sn;
            cc += cs * cs;
            sc += sn * cs;
            xs += v * sn;
            xc += v * cs;
        }
        // Solves the two normal equations for the sine and cosine weights. The cross term sc is
        // kept because the window need not hold a whole number of periods. The frequency must lie
        // strictly between 0 and 24000 Hz: at either end the sine is zero at each sample and det
        // vanishes.
        const double det = ss * cc - sc * sc;
        const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
        // Combining both weights makes the amplitude independent of the filter's phase shift.
        // Relative to the 0.25 input, a fitted amplitude of 0.5 reads as about +6.02 dB.
        const double amplitude = std::sqrt(a * a + b * b);
        return 20.0 * std::log10(amplitude / 0.25);
    }
};

// One parameter id with its value in the parameter's own units, such as dB or Hz, as setPlain
// takes it, not normalised to 0..1.
struct Setting
{
    const char* id;
    float value;
};
} // namespace

// The curve is what the audio path applies: its response at plotted columns matches a sine run
// through the engine's own equaliser within 0.05 dB.
TEST_F(EqSectionTest, CurveResponseIsTheEqualisersOwn)
{
    // The cases build on each other, because nothing resets the parameters between them. The empty
    // first case measures the defaults, and the third adds both pass filters on top of the shelves
    // and bells set by the second. The slope values are choice indices, not dB.
    const std::vector<std::vector<Setting>> cases = {
        {},
        {{"preamp_eq_lo_db", 9.0f},
         {"preamp_eq_b1_db", -7.5f},
         {"preamp_eq_b1_q", 2.0f},
         {"preamp_eq_b2_db", 6.0f},
         {"preamp_eq_hi_db", -12.0f},
         {"preamp_eq_b3_on", 1.0f},
         {"preamp_eq_b3_db", 10.0f},
         {"preamp_eq_b3_hz", 5000.0f}},
        {{"preamp_eq_hpf_on", 1.0f},
         {"preamp_eq_hpf_hz", 150.0f},
         {"preamp_eq_hpf_slope", 4.0f},
         {"preamp_eq_lpf_on", 1.0f},
         {"preamp_eq_lpf_hz", 6000.0f},
         {"preamp_eq_lpf_slope", 0.0f}},
    };
    auto& curve = section.getCurve();
    for (std::size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE(c);
        for (const auto& s : cases[c])
            setPlain(s.id, s.value);
        // The record has to be rebuilt before it is read, so that the curve and measuredDb work
        // from the same settings.
        section.refresh();
        const auto settings = section.getDesigner().settingsInForce();
        // At a width of 600 px this visits 12 columns, 0 to 550.
        for (int column = 0; column < curve.getWidth(); column += 50)
        {
            const double hz = curve.hzOfX(static_cast<float>(column));
            const double plotted = curve.response(hz);
            const double measured = measuredDb(settings, hz);
            // At -60 dB the 0.25 sine is down to 0.00025. Deeper columns, which occur inside the
            // pass filters' stop bands, are left out of the 0.05 dB comparison.
            if (measured < -60.0)
                continue;
            EXPECT_NEAR(plotted, measured, 0.05) << hz << " Hz";
        }
    }
}

// The last argument of cascadeResponseDb is how many sections, counted from the first, are summed.
// The limits are compared with EXPECT_EQ because a clamped frequency must take exactly the same
// path as the limit itself: 30000 Hz is evaluated at 0.499 x 48000 = 23952 Hz.
TEST(EqResponseTest, EdgesOfTheCascadeResponse)
{
    // An all-zero section sits on the 1e-12 floor: -240 dB, not an error.
    EXPECT_NEAR(20.0 * std::log10(std::max(biquadMagnitude({0, 0, 0, 0, 0}, 1.0), 1e-12)), -240.0, 1e-9);
    core::PreampEq eq;
    eq.prepare(48000.0, 1);
    core::PreampEqSettings s;
    s.lpfOn = true;
    s.lpfHz = 12000.0;
    eq.setSettings(s);
    // Above 0.499 fs the response is the one at 0.499 fs.
    EXPECT_EQ(cascadeResponseDb(eq, 30000.0, 13), cascadeResponseDb(eq, 0.499 * 48000.0, 13));
    // The low end is clamped too: 0.1 Hz gives the value at 1 Hz.
    EXPECT_EQ(cascadeResponseDb(eq, 0.1, 13), cascadeResponseDb(eq, 1.0, 13));
    // The first eight sections are the pass cascades; no section switched on sums to 0.
    EXPECT_LT(cascadeResponseDb(eq, 20000.0, 8), -3.0);
    // The low-pass is on here, yet a count of 0 leaves an empty sum, which is exactly 0 dB.
    EXPECT_EQ(cascadeResponseDb(eq, 20000.0, 0), 0.0);
}

// refresh hands the designer the exact record of the parameters in each mode.
TEST_F(EqSectionTest, RefreshBuildsTheSettingsRecordInEveryMode)
{
    // The values are chosen so that the modes differ visibly. For example, bell 1 at 150 Hz is
    // kept in guitar mode but comes out as 200 Hz in bass mode.
    const std::vector<Setting> values = {
        {"preamp_eq_hpf_on", 1},   {"preamp_eq_hpf_hz", 95},  {"preamp_eq_hpf_slope", 3}, {"preamp_eq_lo_db", 4},
        {"preamp_eq_lo_hz", 140},  {"preamp_eq_b1_db", -3},   {"preamp_eq_b1_hz", 150},   {"preamp_eq_b1_q", 1.5f},
        {"preamp_eq_b2_db", 2},    {"preamp_eq_b2_hz", 2000}, {"preamp_eq_b2_q", 0.7f},   {"preamp_eq_b3_on", 1},
        {"preamp_eq_b3_db", -6},   {"preamp_eq_b3_hz", 4000}, {"preamp_eq_b3_q", 9},      {"preamp_eq_hi_db", 5},
        {"preamp_eq_hi_hz", 7000}, {"preamp_eq_lpf_on", 1},   {"preamp_eq_lpf_hz", 9000}, {"preamp_eq_lpf_slope", 4}};
    for (const auto& v : values)
        setPlain(v.id, v.value);

    // Checks the whole record against the values above, with the flag choosing the expectation. In
    // bass mode the pass filters are off at 0 Hz with slope 12, and bells 2 and 3 have no gain,
    // while both shelves and bell 1's gain and Q carry over unchanged.
    auto expectRecord = [&](bool bass)
    {
        const auto& s = section.getDesigner().settingsInForce();
        // The parameters are floats and the record holds doubles, so a value such as 0.7 does not
        // arrive exactly.
        auto near = [](double a, double b) { return std::abs(a - b) < 1e-3; };
        EXPECT_EQ(s.hpfOn, ! bass);
        EXPECT_TRUE(near(s.hpfHz, bass ? 0.0 : 95.0)) << s.hpfHz;
        // The slope parameter is an index that the record turns into a slope figure: index 3
        // becomes 24 here, and index 4 becomes 48 for the low-pass below.
        EXPECT_EQ(s.hpfSlope, bass ? 12 : 24);
        EXPECT_TRUE(near(s.lowShelfDb, 4) && near(s.lowShelfHz, 140));
        EXPECT_TRUE(near(s.bell1Db, -3) && near(s.bell1Hz, bass ? 200 : 150) && near(s.bell1Q, 1.5));
        EXPECT_TRUE(near(s.bell2Db, bass ? 0 : 2) && near(s.bell2Hz, 2000) && near(s.bell2Q, 0.7));
        EXPECT_EQ(s.bell3On, ! bass);
        EXPECT_TRUE(near(s.bell3Db, bass ? 0 : -6) && near(s.bell3Hz, 4000) && near(s.bell3Q, 9));
        EXPECT_TRUE(near(s.highShelfDb, 5) && near(s.highShelfHz, 7000));
        EXPECT_EQ(s.lpfOn, ! bass);
        EXPECT_TRUE(near(s.lpfHz, bass ? 0.0 : 9000.0));
        EXPECT_EQ(s.lpfSlope, bass ? 12 : 48);
    };

    section.refresh();
    expectRecord(false);
    // Node order is fixed and the gesture tests rely on it: 0 is the low shelf, 1 to 3 the bells,
    // 4 the high shelf, 5 the high-pass and 6 the low-pass.
    const auto& nodes = section.getCurve().getNodes();
    ASSERT_EQ(nodes.size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(nodes[i].shown) << i;
    EXPECT_EQ(nodes[5].kind, EqCurve::passFilter);
    EXPECT_NEAR(nodes[3].hz, 4000.0, 1e-3);

    // The device mode: the same record, the tone nodes hidden and the bands' markers shown.
    std::vector<EqSection::Band> device(2);
    device[0].name = "BASS";
    device[0].paramId = "preamp_meas1";
    device[0].isGainDb = false;
    device[0].markerHz = 120.0;
    device[1].name = "TREBLE";
    device[1].paramId = "preamp_meas2";
    device[1].isGainDb = false;
    device[1].markerHz = 3200.0;
    section.setBands(device);
    // A step at 1000 Hz makes the native part easy to recognise: 1500 Hz must read -3 dB plus the
    // first eight sections. The shelf and bell gains set above must not enter that sum.
    section.setNativeResponse([](double hz) { return hz < 1000.0 ? 3.0 : -3.0; });
    expectRecord(false);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(section.getCurve().getNodes()[i].shown) << i;
    ASSERT_EQ(section.getCurve().getMarkers().size(), 2);
    EXPECT_EQ(section.getCurve().getMarkers()[1].hz, 3200.0);
    // Device tone plus the pass cascades only.
    EXPECT_NEAR(section.responseDb(1500.0), -3.0 + cascadeResponseDb(section.getDesigner(), 1500.0, 8), 1e-9);
    // With isGainDb false the knob shows its 0..1 value on a scale of ten with one decimal, so
    // 0.42 reads 4.2.
    EXPECT_EQ(section.getKnobs()[0]->getTextFromValue(0.42), "4.2");

    // The bass standard: this product has no bass filter parameters, so they read as 0.
    section.setNativeResponse({});
    BlockFrame panel("AMP", 0);
    // No refresh follows, so setStandard has to rebuild the record itself for the next check to
    // hold.
    section.setStandard(EqSection::bass, panel);
    expectRecord(true);
    // Bell 2 has no gain in this mode, so its node is hidden, and the low shelf can be moved in
    // gain only.
    EXPECT_FALSE(section.getCurve().getNodes()[2].shown);
    EXPECT_EQ(section.getCurve().getNodes()[0].kind, EqCurve::gainOnly);
    // The two device bands set earlier are replaced by three.
    EXPECT_EQ(section.getBands().size(), 3u);
}

// The pass-filter pills: a click flips the filter as one undo step; automation moves the pill.
TEST_F(EqSectionTest, PassFilterSwitchesFlipTheirFilters)
{
    for (auto [zone, id] : {std::pair{&section.highPassSwitch(), "preamp_eq_hpf_on"},
                            std::pair{&section.lowPassSwitch(), "preamp_eq_lpf_on"}})
    {
        // The starting state is read from the parameter, so the checks hold whichever way a filter
        // defaults.
        const bool was = plain(id) > 0.5f;
        EXPECT_EQ(zone->isOn(), was) << id;
        const int before = gestures.begun;
        // The press alone flips the filter; no release is sent.
        zone->mouseDown(mouseAt(*zone, 4.0f, 4.0f));
        EXPECT_EQ(plain(id) > 0.5f, ! was) << id;
        EXPECT_EQ(zone->isOn(), ! was) << id;
        // Exactly one more gesture was begun, and a depth of 0 shows it was also closed, which is
        // what makes the click a single undo step.
        EXPECT_EQ(gestures.begun, before + 1) << id;
        EXPECT_EQ(gestures.depth, 0);
        // Writes the parameter without touching the pill, as automation would. The pill has to
        // follow with no call to refresh.
        setPlain(id, was ? 1.0f : 0.0f);
        EXPECT_EQ(zone->isOn(), was) << id;
    }
    EXPECT_EQ(section.lowPassSwitch().colour, palette::violet);
    EXPECT_EQ(section.highPassSwitch().colour, palette::orange);
}

// Gestures on the curve: each row is what a user does and where the parameters land.
TEST_F(EqSectionTest, CurveGesturesMoveTheirParameters)
{
    // Counts gestures on the processor's side, next to the fixture's own counter. Within this test
    // the name hides the fixture's host component.
    HostGestureCounter host(*processor);
    auto& curve = section.getCurve();
    // Keeps the order of a real drag: the gesture opens before the move writes its parameters and
    // closes after it, so the writes fall inside one gesture.
    auto drag = [&](int node, double hz, double dB)
    {
        curve.onGesture(node, true);
        curve.onBandMove(node, hz, dB);
        curve.onGesture(node, false);
    };
    struct Row
    {
        const char* what;
        std::function<void()> act;
        const char* id;
        float expected;
    };
    // The rows run in order and share state. A row with an empty action checks a second parameter
    // written by the row before it. The wheel on the shelf expects the 6 dB left by the first row,
    // and band 3 must have been added before the double click can remove it.
    const std::vector<Row> rows = {
        {"low shelf drag", [&] { drag(0, 200.0, 6.0); }, "preamp_eq_lo_db", 6.0f},
        {"low shelf frequency", [&] {}, "preamp_eq_lo_hz", 200.0f},
        {"bell past +15 stops", [&] { drag(1, 800.0, 22.0); }, "preamp_eq_b1_db", 15.0f},
        {"bell 3 moves its own gain", [&] { drag(3, 5000.0, -4.0); }, "preamp_eq_b3_db", -4.0f},
        {"high shelf is knob 3", [&] { drag(4, 9000.0, -2.0); }, "preamp_eq_hi_db", -2.0f},
        {"high-pass moves in frequency only", [&] { drag(5, 120.0, 9.0); }, "preamp_eq_hpf_hz", 120.0f},
        {"wheel up steps the slope", [&] { curve.onWheel(5, 0.5f); }, "preamp_eq_hpf_slope", 2.0f},
        {"slope steps clamp at 48", [&] { curve.onSlopeStep(6, 9); }, "preamp_eq_lpf_slope", 4.0f},
        {"wheel on a shelf does nothing", [&] { curve.onWheel(0, 1.0f); }, "preamp_eq_lo_db", 6.0f},
        {"add band", [&] { curve.onAddBand(2500.0); }, "preamp_eq_b3_hz", 2500.0f},
        {"add band switches it on", [&] {}, "preamp_eq_b3_on", 1.0f},
        {"double click removes band 3", [&] { curve.onNodeDoubleClick(3); }, "preamp_eq_b3_on", 0.0f},
    };
    for (const auto& row : rows)
    {
        row.act();
        EXPECT_NEAR(plain(row.id), row.expected, 0.051f) << row.what;
    }
    // Q: 1.6^(4 x 0.25) = 1.6 per quarter notch.
    setPlain("preamp_eq_b2_q", 1.0f);
    // Q was set to 1.0 just before, so the result equals the factor itself.
    curve.onWheel(2, 0.25f);
    EXPECT_NEAR(plain("preamp_eq_b2_q"), 1.6f, 0.01f);
    // Neither counter may be left open after drags, wheel steps and double clicks; a gesture left
    // open would leave the depth above 0.
    EXPECT_EQ(gestures.depth, 0);
    EXPECT_EQ(host.depth(), 0);
    EXPECT_GT(gestures.begun, 5);

    // RESET restores the 20 universal parameters and tells the owner.
    bool told = false;
    section.onReset = [&] { told = true; };
    section.resetAll();
    section.onReset();
    // Compares normalised values, so one tolerance serves frequencies, gains and switches alike.
    for (const char* id : EqSection::universalIds)
        EXPECT_NEAR(param(id).getValue(), param(id).getDefaultValue(), 1e-6f) << id;
    EXPECT_TRUE(told);
}

// The curve's own mouse handling: hit test, drag through the callbacks, the asynchronous empty click.
TEST_F(EqSectionTest, CurveMouseGestures)
{
    auto& curve = section.getCurve();
    // Takes a copy, so the shelf's starting point is not affected by the drag below.
    const auto nodes = curve.getNodes();
    const juce::Point<float> shelf(curve.xOfHz(nodes[0].hz), curve.yOfDb(nodes[0].dB));
    // An offset of 3 px on both axes is about 4.2 px away and still grabs the node; 9 px on both
    // is about 12.7 px away and misses.
    EXPECT_EQ(curve.nodeAt(shelf + juce::Point<float>(3.0f, 3.0f)), 0);
    EXPECT_EQ(curve.nodeAt(shelf + juce::Point<float>(9.0f, 9.0f)), -1);

    curve.mouseDown(mouseAt(curve, shelf, shelf));
    const juce::Point<float> to(curve.xOfHz(300.0), curve.yOfDb(-6.0));
    // The last point is where the button went down. It stays at the shelf through the whole drag,
    // so the event reports the true distance dragged.
    curve.mouseDrag(mouseAt(curve, to, shelf));
    curve.mouseUp(mouseAt(curve, to, shelf));
    EXPECT_NEAR(plain("preamp_eq_lo_db"), -6.0f, 0.1f);
    EXPECT_NEAR(plain("preamp_eq_lo_hz"), 300.0f, 2.0f);
    EXPECT_EQ(gestures.depth, 0);

    int clicks = 0;
    section.onCurveClick = [&] { ++clicks; };
    // A spot at 1500 Hz and +12 dB, away from the nodes, so the press counts as a click on empty
    // space rather than grabbing one.
    const juce::Point<float> empty(curve.xOfHz(1500.0), curve.yOfDb(12.0));
    curve.mouseDown(mouseAt(curve, empty, empty));
    curve.mouseUp(mouseAt(curve, empty, empty));
    pumpPendingMessages();
    EXPECT_EQ(clicks, 0) << "a single click waits out the double-click time";
    pumpMessagesUntil([&] { return clicks == 1; }, 1000);
    EXPECT_EQ(clicks, 1);
    // A double click counts as a click: the pending single click does not fire after it.
    curve.mouseDown(mouseAt(curve, empty, empty));
    curve.mouseUp(mouseAt(curve, empty, empty));
    curve.mouseDoubleClick(mouseAt(curve, empty, empty, juce::ModifierKeys::leftButtonModifier, 2));
    // The condition never holds, so messages are pumped for the full time and a late single click
    // would be counted.
    pumpMessagesUntil([] { return false; }, 500);
    EXPECT_EQ(clicks, 1);
    // The double click on empty space also switches band 3 on, at the frequency under the pointer.
    EXPECT_EQ(plain("preamp_eq_b3_on"), 1.0f);
    EXPECT_NEAR(plain("preamp_eq_b3_hz"), 1500.0f, 15.0f);
}

// The section's timer takes the processor's spectrum frames while audio runs; a frame of
// another order only lets the peaks fall.
TEST_F(EqSectionTest, TimerTakesTheProcessorsSpectra)
{
    processor->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    // Eight blocks of 512 are 4096 samples, enough for the tap to have a frame ready, as the check
    // below confirms.
    for (int b = 0; b < 8; ++b)
        processor->processBlock(buffer, midi);
    // Not on screen: the frame stays with the tap.
    section.timerCallback();
    EXPECT_EQ(section.analysedFrames(0), 0);
    EXPECT_TRUE(processor->spectrum(AmpProcessor::preEqSpectrum).frameReady());
    // A desktop window that is visible puts the section on screen, which is what lets its timer
    // take frames from here on.
    parent.addToDesktop(0);
    parent.setVisible(true);
    for (int tick = 0; tick < 20; ++tick)
    {
        for (int b = 0; b < 8; ++b)
        {
            // The phase counts samples across blocks and ticks, so the sine runs on without a jump
            // at a block edge. The comma makes both writes one loop body. The buffer is refilled
            // for each block because processBlock works in place.
            for (int i = 0; i < 512; ++i)
                buffer.setSample(0, i, 0.2f * std::sin(0.05f * (tick * 4096 + b * 512 + i))),
                    buffer.setSample(1, i, buffer.getSample(0, i));
            processor->processBlock(buffer, midi);
        }
        section.timerCallback();
    }
    EXPECT_GT(section.analysedFrames(0), 5);
    EXPECT_GT(section.analysedFrames(1), 5);
    // The tone at 0.05 rad per sample (382 Hz) stands well above the floor.
    const auto& a = section.analyser(0);
    // The bin is frequency times size over rate. With a size of 4096, for instance, 382 Hz falls
    // at 32.6 and rounds to bin 33.
    const int bin = juce::roundToInt(382.0 * a.currentSize() / 48000.0);
    EXPECT_GT(a.smoothed()[bin], -40.0f);

    processor->ampSpectrumOrder.store(14);
    const int before = section.analysedFrames(0);
    // 64 blocks are 32768 samples, twice 2^14, so there is ample audio for a frame of the new
    // order. The count must still not move, because such a frame is not analysed.
    for (int b = 0; b < 64; ++b)
        processor->processBlock(buffer, midi);
    section.timerCallback();
    EXPECT_EQ(section.analysedFrames(0), before);
}
} // namespace selvaneamp::test
