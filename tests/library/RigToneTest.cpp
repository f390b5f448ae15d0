/*
 * Feeds JSON for a one-stage rig to readRig and checks the tone curves and blends that come back.
 * Small helpers join array elements, wrap them in a stage, read the rig and reduce the result to a
 * verdict, the stored names and the stage. The tables tell three results apart: an entry is
 * stored, an entry is left out of an accepted rig, or the whole rig is refused. Longer texts then
 * check single values such as defaults, clamped numbers and reset fields.
 */
#include "library/Rig.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace selvaneamp::device;

namespace
{
// Members are pasted in as raw JSON after a comma, so pass complete members with no comma at
// either end; an empty string would leave a trailing comma and break the JSON.
std::string namStageRig(const std::string& members)
{
    return R"({"format":"selvanerig","rig_id":"r","name":"R","chain":[{"kind":"nam",)" + members + "}]}";
}

// Curve texts that are valid on their own.
const std::string kSweep =
    R"({"name":"Bass","sweep":10,"reference":"5","sections":[{"type":"low_shelf","hz":100,"q":0.7,"range_db":[-12,12]}]})";
const std::string kFixed = R"({"name":"Bright","reference":"off","positions":[{"value":"off","sections":[]},
    {"value":"on","sections":[{"type":"high_shelf","hz":3000,"q":0.7,"gain_db":6}]}]})";
// Each db list has one gain per grid point, here three. Every position has a norm because the
// sweep is not 0; leaving one out gets the rig refused.
const std::string kLevel = R"({"name":"Mid","sweep":2,"reference":"0","grid":{"f_lo":30,"f_hi":15000,"points":3},
    "positions":[{"value":"0","norm":0,"db":[0,0,0]},{"value":"1","norm":0.5,"db":[1,2,3]},{"value":"2","norm":1,"db":[2,4,6]}]})";
// Accepted only when a band in the same stage names it through hz_by. StoredCurveValues relies on
// the placement and grid given here to show that both are reset.
const std::string kCorner = R"({"name":"MidFreq","reference":"a","placement":"pre","grid":{"points":5},
    "positions":[{"value":"a","hz":800},{"value":"b","hz":1600}]})";
// Its hz of 800 has to equal the corner at MidFreq's reference position a; a band with 900 gets
// the rig refused. Its q of 1 must match in the same way once the corner positions carry a q.
const std::string kFedSweep = R"({"name":"MidCut","sweep":10,"reference":"5",
    "sections":[{"type":"bell","hz":800,"q":1,"range_db":[-10,10],"hz_by":"MidFreq"}]})";

// The name lists and the stage stay at their defaults unless the read gave a chain of exactly one
// stage.
struct Outcome
{
    bool rejected = true;
    std::vector<std::string> curves;
    std::vector<std::string> blends;
    RigStage stage;
};

// Takes the verdict from chainSeen and not from the stored names, since a rig accepted with its
// curve left out and a refused rig can both give empty lists.
Outcome readStage(const std::string& members)
{
    Outcome o;
    bool chainSeen = false;
    auto rig = readRig(namStageRig(members), &chainSeen);
    o.rejected = ! chainSeen;
    // Guards chain[0], because a refused rig may come back without a stage.
    if (rig.chain.size() == 1)
    {
        o.stage = rig.chain[0];
        for (const auto& c : o.stage.tone)
            o.curves.push_back(c.name);
        for (const auto& b : o.stage.blends)
            o.blends.push_back(b.name);
    }
    return o;
}

// Elements are joined unquoted, so any JSON value can stand in for a curve: 1 and a quoted x
// become an array of a number and a string, as the non-object row needs. An empty list gives an
// empty array.
std::string tone(const std::vector<std::string>& curves)
{
    std::string s = R"("tone":[)";
    for (std::size_t i = 0; i < curves.size(); ++i)
        s += (i ? "," : "") + curves[i];
    return s + "]";
}

using Names = std::vector<std::string>;
} // namespace

