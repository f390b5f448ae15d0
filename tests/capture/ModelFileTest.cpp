/*
 * Checks how model files are read, both as plain JSON and as the packed container that makeNamz
 * writes, where weights live in separate tensors and the JSON holds their index. One table feeds
 * damaged or unsupported files to readModelFile and fixes the kind of exception and, where the
 * text is the reader's own, the exact message. The other tests call its helpers directly: the
 * choice of build path, the lookup of a model's tensor, and the reading of header fields. Wherever
 * the table expects a failure, the first model slot must stay empty.
 */
#include "capture/nam/ModelFile.h"

#include "support/NamzWriter.h"

#include <functional>
#include <gtest/gtest.h>

using namespace vantrel::nam;
using nlohmann::json;
using selvaneamp::test::makeNamz;

namespace
{
using Bytes = std::vector<std::uint8_t>;

Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Takes a complete model as JSON text; makeNamz does the packing, so the cases need not deal with
// the container layout.
Bytes namzOf(const char* modelJson)
{
    return makeNamz(json::parse(modelJson)).bytes();
}

// A small WaveNet in the legacy schema: one array, one layer, kernel 2; 9 weights.
const char* const kTinyWaveNet = R"({"version":"0.5.4","architecture":"WaveNet","sample_rate":48000,
    "config":{"head_scale":0.5,"layers":[{"input_size":1,"condition_size":1,"channels":1,"head_size":1,
    "kernel_size":2,"dilations":[1],"activation":"Tanh","gated":false,"head_bias":false}]},
    "weights":[0.3,0.2,0.4,0.1,0.5,0.7,0.9,0.6,0.5]})";

struct FailureCase
{
    const char* name;
    // A function rather than ready bytes, so the file of more than 64 MiB exists only while its
    // own case runs.
    std::function<Bytes()> make;
    // Also selects the expected exception type: a null message means json::exception, a text means
    // std::runtime_error.
    const char* message; // exact text, or nullptr when only the JSON library's exception type is fixed
};

const std::vector<FailureCase>& failureCases()
{
    static const std::vector<FailureCase> cases = {
        {"refused container", [] { return textBytes("NAMZ\x01garbage"); }, "namz: not a capture"},
        {"container with a bad tensor index",
         []
         {
             // The image is edited between packing and bytes(), so the container itself is well
             // formed and only the JSON inside it is wrong. Index 3 names no tensor, and the whole
             // file is refused with the same message as a damaged container.
             auto image = makeNamz(json::parse(kTinyWaveNet));
             image.json = R"({"weights":3})";
             return image.bytes();
         },
         "namz: not a capture"},
        {"direct model with weights as an array",
         []
         {
             // Replaces the tensor index with an inline array. That is how plain JSON files carry
             // weights, but inside a container it counts as missing weights.
             auto image = makeNamz(json::parse(kTinyWaveNet));
             auto skeleton = json::parse(image.json);
             skeleton["weights"] = json::array({1.0, 2.0});
             image.json = skeleton.dump();
             return image.bytes();
         },
         "Corrupted model file is missing weights."},
        {"container without its own weights index",
         []
         {
             // The submodel has weights but the outer object has none. The outer model needs the
             // field too, even though it has no weights of its own to hold.
             return namzOf(R"({"version":"0.7.0","architecture":"SlimmableContainer","config":{"submodels":[
                 {"max_value":1.0,"model":{"version":"0.5.4","architecture":"Linear",
                 "config":{"receptive_field":1,"bias":false},"weights":[1.0]}}]}})");
         },
         "Corrupted model file is missing weights."},
        {"container submodel without weights",
         []
         {
             // The reverse of the case before: the outer object has its empty weights, and the
             // submodel lacks the field.
             return namzOf(R"({"version":"0.7.0","architecture":"SlimmableContainer","weights":[],
                 "config":{"submodels":[{"max_value":1.0,"model":{"version":"0.5.4","architecture":"Linear",
                 "config":{"receptive_field":1,"bias":false}}}]}})");
         },
         "Corrupted model file is missing weights."},
        {"direct model of an unsupported version",
         []
         {
             // Only the version is changed, so the refusal cannot come from the rest of the model.
             auto model = json::parse(kTinyWaveNet);
             model["version"] = "0.8.0";
             return makeNamz(model).bytes();
         },
         "Model config is an unsupported version 0.8.0."},
        {"direct model without a version",
         []
         {
             // A missing version fails in the JSON library's own access, so no fixed text is
             // expected, unlike an unsupported version.
             auto model = json::parse(kTinyWaveNet);
             model.erase("version");
             return makeNamz(model).bytes();
         },
         nullptr},
        {"direct model with a null sample rate",
         []
         {
             // A null sample rate is not the same as a missing one: it throws, whereas a header
             // without the field reads as -1.
             auto model = json::parse(kTinyWaveNet);
             model["sample_rate"] = nullptr;
             return makeNamz(model).bytes();
         },
         nullptr},
        {"container max_value that is not a number",
         []
         {
             // true is not converted to 1; a boolean limit is an error.
             return namzOf(R"({"version":"0.7.0","architecture":"SlimmableContainer","weights":[],
                 "config":{"submodels":[{"max_value":true,"model":{"version":"0.5.4","architecture":"Linear",
                 "config":{"receptive_field":1,"bias":false},"weights":[1.0]}}]}})");
         },
         nullptr},
        {"malformed JSON", [] { return textBytes(R"({"version":"0.5.4",)"); }, nullptr},
        {"JSON with a comment", [] { return textBytes(std::string(kTinyWaveNet) + "// x"); }, nullptr},
        {"empty file", [] { return Bytes{}; }, nullptr},
        {"plain JSON nested too deeply",
         [] { return textBytes("{\"config\":" + std::string(128, '[') + std::string(128, ']') + "}"); },
         "Model file is nested too deeply."},
        {"plain JSON over 64 MiB",
         []
         {
             std::string text = kTinyWaveNet;
             // Trailing spaces keep the text valid JSON, so at one byte over the limit only the
             // size can cause the refusal.
             text.resize(kMaxModelJsonBytes + 1, ' ');
             return textBytes(text);
         },
         "Model file is too large."},
        {"unknown architecture",
         []
         {
             // Written as plain JSON, so the message comes from the path that looks up a parser by
             // architecture name.
             auto model = json::parse(kTinyWaveNet);
             model["architecture"] = "Foo";
             return textBytes(model.dump());
         },
         "No config parser registered for architecture: Foo"},
    };
    return cases;
}
} // namespace

