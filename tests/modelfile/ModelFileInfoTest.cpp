/*
 * Parses models written as JSON and checks what describeModel derives from them: the receptive
 * field, the extra settling, the recurrent flag and an identity hash. One table uses short models
 * whose spans can be added up by hand; another uses shared model files and is skipped when their
 * folder is absent. The hash is pinned to fixed numbers and then checked edit by edit, to show
 * that it follows a model's structure and not its weights or metadata.
 */
#include "modelfile/ModelFileInfo.h"

#include "support/NamzWriter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using namespace vantrel::nam;
using nlohmann::json;

namespace
{
struct InfoCase
{
    const char* name;
    const char* model;
    // A dilation adds itself times (kernel size - 1), and a non-zero total gets 1 more: 1, 2, 4
    // and 8 with kernel size 3 give 2 * 15 + 1 = 31. With nothing to add the value is 0. Linear
    // gives its receptive_field less 1.
    std::int32_t receptiveField;
    // Either 2048 or 0 in the rows below. It comes with a counted Linear model, also one inside a
    // container or condition model, and with a config that can't be counted in full.
    std::int32_t extraSettle;
    // An LSTM sets this even when it is nested and the span comes from another model.
    bool recurrent;
};

// Layer arrays of one layer-array object with the given members.
#define ARRAY1(members) R"({"architecture":"WaveNet","config":{"layers":[{)" members R"(}]}})"

// A config that can't be counted in full gets 48000 on top of the countable part: dilations 1,
// null and 4 with kernel size 3 give 11, so 48011 is expected. A span at the 32-bit maximum stays
// there. In the row with heads, the layer adds 5, the array head 15 and the post-stack kernels 2
// and 1, which makes 24 with the final 1. A condition model's span is added, 7 + 2 = 9; a
// container takes the larger of 9 and 15 but keeps the settling of its Linear submodel.
const InfoCase infoCases[] = {
    {"Linear", R"({"architecture":"Linear","config":{"receptive_field":4096,"bias":false}})", 4095, 2048, false},
    {"Linear of one tap", R"({"architecture":"Linear","config":{"receptive_field":1}})", 0, 2048, false},
    {"dilations with one kernel size", ARRAY1(R"("dilations":[1,2,4,8],"kernel_size":3)"), 31, 0, false},
    {"kernel size per layer", ARRAY1(R"("dilations":[1,2,4,8],"kernel_sizes":[3,3,2,2])"), 19, 0, false},
    {"fewer kernel sizes than dilations", ARRAY1(R"("dilations":[1,2,4,8],"kernel_sizes":[3])"), 3, 0, false},
    {"kernel size 1 adds nothing", ARRAY1(R"("dilations":[1,2],"kernel_size":1)"), 0, 0, false},
    {"negative dilation adds nothing", ARRAY1(R"("dilations":[-4,2],"kernel_size":3)"), 5, 0, false},
    {"fractional dilation truncates", ARRAY1(R"("dilations":[2.9,true],"kernel_size":3)"), 7, 0, false},
    {"dilations without a kernel size", ARRAY1(R"("dilations":[1,2])"), 0, 0, false},
    {"array head kernel and post-stack head",
     R"({"architecture":"WaveNet","config":{"layers":[{"dilations":[1],"kernel_size":6,"head":{"kernel_size":16}}],
         "head":{"kernel_sizes":[3,2]}}})",
     24, 0, false},
    {"two arrays", R"({"config":{"layers":[{"dilations":[1,2],"kernel_size":3},{"dilations":[4],"kernel_size":2}]}})",
     11, 0, false},
    {"ConvNet", R"({"architecture":"ConvNet","config":{"dilations":[1,2,4,8],"channels":4}})", 16, 0, false},
    {"WaveNet that also states a receptive field",
     R"({"architecture":"WaveNet","config":{"layers":[{"dilations":[1,2,4,8],"kernel_size":3}],
         "receptive_field":100}})",
     48031, 2048, false},
    {"receptive field as a string",
     R"({"architecture":"WaveNet","config":{"layers":[{"dilations":[1,2,4,8],"kernel_size":3}],
         "receptive_field":"100"}})",
     48031, 2048, false},
    {"unreadable kernel size skips the layer", ARRAY1(R"("dilations":[1,2],"kernel_size":"3")"), 48000, 2048, false},
    {"unreadable dilation skips the term", ARRAY1(R"("dilations":[1,null,4],"kernel_size":3)"), 48011, 2048, false},
    {"dilation beyond 32 bits", ARRAY1(R"("dilations":[2147483648,1],"kernel_size":2)"), 48002, 2048, false},
    {"spans saturate", ARRAY1(R"("dilations":[2147483647,2147483647],"kernel_size":3)"), 2147483647, 0, false},
    {"saturated span stays saturated when uncertain", ARRAY1(R"("dilations":[2147483647,null],"kernel_size":3)"),
     2147483647, 2048, false},
    {"model without config", R"({"architecture":"WaveNet","weights":[1,2]})", 0, 0, false},
    {"not an object", R"([1,2,3])", 0, 0, false},
    {"LSTM", R"({"architecture":"LSTM","config":{"num_layers":1,"input_size":1,"hidden_size":3}})", 0, 0, true},
    {"condition model adds its span",
     R"({"architecture":"WaveNet","config":{"layers":[{"dilations":[1,2],"kernel_size":3}],
         "condition_dsp":{"architecture":"WaveNet","config":{"layers":[{"dilations":[1],"kernel_size":2}]}}}})",
     9, 0, false},
    {"Linear condition model",
     R"({"architecture":"WaveNet","config":{"layers":[{"dilations":[1],"kernel_size":2}],
         "condition_dsp":{"architecture":"Linear","config":{"receptive_field":10}}}})",
     11, 2048, false},
    {"LSTM condition model",
     R"({"architecture":"WaveNet","config":{"layers":[{"dilations":[1],"kernel_size":2}],
         "condition_dsp":{"architecture":"LSTM","config":{}}}})",
     2, 0, true},
    {"condition model outside a layered config is not counted",
     R"({"architecture":"ConvNet","config":{"dilations":[1],
         "condition_dsp":{"architecture":"Linear","config":{"receptive_field":10}}}})",
     2, 0, false},
    {"container takes its largest submodel",
     R"({"architecture":"SlimmableContainer","config":{"submodels":[
         {"max_value":0.5,"model":{"architecture":"Linear","config":{"receptive_field":10}}},
         {"max_value":1.0,"model":{"architecture":"WaveNet","config":{"layers":[{"dilations":[1,2,4],"kernel_size":3}]}}}]}})",
     15, 2048, false},
    {"container with an LSTM",
     R"({"architecture":"SlimmableContainer","config":{"submodels":[
         {"max_value":0.5,"model":{"architecture":"LSTM","config":{}}},
         {"max_value":1.0,"model":{"architecture":"WaveNet","config":{"layers":[{"dilations":[1],"kernel_size":3}]}}}]}})",
     3, 0, true},
    {"unknown nested model",
     R"({"architecture":"WaveNet","config":{"layers":[{"dilations":[1],"kernel_size":2,
         "extra":{"architecture":"LSTM","config":{}}}]}})",
     48002, 2048, true},
    {"nested model in an unknown array",
     R"({"architecture":"ConvNet","config":{"dilations":[1],"more":[1,{"architecture":"Linear","receptive_field":3}]}})",
     48002, 2048, false},
};
#undef ARRAY1
} // namespace

