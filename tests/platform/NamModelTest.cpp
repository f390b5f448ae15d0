/*
 * Tests how models are built from JSON and how the shared DSP base class drives them. Small
 * documents made by the helpers go through the factory, which must accept the exact weight count
 * and answer faulty configs with a telling message. Further tests pin down the version rule,
 * metadata defaults, the order of convolution taps and the choice of submodel in a container. A
 * probe derived from the base class counts the frames it is handed, which shows how prewarming and
 * long blocks are cut up without any real model involved.
 */
#include "platform/nam/ContainerModel.h"
#include "platform/nam/ModelConfig.h"
#include "platform/nam/ModelFactory.h"
#include "support/ModelWeights.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using nlohmann::json;
using selvaneamp::test::withWeights;

// Leaves the weights empty, so the result is only a frame: a test fills them through withWeights
// or assigns them itself before expecting the model to load.
json model(const char* architecture, json config)
{
    return {{"version", "0.5.4"},
            {"architecture", architecture},
            {"config", std::move(config)},
            {"weights", json::array()}};
}

// Small models of each architecture with their weight counts worked out by hand.
struct Sized
{
    const char* name;
    json model;
    // The one count the factory must accept for this config; one less or one more has to throw.
    size_t weights;
    // What GetPrewarmSamples must return, in frames.
    int prewarm;
};

std::vector<Sized> sizedModels()
{
    // First array, per layer: convolution 3*3*3 + 3 = 30, condition mix-in 3, 1x1 convolution 3*3
    // + 3 = 12, together 45. Second array: 3*2*2 + 2 = 14, mix-in 2, 1x1 convolution 6, together
    // 22. Around the layers come the input projections (3 and 6) and the heads (3*2 without bias,
    // 2 + 1 with it). The last single weight is the head scale, which is stored in the list as
    // well as in the config.
    const json wavenet = {{"layers",
                           {{{"input_size", 1},
                             {"condition_size", 1},
                             {"channels", 3},
                             {"dilations", {1, 2}},
                             {"kernel_size", 3},
                             {"activation", "Tanh"},
                             {"gated", false},
                             {"head_size", 2},
                             {"head_bias", false}},
                            {{"input_size", 3},
                             {"condition_size", 1},
                             {"channels", 2},
                             {"dilations", {4}},
                             {"kernel_size", 3},
                             {"activation", "Tanh"},
                             {"gated", false},
                             {"head_size", 1},
                             {"head_bias", true}}}},
                          {"head_scale", 0.02}};
    json lstm = model("LSTM", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 3}});
    // The rate sits at the top level of the document, beside the config. The expected LSTM prewarm
    // of 24000 frames is derived from it.
    lstm["sample_rate"] = 48000;
    return {
        // 5 taps + bias
        {"Linear", model("Linear", {{"receptive_field", 5}, {"bias", true}}), 6, 0},
        // per block 2*cin*C + C, head C + 1; prewarm 1 + sum of dilations
        {"ConvNet",
         model("ConvNet", {{"channels", 2}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "ReLU"}}), 19,
         4},
        // batch norm: no conv bias, 4C + 1 per block
        {"ConvNet batchnorm",
         model("ConvNet", {{"channels", 2}, {"dilations", {1, 2}}, {"batchnorm", true}, {"activation", "Tanh"}}), 33,
         4},
        // 4H(I+H) + 4H + 2H, head H + 1; half a second of 48 kHz
        {"LSTM", lstm, 70, 24000},
        // (3 + 2*45 + 6) + (6 + 22 + 3) + 1; 1 + 2*1 + 2*2 + 2*4
        {"WaveNet", model("WaveNet", wavenet), 131, 15},
    };
}

// A list that is one weight short, one too long or empty must be refused, so a config and weights
// that disagree cannot load with values shifted into the wrong places.
TEST(NamModel, WeightCountsMustMatchExactly)
{
    for (const auto& m : sizedModels())
    {
        auto dsp = nam::createDsp(withWeights(m.model, m.weights));
        EXPECT_EQ(dsp->GetPrewarmSamples(), m.prewarm) << m.name;
        EXPECT_THROW(nam::createDsp(withWeights(m.model, m.weights - 1)), std::runtime_error) << m.name;
        EXPECT_THROW(nam::createDsp(withWeights(m.model, m.weights + 1)), std::runtime_error) << m.name;
        EXPECT_THROW(nam::createDsp(withWeights(m.model, 0)), std::runtime_error) << m.name;
    }
}