TEST(ModelFile, FaultsThrowTheirMessages)
{
    for (const auto& c : failureCases())
    {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        ModelInstances models;
        ModelFileInfo info;
        // The two handlers do not overlap, since json::exception derives from std::exception and
        // not from std::runtime_error. Whichever one runs checks that the case expected its type.
        try
        {
            readModelFile(bytes.data(), bytes.size(), 1, models, info);
            ADD_FAILURE() << "no exception";
        }
        catch (const json::exception&)
        {
            EXPECT_EQ(c.message, nullptr);
        }
        catch (const std::runtime_error& e)
        {
            // Stops here when a JSON error was expected, and prints the text that came instead.
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.message);
        }
        // A failed read must not leave a half-built model behind.
        EXPECT_EQ(models[0], nullptr);
    }
    ModelInstances models;
    ModelFileInfo info;
    // A null pointer with a length of 10 is reported as a parse error and not read from.
    EXPECT_THROW(readModelFile(nullptr, 10, 1, models, info), json::parse_error);
}

// The outer object counts as a level: 1 + 127 arrays make 128 here, while the failing entry in the
// table above has 1 + 128 = 129.
TEST(ModelFile, PlainJsonNestingLimitIsInclusive)
{
    // 128 levels are parsed (and then refused by the runner for what they hold).
    const std::string text = "{\"config\":" + std::string(127, '[') + std::string(127, ']') + "}";
    ModelInstances models;
    ModelFileInfo info;
    try
    {
        readModelFile(text.data(), text.size(), 1, models, info);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::exception& e)
    {
        // Some exception is expected, because the content is no usable model; it just must not be
        // the one about nesting. Catching std::exception covers both kinds the reader throws.
        EXPECT_STRNE(e.what(), "Model file is nested too deeply.");
    }
}

