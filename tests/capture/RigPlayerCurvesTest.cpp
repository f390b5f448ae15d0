/*
 * Checks the values RigPlayer derives from a rig's tone curves and blends: filter bands, summed
 * level curves, impulses and dry and wet gains. No audio is played; the values must be ready as
 * soon as loadRig or a control setter returns. Group 0 sits before the models and group 1 after
 * them. Expected bands come from designBiquad and designSweepBand themselves, so the tests pin
 * down which inputs the player passes to them, not the filter arithmetic.
 */
#include "capture/rigplayer/RigPlayer.h"
#include "support/LinearModel.h"
#include "support/RigFixture.h"

#include <gtest/gtest.h>

using namespace vantrel::rigplayer;
using selvaneamp::device::RigBlend;
using selvaneamp::device::SweepBand;
using selvaneamp::device::ToneBand;
using selvaneamp::device::ToneCurve;
using selvaneamp::device::TonePosition;
using selvaneamp::test::RigFixture;

namespace
{
RigFixture oneModelRig()
{
    RigFixture rig;
    rig.addFile("amp.nam", {}, selvaneamp::test::linearModel({1.0f}));
    return rig;
}

// The only position is also the default, so its sections are active right after loading. They are
// bells at 100, 200, 300 Hz and so on.
ToneCurve steppedCurve(const std::string& name, const std::string& placement, int sections)
{
    ToneCurve c;
    c.name = name;
    c.placement = placement;
    c.defaultValue = "on";
    c.positions = {TonePosition{"on"}};
    for (int i = 0; i < sections; ++i)
        c.positions[0].sections.push_back({ToneBand::bell, 100.0 + 100.0 * i, 1.0, 1.0, 0.5});
    return c;
}

// The curve has the same level at all 31 points, so sums stay easy to predict on whatever grid the
// player uses.
ToneCurve levelCurve(const std::string& name, double fHi, double db)
{
    ToneCurve c;
    c.name = name;
    c.placement = "post";
    c.defaultValue = "0";
    c.f_lo = 20.0;
    c.f_hi = fHi;
    c.points = 31;
    c.positions = {TonePosition{"0"}};
    c.positions[0].db.assign(31, db);
    return c;
}

struct PreparedPlayer
{
    RigPlayer player;
    explicit PreparedPlayer(const RigFixture& rig)
    {
        // Band coefficients depend on the sample rate, so prepare comes before loadRig.
        player.prepare(48000.0, 128, 2);
        player.loadRig(rig.stage, rig.loader(), "");
    }
};
} // namespace

TEST(RigPlayerCurves, BandGroupsAndOverflow)
{
    RigFixture rig = oneModelRig();
    // Group 1 receives 20 + 6 = 26 bands, two over its limit. "Post" with a capital matches no
    // placement: its three bands are neither used nor counted, otherwise droppedBands would be 5.
    rig.stage.tone = {steppedCurve("a", "pre", 2), steppedCurve("b", "post", 20), steppedCurve("c", "post", 6),
                      steppedCurve("d", "Post", 3)};
    PreparedPlayer p(rig);
    EXPECT_EQ(p.player.bandList(0).size(), 2u);
    EXPECT_EQ(p.player.bandList(1).size(), 24u); // 26 bands after the models keep the first 24
    EXPECT_EQ(p.player.droppedBands, 2);
    EXPECT_EQ(p.player.bandList(1)[0], designBiquad(1, 100.0, 1.0, 1.0, 48000.0, 0.5));
}

