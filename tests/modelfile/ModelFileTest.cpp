/*
 * Feeds readModelFile and its helper functions small models, as plain JSON and as NAMZ containers,
 * and checks messages, slots, header values and sound. The first half walks a table of damaged
 * inputs, each paired with the text it must fail with, then tests the helpers on bare JSON. The
 * second half loads through load(), renders with play() and compares samples. Several tests loop
 * over both file forms, so the plain and the packed reading path have to agree. One test needs
 * recordings and models from the shared data folder and skips when the input is absent; the others
 * build their own weights.
 */
#include "modelfile/ModelFile.h"

#include "support/NamzWriter.h"
#include "support/Signals.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using namespace vantrel::nam;
using nlohmann::json;
using selvaneamp::test::makeNamz;
using selvaneamp::test::rms;

namespace
{
using Bytes = std::vector<std::uint8_t>;

Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The text is parsed before it is packed, so it has to be valid JSON even when the model it
// describes is meant to be refused. Broken JSON goes through textBytes instead.
Bytes namzOf(const char* modelJson)
{
    return makeNamz(json::parse(modelJson)).bytes();
}

// A small WaveNet in the legacy schema: one array, one layer, kernel 2; 9 weights.
const char* const kTinyWaveNet = R"({"version":"0.5.4","architecture":"WaveNet","sample_rate":48000,
    "config":{"head_scale":0.5,"layers":[{"input_size":1,"condition_size":1,"channels":1,"head_size":1,
    "kernel_size":2,"dilations":[1],"activation":"Tanh","gated":false,"head_bias":false}]},
    "weights":[0.3,0.2,0.4,0.1,0.5,0.7,0.9,0.6,0.5]})";

// The tiny WaveNet as plain JSON after `change`.
Bytes mutated(const std::function<void(json&)>& change)
{
    // A fresh parse per call keeps one case's change out of the next. What change leaves untouched
    // stays valid, so the refusal can be traced to the one altered member.
    json model = json::parse(kTinyWaveNet);
    change(model);
    return textBytes(model.dump());
}