TEST(ModelFile, DirectBuildChoice)
{
    // A direct model is a single Linear or WaveNet whose config is an object with no further
    // "weights" inside it, at any depth tried here. A container is never direct itself, but it is
    // buildable when it has at least one submodel and all of them are direct. One LSTM among them
    // is enough to rule it out.
    const struct
    {
        const char* model;
        bool direct;
        bool buildable;
    } cases[] = {
        {R"({"architecture":"Linear","config":{"receptive_field":3}})", true, true},
        {R"({"architecture":"WaveNet","config":{"layers":[{"dilations":[1]}]}})", true, true},
        {R"({"architecture":"WaveNet","config":{"layers":[],"condition_dsp":{"weights":0}}})", false, false},
        {R"({"architecture":"WaveNet","config":{"layers":[{"film":[{"weights":[]}]}]}})", false, false},
        {R"({"architecture":"WaveNet","config":[]})", false, false},
        {R"({"architecture":"WaveNet"})", false, false},
        {R"({"architecture":"LSTM","config":{}})", false, false},
        {R"({"architecture":"ConvNet","config":{}})", false, false},
        {R"({"architecture":["Linear"],"config":{}})", false, false},
        {R"({"architecture":"SlimmableContainer","config":{"submodels":[
            {"model":{"architecture":"Linear","config":{}}},{"model":{"architecture":"WaveNet","config":{}}}]}})",
         false, true},
        {R"({"architecture":"SlimmableContainer","config":{"submodels":[
            {"model":{"architecture":"Linear","config":{}}},{"model":{"architecture":"LSTM","config":{}}}]}})",
         false, false},
        {R"({"architecture":"SlimmableContainer","config":{"submodels":[]}})", false, false},
        {R"({"architecture":"SlimmableContainer","config":{"submodels":{}}})", false, false},
        {R"({"architecture":"SlimmableContainer","config":{"submodels":[1]}})", false, false},
        {R"({"architecture":"SlimmableContainer","config":{"submodels":[{"max_value":1}]}})", false, false},
    };
    for (const auto& c : cases)
    {
        // The malformed entries, such as submodels given as an object or a number, must give false
        // and not throw.
        const json model = json::parse(c.model);
        EXPECT_EQ(isDirectModel(model), c.direct) << c.model;
        EXPECT_EQ(isDirectBuildable(model), c.buildable) << c.model;
    }
}

TEST(ModelFile, TensorOfModel)
{
    NamzContainer container;
    // Two tensors of different length, so valid indices are 0 and 1 and index 2 is the first one
    // past the end.
    container.tensors = {{1.0f}, {2.0f, 3.0f}};
    container.ok = true;
    const struct
    {
        const char* model;
        // Only a whole number within range counts as an index: 1.0 is refused although its value
        // would fit, and so are a negative number, an array and a missing field.
        int tensor; // -1: none
    } cases[] = {
        {R"({"weights":0})", 0},
        {R"({"weights":1})", 1},
        {R"({"weights":2})", -1},
        {R"({"weights":-1})", -1},
        {R"({"weights":1.0})", -1},
        {R"({"weights":[1]})", -1},
        {R"({})", -1},
        {R"([0])", -1},
    };
    for (const auto& c : cases)
    {
        const std::vector<float>* tensor = tensorOfModel(container, json::parse(c.model));
        // Compares addresses, not contents: the function points into the container and makes no
        // copy, so the result is usable only while the container's tensors stay in place.
        EXPECT_EQ(tensor, c.tensor < 0 ? nullptr : &container.tensors[std::size_t(c.tensor)]) << c.model;
    }
}

TEST(ModelFile, ModelHeader)
{
    // The integer rate is read as a double, a null level counts as not given, and the unrelated
    // "name" entry is ignored.
    const ModelHeader full = readModelHeader(json::parse(
        R"({"version":"0.5.4","sample_rate":44100,
            "metadata":{"loudness":-20.5,"input_level_dbu":18.3,"output_level_dbu":null,"name":"x"}})"));
    EXPECT_EQ(full.version, "0.5.4");
    EXPECT_EQ(full.sampleRate, 44100.0);
    EXPECT_EQ(full.loudness, -20.5);
    EXPECT_EQ(full.inputLevelDbu, 18.3);
    EXPECT_FALSE(full.outputLevelDbu.has_value());

    // Metadata that is missing, null or an array is treated alike: no levels and no error, even
    // when the array holds an object with a loudness.
    for (const char* text : {R"({"version":"0.5.0"})", R"({"version":"0.5.0","metadata":null})",
                             R"({"version":"0.5.0","metadata":[{"loudness":1}]})"})
    {
        const ModelHeader bare = readModelHeader(json::parse(text));
        // -1 marks a rate the file does not state, so callers must test for it before using the
        // number.
        EXPECT_EQ(bare.sampleRate, -1.0) << text;
        // Each operand asks whether a value is present, so a stated level of 0 would also count
        // here.
        EXPECT_FALSE(bare.loudness || bare.inputLevelDbu || bare.outputLevelDbu) << text;
    }
    // Fields that are present must have the right type: a numeric version, a null rate or a
    // loudness given as text all throw. The version is the one field that may not be left out.
    for (const char* text : {R"({})", R"({"version":5})", R"({"version":"0.5.0","sample_rate":null})",
                             R"({"version":"0.5.0","metadata":{"loudness":"-3"}})"})
        EXPECT_THROW(readModelHeader(json::parse(text)), json::exception) << text;
}