TEST(ModelFileInfo, ReceptiveFieldSettleAndRecurrence)
{
    for (const auto& c : infoCases)
    {
        SCOPED_TRACE(c.name);
        // Declared outside the macro, whose block would end the variable's scope before the next
        // lines use it.
        json model;
        ASSERT_NO_THROW(model = json::parse(c.model));
        const ModelFileInfo info = describeModel(model);
        EXPECT_EQ(info.receptiveField, c.receptiveField);
        EXPECT_EQ(info.extraSettle, c.extraSettle);
        EXPECT_EQ(info.recurrent, c.recurrent);
        // Holds for the plain array and the model without config too, so a hash of 0 fails in each
        // row.
        EXPECT_NE(info.identityHash, 0);
    }
}

TEST(ModelFileInfo, SharedModels)
{
    struct FileCase
    {
        const char* file;
        std::int32_t receptiveField;
        bool recurrent;
    };
    // Receptive fields from the format notes' prewarm lengths (the condition model adds one
    // more here: both spans are counted one-based).
    const FileCase cases[] = {
        {"wavenet.nam", 23, false},
        {"wavenet_a1_standard.nam", 4093, false},
        {"lstm.nam", 0, true},
        {"slimmable_container.nam", 4093, true},
        {"wavenet_condition_dsp.nam", 46, false},
    };
    const juce::File folder = juce::File(SELVANE_SHARED_DATA).getChildFile("nam/models");
    // GTEST_SKIP returns from the test, so the loop is not entered. If the folder exists but a
    // file doesn't, the empty text makes json::parse throw and the test fails.
    if (! folder.isDirectory())
        GTEST_SKIP() << "no shared models";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const json model = json::parse(folder.getChildFile(c.file).loadFileAsString().toStdString());
        const ModelFileInfo info = describeModel(model);
        EXPECT_EQ(info.receptiveField, c.receptiveField);
        EXPECT_EQ(info.extraSettle, 0);
        EXPECT_EQ(info.recurrent, c.recurrent);
        // The container form hashes like the JSON form.
        const auto namz = selvaneamp::test::makeNamz(model);
        // The right-hand side came from describeModel, so this also ties both functions to the
        // same hash.
        EXPECT_EQ(hashModelIdentity(json::parse(namz.json)), info.identityHash);
    }
}

