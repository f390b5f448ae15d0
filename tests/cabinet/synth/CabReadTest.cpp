/*
 * Tests how cabir::synth::readCab turns a KeyMap of texts into a Cab: the defaults of an empty
 * map, the rules for single keys and short lists, and the driver modes drawn from a seed. Most key
 * cases set just the entries they need and rely on the defaults for the rest. The seeded modes are
 * compared with fixed reference rows, which presume the standard mt19937 sequence that a test of
 * its own confirms. The last test requires equal results from repeated calls and from two threads.
 */
#include "cabinet/synth/Cab.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace
{
using cabir::synth::Cab;
using cabir::synth::KeyMap;

// The tolerance is relative above 1 and absolute below it: a frequency of 7200 may be off by
// 7.2e-9, a residue of 0.5 by 1e-12.
void expectNear(double actual, double expected, const char* what)
{
    EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
}

// Compares bit for bit, since both sides come from the same calculation. A failed ASSERT leaves
// only this helper, so the calling test carries on with its next step.
void expectSameModes(const Cab& a, const Cab& b)
{
    ASSERT_EQ(a.driverModes.size(), b.driverModes.size());
    for (std::size_t d = 0; d < a.driverModes.size(); ++d)
    {
        // Both size checks must stop the helper, because the loops index b with the sizes of a.
        ASSERT_EQ(a.driverModes[d].size(), b.driverModes[d].size());
        for (std::size_t m = 0; m < a.driverModes[d].size(); ++m)
        {
            EXPECT_EQ(a.driverModes[d][m].frequency, b.driverModes[d][m].frequency);
            EXPECT_EQ(a.driverModes[d][m].residue, b.driverModes[d][m].residue);
            EXPECT_EQ(a.driverModes[d][m].angularPhase, b.driverModes[d][m].angularPhase);
        }
    }
    EXPECT_EQ(a.driverGains, b.driverGains);
}
} // namespace

// These values are also the fallback for lists that are too short in the cases below.
TEST(CabRead, EmptyMapGivesTheDefaults)
{
    const Cab cab = cabir::synth::readCab({});
    EXPECT_TRUE(cab.driver_xy.empty());
    EXPECT_TRUE(cab.driverModes.empty()); // no driver keeps a copy of the base modes
    EXPECT_FALSE(cab.ported || cab.openBack || cab.halfBack || cab.hasHorn || cab.figure8 || cab.portRear);
    EXPECT_EQ(cab.length_ms, 200.0);
    EXPECT_EQ(cab.tail_fade_ms, 30.0);
    EXPECT_EQ(cab.baffleWidth, 0.6);
    EXPECT_EQ(cab.baffleDepth, 0.4);
    EXPECT_EQ(cab.tsFs, 50.0);
    EXPECT_EQ(cab.tsVas, 30.0);
    EXPECT_EQ(cab.chamberVolume, 60.0);
    EXPECT_EQ(cab.echoPaths, 3);
    EXPECT_EQ(cab.capTop.gain, 0.0);
    EXPECT_EQ(cab.cone_decouple_hz, 1200.0);      // the low end of the default breakup range
    EXPECT_EQ(cab.cone_floor_lowpass_hz, 5000.0); // the woofer low-pass
    EXPECT_EQ(cab.room_absorption_high, 0.3);
    EXPECT_EQ(cab.hornDb, 0.0); // attenuator -6 plus sensitivity 6
    EXPECT_EQ(cab.mic_distance_m, 0.05);
    EXPECT_EQ(cab.alignDelay, -1.0);
    EXPECT_EQ(cab.sampleRate, 48000.0);
}