// One damaged input and the way it must be refused. The bytes come from a function rather than
// being stored, so the table stays small although one case is larger than kMaxModelJsonBytes; they
// exist just while that case runs.
struct FailureCase
{
    const char* name;
    std::function<Bytes()> make;
    const char* message; // exact text, or nullptr when only the JSON library's exception type is fixed
};

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid for the rest of the run.
const std::vector<FailureCase>& failureCases()
{
    static const std::vector<FailureCase> cases = {
        {"refused container", [] { return textBytes("NAMZ\x01garbage"); }, "namz: not a capture"},
        {"container with a bad tensor index",
         []
         {
             // The JSON part is swapped after packing, while the tensors stay as they were. The
             // new text also lacks a version and an architecture, yet the container's message is
             // expected, so the tensor index has to be checked before the model's header.
             auto image = makeNamz(json::parse(kTinyWaveNet));
             image.json = R"({"weights":3})";
             return image.bytes();
         },
         "namz: not a capture"},
        {"direct model with weights as an array",
         []
         {
             auto image = makeNamz(json::parse(kTinyWaveNet));
             // Packing has put a tensor index where the weights were. Putting a list back gives a
             // container whose model names no tensor, and that has to count as missing weights
             // although numbers are present.
             auto skeleton = json::parse(image.json);
             skeleton["weights"] = json::array({1.0, 2.0});
             image.json = skeleton.dump();
             return image.bytes();
         },
         "Corrupted model file is missing weights."},
        {"container without its own weights index",
         []
         {
             // The submodel has its weights here but the outer object has no "weights" member.
             // Even a container model that owns no numbers must carry the member; containerOf()
             // below supplies an empty list for that reason.
             return namzOf(R"({"version":"0.7.0","architecture":"SlimmableContainer","config":{"submodels":[
                 {"max_value":1.0,"model":{"version":"0.5.4","architecture":"Linear",
                 "config":{"receptive_field":1,"bias":false},"weights":[1.0]}}]}})");
         },
         "Corrupted model file is missing weights."},
        {"container submodel without weights",
         []
         {
             // The reverse of the case above: the outer member is there and the submodel's is not.
             return namzOf(R"({"version":"0.7.0","architecture":"SlimmableContainer","weights":[],
                 "config":{"submodels":[{"max_value":1.0,"model":{"version":"0.5.4","architecture":"Linear",
                 "config":{"receptive_field":1,"bias":false}}}]}})");
         },
         "Corrupted model file is missing weights."},
        {"direct model of an unsupported version",
         []
         {
             auto model = json::parse(kTinyWaveNet);
             model["version"] = "0.8.0";
             return makeNamz(model).bytes();
         },
         "Model config is an unsupported version 0.8.0."},
        {"direct model without a version",
         []
         {
             auto model = json::parse(kTinyWaveNet);
             model.erase("version");
             return makeNamz(model).bytes();
         },
         "Not a model file: it has no \"version\"."},
        {"direct model with a null sample rate",
         []
         {
             auto model = json::parse(kTinyWaveNet);
             // Null differs from absent. A model with no "sample_rate" reads as -1 in the header
             // test, while a member that is present but not a number is a fault.
             model["sample_rate"] = nullptr;
             return makeNamz(model).bytes();
         },
         "Damaged model file: \"sample_rate\" is not a number."},
        {"container max_value that is not a number",
         []
         {
             // The part after the colon is the JSON library's own wording, wrapped in a
             // std::runtime_error with a prefix. If a library update rewords its type errors, this
             // expectation and the one for a text "channels" change with it.
             return namzOf(R"({"version":"0.7.0","architecture":"SlimmableContainer","weights":[],
                 "config":{"submodels":[{"max_value":true,"model":{"version":"0.5.4","architecture":"Linear",
                 "config":{"receptive_field":1,"bias":false},"weights":[1.0]}}]}})");
         },
         "Damaged model file: type must be number, but is boolean"},
        // Valid JSON that is not a model, or a model with a member of the wrong kind.
        {"plain JSON that is a list", [] { return textBytes("[1, 2]"); }, "Not a model file: it is not a JSON object."},
        {"plain JSON of something else", [] { return textBytes(R"({"name":"My preset","gain":3})"); },
         "Not a model file: it has no \"version\"."},
        {"plain JSON with a numeric version", [] { return mutated([](json& m) { m["version"] = 5; }); },
         "Not a model file: \"version\" is not text."},
        {"plain JSON without an architecture", [] { return mutated([](json& m) { m.erase("architecture"); }); },
         "Not a model file: it has no \"architecture\"."},
        {"plain JSON with a list as architecture",
         [] { return mutated([](json& m) { m["architecture"] = json::array({"WaveNet"}); }); },
         "Not a model file: \"architecture\" is not text."},
        {"plain JSON without a config", [] { return mutated([](json& m) { m.erase("config"); }); },
         "Not a model file: it has no \"config\"."},
        {"plain JSON with text as config", [] { return mutated([](json& m) { m["config"] = "WaveNet"; }); },
         "Not a model file: \"config\" is not an object."},
        {"plain JSON without weights", [] { return mutated([](json& m) { m.erase("weights"); }); },
         "Corrupted model file is missing weights."},
        {"plain JSON with text among the weights", [] { return mutated([](json& m) { m["weights"][3] = "0.1"; }); },
         "Damaged model file: \"weights\" is not a list of numbers."},
        {"plain JSON with text as sample rate", [] { return mutated([](json& m) { m["sample_rate"] = "48000"; }); },
         "Damaged model file: \"sample_rate\" is not a number."},
        {"container submodel without a version",
         []
         {
             // The first submodel is the intact tiny WaveNet and the second lacks a version. The
             // expected text says "submodel 2", so submodels are counted from 1 in messages, not
             // by their list index.
             return textBytes(R"({"version":"0.7.0","architecture":"SlimmableContainer","weights":[],
                 "config":{"submodels":[{"max_value":0.5,"model":)" +
                              std::string(kTinyWaveNet) + R"(},{"max_value":1.0,"model":{"architecture":"Linear",
                 "config":{"receptive_field":1,"bias":false},"weights":[1.0]}}]}})");
         },
         "Damaged model file: submodel 2 has no \"version\"."},
        {"condition model with a numeric architecture",
         []
         {
             return mutated(
                 [](json& m) {
                     // The comma joins two assignments that run left to right: the condition model
                     // must be a complete copy first, so that its architecture is the one thing
                     // wrong with it.
                     m["config"]["condition_dsp"] = json::parse(kTinyWaveNet),
                     m["config"]["condition_dsp"]["architecture"] = 5;
                 });
         },
         "Damaged model file: \"architecture\" of the condition model is not text."},
        {"config member of the wrong kind",
         [] { return mutated([](json& m) { m["config"]["layers"][0]["channels"] = "1"; }); },
         "Damaged model file: type must be number, but is string"},
        {"malformed JSON", [] { return textBytes(R"({"version":"0.5.4",)"); }, nullptr},
        {"JSON with a comment", [] { return textBytes(std::string(kTinyWaveNet) + "// x"); }, nullptr},
        {"empty file", [] { return Bytes{}; }, nullptr},
        {"plain JSON nested too deeply",
         [] { return textBytes("{\"config\":" + std::string(128, '[') + std::string(128, ']') + "}"); },
         "Model file is nested too deeply."},
        {"plain JSON over 64 MiB",
         []
         {
             // Trailing spaces are legal after a JSON value, so the padded text is still a valid
             // model. One byte over the limit is then the sole reason to refuse it.
             std::string text = kTinyWaveNet;
             text.resize(kMaxModelJsonBytes + 1, ' ');
             return textBytes(text);
         },
         "Model file is too large."},
        {"unknown architecture",
         []
         {
             auto model = json::parse(kTinyWaveNet);
             model["architecture"] = "Foo";
             return textBytes(model.dump());
         },
         "No config parser registered for architecture: Foo"},
    };
    return cases;
}
} // namespace

