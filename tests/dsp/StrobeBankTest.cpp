#include "dsp/StrobeBank.h"

#include "dsp/TunerTap.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <vector>

using selvaneamp::core::StrobeBank;
using selvaneamp::core::TunerTap;

namespace
{
constexpr int kFloorDb = -60;

// A steady tone with harmonics 1, 2 and 4 pushed into a tap in 30 ms ticks, each followed by a
// strobe tick that is told the tone's pitch.
struct StrobeRig
{
    double rate;
    std::unique_ptr<TunerTap> tap = std::make_unique<TunerTap>();
    StrobeBank bank;
    double phase = 0.0;
    std::vector<float> block;

    explicit StrobeRig(double r) : rate(r) { bank.prepare(r); }

    void tick(double hz, float reportedHz, double amplitude = 0.2)
    {
        block.resize(static_cast<std::size_t>(std::lround(0.03 * rate)));
        for (auto& x : block)
        {
            const double w = 2.0 * std::numbers::pi * phase;
            x = static_cast<float>(amplitude *
                                   (std::sin(w) + 0.5 * std::sin(2.0 * w + 0.3) + 0.25 * std::sin(4.0 * w + 1.1)));
            phase += hz / rate;
            phase -= std::floor(phase);
        }
        tap->push(block.data(), static_cast<int>(block.size()));
        bank.update(*tap, reportedHz, 440.0f, kFloorDb);
    }
};

double centsToHz(double hz, double cents)
{
    return hz * std::exp2(cents / 1200.0);
}
} // namespace

TEST(StrobeBankTest, OneCentMovesTheStrobeAtTheSameSpeedForEveryNote)
{
    // 440 (2^(1/1200) - 1) strobe cycles per second for one cent, whatever the note.
    const double expected = 440.0 * (std::exp2(1.0 / 1200.0) - 1.0);
    double worst = 0.0;
    for (const double rate : {48000.0, 96000.0})
        for (const int note : {40, 45, 50, 55, 59, 64, 69, 81})
            for (const double cents : {1.0, -1.0})
            {
                StrobeRig rig(rate);
                const double hz = centsToHz(440.0 * std::exp2((note - 69) / 12.0), cents);
                for (int i = 0; i < 80; ++i)
                    rig.tick(hz, static_cast<float>(hz));
                ASSERT_EQ(rig.bank.selectedNote(), note);
                ASSERT_TRUE(rig.bank.isActive());
                for (int k = 0; k < StrobeBank::kRotators; ++k)
                {
                    const auto& r = rig.bank.rotator(k);
                    SCOPED_TRACE(testing::Message()
                                 << rate << " Hz, note " << note << ", " << cents << " cent, rotator " << k);
                    ASSERT_TRUE(r.enabled);
                    ASSERT_TRUE(r.locked);
                    EXPECT_NEAR(r.speed, cents * expected, 0.02 * expected);
                    worst = std::max(worst, std::abs(r.speed - cents * expected) / expected);
                    EXPECT_GT(r.relativeLevel, 0.0);
                    EXPECT_LE(r.relativeLevel, 1.0);
                }
                EXPECT_EQ(rig.bank.rotator(0).relativeLevel, 1.0); // the fundamental is the strongest
            }
    RecordProperty("worstRelativeSpeedError", std::to_string(worst));
}

TEST(StrobeBankTest, NoteIsHeldWithin65Cents)
{
    // Reported pitch in cents from A4 after A4 was selected, and the note then selected.
    const struct
    {
        double cents;
        int note;
    } cases[] = {{0.0, 69}, {49.0, 69}, {64.0, 69}, {66.0, 70}, {-64.0, 69}, {-66.0, 68}};
    for (const auto& c : cases)
    {
        StrobeRig rig(48000.0);
        rig.tick(440.0, 440.0f);
        ASSERT_EQ(rig.bank.selectedNote(), 69);
        const double hz = centsToHz(440.0, c.cents);
        rig.tick(hz, static_cast<float>(hz));
        EXPECT_EQ(rig.bank.selectedNote(), c.note) << c.cents;
        EXPECT_NEAR(rig.bank.noteFrequency(), 440.0 * std::exp2((c.note - 69) / 12.0), 1e-9);
    }
    // Without a pitch the note is not valid and nothing is demodulated.
    StrobeRig rig(48000.0);
    for (int i = 0; i < 40; ++i)
        rig.tick(440.0, 440.0f);
    ASSERT_TRUE(rig.bank.rotator(0).locked);
    rig.tick(440.0, 0.0f);
    EXPECT_FALSE(rig.bank.hasNote());
    EXPECT_FALSE(rig.bank.isActive());
    EXPECT_FALSE(rig.bank.rotator(0).locked);
    EXPECT_EQ(rig.bank.rotator(0).speed, 0.0);
}