// Separates bad data inside a curve from contradictions in how curves are written or linked. A
// reference above the step count or a missing q leaves out that curve and the rig is accepted.
// Mixed position styles, a norm without a sweep or an hz_by that names no curve refuse the whole
// rig. A new row has to state which result it expects, because an empty stored list fits both.
TEST(RigTone, CurveValidityAndWholeRigRules)
{
    // Some rows turn on one number. With a sweep of 10, the reference 5 passes even with spaces
    // around it, but 11, 5a and the seven digits 0000005 don't. For a stepped corner the norms 0
    // and 1 pass, while 0.5 followed by 0.2 falls and 1.5 lies above 1; MidFreq is then left out
    // and MidCut is still stored.
    const struct
    {
        const char* what;
        std::vector<std::string> curves;
        bool rejected;
        Names stored;
    } cases[] = {
        {"valid curves of every style",
         {kSweep, kFixed, kLevel, kCorner, kFedSweep},
         false,
         {"Bass", "Bright", "Mid", "MidFreq", "MidCut"}},
        {"non-object elements are skipped", {"1", "\"x\"", kSweep}, false, {"Bass"}},
        {"padded sweep reference",
         {R"({"name":"S","sweep":10,"reference":" 5 ","sections":[{"type":"bell","hz":1000,"q":1,"range_db":[-3,3]}]})"},
         false,
         {"S"}},
        {"sweep reference above the step count",
         {R"({"name":"S","sweep":10,"reference":"11","sections":[{"type":"bell","hz":1000,"q":1,"range_db":[-3,3]}]})"},
         false,
         {}},
        {"sweep reference with a letter",
         {R"({"name":"S","sweep":10,"reference":"5a","sections":[{"type":"bell","hz":1000,"q":1,"range_db":[-3,3]}]})"},
         false,
         {}},
        {"sweep reference of seven digits",
         {R"({"name":"S","sweep":10,"reference":"0000005","sections":[{"type":"bell","hz":1000,"q":1,"range_db":[-3,3]}]})"},
         false,
         {}},
        {"sweep curve without steps",
         {R"({"name":"S","sweep":0,"reference":"0","sections":[{"type":"bell","hz":1000,"q":1,"range_db":[-3,3]}]})"},
         false,
         {}},
        {"sweep band of unknown type",
         {R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"Bell","hz":1000,"q":1,"range_db":[-3,3]}]})"},
         false,
         {}},
        {"sweep band range of one number",
         {R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":1000,"q":1,"range_db":[3]}]})"},
         false,
         {}},
        {"sweep band with hz_at of zero",
         {R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":1000,"q":1,"range_db":[-3,3],"hz_at":[0,2000]}]})"},
         false,
         {}},
        {"tilt sweep band with a text pivot",
         {R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"tilt","hz":1000,"q":1,"range_db":[-3,3],"pivot":"x"}]})"},
         false,
         {}},
        {"sweep list with a non-object",
         {R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":1000,"q":1,"range_db":[-3,3]},1]})"},
         false,
         {}},
        {"unnamed curve",
         {R"({"sweep":4,"reference":"2","sections":[{"type":"bell","hz":1000,"q":1,"range_db":[-3,3]}]})"},
         false,
         {}},
        {"one position only", {R"({"name":"F","reference":"a","positions":[{"value":"a","sections":[]}]})"}, false, {}},
        {"reference naming no position",
         {R"({"name":"F","reference":"c","positions":[{"value":"a","sections":[]},{"value":"b","sections":[]}]})"},
         false,
         {}},
        {"band of unknown type in a position",
         {R"({"name":"F","reference":"a","positions":[{"value":"a","sections":[]},{"value":"b","sections":[{"type":"notch","hz":100,"q":1}]}]})"},
         false,
         {}},
        {"band without q in a position",
         {R"({"name":"F","reference":"a","positions":[{"value":"a","sections":[]},{"value":"b","sections":[{"type":"bell","hz":100}]}]})"},
         false,
         {}},
        {"level positions with the wrong gain count",
         {R"({"name":"L","reference":"0","grid":{"points":3},"positions":[{"value":"0","db":[0,0,0]},{"value":"1","db":[1,2]}]})"},
         false,
         {}},
        {"level curve without grid points",
         {R"({"name":"L","reference":"0","positions":[{"value":"0","db":[]},{"value":"1","db":[]}]})"},
         false,
         {}},
        {"positions and sections together", {R"({"name":"X","positions":[],"sections":[]})"}, true, {}},
        {"position with hz and db",
         {R"({"name":"X","reference":"a","positions":[{"value":"a","hz":100,"db":[]},{"value":"b","hz":200}]})"},
         true,
         {}},
        {"position bands with sweep keys",
         {R"({"name":"X","reference":"a","positions":[{"value":"a","sections":[{"type":"bell","hz":100,"q":1,"range_db":[1,2]}]},{"value":"b","sections":[]}]})"},
         true,
         {}},
        {"positions of two styles",
         {R"({"name":"X","reference":"a","grid":{"points":1},"positions":[{"value":"a","sections":[]},{"value":"b","db":[1]}]})"},
         true,
         {}},
        {"norm while sweep is 0",
         {R"({"name":"X","reference":"a","positions":[{"value":"a","norm":0,"sections":[]},{"value":"b","sections":[]}]})"},
         true,
         {}},
        {"no norm while sweep is set",
         {R"({"name":"X","sweep":2,"reference":"0","grid":{"points":1},"positions":[{"value":"0","norm":0,"db":[1]},{"value":"1","db":[1]}]})"},
         true,
         {}},
        {"band positions with steps",
         {R"({"name":"X","sweep":2,"reference":"a","positions":[{"value":"a","norm":0,"sections":[]},{"value":"b","norm":1,"sections":[]}]})"},
         true,
         {}},
        {"corner curve no band feeds", {kCorner}, true, {}},
        {"corner curve fed twice",
         {kCorner, kFedSweep,
          R"({"name":"Two","sweep":4,"reference":"2","sections":[{"type":"bell","hz":800,"q":1,"range_db":[-1,1],"hz_by":"MidFreq"}]})"},
         true,
         {}},
        {"band naming no curve",
         {R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":800,"q":1,"range_db":[-1,1],"hz_by":"Nowhere"}]})"},
         true,
         {}},
        {"band naming a level curve",
         {kLevel,
          R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":800,"q":1,"range_db":[-1,1],"hz_by":"Mid"}]})"},
         true,
         {}},
        {"band naming a name used twice", {kCorner, kCorner, kFedSweep}, true, {}},
        {"band with hz_by and hz_at",
         {kCorner,
          R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":800,"q":1,"range_db":[-1,1],"hz_by":"MidFreq","hz_at":[400,1600]}]})"},
         true,
         {}},
        {"band with an empty hz_by",
         {R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":800,"q":1,"range_db":[-1,1],"hz_by":""}]})"},
         true,
         {}},
        {"band hz differs from the corner at its reference",
         {kCorner,
          R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":900,"q":1,"range_db":[-1,1],"hz_by":"MidFreq"}]})"},
         true,
         {}},
        {"band with q_at naming a corner with q",
         {R"({"name":"MidFreq","reference":"a","positions":[{"value":"a","hz":800,"q":1},{"value":"b","hz":1600,"q":2}]})",
          R"({"name":"S","sweep":4,"reference":"2","sections":[{"type":"bell","hz":800,"q":1,"range_db":[-1,1],"hz_by":"MidFreq","q_at":[0.5,2]}]})"},
         true,
         {}},
        {"band q differs from the corner's q",
         {R"({"name":"MidFreq","reference":"a","positions":[{"value":"a","hz":800,"q":2},{"value":"b","hz":1600,"q":2}]})",
          kFedSweep},
         true,
         {}},
        {"corner q matches the band",
         {R"({"name":"MidFreq","reference":"a","positions":[{"value":"a","hz":800,"q":1},{"value":"b","hz":1600,"q":2}]})",
          kFedSweep},
         false,
         {"MidFreq", "MidCut"}},
        {"corner with duplicate values",
         {R"({"name":"MidFreq","reference":"a","positions":[{"value":"a","hz":800},{"value":"a","hz":1600}]})",
          kFedSweep},
         true,
         {}},
        // A corner that fails its own checks is not stored; the band that named it stands on its own.
        {"invalid corner clears the link",
         {R"({"name":"MidFreq","reference":"a","positions":[{"value":"a","hz":800}]})", kFedSweep},
         false,
         {"MidCut"}},
        {"corner with a missing q",
         {R"({"name":"MidFreq","reference":"a","positions":[{"value":"a","hz":800,"q":1},{"value":"b","hz":1600}]})",
          kFedSweep},
         false,
         {"MidCut"}},
        {"stepped corner with falling norms",
         {R"({"name":"MidFreq","sweep":2,"reference":"a","positions":[{"value":"a","norm":0.5,"hz":800},{"value":"b","norm":0.2,"hz":1600}]})",
          kFedSweep},
         false,
         {"MidCut"}},
        {"stepped corner with a norm above 1",
         {R"({"name":"MidFreq","sweep":2,"reference":"a","positions":[{"value":"a","norm":0,"hz":800},{"value":"b","norm":1.5,"hz":1600}]})",
          kFedSweep},
         false,
         {"MidCut"}},
        {"stepped corner with rising norms",
         {R"({"name":"MidFreq","sweep":2,"reference":"a","positions":[{"value":"a","norm":0,"hz":800},{"value":"b","norm":1,"hz":1600}]})",
          kFedSweep},
         false,
         {"MidFreq", "MidCut"}},
    };
    for (const auto& c : cases)
    {
        const auto o = readStage(tone(c.curves));
        // EXPECT lets the remaining rows run after a mismatch, and the row's text tells which one
        // failed.
        EXPECT_EQ(o.rejected, c.rejected) << c.what;
        EXPECT_EQ(o.curves, c.stored) << c.what;
    }
}