// The expected numbers are fixed, so a change to the token order, to what is left out or to the
// hash itself fails here even if the relative checks further down still pass. The first text lists
// its keys out of order; json sorts object keys, so that order doesn't reach the hash.
TEST(ModelFileInfo, IdentityHashOfKnownTokenStreams)
{
    // FNV-1a over the token streams, computed with a few lines of python.
    EXPECT_EQ(hashModelIdentity(json::parse(R"({"weights":[1,2],"metadata":{"loudness":-3},
        "sample_rate":48000,"config":{"scale":0.5,"receptive_field":3,"bias":true},"architecture":"Linear"})")),
              905042659);
    EXPECT_EQ(hashModelIdentity(json::parse(R"({"architecture":"WaveNet","config":{"layers":[{"dilations":[1,2],
        "activation":"Tanh","gated":false,"weights":[1],"x":null}],"head":null,"metadata":{"a":1}},"weights":[1]})")),
              1235019902);
}

TEST(ModelFileInfo, IdentityHashFollowsStructureOnly)
{
    const json base = json::parse(R"({"version":"0.5.4","architecture":"WaveNet","sample_rate":48000,
        "metadata":{"loudness":-20.0},"weights":[0.1,0.2],
        "config":{"head_scale":0.02,"layers":[{"channels":4,"dilations":[1,2],"kernel_size":3,"activation":"Tanh",
        "film":{"active":true,"weights":[3.0]}}],
        "condition_dsp":{"architecture":"Linear","config":{"receptive_field":4,"gain":0.5},"weights":[1.0],
        "metadata":{"loudness":-1.0}}}})");
    struct Edit
    {
        const char* name;
        const char* pointer;
        // The number's type matters: one floating-point value can replace another without
        // affecting the hash, but writing the integer 1 where 0.02 stood changes it.
        json value;
        bool sameHash;
    };
    const Edit edits[] = {
        {"floating-point setting", "/config/head_scale", 0.5, true},
        {"nested floating-point setting", "/config/condition_dsp/config/gain", 7.25, true},
        {"weights", "/weights", json::array({1.0}), true},
        {"nested weights", "/config/layers/0/film/weights", json::array(), true},
        {"metadata", "/metadata/loudness", -3.0, true},
        {"nested metadata", "/config/condition_dsp/metadata", json::object(), true},
        {"version", "/version", "0.5.0", true},
        {"integer setting", "/config/layers/0/channels", 8, false},
        {"nested integer setting", "/config/condition_dsp/config/receptive_field", 5, false},
        {"floating-point setting made an integer", "/config/head_scale", 1, false},
        {"architecture", "/architecture", "ConvNet", false},
        {"activation", "/config/layers/0/activation", "ReLU", false},
        {"dilations", "/config/layers/0/dilations/2", 4, false},
        {"sample rate", "/sample_rate", 44100, false},
        {"boolean", "/config/layers/0/film/active", false, false},
    };
    const std::int32_t baseHash = hashModelIdentity(base);
    for (const auto& edit : edits)
    {
        // Each edit starts from a fresh copy, so that edits don't add up.
        json changed = base;
        // Non-const access through a JSON pointer creates what is absent: index 2 lies just past
        // the end of the dilations [1,2], so the assignment makes them [1,2,4].
        changed[json::json_pointer(edit.pointer)] = edit.value;
        // Comparing the equality with sameHash lets one check cover the edits that must keep the
        // hash and those that must change it.
        EXPECT_EQ(hashModelIdentity(changed) == baseHash, edit.sameHash) << edit.name;
    }
    json withoutRate = base;
    withoutRate.erase("sample_rate");
    // A missing sample rate counts as a structural change, just as a different one does.
    EXPECT_NE(hashModelIdentity(withoutRate), baseHash);
}
