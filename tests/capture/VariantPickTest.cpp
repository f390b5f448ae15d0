/*
 * Checks which capture files are played for a control value that lies between measured ones. Files
 * whose other settings match become candidates, ordered by the swept value, and the two around the
 * value are blended. The two files are then assigned to slots A and B by the parity of their
 * interval, so that a file keeps its slot when the value crosses into the next interval.
 */
#include "capture/rigplayer/VariantPick.h"

#include <gtest/gtest.h>

using namespace vantrel::rigplayer;
using selvaneamp::device::CaptureFile;
using selvaneamp::device::ModelSet;
using selvaneamp::device::RigControl;

namespace
{
// Gain measured at 0, 5 and 10 with the channel "clean"; gain 5 also with "lead"; files listed out of order.
ModelSet gainSet()
{
    ModelSet set;
    RigControl gain;
    gain.name = "gain";
    gain.role = RigControl::gain;
    gain.values = {"0", "5", "10"};
    gain.sweep = 10;
    RigControl channel;
    channel.name = "channel";
    channel.role = RigControl::channel;
    channel.values = {"clean", "lead"};
    set.controls = {gain, channel};
    auto file = [](const char* name, const char* g, const char* ch)
    {
        CaptureFile f;
        f.file = name;
        f.settings = {{"gain", g}, {"channel", ch}};
        return f;
    };
    // Tests refer to files by index in this list: 0 is gain 10, 1 is gain 0, 2 is gain 5, 4 is the
    // lead file. Index 3 repeats the settings of 2, and the expected three candidates show that
    // such a pair counts once, with the first file used.
    set.files = {file("g10.nam", "10", "clean"), file("g0.nam", "0", "clean"), file("g5.nam", "5", "clean"),
                 file("g5b.nam", "5", "clean"), file("lead.nam", "5", "lead")};
    return set;
}
} // namespace

TEST(VariantPick, CandidatesWeightsAndParitySlots)
{
    const ModelSet set = gainSet();
    // The gain given here does not limit the candidates, as gain is the swept control and x stands
    // in for it.
    const Positions clean{{"gain", "5"}, {"channel", "clean"}};
    struct Case
    {
        double x, crossover, width;
        int fileA, fileB;
        // The blend runs over a window of the given width around the crossover. With 0.5 and 0.5
        // it spans 0.25 to 0.75 of the interval, so x = 2 between 0 and 5 is at 0.4 and gives (0.4
        // - 0.25) / 0.5 = 0.3. At x = 5 slot B has weight 1, so slot A can change from file 1 to
        // file 0 unheard.
        double weightB, overshoot;
    } cases[] = {
        {2.5, 0.5, 1.0, 1, 2, 0.5, 0.0}, // 0 and 5: A plays 0, B plays 5
        {7.5, 0.5, 1.0, 0, 2, 0.5, 0.0}, // 5 and 10: the odd interval swaps, B keeps 5
        {0.0, 0.5, 1.0, 1, 1, 0.0, 0.0},   {12.0, 0.5, 1.0, 0, 0, 0.0, 0.1}, // overshoot 0.05 dB per unit
        {-2.0, 0.5, 1.0, 1, 1, 0.0, -0.1}, {5.0, 0.5, 1.0, 0, 2, 1.0, 0.0},  // exactly on a candidate
        {1.0, 0.5, 1.0, 1, 2, 0.2, 0.0},   {2.4, 0.5, 0.0, 1, 2, 0.0, 0.0},  // zero width switches hard
        {2.5, 0.5, 0.0, 1, 2, 1.0, 0.0},   {1.0, 0.5, 0.5, 1, 2, 0.0, 0.0},  // narrow width holds the lower file
        {2.0, 0.5, 0.5, 1, 2, 0.3, 0.0},
    };
    for (const auto& c : cases)
    {
        const VariantPick pick = pickVariants(set, "gain", clean, c.x, c.crossover, c.width);
        ASSERT_EQ(pick.candidates.size(), 3u);
        const SlotChoice s = slotsOf(pick);
        EXPECT_EQ(s.fileA, c.fileA) << c.x << " " << c.width;
        EXPECT_EQ(s.fileB, c.fileB) << c.x << " " << c.width;
        EXPECT_NEAR(s.weightB, c.weightB, 1e-12) << c.x << " " << c.width;
        EXPECT_NEAR(pick.overshoot, c.overshoot, 1e-12) << c.x;
    }
}

TEST(VariantPick, OtherControlsMustMatch)
{
    const ModelSet set = gainSet();
    const VariantPick lead = pickVariants(set, "gain", {{"channel", "lead"}}, 3.0, 0.5, 1.0);
    // A single candidate fills both slots, whatever the value of x.
    ASSERT_EQ(lead.candidates.size(), 1u);
    EXPECT_EQ(lead.fileA, 4);
    EXPECT_EQ(lead.fileB, 4);

    const VariantPick none = pickVariants(set, "gain", {{"channel", "crunch"}}, 3.0, 0.5, 1.0);
    EXPECT_TRUE(none.candidates.empty());
    EXPECT_EQ(none.fileA, -1);

    // Without a swept control the exact match is played.
    const VariantPick exact = pickVariants(set, "", {{"gain", "5"}, {"channel", "lead"}}, 0.0, 0.5, 1.0);
    EXPECT_EQ(exact.fileA, 4);
    EXPECT_EQ(exact.fileB, 4);
    // An exact lookup needs the channel too; gain alone matches no file.
    EXPECT_EQ(findFile(set, {{"gain", "5"}}), -1);
}
