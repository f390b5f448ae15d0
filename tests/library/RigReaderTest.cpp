/*
 * Feeds JSON text to readRig and checks which parts of a rig survive. The rules come in layers: a
 * broken document or wrong format gives an empty rig, a bad stage, control or file entry is
 * skipped, and a bad optional field falls back to its default while its surroundings stand.
 * rigWithChain and namStage wrap a fragment in a valid rig, so a test varies one part at a time,
 * and read returns the rig together with the flag that tells whether a chain array was found.
 */
#include "library/Rig.h"

#include <gtest/gtest.h>
#include <string>

using namespace selvaneamp::device;

namespace
{
// The text is pasted in unchecked, so several elements need their own commas and a malformed
// fragment spoils the whole document.
std::string rigWithChain(const std::string& chain)
{
    return R"({"format":"selvanerig","rig_id":"r1","name":"Rig Name","chain":[)" + chain + "]}";
}

std::string namStage(const std::string& members)
{
    // The comma is added only in front of further members; after "nam" on its own it would make
    // the JSON invalid.
    return rigWithChain(R"({"kind":"nam")" + (members.empty() ? std::string() : "," + members) + "}");
}

struct Read
{
    Rig rig;
    // Starts as true, so a case that expects false also proves that readRig wrote the flag, even
    // when it gave up early.
    bool chainSeen = true;
};

Read read(const std::string& text)
{
    Read r;
    r.rig = readRig(text, &r.chainSeen);
    return r;
}

// A refused document must leave nothing behind, so this looks at the top-level texts and the
// chain, not just at the id.
bool isEmptyRig(const Rig& rig)
{
    return rig.rig_id.empty() && rig.name.empty() && rig.modeled_by.empty() && rig.family_id.empty() &&
           rig.picture.empty() && rig.url.empty() && rig.chain.empty();
}
} // namespace

TEST(RigReader, WholeRigAcceptance)
{
    // schema may be absent or a whole number from 1 to 5. 0, 6, 1.0 and "1" are refused, as is
    // 2^64-1, which does not fit a signed 64-bit integer. format must match in case, and trailing
    // text or a trailing comma refuses the document.
    const struct
    {
        const char* text;
        // Separates a missing chain from one without usable stages. [1,"x",null,[]] gives true
        // with 0 stages, while "chain":{} gives false.
        bool chainSeen;
        std::size_t stages;
        const char* rigId; // empty: the empty rig
    } cases[] = {
        {R"({"format":"selvanerig","rig_id":"a","chain":[{}]})", true, 1, "a"},
        {R"({"format":"selvanerig","schema":1,"rig_id":"a","chain":[{}]})", true, 1, "a"},
        {R"({"format":"selvanerig","schema":5,"rig_id":"a","chain":[{}]})", true, 1, "a"},
        {R"({"format":"selvanerig","schema":6,"rig_id":"a","chain":[{}]})", false, 0, ""},
        {R"({"format":"selvanerig","schema":0,"rig_id":"a","chain":[{}]})", false, 0, ""},
        {R"({"format":"selvanerig","schema":-1,"rig_id":"a","chain":[{}]})", false, 0, ""},
        {R"({"format":"selvanerig","schema":1.0,"rig_id":"a","chain":[{}]})", false, 0, ""},
        {R"({"format":"selvanerig","schema":"1","rig_id":"a","chain":[{}]})", false, 0, ""},
        {R"({"format":"selvanerig","schema":18446744073709551615,"rig_id":"a","chain":[{}]})", false, 0, ""},
        {R"({"format":"SelvaneRig","rig_id":"a","chain":[{}]})", false, 0, ""},
        {R"({"rig_id":"a","chain":[{}]})", false, 0, ""},
        {R"({"format":"selvanerig","rig_id":"a","chain":[{}]} x)", false, 0, ""},
        {R"({"format":"selvanerig","rig_id":"a","chain":[{}],})", false, 0, ""},
        {R"([{"format":"selvanerig"}])", false, 0, ""},
        {R"("selvanerig")", false, 0, ""},
        {"", false, 0, ""},
        {R"({"format":"selvanerig","rig_id":"a","chain":[{"input_db":1e999}]})", false, 0, ""}, // not a double
        // No chain array: the top-level fields stand, but callers refuse it.
        {R"({"format":"selvanerig","rig_id":"a"})", false, 0, "a"},
        {R"({"format":"selvanerig","rig_id":"a","chain":{}})", false, 0, "a"},
        // Only non-object elements: a chain was seen, yet no stage.
        {R"({"format":"selvanerig","rig_id":"a","chain":[1,"x",null,[]]})", true, 0, "a"},
        {R"({"format":"selvanerig","rig_id":"a","chain":[1,{"kind":"ir"},"x"]})", true, 1, "a"},
    };
    for (const auto& c : cases)
    {
        const auto r = read(c.text);
        EXPECT_EQ(r.chainSeen, c.chainSeen) << c.text;
        EXPECT_EQ(r.rig.chain.size(), c.stages) << c.text;
        EXPECT_EQ(r.rig.rig_id, c.rigId) << c.text;
        // Cases with an id but no chain skip this check, since their top-level fields are kept.
        if (std::string(c.rigId).empty())
            EXPECT_TRUE(isEmptyRig(r.rig)) << c.text;
    }
    // The flag pointer is optional, and broken JSON must not surface as an exception.
    EXPECT_NO_THROW(readRig("{", nullptr));
}