// Each case must throw, throw the right kind of exception with the right text, and leave the first
// slot empty.
TEST(ModelFile, FaultsThrowTheirMessages)
{
    for (const auto& c : failureCases())
    {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        ModelInstances models;
        ModelFileInfo info;
        try
        {
            readModelFile(bytes.data(), bytes.size(), 1, models, info);
            ADD_FAILURE() << "no exception";
        }
        catch (const json::exception&)
        {
            // The library's exceptions do not derive from std::runtime_error, so the two handlers
            // cannot take each other's cases. A case with a fixed text fails here if the library's
            // exception gets out unwrapped.
            EXPECT_EQ(c.message, nullptr);
        }
        catch (const std::runtime_error& e)
        {
            // A null message must not reach the string comparison. This assertion ends the whole
            // test, so the remaining cases do not run after it fails, whereas the EXPECT checks
            // let the loop go on.
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(models[0], nullptr);
    }
    ModelInstances models;
    ModelFileInfo info;
    // A null pointer with a nonzero size must end as a parse error rather than a read through the
    // pointer.
    EXPECT_THROW(readModelFile(nullptr, 10, 1, models, info), json::parse_error);
}

// Pairs with the "nested too deeply" case in the table. The outer object is one level, so 127
// brackets make 128 and pass the depth check, while the 128 brackets there make 129 and fail it.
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
        // The text still holds no usable model, so some exception is expected; the test just rules
        // out the depth message.
        EXPECT_STRNE(e.what(), "Model file is nested too deeply.");
    }
}

// Pins which architectures and config shapes the two predicates accept. Neither predicate needs
// the model's own weights, which these texts leave out, but a "weights" member nested inside a
// WaveNet's config, whether index or list, turns the answer to no.
TEST(ModelFile, DirectBuildChoice)
{
    const struct
    {
        const char* model;
        bool direct;
        // Differs from direct for a container: the container itself is not a direct model, but it
        // is buildable when its submodels are. One LSTM among them, an empty list, or an entry
        // without a "model" makes it false.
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
        const json model = json::parse(c.model);
        EXPECT_EQ(isDirectModel(model), c.direct) << c.model;
        EXPECT_EQ(isDirectBuildable(model), c.buildable) << c.model;
    }
}

// An index must be a JSON integer within the tensor list. With two tensors, 0 and 1 are found,
// while 2, -1 and 1.0 give null; a fractional type is not rounded to an index.
TEST(ModelFile, TensorOfModel)
{
    NamzContainer container;
    container.tensors = {{1.0f}, {2.0f, 3.0f}};
    container.ok = true;
    const struct
    {
        const char* model;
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
        // Compares addresses, not contents: the result points into the container's own list, so it
        // is valid no longer than the container and its tensors.
        EXPECT_EQ(tensor, c.tensor < 0 ? nullptr : &container.tensors[std::size_t(c.tensor)]) << c.model;
    }
}

