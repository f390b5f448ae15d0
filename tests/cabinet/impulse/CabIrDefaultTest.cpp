/*
 * Follows what a CabIr slot plays after useDefault: a single 1.0 until setDefaultImpulse has
 * supplied a file, and that file's impulse from then on. Installation happens on a worker, so
 * installed() has to succeed before runningImpulse shows what was asked for. The second test is
 * one sequence on one slot, and its later comparisons rely on impulses captured earlier.
 */
#include "cabinet/impulse/CabIr.h"
#include "support/CabIrFixture.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using selvaneamp::core::CabIr;
using selvaneamp::core::CabShaping;
using selvaneamp::test::decayingNoise;
using selvaneamp::test::monoWav;
using selvaneamp::test::noise;
using selvaneamp::test::playCab;
using selvaneamp::test::settleCab;

namespace
{
bool installed(CabIr& cab)
{
    return cab.waitUntilInstalled(selvaneamp::test::kInstallTimeoutSeconds);
}

// Different seeds give different noise, which the comparisons between default and user impulses
// depend on.
std::vector<std::uint8_t> cabinetFile(int length, unsigned seed, std::uint32_t rate)
{
    return monoWav(decayingNoise(length, seed, 0.5f, 7.0f), rate);
}
} // namespace

TEST(CabIrDefault, WithoutADefaultCabinetTheStagePassesTheSignal)
{
    for (const double rate : {48000.0, 44100.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        CabIr cab;
        ASSERT_TRUE(cab.prepare(rate, 128, 1));
        cab.useDefault();
        ASSERT_TRUE(installed(cab));
        EXPECT_EQ(cab.runningImpulse(), std::vector<float>{1.0f});
        settleCab(cab, 1, 128);
        const auto x = noise(2000, 1, 0.5f);
        // Exact comparison: the neutral stage may add neither delay nor rounding.
        EXPECT_EQ(playCab(cab, x, 1, 128)[0], x);

        // Shaping still applies to it.
        CabShaping shaping;
        shaping.hpfOn = true;
        shaping.hpfHz = 100.0f;
        cab.setShaping(shaping);
        ASSERT_TRUE(installed(cab));
        // A 100 Hz high-pass rings on long after the pulse, so the one-sample impulse grows to
        // hundreds of samples.
        EXPECT_GT(cab.runningImpulse().size(), 100u);
    }
}

TEST(CabIrDefault, TheGivenDefaultCabinetReplacesTheNeutralOneWhereverItPlays)
{
    CabIr cab;
    ASSERT_TRUE(cab.prepare(48000.0, 256, 2));
    cab.useDefault();
    const auto defaultFile = cabinetFile(4800, 2, 48000);
    const auto userFile = cabinetFile(2400, 3, 44100);

    ASSERT_TRUE(cab.setDefaultImpulse(defaultFile.data(), defaultFile.size()));
    ASSERT_TRUE(installed(cab));
    const auto defaultImpulse = cab.runningImpulse();
    EXPECT_GT(defaultImpulse.size(), 1000u); // the slot played the default: it now plays the given one

    ASSERT_TRUE(cab.loadFromMemory(userFile.data(), userFile.size()));
    ASSERT_TRUE(installed(cab));
    const auto userImpulse = cab.runningImpulse();
    EXPECT_NE(userImpulse, defaultImpulse);

    // A new default while a file plays leaves the file playing; a bad one changes nothing.
    const auto otherDefault = cabinetFile(4800, 4, 48000);
    ASSERT_TRUE(cab.setDefaultImpulse(otherDefault.data(), otherDefault.size()));
    ASSERT_TRUE(installed(cab));
    EXPECT_EQ(cab.runningImpulse(), userImpulse);
    const std::vector<std::uint8_t> junk(100, 7);
    EXPECT_FALSE(cab.setDefaultImpulse(junk.data(), junk.size()));

    cab.useDefault();
    ASSERT_TRUE(installed(cab));
    const auto otherImpulse = cab.runningImpulse();
    EXPECT_NE(otherImpulse, defaultImpulse);
    EXPECT_NE(otherImpulse, userImpulse);

    // A new run rate empties the slot; the default stays known.
    ASSERT_TRUE(cab.prepare(96000.0, 256, 2));
    // Checked without waiting, because prepare itself empties the slot.
    EXPECT_TRUE(cab.runningImpulse().empty());
    cab.useDefault();
    ASSERT_TRUE(installed(cab));
    // 4800 samples at 48 kHz last 0.1 s, which is about 9600 samples at 96 kHz before the quiet
    // ends are stripped.
    EXPECT_GT(cab.runningImpulse().size(), 2000u);
}