TEST(StrobeBankTest, HarmonicRotatorsStayBelowTheBandLimit)
{
    // Rotator h is on while h times the note is under 0.45 of the rate: at 8 kHz a 1000 Hz note
    // keeps harmonics 1 and 2 (2000 < 3600) and drops 4 (4000 >= 3600).
    const struct
    {
        double rate, noteHz;
        bool on[3];
    } cases[] = {{8000.0, 1000.0, {true, true, false}},
                 {8000.0, 1900.0, {true, false, false}},
                 {48000.0, 1000.0, {true, true, true}},
                 {48000.0, 6000.0, {true, true, false}}};
    for (const auto& c : cases)
    {
        StrobeBank bank;
        bank.prepare(c.rate);
        bank.setNote(69, static_cast<float>(c.noteHz)); // note 69 at this reference is the note's pitch
        for (int k = 0; k < StrobeBank::kRotators; ++k)
        {
            EXPECT_EQ(bank.rotator(k).enabled, c.on[k]) << c.rate << " " << c.noteHz << " rotator " << k;
            const double increment =
                c.on[k] ? StrobeBank::kHarmonics[static_cast<std::size_t>(k)] * c.noteHz / c.rate : 0.0;
            EXPECT_DOUBLE_EQ(bank.rotator(k).increment, increment);
        }
    }
    // Demodulator bandwidth and settling: fc = clamp(f / 8, 2, 12) Hz; reference values from python.
    StrobeBank bank;
    bank.prepare(48000.0);
    bank.setNote(40, 440.0f);
    EXPECT_NEAR(bank.lowpassCoefficient(), 0.0013474709292249365, 1e-10);
    EXPECT_EQ(bank.samplesToLock(), 8900);
    bank.setNote(69, 440.0f);
    EXPECT_NEAR(bank.lowpassCoefficient(), 0.0015695632719552322, 1e-12);
    EXPECT_EQ(bank.samplesToLock(), 7640);
}

TEST(StrobeBankTest, GateAndCollapse)
{
    StrobeRig rig(48000.0);
    // Below the floor (-60 dB power) the gate stays shut and nothing locks.
    for (int i = 0; i < 40; ++i)
        rig.tick(220.0, 220.0f, 0.0005);
    EXPECT_FALSE(rig.bank.gateIsOpen());
    EXPECT_FALSE(rig.bank.rotator(0).locked);
    // A note opens it and locks.
    for (int i = 0; i < 40; ++i)
        rig.tick(220.0, 220.0f, 0.2);
    EXPECT_TRUE(rig.bank.gateIsOpen());
    EXPECT_TRUE(rig.bank.rotator(0).locked);
    // A collapse by more than 24 dB clears the demodulators and closes the gate until a new note
    // has held for 100 ms or risen 6 dB.
    rig.tick(220.0, 220.0f, 0.005);
    EXPECT_FALSE(rig.bank.rotator(0).locked);
    EXPECT_FALSE(rig.bank.gateIsOpen());
    for (int i = 0; i < 40; ++i)
        rig.tick(220.0, 220.0f, 0.2);
    EXPECT_TRUE(rig.bank.gateIsOpen());
    EXPECT_TRUE(rig.bank.rotator(0).locked);
}

TEST(StrobeBankTest, SuspendResynchronisesToTheTapAndTicksDoNotAllocate)
{
    StrobeRig rig(48000.0);
    for (int i = 0; i < 40; ++i)
        rig.tick(330.0, 330.0f);
    const double position = rig.bank.rotator(0).strobePosition;
    rig.bank.suspend(false);
    EXPECT_FALSE(rig.bank.inStrobeMode());
    // Samples pushed while suspended are never demodulated: the next tick starts from now.
    std::vector<float> backlog(20000, 0.3f);
    rig.tap->push(backlog.data(), static_cast<int>(backlog.size()));
    rig.bank.update(*rig.tap, 330.0f, 440.0f, kFloorDb);
    EXPECT_TRUE(rig.bank.inStrobeMode());
    EXPECT_EQ(rig.bank.rotator(0).accumulatedCycles, 0.0);
    EXPECT_EQ(rig.bank.rotator(0).strobePosition, 0.0);
    EXPECT_NE(position, 0.0);

    selvaneamp::test::AllocationScope scope;
    for (int i = 0; i < 20; ++i)
        rig.bank.update(*rig.tap, 330.0f, 440.0f, kFloorDb);
    EXPECT_TRUE(scope.counts().none());
}