TEST(ModelFile, ModelHeader)
{
    const ModelHeader full = readModelHeader(json::parse(
        R"({"version":"0.5.4","sample_rate":44100,
            "metadata":{"loudness":-20.5,"input_level_dbu":18.3,"output_level_dbu":null,"name":"x"}})"));
    EXPECT_EQ(full.version, "0.5.4");
    EXPECT_EQ(full.sampleRate, 44100.0);
    EXPECT_EQ(full.loudness, -20.5);
    EXPECT_EQ(full.inputLevelDbu, 18.3);
    // A null level counts as not stated, unlike a null sample rate, which throws.
    EXPECT_FALSE(full.outputLevelDbu.has_value());

    for (const char* text : {R"({"version":"0.5.0"})", R"({"version":"0.5.0","metadata":null})",
                             R"({"version":"0.5.0","metadata":[{"loudness":1}]})"})
    {
        // A missing rate reads as -1, and metadata that is null or a list is passed over as if
        // absent. The list holds a loudness inside an object, which must not be picked up.
        const ModelHeader bare = readModelHeader(json::parse(text));
        EXPECT_EQ(bare.sampleRate, -1.0) << text;
        EXPECT_FALSE(bare.loudness || bare.inputLevelDbu || bare.outputLevelDbu) << text;
    }
    // These faults surface as the JSON library's exceptions. For a missing version readModelFile
    // has to give its own text instead, as the fault table demands.
    for (const char* text : {R"({})", R"({"version":5})", R"({"version":"0.5.0","sample_rate":null})",
                             R"({"version":"0.5.0","metadata":{"loudness":"-3"}})"})
        EXPECT_THROW(readModelHeader(json::parse(text)), json::exception) << text;
}

namespace
{
using selvaneamp::test::NamzEncoding;
using selvaneamp::test::NamzOptions;
using selvaneamp::test::withStoredWeights;

constexpr int kBlock = 512;
// The excerpt needs 46000 + 12000 = 58000 samples in the file. Its length is no multiple of the
// block: 23 blocks of 512 make 11776 samples, so the last block is a short one of 224.
constexpr std::size_t kPlayedFrom = 46000;
constexpr std::size_t kPlayedSamples = 12000;

juce::File sharedNam()
{
    return juce::File(SELVANE_SHARED_DATA).getChildFile("nam");
}

// Returns an empty vector when the file is missing or too short, which the caller turns into a
// skipped test. The file is read as raw floats in the machine's own byte order, with no header.
std::vector<float> guitarInput()
{
    juce::MemoryBlock block;
    if (! sharedNam().getChildFile("input.f32").loadFileAsData(block))
        return {};
    // The file is silent for its first second; take the onset of the playing.
    const std::size_t available = block.getSize() / sizeof(float);
    if (available < kPlayedFrom + kPlayedSamples)
        return {};
    std::vector<float> samples(kPlayedSamples);
    std::memcpy(samples.data(), static_cast<const float*>(block.getData()) + kPlayedFrom,
                samples.size() * sizeof(float));
    return samples;
}

// Resets the model first, so two calls on one instance or on twins start alike and can be compared
// sample for sample. The reset announces kBlock as the largest block, and no block passed on is
// longer. Empty input gives empty output.
std::vector<float> play(::nam::DSP& dsp, const std::vector<float>& input)
{
    dsp.Reset(48000.0, kBlock);
    std::vector<float> output(input.size());
    for (std::size_t at = 0; at < input.size(); at += kBlock)
    {
        const int n = int(std::min<std::size_t>(kBlock, input.size() - at));
        const float* in = input.data() + at;
        float* out = output.data() + at;
        dsp.process(&in, &out, n);
    }
    return output;
}

// Keeps the count, the slots and the info of one read together. It owns the models, so it must
// outlive any reference taken from its slots.
struct Loaded
{
    int count = 0;
    ModelInstances models;
    ModelFileInfo info;
};

// Exceptions from the read pass straight through, which the refusal tests rely on. The count can
// exceed the number asked for, since recurrent models yield two.
Loaded load(const Bytes& bytes, int instances = 1)
{
    Loaded loaded;
    loaded.count = readModelFile(bytes.data(), bytes.size(), instances, loaded.models, loaded.info);
    return loaded;
}

// The second signal must be at least as long as the first, whose length sets the loop.
double rmsDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return rms(d);
}

