/*
 * Loads fixture rigs into a RigPlayer, moves controls and reads the player's own fields to see
 * which measured files it chose. A switch move picks a file that was measured and may pull other
 * controls along, while a gain move can fall between two files, which then share two slots by
 * weight. Both paths end in slotFile and slotKey, where the key is the file index plus one and 0
 * asks for nothing.
 */
#include "capture/rigplayer/RigPlayer.h"

#include "support/LinearModel.h"
#include "support/RigFixture.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace vantrel::rigplayer;
using selvaneamp::device::RigControl;
using selvaneamp::device::SweepBand;
using selvaneamp::device::ToneCurve;
using selvaneamp::device::TonePosition;
using selvaneamp::test::gainRig;
using selvaneamp::test::RigFixture;

TEST(RigPlayer, LoadSetsDefaultsAndClearForgetsTheRig)
{
    RigFixture rig = gainRig();
    RigPlayer player;
    ASSERT_TRUE(player.loadRig(rig.stage, rig.loader(), "amp"));
    EXPECT_EQ(player.models.size(), 4u);
    EXPECT_EQ(player.gainControl, "gain");
    EXPECT_EQ(player.gainMax, 10);
    EXPECT_EQ(player.gainValue, 5.0); // the gain default is the value nearest half the sweep
    EXPECT_EQ(player.positions, (Positions{{"gain", "10"}, {"channel", "clean"}}));
    EXPECT_EQ(player.rigKey, "rig:amp");

    // Taken before clear, to show that dropping the rig moves the generation on by exactly one.
    const auto generation = player.generation;
    player.clear();
    EXPECT_EQ(player.generation, generation + 1);
    EXPECT_FALSE(player.rigLoaded);
    EXPECT_TRUE(player.models.empty());
    EXPECT_FALSE(player.setControlValue("gain", 3.0));

    EXPECT_EQ(player.preloadBudget, 0);
    ASSERT_TRUE(player.loadRig(rig.stage, rig.loader(), ""));
    EXPECT_EQ(player.preloadBudget, RigPlayer::kDefaultPreloadBudget); // restored on every load
    EXPECT_EQ(player.rigKey, "load:1");

    RigFixture empty;
    EXPECT_FALSE(player.loadRig(empty.stage, empty.loader(), ""));
}