// The stored curves are read by index, so the order of the texts matters: 2 is Mid, 3 MidFreq, 4
// MidCut, 5 Tilt and 6 Sw. Add a curve at the end to keep these numbers valid.
TEST(RigTone, StoredCurveValues)
{
    const auto o = readStage(tone({kSweep, kFixed, kLevel, kCorner, kFedSweep,
                                   R"({"name":"Tilt","reference":"a","default":"zz","positions":[
                                       {"value":"a","label":"A","sections":[{"type":"tilt","hz":500,"q":0.7,"gain_db":6,"pivot":3}]},
                                       {"value":"b","sections":[{"type":"tilt","hz":500,"q":0.7,"pivot":-1},{"type":"tilt","hz":500,"q":0.7}]},
                                       {"value":"c","sections":[{"type":"bell","hz":500,"q":0.7,"pivot":3}]}]})",
                                   R"({"name":"Sw","sweep":8,"reference":"4","default":"zz","placement":"pre",
                                       "operating_point":{"Gain":5,"Ch":"A"},"trusted":{"lo_hz":40,"hi_index":9,"levels":2.0},
                                       "sections":[{"type":"tilt","hz":500,"q":1,"range_db":[-6,3],"pivot":3,"hz_at":[500,1000],"q_at":[0.5,1]}]})"}));
    ASSERT_FALSE(o.rejected);
    // Has to be an ASSERT, as the indexing below would go wrong if a curve had been left out.
    ASSERT_EQ(o.curves, (Names{"Bass", "Bright", "Mid", "MidFreq", "MidCut", "Tilt", "Sw"}));
    const auto& t = o.stage.tone;

    EXPECT_EQ(t[2].points, 3);
    EXPECT_DOUBLE_EQ(t[2].f_lo, 30.0);
    EXPECT_DOUBLE_EQ(t[2].f_hi, 15000.0);
    ASSERT_EQ(t[2].positions.size(), 3u);
    EXPECT_DOUBLE_EQ(t[2].positions[1].norm, 0.5);
    EXPECT_EQ(t[2].positions[2].db, (std::vector<double>{2, 4, 6}));

    // A corner curve's grid and placement are reset; its positions keep their corners.
    EXPECT_EQ(t[3].placement, "post");
    // The text of MidFreq gave placement pre and five points, so post and 0 show that the reader
    // replaced them.
    EXPECT_EQ(t[3].points, 0);
    EXPECT_DOUBLE_EQ(t[3].positions[1].hz, 1600.0);
    EXPECT_EQ(t[4].sweeps[0].hz_by, "MidFreq");

    const auto& tilt = t[5];
    EXPECT_TRUE(tilt.defaultValue.empty()); // names no position
    EXPECT_EQ(tilt.positions[0].label, "A");
    // In a position's tilt band the pivot is clamped to the range 0 to 1: 3 becomes 1 and -1
    // becomes 0. Without a pivot the result is 0.5. The bell also ends up with 0.5 although its
    // text says 3, so the member has no effect there. A missing gain_db reads as 0 and keeps the
    // curve, whereas a missing q drops it.
    const struct
    {
        std::size_t position, band;
        ToneBand::Type type;
        double pivot, gain;
    } bands[] = {
        {0, 0, ToneBand::tilt, 1.0, 6.0},
        {1, 0, ToneBand::tilt, 0.0, 0.0},
        {1, 1, ToneBand::tilt, 0.5, 0.0},
        {2, 0, ToneBand::bell, 0.5, 0.0},
    };
    for (const auto& b : bands)
    {
        const auto& band = tilt.positions[b.position].sections[b.band];
        EXPECT_EQ(band.type, b.type);
        // Printed as position/band, both from 0: 1/1 is the second band of the second position.
        EXPECT_DOUBLE_EQ(band.pivot, b.pivot) << b.position << "/" << b.band;
        EXPECT_DOUBLE_EQ(band.gain_db, b.gain);
    }

    const auto& sw = t[6];
    EXPECT_EQ(sw.defaultValue, "zz"); // stepped curves keep their default
    EXPECT_EQ(sw.placement, "pre");
    // Numbers become text: the 5 given for Gain is stored as a string next to the A of Ch.
    EXPECT_EQ(sw.operating_point, (std::map<std::string, std::string>{{"Ch", "A"}, {"Gain", "5"}}));
    EXPECT_DOUBLE_EQ(sw.lo_hz, 40.0);
    EXPECT_EQ(sw.hi_index, 9);
    EXPECT_EQ(sw.levels, 0); // a float is no integer
    ASSERT_EQ(sw.sweeps.size(), 1u);
    const auto& band = sw.sweeps[0];
    EXPECT_EQ(band.type, ToneBand::tilt);
    EXPECT_DOUBLE_EQ(band.pivot, 3.0); // sweep bands keep their pivot as written
    EXPECT_EQ(band.range_db, (std::array<double, 2>{-6.0, 3.0}));
    // An end that equals the band's own value is stored as 0. The band has hz 500 and hz_at runs
    // from 500 to 1000, so the first end becomes 0 and the second stays. A text can't supply that
    // 0 itself, as a curve with a zero in hz_at is left out.
    EXPECT_EQ(band.hz_at, (std::array<double, 2>{0.0, 1000.0}));
    // The same for q: the ends are 0.5 and 1 and the band's q is 1, so here the second end turns
    // into 0.
    EXPECT_EQ(band.q_at, (std::array<double, 2>{0.5, 0.0}));
}