void expectSameInfo(const ModelFileInfo& a, const ModelFileInfo& b)
{
    EXPECT_EQ(a.receptiveField, b.receptiveField);
    EXPECT_EQ(a.extraSettle, b.extraSettle);
    EXPECT_EQ(a.recurrent, b.recurrent);
    // The hash has to match between a JSON file and its packed forms, even the binary16 ones whose
    // weights are rounded. A hash over the file's own bytes would fail here.
    EXPECT_EQ(a.identityHash, b.identityHash);
}
} // namespace

// Packs each shared model in four container forms and demands the sound, info and levels of the
// plain JSON file.
TEST(ModelFile, ContainerFormsPlayLikeTheJsonForm)
{
    const std::vector<float> input = guitarInput();
    if (input.empty())
        GTEST_SKIP() << "no shared input";
    const struct
    {
        const char* file;
        bool direct;
        int instances;
    } files[] = {
        {"wavenet.nam", true, 1}, {"wavenet_a1_standard.nam", true, 1},  {"wavenet_condition_dsp.nam", false, 1},
        {"lstm.nam", false, 2},   {"slimmable_container.nam", false, 2},
    };
    const struct
    {
        const char* name;
        NamzOptions options;
    } forms[] = {
        {"v1 binary32", {1, NamzEncoding::float32, false, ""}},
        {"v2 binary32 planes", {2, NamzEncoding::float32, true, R"({"name":"x"})"}},
        {"v1 binary16", {1, NamzEncoding::float16, false, ""}},
        {"v2 binary16 planes", {2, NamzEncoding::float16, true, R"({"gain":3})"}},
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.file);
        juce::MemoryBlock fileData;
        ASSERT_TRUE(sharedNam().getChildFile("models").getChildFile(f.file).loadFileAsData(fileData));
        const Bytes jsonBytes(static_cast<const std::uint8_t*>(fileData.getData()),
                              static_cast<const std::uint8_t*>(fileData.getData()) + fileData.getSize());
        const json model = json::parse(jsonBytes.begin(), jsonBytes.end());
        // The question is put to the container's JSON, where tensor indices stand in for the
        // weight lists, as that is the form a packed model is judged in.
        EXPECT_EQ(isDirectBuildable(json::parse(makeNamz(model).json)), f.direct);

        const Loaded plain = load(jsonBytes);
        ASSERT_EQ(plain.count, f.instances);
        const std::vector<float> reference = play(*plain.models[0], input);
        // Guards the comparisons below: two silent outputs would be equal whatever the weights
        // were.
        ASSERT_GT(rms(reference), 1e-3);
        if (f.instances == 2)
            EXPECT_EQ(play(*plain.models[1], input), reference);

        for (const auto& form : forms)
        {
            SCOPED_TRACE(form.name);
            const Loaded packed = load(makeNamz(model, form.options).bytes());
            ASSERT_EQ(packed.count, f.instances);
            expectSameInfo(packed.info, plain.info);
            const std::vector<float> out = play(*packed.models[0], input);
            const bool half = form.options.encoding == NamzEncoding::float16;
            // Binary16 changes the weights, so the original output is no fair reference for an
            // exact match. The same rounding is applied to the JSON model, and that plain file
            // gives the reference. For binary32 the value stays empty and its slots must not be
            // used.
            const Loaded stored =
                half ? load(textBytes(withStoredWeights(model, NamzEncoding::float16).dump())) : Loaded{};
            // Same weights, same arithmetic: the same samples.
            EXPECT_EQ(out, half ? play(*stored.models[0], input) : reference);
            if (half)
                EXPECT_LT(rmsDifference(out, reference), 0.01 * rms(reference)); // seen: 0.02 % to 0.44 %
            const ::nam::DSP& a = *packed.models[0];
            const ::nam::DSP& b = *plain.models[0];
            EXPECT_EQ(a.GetExpectedSampleRate(), b.GetExpectedSampleRate());
            // An assertion, because the loudness is read just when both models have one. The input
            // and output levels are compared even when unset, so their stored defaults must agree
            // too.
            ASSERT_EQ(a.HasLoudness(), b.HasLoudness());
            if (a.HasLoudness())
                EXPECT_EQ(a.GetLoudness(), b.GetLoudness());
            EXPECT_EQ(a.HasInputLevel(), b.HasInputLevel());
            EXPECT_EQ(a.GetInputLevel(), b.GetInputLevel());
            EXPECT_EQ(a.HasOutputLevel(), b.HasOutputLevel());
            EXPECT_EQ(a.GetOutputLevel(), b.GetOutputLevel());
        }
    }
}