TEST(NamModel, FaultsAreReportedWithClearTexts)
{
    const auto linear = withWeights(model("Linear", {{"receptive_field", 2}, {"bias", false}}), 2);
    auto with = [&](const char* key, json value)
    {
        // Works on a copy, so each case carries its own fault and the base document stays
        // loadable.
        auto m = linear;
        m[key] = std::move(value);
        return m;
    };
    // All submodels get the same rate, and the container itself is fixed at 48000. Passing 48000
    // therefore leaves only the max_value list to fail, while 44100 brings out the rate mismatch.
    auto container = [&](std::vector<double> maxValues, double subRate)
    {
        // Created as an array explicitly, since a default json value is null and would stay null
        // when maxValues is empty.
        json subs = json::array();
        for (const double v : maxValues)
        {
            auto sub = linear;
            sub["sample_rate"] = subRate;
            subs.push_back({{"max_value", v}, {"model", sub}});
        }
        auto m = model("SlimmableContainer", {{"submodels", subs}});
        m["sample_rate"] = 48000;
        return m;
    };
    auto wavenetLayer = [](json extra)
    {
        json layer = {{"input_size", 1},  {"condition_size", 1},  {"channels", 2},  {"dilations", {1}},
                      {"kernel_size", 2}, {"activation", "Tanh"}, {"head_size", 1}, {"head_bias", true}};
        // Replaces keys that exist and adds those that do not. An activation in extra thus
        // overrides Tanh, while kernel_sizes ends up beside kernel_size, which is the conflict
        // that case needs.
        layer.update(extra);
        return withWeights(model("WaveNet", {{"layers", {layer}}, {"head_scale", 1.0}}), 30);
    };
    struct Case
    {
        const char* name;
        json model;
        // Only a part of the expected text: the check below searches for it inside what(), so the
        // wording around it may change freely.
        const char* message;
    };
    // The cases also mark where limits lie. Two equal max_value entries already count as unsorted,
    // so the order must be strictly ascending, and a last value of 0.9 is too low because it must
    // reach 1.0. The 0.8.0 document is refused for its version although the rest of it is the
    // valid linear model.
    const Case cases[] = {
        {"unknown architecture", with("architecture", "Transformer"),
         "No config parser registered for architecture: Transformer"},
        {"late version", with("version", "0.8.0"), "Model config is an unsupported version 0.8.0."},
        {"missing weights",
         [&]
         {
             auto m = linear;
             m.erase("weights");
             return m;
         }(),
         "Corrupted model file is missing weights."},
        {"unsorted submodels", container({0.5, 0.5, 1.0}, 48000), "submodels must be sorted by ascending max_value"},
        {"last submodel below one", container({0.5, 0.9}, 48000), "last submodel max_value must be >= 1.0"},
        {"submodel rate", container({1.0}, 44100), "submodel sample rate mismatch"},
        {"no submodels", container({}, 48000), "'submodels' must be a non-empty array"},
        {"unknown activation", wavenetLayer({{"activation", "Swish"}}), "Unknown activation type: Swish"},
        {"gating mode", wavenetLayer({{"gating_mode", "sometimes"}}), "Invalid gating_mode: sometimes"},
        {"two kernel sizes", wavenetLayer({{"kernel_sizes", {2}}}), "only one of kernel_size"},
        {"groups", wavenetLayer({{"groups_input", 3}}), "must be divisible by numGroups (3)"},
        {"dilation", wavenetLayer({{"dilations", {0}}}), "must be >= 1"},
        {"slimmable method", wavenetLayer({{"slimmable", {{"method", "prune"}}}}),
         "unsupported slimmable method 'prune'"},
    };
    for (const auto& c : cases)
    {
        try
        {
            nam::createDsp(c.model);
            // Reached only when the factory accepted the faulty document. It records a failure
            // without ending the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": no exception";
        }
        catch (const std::exception& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(NamModel, VersionRule)
{
    using nam::VersionSupport;
    // Versions from 0.5.0 to 0.7.0 are supported, later 0.7 patches only partly, and everything
    // outside that range is not. Parts are read as numbers, so 00.05.00 equals 0.5.0 and 0.7.01
    // equals 0.7.1. Text that is not exactly three dotted numbers, such as a missing part, a
    // leading space or a suffix, is reported as unsupported instead of throwing.
    const std::pair<const char*, VersionSupport> cases[] = {
        {"0.5.0", VersionSupport::supported},    {"0.5.4", VersionSupport::supported},
        {"0.6.3", VersionSupport::supported},    {"0.7.0", VersionSupport::supported},
        {"00.05.00", VersionSupport::supported}, {"0.7.1", VersionSupport::partial},
        {"0.7.01", VersionSupport::partial},     {"0.7.99", VersionSupport::partial},
        {"0.4.9", VersionSupport::unsupported},  {"0.8.0", VersionSupport::unsupported},
        {"0.10.0", VersionSupport::unsupported}, {"1.0.0", VersionSupport::unsupported},
        {"0.5", VersionSupport::unsupported},    {" 0.5.0", VersionSupport::unsupported},
        {"v0.5.0", VersionSupport::unsupported}, {"0.5.0-beta", VersionSupport::unsupported},
        {"0..5.0", VersionSupport::unsupported}, {"", VersionSupport::unsupported},
    };
    for (const auto& [version, expected] : cases)
        EXPECT_EQ(nam::checkConfigVersion(version), expected) << version;
    // A part too large for a 32-bit integer throws, unlike malformed text, which gives a result.
    EXPECT_THROW(nam::checkConfigVersion("0.99999999999.0"), std::runtime_error);
    // The verifying form lets partly supported versions through and throws for unsupported ones.
    EXPECT_NO_THROW(nam::verifyConfigVersion("0.7.2"));
    EXPECT_THROW(nam::verifyConfigVersion("0.4.0"), std::runtime_error);
}

TEST(NamModel, MetadataLevelsAndLoudness)
{
    auto m = withWeights(model("Linear", {{"receptive_field", 1}, {"bias", false}}), 1);
    auto bare = nam::createDsp(m);
    // Missing values behave differently: reading an absent loudness throws, while an absent input
    // level reads as 0.0 and can be told from a real zero only by HasInputLevel. An unknown sample
    // rate reads as -1.
    EXPECT_FALSE(bare->HasLoudness());
    EXPECT_THROW(bare->GetLoudness(), std::runtime_error);
    EXPECT_FALSE(bare->HasInputLevel());
    EXPECT_EQ(bare->GetInputLevel(), 0.0);
    EXPECT_EQ(bare->GetExpectedSampleRate(), -1.0);

    m["sample_rate"] = 48000;
    // A null level counts as absent, the same as leaving the key out.
    m["metadata"] = {{"loudness", -37.8407}, {"input_level_dbu", 18.3}, {"output_level_dbu", nullptr}};
    auto dsp = nam::createDsp(m);
    EXPECT_EQ(dsp->GetLoudness(), -37.8407);
    EXPECT_EQ(dsp->GetInputLevel(), 18.299999237060547); // levels are kept in single precision
    EXPECT_FALSE(dsp->HasOutputLevel());
    EXPECT_EQ(dsp->GetExpectedSampleRate(), 48000.0);
}

TEST(NamModel, ConvNetTapOrderAndSilentHistory)
{
    // Oldest tap 0.25, newest 1, bias 0.5; the head passes the block's output through.
    auto m = model("ConvNet", {{"channels", 1}, {"dilations", {1}}, {"batchnorm", false}, {"activation", "ReLU"}});
    // In list order: oldest tap, newest tap, block bias, head weight, head bias.
    m["weights"] = {0.25, 1.0, 0.5, 1.0, 0.0};
    auto dsp = nam::createDsp(m);
    EXPECT_TRUE(dsp->GetPrewarmOnReset());
    dsp->Reset(48000, 4);
    float in[3] = {1.0f, 2.0f, 0.0f}, out[3] = {};
    const float* ip = in;
    float* op = out;
    dsp->process(&ip, &op, 3);
    // With silence before the first frame: 0.25*0 + 1 + 0.5 = 1.5, then 0.25*1 + 2 + 0.5 = 2.75,
    // then 0.25*2 + 0 + 0.5 = 1. Swapped taps would give 0.75 for the first frame. All sums are
    // positive, so ReLU leaves them alone.
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    EXPECT_FLOAT_EQ(out[1], 2.75f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    EXPECT_EQ(dsp->GetMaxBufferSize(), 4);
}
} // namespace

namespace
{
// Records what the base class asks of a model.
class Probe : public nam::DSP
{
public:
    Probe() : DSP(1, 1, 48000.0) {}
    // Not a multiple of most block sizes used below, which makes the rounding up to whole blocks
    // visible.
    int GetPrewarmSamples() const override { return 1000; }
    long long frames = 0;
    int largestBlock = 0;

protected:
    // Clears just the first output, which is enough for the single channel given to the
    // constructor. The input is not read.
    void processBlock(const float* const*, float* const* output, int numFrames) override
    {
        frames += numFrames;
        largestBlock = std::max(largestBlock, numFrames);
        std::fill(output[0], output[0] + numFrames, 0.0f);
    }
};

TEST(NamModel, PrewarmRunsWholeMaximumBlocksAndLongBlocksAreSplit)
{
    struct Case
    {
        int maxBlock;
        bool prewarmOnReset;
        long long frames;
    };
    // ceil(1000 / max) * max frames of silence, none with the switch off.
    const Case cases[] = {{64, true, 1024}, {1000, true, 1000}, {999, true, 1998}, {4096, true, 4096}, {64, false, 0}};
    for (const auto& c : cases)
    {
        Probe probe;
        // Must come before Reset, because Reset is what runs the prewarm.
        probe.SetPrewarmOnReset(c.prewarmOnReset);
        probe.Reset(48000.0, c.maxBlock);
        EXPECT_EQ(probe.frames, c.frames) << c.maxBlock;
    }
    Probe unreset; // prewarm before any Reset sizes for 4096 frames
    unreset.prewarm();
    EXPECT_EQ(unreset.frames, 4096);
    EXPECT_EQ(unreset.GetMaxBufferSize(), 4096);

    Probe probe;
    probe.Reset(48000.0, 64);
    // Drops the 1024 prewarm frames from the count. largestBlock may stay, as the prewarm blocks
    // were 64 frames too.
    probe.frames = 0;
    std::vector<float> buffer(1000);
    const float* in = buffer.data();
    // Input and output share one buffer, which is fine here since the probe ignores its input.
    float* out = buffer.data();
    probe.process(&in, &out, 1000);
    EXPECT_EQ(probe.frames, 1000);
    // 1000 frames arrive as 15 blocks of 64 and one of 40.
    EXPECT_EQ(probe.largestBlock, 64);
}

TEST(NamModel, ContainerPlaysItsLastSubmodel)
{
    const auto convnet = withWeights(
        model("ConvNet", {{"channels", 2}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "Tanh"}}), 19);
    auto sub = [](json m, double rate)
    {
        m["sample_rate"] = rate;
        return m;
    };
    const auto linear = withWeights(model("Linear", {{"receptive_field", 3}, {"bias", false}}), 3);
    auto container = model("SlimmableContainer", {{"submodels",
                                                   {{{"max_value", 0.5}, {"model", sub(linear, 44100)}},
                                                    {{"max_value", 1.0}, {"model", sub(convnet, 48000)}}}}});
    auto box = nam::createDsp(container); // no container rate: any submodel rate goes
    auto alone = nam::createDsp(convnet);
    // Four frames, as for the ConvNet alone; the Linear submodel would have given 0.
    EXPECT_EQ(box->GetPrewarmSamples(), alone->GetPrewarmSamples());
    EXPECT_EQ(box->NumInputChannels(), 1);
    EXPECT_EQ(box->GetExpectedSampleRate(), -1.0);
    std::vector<float> input(200), a(200), b(200);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.1f * static_cast<float>(i));
    for (auto* dsp : {box.get(), alone.get()})
    {
        dsp->Reset(48000.0, 32);
        const float* in = input.data();
        float* out = dsp == box.get() ? a.data() : b.data();
        dsp->process(&in, &out, 200);
    }
    // Exact equality is intended: both runs do the same arithmetic on the same blocks, so the
    // container must add no gain, delay or rounding of its own.
    EXPECT_EQ(a, b);
}
} // namespace
