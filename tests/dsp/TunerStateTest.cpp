#include "dsp/TunerState.h"

#include "dsp/NoteAndCents.h"
#include "dsp/StrobeBank.h"
#include "dsp/TunerTap.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>

using selvaneamp::core::StrobeBank;
using selvaneamp::core::TunerHistory;
using selvaneamp::core::TunerState;
using selvaneamp::core::TunerTap;

namespace
{
constexpr double kRate = 48000.0;
constexpr std::uint32_t kStartMs = 100000;
constexpr int kTickMs = 30;

double amplitudeForRmsDb(double db)
{
    return std::sqrt(2.0) * std::pow(10.0, db / 20.0);
}

// A tuner driven tick by tick: each tick pushes the signal up to the tick's time, then updates.
struct Tuner
{
    std::uint32_t now = kStartMs;
    std::unique_ptr<TunerTap> tap = std::make_unique<TunerTap>();
    StrobeBank strobe;
    TunerState state{[this] { return now; }};
    TunerState::Settings settings{kRate, 40.0, -60, 440.0f};
    std::function<double(double)> signal; // sample at time t in seconds, t = 0 at the first tick
    double pushedSeconds = -0.2;          // the first tick sees a steady window

    void runTo(double seconds)
    {
        const auto n = static_cast<int>(std::lround((seconds - pushedSeconds) * kRate));
        std::vector<float> block(static_cast<std::size_t>(std::max(0, n)));
        for (int i = 0; i < n; ++i)
            block[static_cast<std::size_t>(i)] = static_cast<float>(signal(pushedSeconds + (i + 1) / kRate));
        if (n > 0)
            tap->push(block.data(), n);
        pushedSeconds = seconds;
        now = kStartMs + static_cast<std::uint32_t>(std::lround(seconds * 1000.0));
        state.update(*tap, settings, strobe);
    }
};

double toneAt(double t, double hz, double rmsDb)
{
    return amplitudeForRmsDb(rmsDb) * std::sin(2.0 * std::numbers::pi * hz * t);
}
} // namespace

