/*
 * Checks what the cabinet stage plays when no file is loaded: a one-sample unit impulse at first,
 * then whatever default impulse it has been given. The tests call prepare, then useDefault, and
 * look at the result through runningImpulse or by playing noise through the stage in blocks.
 * Comparing the running impulses tells the defaults and a loaded file apart.
 */
#include "support/ImpulseFiles.h"
#include "support/Signals.h"
#include "synth/CabIr.h"

#include <gtest/gtest.h>

using selvaneamp::core::CabIr;
using selvaneamp::core::CabShaping;
using selvaneamp::test::monoWav;
using selvaneamp::test::noise;

namespace
{
std::vector<float> play(CabIr& cab, std::vector<float> x, int block)
{
    for (std::size_t start = 0; start < x.size(); start += static_cast<std::size_t>(block))
    {
        float* p[1] = {x.data() + start};
        // The last block may be shorter: 2000 samples in blocks of 128 are 15 full blocks and one
        // of 80.
        cab.process(p, 1, static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - start)),
                    true);
    }
    return x;
}

void settle(CabIr& cab, int block)
{
    // Silence for the whole tail plus one block flushes what the stage still holds, so the
    // comparison that follows sees only its own input.
    play(cab, std::vector<float>(static_cast<std::size_t>(cab.tailLength() + block), 0.0f), block);
}

std::vector<float> cabinetLike(int length, unsigned seed)
{
    auto h = noise(length, seed, 0.5f);
    // The noise decays from full level to about e^-7, a thousandth, at the last sample.
    for (int i = 0; i < length; ++i)
        h[static_cast<std::size_t>(i)] *= std::exp(-7.0f * static_cast<float>(i) / static_cast<float>(length));
    return h;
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
        EXPECT_EQ(cab.runningImpulse(), std::vector<float>{1.0f});
        settle(cab, 128);
        const auto x = noise(2000, 1, 0.5f);
        // Exact equality holds only if the stage adds neither delay nor rounding.
        EXPECT_EQ(play(cab, x, 128), x);

        // Shaping still applies to it.
        CabShaping shaping;
        shaping.hpfOn = true;
        shaping.hpfHz = 100.0f;
        cab.setShaping(shaping);
        EXPECT_GT(cab.runningImpulse().size(), 100u);
    }
}

TEST(CabIrDefault, TheGivenDefaultCabinetReplacesTheNeutralOneWhereverItPlays)
{
    CabIr cab;
    ASSERT_TRUE(cab.prepare(48000.0, 256, 2));
    cab.useDefault();
    const auto defaultFile = monoWav(cabinetLike(4800, 2), 48000);
    const auto userFile = monoWav(cabinetLike(2400, 3), 44100);

    ASSERT_TRUE(cab.setDefaultImpulse(defaultFile.data(), defaultFile.size()));
    const auto defaultImpulse = cab.runningImpulse();
    EXPECT_GT(defaultImpulse.size(), 1000u); // the slot played the default: it now plays the given one

    ASSERT_TRUE(cab.loadFromMemory(userFile.data(), userFile.size()));
    const auto userImpulse = cab.runningImpulse();
    EXPECT_NE(userImpulse, defaultImpulse);

    // A new default while a file plays leaves the file playing; a bad one changes nothing.
    const auto otherDefault = monoWav(cabinetLike(4800, 4), 48000);
    ASSERT_TRUE(cab.setDefaultImpulse(otherDefault.data(), otherDefault.size()));
    EXPECT_EQ(cab.runningImpulse(), userImpulse);
    const std::vector<std::uint8_t> junk(100, 7);
    EXPECT_FALSE(cab.setDefaultImpulse(junk.data(), junk.size()));

    // This default was handed over while the file played and before the junk was refused; hearing
    // it now shows that it was kept through both.
    cab.useDefault();
    const auto otherImpulse = cab.runningImpulse();
    EXPECT_NE(otherImpulse, defaultImpulse);
    EXPECT_NE(otherImpulse, userImpulse);

    // A new run rate empties the slot; the default stays known.
    ASSERT_TRUE(cab.prepare(96000.0, 256, 2));
    EXPECT_TRUE(cab.runningImpulse().empty());
    cab.useDefault();
    EXPECT_GT(cab.runningImpulse().size(), 2000u);
}