namespace
{
json withWeights(const char* config, const char* architecture, std::size_t count)
{
    json model = {
        {"version", "0.5.4"}, {"architecture", architecture}, {"sample_rate", 48000}, {"config", json::parse(config)}};
    std::vector<double> weights(count);
    for (std::size_t i = 0; i < count; ++i)
        weights[i] = 0.01 * double(i % 17) - 0.05;
    model["weights"] = weights;
    return model;
}

// Both submodels carry the container's rate of 48000 when they come from withWeights, the limits
// rise from 0.5 to 1.0, and the outer weights are an empty list. The order test breaks one of
// these at a time.
json containerOf(json first, json second)
{
    return {{"version", "0.7.0"},
            {"architecture", "SlimmableContainer"},
            {"sample_rate", 48000},
            {"weights", json::array()},
            {"config",
             {{"submodels", json::array({{{"max_value", 0.5}, {"model", std::move(first)}},
                                         {{"max_value", 1.0}, {"model", std::move(second)}}})}}}};
}

const char* const kLinear = R"({"receptive_field":3,"bias":true})";
// With kernel 2, the first block has 1*2*2 = 4 taps and the second 2*2*2 = 8. Batch norm adds four
// values per channel and one more, 9 for two channels, which gives the 13 and 17 counted below.
const char* const kConvNet = R"({"channels":2,"dilations":[1,2],"batchnorm":true,"activation":"Tanh"})";
const char* const kLstm = R"({"num_layers":1,"input_size":1,"hidden_size":2})";
const char* const kWaveNet = R"({"head_scale":0.5,"layers":[{"input_size":1,"condition_size":1,"channels":1,
    "head_size":1,"kernel_size":2,"dilations":[1],"activation":"Tanh","gated":false,"head_bias":false}]})";
} // namespace

TEST(ModelFile, WeightCountsAreCheckedForEveryArchitecture)
{
    // Counts from the layouts: Linear 3 taps + bias; ConvNet 2 blocks with batch norm (13 + 17)
    // and a head of 3; LSTM 4H(1+H) + 4H + 2H and a head of 3 with H = 2; the WaveNet as above.
    const struct
    {
        const char* name;
        std::function<json(std::size_t)> make;
        // For the container this is the first submodel's count; the second always gets its correct
        // 9, so a wrong total comes from the first alone.
        std::size_t exact;
    } cases[] = {
        {"Linear", [](std::size_t n) { return withWeights(kLinear, "Linear", n); }, 4},
        {"ConvNet", [](std::size_t n) { return withWeights(kConvNet, "ConvNet", n); }, 33},
        {"LSTM", [](std::size_t n) { return withWeights(kLstm, "LSTM", n); }, 39},
        {"WaveNet", [](std::size_t n) { return withWeights(kWaveNet, "WaveNet", n); }, 9},
        {"container",
         [](std::size_t n)
         { return containerOf(withWeights(kLinear, "Linear", n), withWeights(kWaveNet, "WaveNet", 9)); },
         4},
    };
    for (const auto& c : cases)
        for (bool namz : {false, true})
            for (std::size_t count : {c.exact, c.exact + 1, c.exact - 1, std::size_t(0)})
            {
                SCOPED_TRACE(std::string(c.name) + (namz ? " namz " : " json ") + std::to_string(count));
                const json model = c.make(count);
                const Bytes bytes = namz ? makeNamz(model).bytes() : textBytes(model.dump());
                if (count == c.exact)
                {
                    const Loaded loaded = load(bytes);
                    ASSERT_NE(loaded.models[0], nullptr);
                    // An impulse of 64 samples fits in one short block. A result above zero shows
                    // that the weights reached the model, and a NaN would fail the comparison as
                    // well.
                    std::vector<float> impulse(64, 0.0f);
                    impulse[0] = 1.0f;
                    EXPECT_GT(rms(play(*loaded.models[0], impulse)), 0.0);
                }
                else
                {
                    EXPECT_THROW(load(bytes), std::exception);
                }
            }
}