TEST(TunerStateTest, MainsHumIsRecognisedOnFirstToFourthHarmonics)
{
    const struct
    {
        float hz;
        int mains;
    } cases[] = {{100.0f, 50}, {180.0f, 60}, {82.41f, 0}, {240.0f, 60}, {50.0f, 50}, {60.0f, 60}, {120.0f, 60},
                 {150.0f, 50}, {200.0f, 50}, {50.1f, 50}, {50.2f, 0},   {250.0f, 0}, {0.0f, 0},   {-100.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(selvaneamp::core::detectMainsHum(c.hz), c.mains) << c.hz;
}

TEST(TunerStateTest, NearestNoteAndTheReading)
{
    // Reference values: 12 log2(f / ref) + 69, rounded half away from zero (python).
    const struct
    {
        double hz, reference;
        int note;
        double cents;
    } cases[] = {{440.0, 440.0, 69, 0.0},        {445.0, 440.0, 69, 19.562175},  {466.1637615, 440.0, 70, 0.0},
                 {82.41, 440.0, 40, 0.065351},   {453.0, 432.0, 70, -17.824315}, {27.5, 440.0, 21, 0.0},
                 {4186.01, 440.0, 108, 0.000395}};
    for (const auto& c : cases)
    {
        const auto r = selvaneamp::nearestNote(c.hz, c.reference);
        EXPECT_EQ(r.note, c.note) << c.hz;
        EXPECT_NEAR(r.cents, c.cents, 1e-4) << c.hz;
    }
    EXPECT_EQ(selvaneamp::tunerReading(0.0f, 440.0f).note, 0);
    EXPECT_EQ(selvaneamp::tunerReading(0.0f, 440.0f).cents, 0.0f);
    EXPECT_EQ(selvaneamp::nearestNote(std::nan(""), 440.0).note, 0);
    EXPECT_EQ(selvaneamp::tunerReading(445.0f, 440.0f).note, 69);
}

TEST(TunerStateTest, HistorySpreadAndDriftSlope)
{
    TunerHistory h;
    EXPECT_EQ(h.spread(0, 1000).range, -2000.0f);
    EXPECT_EQ(h.driftSlope(2500, 1000), -1e9);
    // Levels falling by 2 dB per second, one entry every 100 ms.
    for (int i = 0; i < 7; ++i)
    {
        h.advance();
        h.newest() = {static_cast<std::uint32_t>(5000 + 100 * i), -20.0f - 0.2f * i, 0.0f};
    }
    EXPECT_EQ(h.driftSlope(2500, 5600), -1e9); // seven entries are too few
    h.advance();
    h.newest() = {5700, -21.4f, 0.0f};
    EXPECT_NEAR(h.driftSlope(2500, 5700), -2.0, 1e-4);
    EXPECT_NEAR(h.driftSlope(2500, 5700 + 300), -2.0, 1e-4); // the slope does not depend on now
    EXPECT_EQ(h.driftSlope(650, 5700), -1e9);                // only entries younger than 650 ms
    const auto s = h.spread(5700 - 250, 5700);               // ages 0, 100, 200
    EXPECT_NEAR(s.range, 0.4f, 1e-5f);
    EXPECT_NEAR(s.max, -21.0f, 1e-5f);
    EXPECT_EQ(h.spread(10000, 11000).range, -2000.0f); // nothing that young
}

TEST(TunerStateTest, NoteStatesFollowAScriptedTimeline)
{
    // A steady 100 Hz tone (mains hum), a pluck well above it that decays, a steady 110 Hz tone, a
    // 1.5 dB step, then a fade at 2 dB per second (slow enough not to count as a change of level).
    // Levels are RMS dBFS.
    Tuner tuner;
    tuner.signal = [](double t)
    {
        if (t < 2.0)
            return toneAt(t, 100.0, -30.0);
        if (t < 4.0)
            return toneAt(t, 146.83, -15.0) * std::exp(-(t - 2.0));
        if (t < 6.0)
            return toneAt(t, 110.0, -25.0);
        if (t < 7.5)
            return toneAt(t, 110.0, -23.5);
        return toneAt(t, 110.0, -23.5 - 2.0 * (t - 7.5));
    };
    const struct
    {
        double seconds;
        int state;
        int hum;
    } timeline[] = {
        {0.75, TunerState::idle, 0},                                    // steady, but 800 ms have not passed
        {0.84, TunerState::sustain, 50},                                // steady for 800 ms: a hum at 100 Hz
        {1.50, TunerState::sustain, 50}, {2.10, TunerState::attack, 0}, // the pluck rises 15 dB over the held hum level
        {3.90, TunerState::attack, 0},                                  // still decaying, never steady
        {4.20, TunerState::attack, 0},                                  // a new tone rises over the decayed pluck
        {5.40, TunerState::sustain, 0},                                 // steady after 950 ms
        {6.20, TunerState::idle, 0},    // after a flat stretch the level moved by 1.5 dB
        {7.30, TunerState::sustain, 0}, // steady again
        {11.7, TunerState::sustain, 0}, // fading, but not yet 2.5 dB under the held hum level
        {12.3, TunerState::idle, 0},    // a smooth decay below it
    };
    std::size_t next = 0;
    for (int tick = 0; next < std::size(timeline); ++tick)
    {
        const double t = tick * kTickMs / 1000.0;
        tuner.runTo(t);
        if (t + 1e-9 >= timeline[next].seconds)
        {
            EXPECT_EQ(tuner.state.noteState(), timeline[next].state) << "at " << t << " s";
            EXPECT_EQ(tuner.state.mainsHumHz(), timeline[next].hum) << "at " << t << " s";
            if (timeline[next].seconds == 1.50)
                EXPECT_NEAR(tuner.state.heldLevelDb(), -30.0f, 0.1f);
            ++next;
        }
    }
}

TEST(TunerStateTest, MedianPitchSmoothedCentsAndExpiry)
{
    Tuner tuner;
    double hz = 440.0 * std::exp2(3.0 / 1200.0);
    bool sounding = true;
    tuner.signal = [&](double t) { return sounding ? toneAt(t, hz, -20.0) : 0.0; };
    tuner.runTo(0.0);
    // A fresh reading takes the cents at once.
    EXPECT_NEAR(tuner.state.medianPitchHz(), hz, hz * 6e-5); // 0.1 cent
    EXPECT_NEAR(tuner.state.smoothedCents(), 3.0f, 0.05f);
    EXPECT_EQ(tuner.state.reading().note, 69);

    // A change of pitch is followed through the median of five and the smoothing by 0.3 a tick.
    hz = 440.0 * std::exp2(13.0 / 1200.0);
    double t = 0.0;
    for (int i = 0; i < 2; ++i)
        tuner.runTo(t += 0.03);
    EXPECT_LT(tuner.state.smoothedCents(), 10.0f); // the median and the smoothing hold it back
    for (int i = 0; i < 20; ++i)
        tuner.runTo(t += 0.03);
    EXPECT_NEAR(tuner.state.smoothedCents(), 13.0f, 0.05f);

    // Without a pitch the last reading stays for 700 ms, then goes.
    sounding = false;
    tuner.runTo(t += 0.3); // the window's newest part is silent now
    const double lastPitch = tuner.state.medianPitchHz();
    EXPECT_GT(lastPitch, 0.0);
    tuner.runTo(t += 0.35);
    EXPECT_EQ(tuner.state.medianPitchHz(), lastPitch);
    tuner.runTo(t += 0.4);
    EXPECT_EQ(tuner.state.medianPitchHz(), 0.0f);
    EXPECT_EQ(tuner.state.reading().note, 0);
}

TEST(TunerStateTest, HistorySlotsAndExpiry)
{
    Tuner tuner;
    tuner.signal = [](double t) { return toneAt(t, 196.0, -20.0); };
    // Readings 10 ms apart share a slot; a new slot opens once 20 ms have passed.
    for (int i = 0; i < 10; ++i)
        tuner.runTo(i * 0.01);
    EXPECT_EQ(tuner.state.levelHistory().count(), 5);
    EXPECT_EQ(tuner.state.levelHistory().back(0).timeMs, kStartMs + 90);

    // After 1.5 s without a tick the history is stale: it starts again, idle.
    for (int i = 0; i < 40; ++i)
        tuner.runTo(0.1 + i * 0.03);
    EXPECT_EQ(tuner.state.noteState(), TunerState::sustain);
    tuner.runTo(1.27 + 1.6);
    EXPECT_EQ(tuner.state.levelHistory().count(), 1);
    EXPECT_EQ(tuner.state.noteState(), TunerState::idle);
}

TEST(TunerStateTest, RateChangePreparesTheDetectorAndStrobeAndClearsTheReadings)
{
    Tuner tuner;
    tuner.signal = [](double t) { return toneAt(t, 220.0, -20.0); };
    tuner.runTo(0.0);
    EXPECT_EQ(tuner.state.detectorRate(), kRate);
    EXPECT_GT(tuner.state.medianPitchHz(), 0.0f);
    tuner.settings.sampleRate = 96000.0;
    tuner.settings.lowestHz = 10.0; // clamped to 20
    tuner.settings.referenceHz = 0.0f;
    tuner.state.update(*tuner.tap, tuner.settings, tuner.strobe);
    EXPECT_EQ(tuner.state.detectorRate(), 96000.0);
    EXPECT_EQ(tuner.state.pitchDetector().decimationFactor(), 8);
    EXPECT_EQ(tuner.state.pitchDetector().minHz, 20.0);
    EXPECT_EQ(tuner.state.reference(), 440.0f);
    EXPECT_EQ(tuner.state.levelHistory().count(), 1); // cleared, then this tick's reading
    tuner.settings.lowestHz = 1000.0;
    tuner.state.update(*tuner.tap, tuner.settings, tuner.strobe);
    EXPECT_EQ(tuner.state.pitchDetector().minHz, 400.0);
}

TEST(TunerStateTest, TicksDoNotAllocateOncePrepared)
{
    Tuner tuner;
    tuner.signal = [](double t) { return toneAt(t, 82.41, -20.0); };
    tuner.runTo(0.0);
    std::vector<float> block(1440, 0.1f);
    selvaneamp::test::AllocationScope scope;
    for (int i = 1; i <= 20; ++i)
    {
        tuner.tap->push(block.data(), static_cast<int>(block.size()));
        tuner.now += 30;
        tuner.state.update(*tuner.tap, tuner.settings, tuner.strobe);
    }
    EXPECT_TRUE(scope.counts().none());
}