TEST(RigReader, TopLevelTextsAndLinks)
{
    // The line break in the raw string falls between two JSON members, where it is plain white
    // space.
    const auto r = read(R"({"format":"selvanerig","rig_id":"id","family_id":"fam","name":"N","modeled_by":"M",
        "picture":"pic.webp","url":"https://x.example/a","chain":[]})");
    EXPECT_EQ(r.rig.rig_id, "id");
    EXPECT_EQ(r.rig.family_id, "fam");
    EXPECT_EQ(r.rig.name, "N");
    EXPECT_EQ(r.rig.modeled_by, "M");
    EXPECT_EQ(r.rig.picture, "pic.webp");
    EXPECT_EQ(r.rig.url, "https://x.example/a");

    const struct
    {
        // JSON source with its quotes included, which lets the last case pass the bare number 42.
        const char* url;
        const char* kept;
    } links[] = {
        {R"("https://")", "https://"}, {R"("http://x.example")", ""}, {R"("HTTPS://x.example")", ""},
        {R"("ftp://x")", ""},          {R"(" https://x")", ""},       {"42", ""},
    };
    for (const auto& l : links)
    {
        const auto top = read(std::string(R"({"format":"selvanerig","url":)") + l.url + R"(,"chain":[]})");
        EXPECT_EQ(top.rig.url, l.kept) << l.url;
        // The gear link of a stage follows the same rule as the top-level one, so every case is
        // read in both places.
        const auto gear = read(rigWithChain(std::string(R"({"kind":"ir","gear":{"url":)") + l.url + "}}"));
        ASSERT_EQ(gear.rig.chain.size(), 1u);
        EXPECT_EQ(gear.rig.chain[0].url, l.kept) << l.url;
    }
}

TEST(RigReader, StageCommonFieldsAndKinds)
{
    // One stage for each rule: an unknown kind with all common fields, two nam stages for the name
    // fallback, an ir stage with a stray number, and two eq stages, the second with wrongly typed
    // flags.
    const auto r = read(rigWithChain(R"(
        {"kind":"NAM","slot":"amp","tone_type":"crunch","voicing":"v","circuit":"c","input_db":-3.5,"output_db":2,
         "gear":{"make":"Mk","model":"Md","type":"amp","serial_number":"S1","designed_in":"UK","made_in":"US","year":1987},
         "controls":[{"name":"Gain","values":["1"]}],"files":[{"file":"a.nam"}],"files2":1},
        {"kind":"nam","gear":{"year":2020.0}},
        {"kind":"nam","gear":{"model":"Plexi"},"input_db":"loud"},
        {"kind":"ir","files":["a.wav",3,"b.wav"]},
        {"kind":"eq","model":"eq5","tone_only":true,"show_curve":false,"defaults":{"bass":0.5,"on":true,"x":{}},
         "hidden":["mid",1]},
        {"kind":"eq","tone_only":1,"show_curve":"no"})"));
    ASSERT_TRUE(r.chainSeen);
    // Stops the test here, because the lines below index the chain up to 5.
    ASSERT_EQ(r.rig.chain.size(), 6u);

    const auto& other = r.rig.chain[0];
    // Kinds match by exact case, so "NAM" is other; the original spelling stays in kindText.
    EXPECT_EQ(other.kind, RigStage::other);
    EXPECT_EQ(other.kindText, "NAM");
    EXPECT_EQ(other.slot, "amp");
    EXPECT_EQ(other.make, "Mk");
    EXPECT_EQ(other.model, "Md");
    EXPECT_EQ(other.type, "amp");
    EXPECT_EQ(other.serial_number, "S1");
    EXPECT_EQ(other.designed_in, "UK");
    EXPECT_EQ(other.made_in, "US");
    EXPECT_EQ(other.year, 1987);
    EXPECT_EQ(other.tone_type, "crunch");
    EXPECT_EQ(other.voicing, "v");
    EXPECT_EQ(other.circuit, "c");
    EXPECT_DOUBLE_EQ(other.input_db, -3.5);
    EXPECT_DOUBLE_EQ(other.output_db, 2.0);
    EXPECT_TRUE(other.models.controls.empty()); // kind other keeps only the common fields
    EXPECT_TRUE(other.models.files.empty());
    EXPECT_TRUE(other.models.name.empty());

    EXPECT_EQ(r.rig.chain[1].kind, RigStage::nam);
    // 2020.0 is a floating-point number in JSON, and year takes integers only, so it stays 0.
    EXPECT_EQ(r.rig.chain[1].year, 0);
    EXPECT_EQ(r.rig.chain[1].models.name, "Rig Name"); // no gear model: the rig's name
    EXPECT_EQ(r.rig.chain[1].models.rig_id, "r1");
    EXPECT_EQ(r.rig.chain[2].models.name, "Plexi");
    // Text instead of a number leaves the default of 0 and does not cost the stage.
    EXPECT_DOUBLE_EQ(r.rig.chain[2].input_db, 0.0);

    EXPECT_EQ(r.rig.chain[3].kind, RigStage::ir);
    // The 3 between the two names is skipped without losing what follows it.
    EXPECT_EQ(r.rig.chain[3].irFiles, (std::vector<std::string>{"a.wav", "b.wav"}));

    const auto& eq = r.rig.chain[4];
    EXPECT_EQ(eq.kind, RigStage::eq);
    EXPECT_EQ(eq.eqModel, "eq5");
    EXPECT_TRUE(eq.tone_only);
    EXPECT_FALSE(eq.show_curve);
    // Defaults are stored as text: 0.5 becomes "0.5" and true becomes "true". The object under x
    // has no text form here and is left out.
    EXPECT_EQ(eq.eqDefaults, (std::map<std::string, std::string>{{"bass", "0.5"}, {"on", "true"}}));
    EXPECT_EQ(eq.eqHidden, (std::vector<std::string>{"mid"}));
    // A flag of the wrong type keeps its default, and the two defaults differ: 1 leaves tone_only
    // false and "no" leaves show_curve true.
    EXPECT_FALSE(r.rig.chain[5].tone_only);
    EXPECT_TRUE(r.rig.chain[5].show_curve);
}

TEST(RigReader, PassFilters)
{
    // A filter is taken whole or not at all. It needs a number above 0 for hz and an integer above
    // 0 for db_per_oct; with 12.0 the valid hz of 80 and the placement "pre" are dropped too. A
    // missing placement means "post".
    const struct
    {
        const char* filter;
        double hz;
        int dbPerOct;
        const char* placement;
    } cases[] = {
        {R"({"hz":80,"db_per_oct":12,"placement":"pre"})", 80.0, 12, "pre"},
        {R"({"hz":80.5,"db_per_oct":24})", 80.5, 24, "post"},
        {R"({"hz":96000,"db_per_oct":6})", 96000.0, 6, "post"}, // no upper bound
        {R"({"hz":80,"db_per_oct":12.0,"placement":"pre"})", 0.0, 0, "post"},
        {R"({"hz":0,"db_per_oct":12,"placement":"pre"})", 0.0, 0, "post"},
        {R"({"hz":-5,"db_per_oct":12})", 0.0, 0, "post"},
        {R"({"hz":80,"db_per_oct":0})", 0.0, 0, "post"},
        {R"({"hz":"80","db_per_oct":12})", 0.0, 0, "post"},
        {R"([80,12])", 0.0, 0, "post"},
    };
    for (const auto& c : cases)
    {
        // The same text serves as high_pass and low_pass, so one case covers both fields.
        const auto r = read(
            rigWithChain(std::string(R"({"kind":"ir","high_pass":)") + c.filter + R"(,"low_pass":)" + c.filter + "}"));
        ASSERT_EQ(r.rig.chain.size(), 1u) << c.filter;
        for (const auto* f : {&r.rig.chain[0].high_pass, &r.rig.chain[0].low_pass})
        {
            EXPECT_DOUBLE_EQ(f->hz, c.hz) << c.filter;
            EXPECT_EQ(f->db_per_oct, c.dbPerOct) << c.filter;
            EXPECT_EQ(f->placement, c.placement) << c.filter;
        }
    }
}

TEST(RigReader, Controls)
{
    // Of these eleven entries six survive. A control needs a name that is not empty and a values
    // array with at least one scalar; the last five entries each break one of these conditions or
    // are no object at all.
    const auto r = read(namStage(R"("controls":[
        {"name":"Ch","role":"channel","values":["A","B"],"labels":["Clean","Lead",7]},
        {"name":"Gain","role":"gain","values":[1,2.5,true,null,"x",{},[]],"sweep":10},
        {"name":"Boost","role":"boost","values":["off"],"sweep":2.0},
        {"name":"Topo","role":"topology","values":["a"]},
        {"name":"G","role":"Gain","values":["a"]},
        {"name":"H","values":["a"]},
        {"name":"","values":["a"]},
        {"name":"NoValues","values":[]},
        {"name":"Objects","values":[{}]},
        {"name":"NoList","values":"a"},
        "bare"])"));
    ASSERT_EQ(r.rig.chain.size(), 1u);
    const auto& controls = r.rig.chain[0].models.controls;
    // Roles match by exact case, so "Gain" falls back to generic like a missing role. Numbers,
    // true and null turn into text, while {} and [] are skipped. sweep takes the integer 10 but
    // not 2.0, which leaves 0.
    const struct
    {
        const char* name;
        RigControl::Role role;
        std::vector<std::string> values;
        int sweep;
    } expected[] = {
        {"Ch", RigControl::channel, {"A", "B"}, 0}, {"Gain", RigControl::gain, {"1", "2.5", "true", "null", "x"}, 10},
        {"Boost", RigControl::boost, {"off"}, 0},   {"Topo", RigControl::topology, {"a"}, 0},
        {"G", RigControl::generic, {"a"}, 0},       {"H", RigControl::generic, {"a"}, 0},
    };
    ASSERT_EQ(controls.size(), std::size(expected));
    // The size check above keeps both arrays in step, so index i is valid in each.
    for (std::size_t i = 0; i < controls.size(); ++i)
    {
        EXPECT_EQ(controls[i].name, expected[i].name);
        EXPECT_EQ(controls[i].role, expected[i].role) << expected[i].name;
        EXPECT_EQ(controls[i].values, expected[i].values) << expected[i].name;
        EXPECT_EQ(controls[i].sweep, expected[i].sweep) << expected[i].name;
    }
    // Labels take strings only, so the 7 is dropped, whereas values would have turned it into "7".
    EXPECT_EQ(controls[0].labels, (std::vector<std::string>{"Clean", "Lead"}));
}

TEST(RigReader, CaptureFileEntries)
{
    // Empty optionals stand for fields that must remain unset, which differs from zero: "epochs":0
    // is expected as 0, "epochs":-1 as no value.
    struct Expect
    {
        const char* entry;
        bool kept;
        std::optional<int> lag, inputLag, polarity, epochs;
        std::optional<double> esr;
    };
    // Both lags accept integers from -48000 to 48000, ends included. polarity is -1 or 1, epochs
    // runs from 0 to the largest 32-bit signed integer, and esr is any number from 0 up in these
    // cases. A value outside loses that field alone; a missing or empty file name loses the entry.
    const Expect cases[] = {
        {R"({"file":"a.nam"})", true, {}, {}, {}, {}, {}},
        {R"({"file":""})", false, {}, {}, {}, {}, {}},
        {R"({"settings":{"Gain":"5"}})", false, {}, {}, {}, {}, {}},
        {R"({"file":"a.nam","lag_samples":-48000,"input_lag_samples":48000})", true, -48000, 48000, {}, {}, {}},
        {R"({"file":"a.nam","lag_samples":48001,"input_lag_samples":-48001})", true, {}, {}, {}, {}, {}},
        {R"({"file":"a.nam","lag_samples":12.0})", true, {}, {}, {}, {}, {}},
        {R"({"file":"a.nam","polarity":-1})", true, {}, {}, -1, {}, {}},
        {R"({"file":"a.nam","polarity":1})", true, {}, {}, 1, {}, {}},
        {R"({"file":"a.nam","polarity":0})", true, {}, {}, {}, {}, {}},
        {R"({"file":"a.nam","polarity":2})", true, {}, {}, {}, {}, {}},
        {R"({"file":"a.nam","epochs":0})", true, {}, {}, {}, 0, {}},
        {R"({"file":"a.nam","epochs":2147483647})", true, {}, {}, {}, 2147483647, {}},
        {R"({"file":"a.nam","epochs":2147483648})", true, {}, {}, {}, {}, {}},
        {R"({"file":"a.nam","epochs":-1})", true, {}, {}, {}, {}, {}},
        {R"({"file":"a.nam","epochs":100.0})", true, {}, {}, {}, {}, {}},
        {R"({"file":"a.nam","esr":0})", true, {}, {}, {}, {}, 0.0},
        {R"({"file":"a.nam","esr":0.012})", true, {}, {}, {}, {}, 0.012},
        {R"({"file":"a.nam","esr":-0.1})", true, {}, {}, {}, {}, {}},
        {R"({"file":"a.nam","esr":"0.1"})", true, {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases)
    {
        const auto r = read(namStage(std::string(R"("files":[)") + c.entry + "]"));
        ASSERT_EQ(r.rig.chain.size(), 1u);
        const auto& files = r.rig.chain[0].models.files;
        ASSERT_EQ(files.size(), c.kept ? 1u : 0u) << c.entry;
        // A dropped entry leaves the list empty, so files[0] must not be touched.
        if (! c.kept)
            continue;
        EXPECT_EQ(files[0].lag_samples, c.lag) << c.entry;
        EXPECT_EQ(files[0].input_lag_samples, c.inputLag) << c.entry;
        EXPECT_EQ(files[0].polarity, c.polarity) << c.entry;
        EXPECT_EQ(files[0].epochs, c.epochs) << c.entry;
        EXPECT_EQ(files[0].esr, c.esr) << c.entry;
    }

    // The 7 after the object is no file entry and is skipped, which is why one file is expected.
    const auto r = read(namStage(R"("files":[{"file":"a.nam","input_db":-6,"output_db":1.5,
        "settings":{"Gain":"5","Level":0.25,"Bright":true,"Mode":null,"Big":12345678901234,"Obj":{},"Arr":[1]}}, 7])"));
    ASSERT_EQ(r.rig.chain[0].models.files.size(), 1u);
    const auto& f = r.rig.chain[0].models.files[0];
    EXPECT_DOUBLE_EQ(f.input_db, -6.0);
    EXPECT_DOUBLE_EQ(f.output_db, 1.5);
    // Settings become text like control values. 12345678901234 exceeds 32 bits and must keep all
    // its digits; the object and the array are dropped.
    EXPECT_EQ(f.settings,
              (std::map<std::string, std::string>{
                  {"Gain", "5"}, {"Level", "0.25"}, {"Bright", "true"}, {"Mode", "null"}, {"Big", "12345678901234"}}));
}

TEST(RigReader, CleanMatch)
{
    // Accepted whole or left unset. lag_samples must be an integer from 0 to 48000, so -1 fails
    // here although a file entry's own lag may be negative, and polarity must be -1 or 1.
    // allpass_hz may be absent or empty; two numbers pass and three do not, and 1 passes while 0.5
    // does not.
    const struct
    {
        const char* cleanMatch;
        bool set;
        // In refused cases this and the two members below are placeholders that are not compared.
        int lag;
        int polarity;
        std::vector<double> allpass;
    } cases[] = {
        {R"({"lag_samples":12,"polarity":-1})", true, 12, -1, {}},
        {R"({"lag_samples":0,"polarity":1,"allpass_hz":[]})", true, 0, 1, {}},
        {R"({"lag_samples":48000,"polarity":1,"allpass_hz":[1,2500.5]})", true, 48000, 1, {1.0, 2500.5}},
        {R"({"lag_samples":12,"polarity":0})", false, 0, 0, {}},
        {R"({"lag_samples":-1,"polarity":1})", false, 0, 0, {}},
        {R"({"lag_samples":48001,"polarity":1})", false, 0, 0, {}},
        {R"({"lag_samples":12.0,"polarity":1})", false, 0, 0, {}},
        {R"({"polarity":1})", false, 0, 0, {}},
        {R"({"lag_samples":12})", false, 0, 0, {}},
        {R"({"lag_samples":12,"polarity":1,"allpass_hz":[0.5]})", false, 0, 0, {}},
        {R"({"lag_samples":12,"polarity":1,"allpass_hz":[100,200,300]})", false, 0, 0, {}},
        {R"({"lag_samples":12,"polarity":1,"allpass_hz":["100"]})", false, 0, 0, {}},
        {R"({"lag_samples":12,"polarity":1,"allpass_hz":100})", false, 0, 0, {}},
        {R"([12,1])", false, 0, 0, {}},
    };
    for (const auto& c : cases)
    {
        // The entry carries a polarity of its own, 1, next to the one inside clean_match. The
        // first case sets the inner one to -1, which shows that the two stay apart.
        const auto r = read(
            namStage(std::string(R"("files":[{"file":"a.nam","polarity":1,"clean_match":)") + c.cleanMatch + "}]"));
        ASSERT_EQ(r.rig.chain.size(), 1u);
        ASSERT_EQ(r.rig.chain[0].models.files.size(), 1u) << c.cleanMatch;
        const auto& f = r.rig.chain[0].models.files[0];
        EXPECT_EQ(f.polarity, 1); // the entry itself stands
        ASSERT_EQ(f.clean_match.has_value(), c.set) << c.cleanMatch;
        // An unset optional must not be dereferenced, so refused cases end here.
        if (! c.set)
            continue;
        EXPECT_EQ(f.clean_match->lag_samples, c.lag) << c.cleanMatch;
        EXPECT_EQ(f.clean_match->polarity, c.polarity) << c.cleanMatch;
        EXPECT_EQ(f.clean_match->allpass_hz, c.allpass) << c.cleanMatch;
    }
}