// The split is that of the tone curves: a norm that contradicts the sweep refuses the rig, while
// the other bad inputs here only drop the blend. Unlike a tone curve, a blend is stored with a
// single position, as B and C in the longer text show.
TEST(RigTone, Blends)
{
    // A position with an empty value is not kept. The first row still stores its blend because
    // position a remains; with no position left the blend is dropped. A fixed position needs both
    // levels, and one that lacks wet_db costs the whole blend even though its neighbour is
    // complete. Stepped positions may omit both.
    const struct
    {
        const char* what;
        const char* blend;
        bool rejected;
        Names stored;
    } cases[] = {
        {"fixed positions",
         R"({"name":"B","positions":[{"value":"a","dry_db":-6,"wet_db":0},{"value":"","dry_db":0,"wet_db":0}]})",
         false,
         {"B"}},
        {"stepped positions",
         R"({"name":"B","sweep":4,"positions":[{"value":"0","norm":0},{"value":"4","norm":1}]})",
         false,
         {"B"}},
        {"fixed position lacking wet_db",
         R"({"name":"B","positions":[{"value":"a","dry_db":-6},{"value":"b","dry_db":-6,"wet_db":0}]})",
         false,
         {}},
        {"norm while sweep is 0",
         R"({"name":"B","positions":[{"value":"a","norm":0,"dry_db":-6,"wet_db":0}]})",
         true,
         {}},
        {"stepped position without norm",
         R"({"name":"B","sweep":2,"positions":[{"value":"0","norm":0},{"value":"2"}]})",
         true,
         {}},
        {"unnamed", R"({"positions":[{"value":"a","dry_db":-6,"wet_db":0}]})", false, {}},
        {"no kept position", R"({"name":"B","positions":[{"value":"","dry_db":-6,"wet_db":0}]})", false, {}},
        {"positions not a list", R"({"name":"B","positions":{}})", false, {}},
        {"not an object", R"(7)", false, {}},
    };
    for (const auto& c : cases)
    {
        const auto o = readStage(std::string(R"("blend":[)") + c.blend + "]");
        EXPECT_EQ(o.rejected, c.rejected) << c.what;
        EXPECT_EQ(o.blends, c.stored) << c.what;
    }

    // Blend A's reference 1 and default 2 match none of its listed positions, 0 and 3, yet both
    // are kept, as the blend has a sweep. B and C differ in polarity and give no law.
    const auto o = readStage(R"("blend":[
        {"name":"A","sweep":3,"reference":"1","dry_end":"0","default":"2","law":"equal_power","gains_measured":true,
         "polarity":-5,"operating_point":{"x":1.5},"grid":{"points":2},"dry":[1,"x",2],"dry_level_db":-3,
         "positions":[{"value":"0","label":"Dry","norm":0,"dry_db":-1,"wet_db":-2},{"value":"3","norm":1}]},
        {"name":"B","polarity":0,"positions":[{"value":"a","dry_db":-6,"wet_db":0}]},
        {"name":"C","polarity":-1.0,"positions":[{"value":"a","dry_db":-6,"wet_db":0}]}])");
    ASSERT_EQ(o.blends, (Names{"A", "B", "C"}));
    const auto& a = o.stage.blends[0];
    EXPECT_EQ(a.law, "equal_power");
    EXPECT_TRUE(a.gains_measured);
    // An integer polarity is reduced to its sign: -5 becomes -1, while the 0 of blend B becomes 1.
    EXPECT_EQ(a.polarity, -1);
    EXPECT_EQ(a.reference, "1");
    EXPECT_EQ(a.dry_end, "0");
    EXPECT_EQ(a.defaultValue, "2");
    EXPECT_EQ(a.operating_point.at("x"), "1.5");
    EXPECT_EQ(a.points, 2);
    // The x is skipped and not read as 0, which leaves two values for the two grid points.
    EXPECT_EQ(a.dry, (std::vector<double>{1, 2}));
    EXPECT_DOUBLE_EQ(a.dry_level_db, -3.0);
    ASSERT_EQ(a.positions.size(), 2u);
    EXPECT_EQ(a.positions[0].label, "Dry");
    EXPECT_DOUBLE_EQ(a.positions[0].dry_db, -1.0);
    EXPECT_DOUBLE_EQ(a.positions[0].wet_db, -2.0);
    EXPECT_DOUBLE_EQ(a.positions[1].norm, 1.0);
    // Position 3 gives no levels, so the defaults apply: dry at -120 dB, an amplitude factor of
    // one millionth, and wet at 0 dB, which is unchanged.
    EXPECT_DOUBLE_EQ(a.positions[1].dry_db, -120.0);
    EXPECT_DOUBLE_EQ(a.positions[1].wet_db, 0.0);
    EXPECT_EQ(o.stage.blends[1].polarity, 1);
    EXPECT_EQ(o.stage.blends[2].polarity, 1); // a float is no integer
    EXPECT_EQ(o.stage.blends[0].law, "equal_power");
    EXPECT_EQ(o.stage.blends[1].law, "linear");
}