TEST(RigPlayer, ControlSetters)
{
    RigFixture rig = gainRig();
    RigPlayer player;
    player.loadRig(rig.stage, rig.loader(), "");
    // Numbers outside the range are clamped and still accepted: gain 12.7 becomes 10 and bass -2
    // becomes "0". Tone controls land on whole positions, so bass 3.5 is stored as "4", while an
    // unknown name is refused.
    struct Case
    {
        const char* name;
        double value;
        bool accepted;
        const char* stored; // tone text, or the gain value when numeric
    } cases[] = {
        {"gain", 12.7, true, "10"}, {"gain", -3.0, true, "0"},  {"bass", 3.5, true, "4"},
        {"bass", -2.0, true, "0"},  {"bass", 99.0, true, "10"}, {"nothing", 1.0, false, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(player.setControlValue(c.name, c.value), c.accepted) << c.name << " " << c.value;
        if (std::string(c.name) == "gain")
            EXPECT_EQ(player.gainValue, std::stod(c.stored));
        else if (c.accepted)
            EXPECT_EQ(player.tonePositions[c.name], c.stored);
    }
    EXPECT_TRUE(player.setControlPosition("gain", "5"));
    EXPECT_EQ(player.gainValue, 5.0);
    // Text is not clamped the way numbers are: -3.0 was accepted as 0 above, but "-1" is refused.
    EXPECT_FALSE(player.setControlPosition("gain", "-1"));
    EXPECT_FALSE(player.setControlPosition("presence", "loud")); // stepped: only its own positions
    EXPECT_TRUE(player.setControlPosition("presence", "on"));
}

TEST(RigPlayer, DevicePositionsFollowMeasuredFiles)
{
    RigFixture rig = gainRig();
    RigPlayer player;
    player.loadRig(rig.stage, rig.loader(), "");
    const Positions before = player.positions;
    EXPECT_FALSE(player.setControlPosition("channel", "crunch"));
    EXPECT_EQ(player.positions, before);

    // Only gain 5 was measured on the lead channel: the switch takes the whole measured setting.
    EXPECT_TRUE(player.setControlPosition("channel", "lead"));
    EXPECT_EQ(player.positions, (Positions{{"gain", "5"}, {"channel", "lead"}}));
    EXPECT_EQ(player.slotFile[0], 3);
    EXPECT_EQ(player.slotKey[0], 4u);

    // Scoring: a file that keeps the other controls wins over one that only matches defaults.
    RigFixture three;
    // Four of the eight combinations were measured, so changing one control cannot always keep the
    // other two.
    three.addControl("a", RigControl::generic, {"x", "y"});
    three.addControl("b", RigControl::generic, {"p", "q"});
    three.addControl("c", RigControl::generic, {"m", "n"});
    three.addFile("1", {{"a", "x"}, {"b", "p"}, {"c", "m"}}, {});
    three.addFile("2", {{"a", "y"}, {"b", "p"}, {"c", "m"}}, {});
    three.addFile("3", {{"a", "y"}, {"b", "q"}, {"c", "n"}}, {});
    three.addFile("4", {{"a", "x"}, {"b", "q"}, {"c", "n"}}, {});
    RigPlayer scored;
    scored.loadRig(three.stage, three.loader(), "");
    Positions p{{"a", "y"}, {"b", "q"}, {"c", "m"}};
    EXPECT_EQ(scored.selectPosition(p, "a", "x"), 0); // keeps c (4) over keeping b (4): tie, more defaults win
    Positions q{{"a", "x"}, {"b", "q"}, {"c", "n"}};
    // Files 1 and 2 both have a=y. File 2 keeps b=q and c=n, file 1 keeps neither, so 2 wins and
    // the map passed in holds its positions afterwards.
    EXPECT_EQ(scored.selectPosition(q, "a", "y"), 2);
    EXPECT_EQ(q, (Positions{{"a", "y"}, {"b", "q"}, {"c", "n"}}));
}

TEST(RigPlayer, ResolutionSlotsWeightsAndLevels)
{
    RigFixture rig = gainRig();
    RigPlayer player;
    player.setPreloadBudget(0);
    player.loadRig(rig.stage, rig.loader(), "");
    // On the clean channel files 0, 1 and 2 sit at gain 0, 5 and 10, and the weight is the share
    // of slot 1. Gain 7.5 lies halfway between 5 and 10: file 1 stays in slot 1 from the row
    // before and file 2 replaces file 0. On a measured gain both slots name the same file.
    struct Case
    {
        double gain;
        int fileA, fileB;
        double weight;
        std::uint64_t keyA, keyB;
    } cases[] = {
        {2.5, 0, 1, 0.5, 1, 2},
        {7.5, 2, 1, 0.5, 3, 2},
        {10.0, 2, 2, 0.0, 3, 3},
        {0.0, 0, 0, 0.0, 1, 1},
    };
    for (const auto& c : cases)
    {
        player.setControlValue("gain", c.gain);
        EXPECT_EQ(player.slotFile[0], c.fileA) << c.gain;
        EXPECT_EQ(player.slotFile[1], c.fileB) << c.gain;
        EXPECT_DOUBLE_EQ(player.slotWeight, c.weight) << c.gain;
        EXPECT_EQ(player.slotKey[0], c.keyA) << c.gain;
        EXPECT_EQ(player.slotKey[1], c.keyB) << c.gain;
    }
    // Holds because the last row left the gain at 0, which puts file 0 in slot 0.
    EXPECT_DOUBLE_EQ(player.slotInputDb[0], -6.0); // the file at gain 0 was measured 6 dB down
}

TEST(RigPlayer, NearestOnlyPickHoldsItsFileNearTheMiddle)
{
    RigFixture rig = gainRig();
    RigPlayer player;
    player.setPreloadBudget(0);
    player.setPickMode(1);
    player.loadRig(rig.stage, rig.loader(), "");
    // The rows form one sweep from the default gain 5, so their order matters. The middle between
    // files 0 and 1 is 2.5: at 2.25 file 1 is held although file 0 is nearer, at 2.75 file 0 is
    // held in turn, and 1.5 and 3.5 are far enough past the middle to switch.
    struct Case
    {
        double gain;
        int file;
    } cases[] = {{2.5, 1}, {2.25, 1}, {1.5, 0}, {2.75, 0}, {3.5, 1}, {7.5, 1}, {8.5, 2}};
    for (const auto& c : cases)
    {
        player.setControlValue("gain", c.gain);
        EXPECT_EQ(player.lastPickedFile, c.file) << c.gain;
        const int audible = player.slotWeight >= 0.5 ? 1 : 0;
        EXPECT_EQ(player.slotFile[audible], c.file) << c.gain;
        EXPECT_EQ(player.slotKey[1 - audible], 0u) << c.gain; // the silent slot asks for nothing
    }
}

TEST(RigPlayer, PreloadSetCoversTheSweepAndNearbySwitchSettings)
{
    // Pairs are model key and slot, compared in order. Key 4 is the lead-channel file; its two
    // entries come last, so the smaller budget drops them first.
    struct Case
    {
        int budget;
        std::vector<RigPlayer::WantedModel> wanted;
    } cases[] = {
        {8, {{3, 0}, {2, 1}, {1, 0}, {1, 1}, {3, 1}, {4, 0}, {4, 1}}},
        {6, {{3, 0}, {2, 1}, {1, 0}, {1, 1}, {3, 1}}},
    };
    for (const auto& c : cases)
    {
        RigFixture rig = gainRig();
        RigPlayer player;
        player.setPreloadBudget(c.budget);
        player.loadRig(rig.stage, rig.loader(), "");
        std::vector<RigPlayer::WantedModel> got;
        for (const auto& e : player.entries)
        {
            EXPECT_TRUE(e.wanted);
            EXPECT_EQ(e.state, RigPlayer::entryWanted);
            got.push_back({e.modelKey, e.slot});
        }
        EXPECT_EQ(got, c.wanted) << c.budget;
    }
}
