#include "processor/TunerTick.h"

#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <functional>
#include <numbers>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kTickSeconds = 1.0 / 30.0;

double amplitude(double rmsDb)
{
    return std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0);
}

// The processor's tuner step on a clock of its own: each tick pushes the signal up to the tick's
// time into the tap, then runs the step.
struct TickedTuner
{
    std::uint32_t now = 50000;
    std::unique_ptr<core::TunerTap> tap = std::make_unique<core::TunerTap>();
    TunerTick tick{[this] { return now; }};
    TunerTick::Inputs in;
    std::function<double(double)> signal = [](double) { return 0.0; };
    double seconds = 0.0;

    TickedTuner()
    {
        in.hostRate = kRate;
        in.analyse = true;
    }

    void run(double duration)
    {
        for (const double end = seconds + duration; seconds < end - 1e-9;)
        {
            const int n = static_cast<int>(std::lround(kTickSeconds * kRate));
            std::vector<float> block(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                block[static_cast<std::size_t>(i)] = static_cast<float>(signal(seconds + i / kRate));
            tap->push(block.data(), n);
            seconds += n / kRate;
            now = 50000 + static_cast<std::uint32_t>(std::lround(seconds * 1000.0));
            tick.tick(*tap, in);
        }
    }
};

std::function<double(double)> tone(double hz, double rmsDb)
{
    return [hz, rmsDb](double t) { return amplitude(rmsDb) * std::sin(2.0 * std::numbers::pi * hz * t); };
}
} // namespace

TEST(TunerTick, SteadyMainsTonesAreHum)
{
    const struct
    {
        double hz;
        int mains;
    } cases[] = {{50.0, 50}, {100.0, 50}, {60.0, 60}, {120.0, 60}, {180.0, 60}, {240.0, 60}, {110.0, 0}};
    for (const auto& c : cases)
    {
        TickedTuner t;
        t.signal = tone(c.hz, -30.0);
        t.run(3.0);
        EXPECT_EQ(t.tick.monophonic().noteState(), core::TunerState::sustain) << c.hz;
        EXPECT_EQ(t.tick.monophonic().mainsHumHz(), c.mains) << c.hz;
        EXPECT_NEAR(t.tick.monophonic().medianPitchHz(), c.hz, c.hz * 1e-3) << c.hz;
    }
}

// A note struck over a steady hum is a pluck once it lifts the level 3 dB above the held hum.
TEST(TunerTick, PluckOverAHum)
{
    const struct
    {
        double pluckDb; // the string over a -40 dB hum
        int state;
    } cases[] = {{-37.5, core::TunerState::attack}, // 4.1 dB over the hum: struck
                 {-45.0, core::TunerState::idle}};  // 1.2 dB: the steady tone changed, no pluck
    for (const auto& c : cases)
    {
        TickedTuner t;
        const auto hum = tone(100.0, -40.0);
        t.signal = hum;
        t.run(3.0);
        ASSERT_EQ(t.tick.monophonic().mainsHumHz(), 50);
        const auto string = tone(196.0, c.pluckDb);
        const double from = t.seconds;
        t.signal = [=](double s) { return hum(s) + (s >= from ? string(s - from) : 0.0); };
        t.run(0.2);
        EXPECT_EQ(t.tick.monophonic().noteState(), c.state) << c.pluckDb;
    }
}

// The strobe stays on its note within 65 cents and takes the nearest note beyond.
TEST(TunerTick, StrobeLockHysteresis)
{
    TickedTuner t;
    t.in.display = TunerTick::strobe;
    const struct
    {
        double cents;
        int note;
    } steps[] = {{0.0, 69}, {64.0, 69}, {66.0, 70}, {-20.0, 69}};
    for (const auto& s : steps)
    {
        t.signal = tone(440.0 * std::exp2(s.cents / 1200.0), -20.0);
        t.run(1.5);
        EXPECT_TRUE(t.tick.strobeBank().isActive()) << s.cents;
        EXPECT_EQ(t.tick.strobeBank().selectedNote(), s.note) << s.cents;
        // What the editor draws: the strobe's own note and target, and the locked bands.
        const auto& shown = t.tick.records().strobe;
        EXPECT_TRUE(shown.active) << s.cents;
        EXPECT_EQ(shown.note, s.note) << s.cents;
        EXPECT_NEAR(shown.target, 440.0 * std::exp2((s.note - 69) / 12.0), 1e-2) << s.cents;
        EXPECT_FLOAT_EQ(shown.bands[0].level, 1.0f) << "the fundamental is the strongest band";
        EXPECT_FLOAT_EQ(shown.bands[0].phase, static_cast<float>(t.tick.strobeBank().rotator(0).strobePosition));
        EXPECT_NEAR(t.tick.records().pitch.frequency, 440.0 * std::exp2(s.cents / 1200.0), 1.0) << s.cents;
    }
    t.in.display = TunerTick::needle;
    t.run(0.1);
    EXPECT_FALSE(t.tick.records().strobe.active) << "the needle display draws no strobe";
}