// The list keys and the conditional rules, one map each.
TEST(CabRead, KeysFollowTheirRules)
{
    struct Case
    {
        const char* what;
        KeyMap map;
        std::function<void(const Cab&)> check;
    };
    // A case fills only the keys it is about. Lists have a minimum length: some keep what was
    // given and take the rest from the defaults, while others are ignored as a whole when they are
    // too short.
    const Case cases[] = {
        {"echo with one path",
         {{"box_echo", "-0.35/400/2000/1"}},
         [](const Cab& c)
         {
             // The order is gain, low, high and path count. The count ends up as 1, 3 or 7 in
             // these cases: 1 stays, 9 becomes 7, and 5 or a missing fourth number gives 3.
             EXPECT_EQ(c.echoGain, -0.35);
             EXPECT_EQ(c.echoLow, 400.0);
             EXPECT_EQ(c.echoHigh, 2000.0);
             EXPECT_EQ(c.echoPaths, 1);
         }},
        {"echo fourth number 9", {{"box_echo", "0.2/1/2/9"}}, [](const Cab& c) { EXPECT_EQ(c.echoPaths, 7); }},
        {"echo fourth number 5", {{"box_echo", "0.2/1/2/5"}}, [](const Cab& c) { EXPECT_EQ(c.echoPaths, 3); }},
        {"echo of three numbers", {{"box_echo", "0.2/1/2"}}, [](const Cab& c) { EXPECT_EQ(c.echoPaths, 3); }},
        {"echo of two numbers keeps the defaults",
         {{"box_echo", "0.2/1"}},
         [](const Cab& c)
         {
             // Two numbers are too few, so not even the gain of 0.2 is taken. The limit in the
             // next longer case works on the size and keeps the sign: -1.5 becomes -0.99.
             EXPECT_EQ(c.echoGain, 0.0);
             EXPECT_EQ(c.echoLow, 300.0);
         }},
        {"echo gain clamped below 1",
         {{"box_echo", "-1.5/400/2000/7"}},
         [](const Cab& c) { EXPECT_EQ(c.echoGain, -0.99); }},
        {"cap top of three numbers",
         {{"cap_top", "-22/8500/11000"}},
         [](const Cab& c)
         {
             // All four numbers are needed before the gain counts, so -22 dB has no effect here
             // and the gain stays at zero.
             EXPECT_EQ(c.capTop.gain, 0.0);
             EXPECT_EQ(c.capTop.start, 8500.0);
         }},
        {"cap top of four numbers",
         {{"cap_top", "-20/7000/9000/1.4"}},
         [](const Cab& c)
         {
             // Decibels become an amplitude factor, 10^(-20/20) = 0.1. The tolerance leaves room
             // for a few last bits of the power function.
             EXPECT_NEAR(c.capTop.gain, 0.1, 1e-16);
             EXPECT_EQ(c.capTop.start, 7000.0);
             EXPECT_EQ(c.capTop.corner, 9000.0);
             EXPECT_EQ(c.capTop.q, 1.4);
         }},
        {"box tail of five numbers",
         {{"box_tail", "-20/200/1500/20/-40"}},
         [](const Cab& c)
         {
             // The first number is the closed gain and the fifth the open one, with low, high and
             // decay between them: -20 dB gives 0.1 and -40 dB gives 0.01. With four numbers the
             // closed gain stays at zero as well.
             EXPECT_NEAR(c.boxTail.closedGain, 0.1, 1e-16);
             EXPECT_NEAR(c.boxTail.openGain, 0.01, 1e-17);
             EXPECT_EQ(c.boxTail.low, 200.0);
             EXPECT_EQ(c.boxTail.high, 1500.0);
             EXPECT_EQ(c.boxTail.decayMs, 20.0);
         }},
        {"box tail of four numbers",
         {{"box_tail", "-20/200/1500/20"}},
         [](const Cab& c) { EXPECT_EQ(c.boxTail.closedGain, 0.0); }},
        {"half back",
         {{"alignment", "half"}},
         [](const Cab& c)
         {
             // Half sets openBack in addition to halfBack, so code that tells the two apart has to
             // look at halfBack.
             EXPECT_TRUE(c.openBack);
             EXPECT_TRUE(c.halfBack);
             EXPECT_FALSE(c.ported);
         }},
        {"sealed", {{"alignment", "sealed"}}, [](const Cab& c) { EXPECT_FALSE(c.openBack || c.halfBack || c.ported); }},
        {"ported", {{"alignment", "ported"}}, [](const Cab& c) { EXPECT_TRUE(c.ported && ! c.openBack); }},
        {"rear port with the default area",
         {{"port_face", "rear"}},
         [](const Cab& c)
         {
             // The face is read on its own, without an alignment of ported in the map.
             EXPECT_TRUE(c.portRear);
             EXPECT_DOUBLE_EQ(c.equivalent_port_area_cm2, 52.5);
         }},
        {"a port without a cone is dropped",
         {{"alignment", "ported"}, {"effective_radius_m", "0"}},
         [](const Cab& c) { EXPECT_FALSE(c.ported); }},
        {"horn absent despite its place",
         {{"horn", "absent"}, {"horn_xy", "0/0.2"}},
         [](const Cab& c)
         {
             // The word absent wins over a given place, and the place is not even stored: y stays
             // 0.0 instead of 0.2.
             EXPECT_FALSE(c.hasHorn);
             EXPECT_EQ(c.horn_xy.second, 0.0);
         }},
        {"horn by its place",
         {{"horn_xy", "0.1/0.2, 5/5"}, {"horn_at_mic_db", "-12"}},
         [](const Cab& c)
         {
             // A place alone is enough to switch the horn on, and only the first of several is
             // used, so 5/5 is dropped. A level given at the microphone is taken as it is. Without
             // it the level is the sum of attenuator and sensitivity, -3 + 2 = -1 in the next
             // case.
             EXPECT_TRUE(c.hasHorn);
             EXPECT_TRUE(c.hornAtMicGiven);
             EXPECT_EQ(c.horn_xy, (std::pair<double, double>{0.1, 0.2}));
             EXPECT_EQ(c.hornDb, -12.0);
         }},
        {"horn level from attenuator and sensitivity",
         {{"horn_attenuator_db", "-3"}, {"horn_sensitivity_relative_one_woofer_db", "2"}},
         [](const Cab& c) { EXPECT_EQ(c.hornDb, -1.0); }},
        {"short ts and chamber take the rest from their defaults",
         {{"ts", "80"}, {"chamber", "100"}},
         [](const Cab& c)
         {
             // A single number fills the first field of its list, and the fields after it keep
             // their own defaults.
             EXPECT_EQ(c.tsFs, 80.0);
             EXPECT_EQ(c.tsQts, 0.4);
             EXPECT_EQ(c.chamberVolume, 100.0);
             EXPECT_EQ(c.chamberCount, 1.0);
         }},
        {"baffle and chamber lists",
         {{"baffle", "0.76, 0.76, 0.36"}, {"chamber", "58, 2, 4"}},
         [](const Cab& c)
         {
             // The second baffle number is the height and the third the depth. In chamber the
             // number of drivers comes before the count of chambers, two values that are easily
             // swapped.
             EXPECT_EQ(c.baffleHeight, 0.76);
             EXPECT_EQ(c.baffleDepth, 0.36);
             EXPECT_EQ(c.chamberDrivers, 2.0);
             EXPECT_EQ(c.chamberCount, 4.0);
         }},
        {"body peaks then top peaks",
         {{"body_eq", "100/1/2, 200/2/3"}, {"top_eq", "8000/2/-1"}},
         [](const Cab& c)
         {
             // Both keys end in one list with the body peaks first, so the single top peak is at
             // index 2.
             EXPECT_EQ(c.body_eq.size(), 3u);
             EXPECT_EQ(c.body_eq[2], (cabir::synth::Triple{8000, 2, -1}));
         }},
        {"cavity modes per chamber",
         {{"cavity_modes_per_chamber", "290/5/0.1"}},
         [](const Cab& c) { EXPECT_EQ(c.cavity_modes.size(), 1u); }},
        {"cavity modes win over per chamber",
         {{"cavity_modes", "300/5/0.1, 1/1/1"}, {"cavity_modes_per_chamber", "290/5/0.1"}},
         [](const Cab& c) { EXPECT_EQ(c.cavity_modes.size(), 2u); }},
        {"presence none", {{"mic_presence_eq", "none"}}, [](const Cab& c) { EXPECT_TRUE(c.mic_presence_eq.empty()); }},
        {"microphone position and its copy",
         {{"mic_distance_from_cap_plane_m", "0.07"},
          {"mic_radial_offset_fraction", "0.5"},
          {"mic_axis_tilt_deg", "35"}},
         [](const Cab& c)
         {
             // One distance key sets two fields, which must agree. The offset and the tilt are
             // checked in the copy.
             EXPECT_EQ(c.mic_distance_m, 0.07);
             EXPECT_EQ(c.capMic.distance, 0.07);
             EXPECT_EQ(c.capMic.offset, 0.5);
             EXPECT_EQ(c.capMic.tilt, 35.0);
         }},
        {"decouple from the breakup range",
         {{"breakup_hz", "1500..8000"}, {"cone_floor_lowpass_hz", "0"}, {"woofer_lowpass_hz", "6000"}},
         [](const Cab& c)
         {
             // The low end of the range, 1500, becomes the decoupling frequency. A floor low-pass
             // of 0 counts as not set and takes the woofer value of 6000.
             EXPECT_EQ(c.cone_decouple_hz, 1500.0);
             EXPECT_EQ(c.cone_floor_lowpass_hz, 6000.0);
         }},
        {"off-axis and figure eight",
         {{"mic_off_axis", "10/12000"}, {"mic_pattern", "figure8"}},
         [](const Cab& c)
         {
             EXPECT_EQ(c.micOffAxisLossDb, 10.0);
             EXPECT_EQ(c.micOffAxisFullHz, 12000.0);
             EXPECT_TRUE(c.figure8);
         }},
        {"room high absorption defaults to the low",
         {{"room_absorption", "0.5"}},
         [](const Cab& c) { EXPECT_EQ(c.room_absorption_high, 0.5); }},
        {"one mode near the low end",
         {{"mode_count", "1"}, {"driver_xy", "0/0"}, {"mode_spacing_jitter_fraction", "0"}},
         [](const Cab& c)
         {
             // Modes exist only per driver, hence the driver_xy entry. With the jitter at 0, only
             // the spread between drivers moves the mode away from 1200, and the test allows 1.6
             // percent, or 19.2 Hz.
             ASSERT_EQ(c.driverModes.front().size(), 1u);
             EXPECT_NEAR(c.driverModes.front().front().frequency, 1200.0, 1200.0 * 0.016); // within the spread
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // An ASSERT inside a check leaves just that lambda, so the remaining cases still run.
        c.check(cabir::synth::readCab(c.map));
    }
}

TEST(CabRead, GeneratorIsTheStandardMersenneTwister)
{
    // The C++ standard fixes the 10000th output of a default-seeded engine. The loop discards 9999
    // and the comparison draws the last one. If this fails, the reference rows below cannot match
    // either.
    std::mt19937 gen;
    for (int i = 1; i < 10000; ++i)
        gen();
    EXPECT_EQ(gen(), 4123659995u);
}

// The modes against an independent reference (tests/cabinet/synth/cab_modes_reference.py).
TEST(CabRead, SeededModesMatchTheReference)
{
    // One expected mode. Rows of the same driver must be listed in the order in which readCab
    // stores the modes.
    struct Row
    {
        std::size_t driver;
        double frequency, q, residue;
        int radial, angular;
        double angularPhase, radialPhase, asymmetry;
    };
    struct Case
    {
        const char* what;
        KeyMap map;
        std::vector<Row> rows;
        std::vector<double> gains;
    };
    // In the first case the two drivers share Q, orders and phases mode by mode, while frequency
    // and residue differ: 854.66 against 846.46 for the first mode. A frequency may lie outside
    // breakup_hz, as 7999.49 does with a range up to 7000. The asymmetry is 0 without its key and
    // plus or minus 0.2 when the key says 0.2.
    const Case cases[] = {
        {"residues",
         {{"seed", "7"},
          {"mode_count", "3"},
          {"breakup_hz", "1000..8000"},
          {"mode_Q", "4..16"},
          {"mode_residue_abs", "0.1..0.5"},
          {"mode_gain", "2"},
          {"mode_spacing_jitter_fraction", "0.3"},
          {"driver_xy", "0/0, 0.1/0"}},
         {
             {0, 854.66021967764186, 6.2244417641506695, 0.5578556673753261, 2, 1, 0.54502507779809384,
              1.3174966564481772, 0},
             {0, 2083.9464411117056, 8.3139241303529783, 0.4496695355814988, 2, 2, 4.2242939796102554,
              2.1803645148562665, 0},
             {0, 7200.2270128450855, 14.510812327700991, -0.73024485585811949, 1, 3, 1.0936057578406304,
              2.4842568222065413, 0},
             {1, 846.4624505941066, 6.2244417641506695, 0.62627359962324913, 2, 1, 0.54502507779809384,
              1.3174966564481772, 0},
             {1, 2081.6946647256073, 8.3139241303529783, 0.44136451341529426, 2, 2, 4.2242939796102554,
              2.1803645148562665, 0},
             {1, 7255.4169051509934, 14.510812327700991, -0.88963627243967236, 1, 3, 1.0936057578406304,
              2.4842568222065413, 0},
         },
         {0.99800299660180625, 0.96378207498647894}},
        {"levels",
         {{"seed", "41214"},
          {"mode_count", "4"},
          {"breakup_hz", "1300..7000"},
          {"mode_Q", "30..90"},
          {"mode_spacing_jitter_fraction", "0.3"},
          {"mode_level_rel_piston_db_first3", "5..9"},
          {"mode_level_rel_piston_db_rest", "-8..6"},
          {"mode_axisymmetric_share", "0.5"},
          {"mode_asymmetry_eps", "0.2"},
          {"driver_mode_frequency_spread_percent", "-2..2"},
          {"driver_mode_residue_spread_db", "-1.5..1.5"},
          {"driver_xy", "0/0"}},
         {
             {0, 1160.4558382455666, 60.50457559274497, 1.0363697767010662, 4, 2, 4.9026316854849785,
              1.1752987891872624, -0.2},
             {0, 2056.6117273436453, 54.71607038751516, 0.99205447985740325, 1, 1, 2.1427513279850858,
              0.3529678841840016, -0.2},
             {0, 3768.5401500791472, 63.350416967361724, 1.4703944590178413, 1, 3, 3.8448651592658054,
              1.9505323642175771, -0.2},
             {0, 7999.4879501478244, 62.687170904613282, 0.52090815230100695, 6, 1, 1.0773401053384888,
              0.39433517146179098, 0.2},
         },
         {1.0378028744230365}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Cab cab = cabir::synth::readCab(c.map);
        // Guards the indexing below, where the rows address drivers up to this size.
        ASSERT_EQ(cab.driverGains.size(), c.gains.size());
        for (std::size_t d = 0; d < c.gains.size(); ++d)
            expectNear(cab.driverGains[d], c.gains[d], "gain");
        // Holds, for each driver, the index of the next mode to compare. In the first case the
        // rows take it from {0, 0} to {3, 3}.
        std::vector<std::size_t> next(c.gains.size(), 0);
        for (const auto& row : c.rows)
        {
            const auto& m = cab.driverModes[row.driver][next[row.driver]++];
            expectNear(m.frequency, row.frequency, "frequency");
            expectNear(m.Q, row.q, "Q");
            expectNear(m.residue, row.residue, "residue");
            EXPECT_EQ(m.radialOrder, row.radial);
            EXPECT_EQ(m.angularOrder, row.angular);
            // Phases and asymmetry must match to the last bit, unlike frequency, Q and residue,
            // which have a small tolerance.
            EXPECT_EQ(m.angularPhase, row.angularPhase);
            EXPECT_EQ(m.radialPhase, row.radialPhase);
            EXPECT_EQ(m.asymmetry, row.asymmetry);
        }
        // Every mode must have been used by a row, so a surplus mode in the Cab fails here.
        for (std::size_t d = 0; d < next.size(); ++d)
            EXPECT_EQ(next[d], cab.driverModes[d].size());
    }
}

TEST(CabRead, SameMapGivesTheSameCabTwiceAndOnTwoThreads)
{
    // Two drivers with 26 modes each make many draws, so a single draw out of step would show in
    // the comparison.
    const KeyMap map{{"seed", "21232"},
                     {"mode_count", "26"},
                     {"driver_xy", "0/0.165, 0/-0.165"},
                     {"mode_level_rel_piston_db_first3", "5..8"}};
    const Cab first = cabir::synth::readCab(map);
    ASSERT_EQ(first.driverModes.size(), 2u);
    // A second call must start its generator afresh. State kept from the first call would change
    // the modes.
    expectSameModes(first, cabir::synth::readCab(map));
    // Each thread writes its own Cab and only reads the shared map. The results are looked at
    // after both joins, so the threads need no lock.
    Cab a, b;
    std::thread ta([&] { a = cabir::synth::readCab(map); });
    std::thread tb([&] { b = cabir::synth::readCab(map); });
    ta.join();
    tb.join();
    expectSameModes(first, a);
    expectSameModes(first, b);
    // a seed beyond 32 bits keeps its low bits; a different seed changes every draw
    auto shifted = map;
    // The sum is 4294988528, which a double holds exactly, and std::to_string writes it with six
    // decimals. The seed must therefore also be read correctly from a text with a decimal point.
    shifted["seed"] = std::to_string(21232.0 + 4294967296.0);
    expectSameModes(first, cabir::synth::readCab(shifted));
    shifted["seed"] = "21233";
    // The gains of the drivers are enough to show the change, since they depend on the seed as
    // well.
    EXPECT_NE(cabir::synth::readCab(shifted).driverGains, first.driverGains);
}