TEST(RigPlayerCurves, SweepBandsFollowTheirCornerCurve)
{
    RigFixture rig = oneModelRig();
    ToneCurve bass;
    bass.name = "bass";
    bass.sweep = 10;
    bass.placement = "pre";
    // The reference is the neutral point of the sweep: settings 0, 5 and 10 reach the band design
    // as -1, 0 and 1.
    bass.reference = "5";
    bass.defaultValue = "5";
    SweepBand band;
    band.type = ToneBand::low_shelf;
    band.hz = 200.0;
    band.q = 0.7;
    band.range_db = {-12.0, 12.0};
    // This names another curve, whose current position supplies the frequency and Q: 100 Hz and
    // 0.5 at "lo", 400 Hz and 0.9 at "hi".
    band.hz_by = "corner";
    bass.sweeps = {band};
    ToneCurve corner;
    corner.name = "corner";
    corner.defaultValue = "lo";
    corner.positions = {TonePosition{"lo", "", 0.0, 0.0, {}, {}, 100.0, 0.5},
                        TonePosition{"hi", "", 1.0, 0.0, {}, {}, 400.0, 0.9}};
    rig.stage.tone = {bass, corner};
    PreparedPlayer p(rig);
    ASSERT_EQ(p.player.bandList(0).size(), 1u);
    EXPECT_EQ(p.player.bandList(0)[0], designSweepBand(band, 0.0, 48000.0, 100.0, 0.5));
    EXPECT_TRUE(p.player.setControlValue("bass", 10.0));
    EXPECT_EQ(p.player.bandList(0)[0], designSweepBand(band, 1.0, 48000.0, 100.0, 0.5));
    EXPECT_TRUE(p.player.setControlPosition("corner", "hi"));
    // Moving the corner redesigns the bass band while keeping the bass setting at 1, and the next
    // step shows the reverse, with the corner staying at "hi".
    EXPECT_EQ(p.player.bandList(0)[0], designSweepBand(band, 1.0, 48000.0, 400.0, 0.9));
    EXPECT_TRUE(p.player.setControlValue("bass", 0.0));
    EXPECT_EQ(p.player.bandList(0)[0], designSweepBand(band, -1.0, 48000.0, 400.0, 0.9));
}

TEST(RigPlayerCurves, LevelCurvesSumPerGroup)
{
    // Having a summed curve and being bypassed are separate. Without curves there is no sum; a sum
    // made only of zeros exists, yet the stage is still bypassed and builds no impulse.
    struct Case
    {
        std::vector<ToneCurve> curves;
        bool summed, bypassed;
        double expectedDb;
    } cases[] = {
        {{}, false, true, 0.0},
        {{levelCurve("x", 20000.0, 3.0), levelCurve("y", 20000.0, 2.0)}, true, false, 5.0},
        {{levelCurve("low", 40.0, 6.0)}, true, true, 0.0}, // a grid that ends below 50 Hz contributes zeros
    };
    for (const auto& c : cases)
    {
        RigFixture rig = oneModelRig();
        rig.stage.tone = c.curves;
        PreparedPlayer p(rig);
        // The curves in all three cases are placed "post", so the group before the models has
        // nothing to do.
        EXPECT_TRUE(p.player.stageBypassed(0));
        EXPECT_EQ(p.player.stageBypassed(1), c.bypassed);
        ASSERT_EQ(! p.player.summedCurve(1).empty(), c.summed);
        for (double v : p.player.summedCurve(1))
            EXPECT_NEAR(v, c.expectedDb, 1e-9);
        EXPECT_EQ(p.player.stageImpulse(1).empty(), c.bypassed);
    }
}

TEST(RigPlayerCurves, BlendGainsFollowTheBlendPosition)
{
    RigFixture rig = oneModelRig();
    RigBlend blend;
    blend.name = "mix";
    blend.sweep = 4;
    blend.defaultValue = "0";
    blend.dry_level_db = 0.0;
    blend.positions = {{"0", "", 0.0, -120.0, 0.0}, {"4", "", 1.0, -6.0, -6.0}};
    rig.stage.blends = {blend};
    PreparedPlayer p(rig);
    EXPECT_TRUE(p.player.hasBlend);
    // Between positions the linear gains are interpolated, not the decibels. -6 dB is 0.501187, so
    // halfway the dry gain is (0 + 0.501187) / 2 = 0.250594 and the wet gain (1 + 0.501187) / 2 =
    // 0.750594. Halfway in decibels, dry would be -63 dB, nearly silent.
    struct Case
    {
        double value;
        float dry, wet;
    } cases[] = {{0.0, 0.0f, 1.0f}, {4.0, 0.501187f, 0.501187f}, {2.0, 0.250594f, 0.750594f}};
    for (const auto& c : cases)
    {
        EXPECT_TRUE(p.player.setControlValue("mix", c.value));
        EXPECT_NEAR(p.player.dryGainNow(), c.dry, 1e-5) << c.value;
        EXPECT_NEAR(p.player.wetGainNow(), c.wet, 1e-5) << c.value;
    }
    // Negative polarity shows up as the sign of the dry gain, with its size unchanged.
    rig.stage.blends[0].polarity = -1;
    PreparedPlayer inverted(rig);
    inverted.player.setControlValue("mix", 4.0);
    EXPECT_NEAR(inverted.player.dryGainNow(), -0.501187f, 1e-5);
}