// Limits must rise strictly, the last must reach 1.0, and stated sample rates must agree.
TEST(ModelFile, ContainerOrderIsCheckedOnBothPaths)
{
    const json linear = withWeights(kLinear, "Linear", 4);
    json tied = containerOf(linear, linear);
    // Gives 1.0 and 1.0: the last limit is right, so the tie is the only fault. The next model has
    // 0.5 and 0.9, which rise properly but stop short of 1.0.
    tied["config"]["submodels"][0]["max_value"] = 1.0;
    json shortLast = containerOf(linear, linear);
    shortLast["config"]["submodels"][1]["max_value"] = 0.9;
    json otherRate = containerOf(linear, linear);
    otherRate["config"]["submodels"][0]["model"]["sample_rate"] = 44100;
    json unknownRate = containerOf(linear, linear);
    // A submodel that states no rate is accepted beside one at 48000; just a contradicting rate is
    // refused.
    unknownRate["config"]["submodels"][0]["model"].erase("sample_rate");
    for (bool namz : {false, true})
    {
        SCOPED_TRACE(namz ? "namz" : "json");
        auto bytesOf = [&](const json& m) { return namz ? makeNamz(m).bytes() : textBytes(m.dump()); };
        EXPECT_THROW(load(bytesOf(tied)), std::exception);
        EXPECT_THROW(load(bytesOf(shortLast)), std::exception);
        EXPECT_THROW(load(bytesOf(otherRate)), std::exception);
        EXPECT_NO_THROW(load(bytesOf(unknownRate)));
        EXPECT_NO_THROW(load(bytesOf(containerOf(linear, linear))));
    }
}

TEST(ModelFile, RecurrentModelsAlwaysYieldTwoInstances)
{
    const json lstm = withWeights(kLstm, "LSTM", 39);
    const json linear = withWeights(kLinear, "Linear", 4);
    const struct
    {
        const char* name;
        json model;
        int expected[2]; // for 1 and 2 asked
    } cases[] = {
        {"LSTM", lstm, {2, 2}},
        {"container with an LSTM", containerOf(lstm, linear), {2, 2}},
        {"Linear", linear, {1, 2}},
        {"WaveNet", withWeights(kWaveNet, "WaveNet", 9), {1, 2}},
    };
    for (const auto& c : cases)
        for (bool namz : {false, true})
            for (int asked : {1, 2})
            {
                SCOPED_TRACE(std::string(c.name) + (namz ? " namz " : " json ") + std::to_string(asked));
                ModelInstances models;
                ModelFileInfo info;
                const Bytes bytes = namz ? makeNamz(c.model).bytes() : textBytes(c.model.dump());
                const int n = readModelFile(bytes.data(), bytes.size(), asked, models, info);
                EXPECT_EQ(n, c.expected[asked - 1]);
                // The first expected count is for one instance asked, so 2 there marks a recurrent
                // model. A container counts as recurrent when one of its submodels is.
                EXPECT_EQ(info.recurrent, c.expected[0] == 2);
                for (int i = 0; i < n; ++i)
                    EXPECT_NE(models[std::size_t(i)], nullptr);
                // Two slots must hold separate objects, since each instance keeps its own state.
                if (n == 2)
                    EXPECT_NE(models[0].get(), models[1].get());
            }
}

TEST(ModelFile, FilledSlotsAreReplacedAndTheCountStaysWithinTheSlots)
{
    const Bytes linear = textBytes(withWeights(kLinear, "Linear", 4).dump());
    ModelInstances models;
    ModelFileInfo info;
    ASSERT_EQ(readModelFile(linear.data(), linear.size(), 2, models, info), 2);
    const ::nam::DSP* first = models[0].get();
    const ::nam::DSP* second = models[1].get();
    EXPECT_EQ(readModelFile(linear.data(), linear.size(), 1, models, info), 1);
    // The old model is gone by now and just its address is compared. That works because the
    // replacement is built while the old one still exists; if the slot were emptied first, the
    // allocator could hand out the same address again.
    EXPECT_NE(models[0].get(), first);
    EXPECT_EQ(models[1].get(), second); // an unused slot is left alone
    // Requests are clamped to the slots: 7 gives 2, and 0 still gives 1.
    EXPECT_EQ(readModelFile(linear.data(), linear.size(), 7, models, info), 2);
    EXPECT_EQ(readModelFile(linear.data(), linear.size(), 0, models, info), 1);
}