TEST(TunerTick, SettingsAreClampedAndTheAnalysisFollowsTheGate)
{
    TickedTuner t;
    const Tuning nine{"nine", "Nine", 9, {40, 45, 50, 55, 59, 64, 69}};
    const Tuning none{"none", "None", 0, {}};
    t.in.tuning = &nine;
    t.in.lowestHz = 10.0;
    t.signal = tone(196.0, -20.0);
    t.run(0.1);
    EXPECT_EQ(t.tick.analyser().stringCount(), 6);
    EXPECT_EQ(t.tick.monophonic().pitchDetector().minHz, 20.0);
    t.in.tuning = &none;
    t.in.lowestHz = 1000.0;
    t.run(0.1);
    EXPECT_EQ(t.tick.analyser().stringCount(), 1);
    EXPECT_EQ(t.tick.monophonic().pitchDetector().minHz, 400.0);

    // Off, nothing is analysed: the readings stay where they were.
    TickedTuner off;
    off.in.analyse = false;
    off.in.display = TunerTick::strobe;
    off.signal = tone(196.0, -20.0);
    off.run(1.0);
    EXPECT_EQ(off.tick.monophonic().medianPitchHz(), 0.0f);
    EXPECT_FALSE(off.tick.strobeBank().isActive());
    EXPECT_TRUE(off.tick.strobeBank().inStrobeMode());

    // Switched off after a reading, the editor is shown no pitch rather than the last one.
    t.in.tuning = &tunings[0];
    t.in.lowestHz = 40.0;
    t.run(0.3);
    ASSERT_GT(t.tick.records().pitch.frequency, 0.0f);
    t.in.analyse = false;
    t.run(0.05);
    EXPECT_EQ(t.tick.records().pitch.frequency, 0.0f);
    EXPECT_GT(t.tick.monophonic().medianPitchHz(), 0.0f) << "the engine keeps its reading";
}

TEST(TunerTick, PolyDisplayFeedsTheAnalyserAndLeavingItResetsIt)
{
    TickedTuner t;
    t.in.display = TunerTick::poly;
    t.signal = tone(196.0, -20.0);
    t.run(0.5);
    EXPECT_TRUE(t.tick.polyShown());
    EXPECT_EQ(t.tick.analyser().fedSinceReset, 1);
    EXPECT_GT(t.tick.analyser().decimatedSamples(), 0u);
    // One cell per string of the tuning, named by its note.
    const auto& poly = t.tick.records().poly;
    EXPECT_TRUE(poly.active);
    ASSERT_EQ(poly.count, t.in.tuning->stringCount);
    for (int s = 0; s < poly.count; ++s)
        EXPECT_EQ(poly.strings[static_cast<std::size_t>(s)].midiNote, t.in.tuning->notes[s]) << s;
    t.in.display = TunerTick::needle;
    t.run(0.1);
    EXPECT_FALSE(t.tick.polyShown());
    EXPECT_FALSE(t.tick.records().poly.active);
    EXPECT_EQ(t.tick.analyser().fedSinceReset, 0);
    EXPECT_EQ(t.tick.analyser().decimatedSamples(), 0u);

    // With the tuner off, the Poly display stays shown but nothing is fed.
    t.in.display = TunerTick::poly;
    t.in.analyse = false;
    t.run(0.2);
    EXPECT_TRUE(t.tick.polyShown());
    EXPECT_EQ(t.tick.analyser().decimatedSamples(), 0u);
}

TEST(TunerTick, TicksDoNotAllocateOncePrepared)
{
    TickedTuner t;
    t.in.display = TunerTick::strobe;
    t.signal = tone(330.0, -20.0);
    t.run(0.5);
    const int n = static_cast<int>(std::lround(kTickSeconds * kRate));
    std::vector<float> block(static_cast<std::size_t>(n));
    for (int tick = 0; tick < 30; ++tick)
    {
        for (int i = 0; i < n; ++i)
            block[static_cast<std::size_t>(i)] = static_cast<float>(t.signal(t.seconds + i / kRate));
        t.tap->push(block.data(), n);
        t.seconds += n / kRate;
        t.now += 33;
        AllocationScope scope;
        t.tick.tick(*t.tap, t.in);
        EXPECT_TRUE(scope.counts().none()) << tick;
    }
}

// On the processor the analysis runs only while an editor is open and the tuner is on.
TEST_F(ProcessorTest, TunerAnalysisNeedsAnEditorAndTheTuner)
{
    auto p = make(guitarProduct);
    prepareProcessor(*p, kRate, 512);
    const auto feed = [&](double hz)
    {
        std::vector<float> x(9600);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
        p->tunerTap().push(x.data(), static_cast<int>(x.size()));
        p->timerCallback();
    };
    const auto pitch = [&] { return static_cast<double>(p->tunerAnalysis().monophonic().medianPitchHz()); };
    feed(220.0);
    EXPECT_EQ(pitch(), 0.0);

    std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    feed(220.0);
    EXPECT_NEAR(pitch(), 220.0, 0.5);

    setParameter(*p, "tuner_on", 0.0f);
    feed(330.0);
    EXPECT_NEAR(pitch(), 220.0, 0.5) << "off, the reading stays";

    setParameter(*p, "tuner_on", 1.0f);
    juce::Thread::sleep(150); // a reading after a pause starts afresh
    feed(330.0);
    EXPECT_NEAR(pitch(), 330.0, 0.5);
    editor.reset();
}
