#include "modelfile/ModelFile.h"
#include "support/AllocationCounter.h"
#include "support/ModelWeights.h"
#include "support/NamzWriter.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vantrel::nam;
using nlohmann::json;
using selvaneamp::test::HeapPeakScope;
using selvaneamp::test::makeNamz;
using selvaneamp::test::withWeights;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// A plain model file: the model without weights, then `count` copies of `weight`, written as text
// directly so that files of millions of weights stay cheap to make.
Bytes plainFile(json model, std::size_t count, const std::string& weight = "0")
{
    model.erase("weights");
    std::string text = model.dump();
    text.pop_back();
    text += ",\"weights\":[";
    text.reserve(text.size() + count * (weight.size() + 1) + 2);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ',';
        text += weight;
    }
    text += "]}";
    return Bytes(text.begin(), text.end());
}

json modelOf(const char* architecture, json config)
{
    return {
        {"version", "0.5.4"}, {"architecture", architecture}, {"sample_rate", 48000}, {"config", std::move(config)}};
}

json waveNetArray(int input, int channels, const std::vector<int>& dilations, int kernel, int head)
{
    return {{"input_size", input},   {"condition_size", 1},  {"channels", channels}, {"dilations", dilations},
            {"kernel_size", kernel}, {"activation", "Tanh"}, {"head_size", head},    {"head_bias", false}};
}

// One array of `layers` kernel-1 layers of `channels` channels whose dilated convolutions are split
// into one group per channel: the weights grow with the channels, a dense matrix with their square.
// Weights: rechannel C, per layer 3C (conv, bias, mixin), head C, head scale 1.
std::pair<json, std::size_t> groupedWaveNet(int layers, int channels)
{
    json array = waveNetArray(1, channels, std::vector<int>(std::size_t(layers), 1), 1, 1);
    array["groups_input"] = channels;
    array["layer1x1"] = {{"active", false}, {"groups", 1}};
    const auto c = std::size_t(channels);
    return {modelOf("WaveNet", {{"layers", {array}}, {"head_scale", 0.5}}), c + std::size_t(layers) * 3 * c + c + 1};
}

// Kernel-2 blocks of `channels` grouped channels on as many inputs: 3C weights a block, head C + 1.
std::pair<json, std::size_t> groupedConvNet(int blocks, int channels)
{
    json config = {{"channels", channels}, {"dilations", std::vector<int>(std::size_t(blocks), 1)},
                   {"batchnorm", false},   {"activation", "Tanh"},
                   {"groups", channels},   {"in_channels", channels}};
    const auto c = std::size_t(channels);
    return {modelOf("ConvNet", config), std::size_t(blocks) * 3 * c + c + 1};
}

void expectRefused(const Bytes& bytes)
{
    ModelInstances models;
    ModelFileInfo info;
    EXPECT_THROW(readModelFile(bytes.data(), bytes.size(), 1, models, info), std::exception);
    EXPECT_TRUE(models[0] == nullptr);
}

// Runs the model the way the model stage does: Reset with its prewarm, then a block.
void expectPlays(const Bytes& bytes)
{
    ModelInstances models;
    ModelFileInfo info;
    ASSERT_GE(readModelFile(bytes.data(), bytes.size(), 1, models, info), 1);
    auto& dsp = *models[0];
    dsp.Reset(48000.0, 256);
    std::vector<float> in(256, 0.25f), out(256, 0.0f);
    const float* i = in.data();
    float* o = out.data();
    dsp.process(&i, &o, 256);
    for (const float v : out)
        ASSERT_TRUE(std::isfinite(v));
}
} // namespace

TEST(ModelFileLimits, OversizedModelsAreRefusedBeforeTheyClaimMemory)
{
    const auto [groupedWave, groupedWaveWeights] = groupedWaveNet(20, 4096);
    const auto [groupedConv, groupedConvWeights] = groupedConvNet(40, 2048);
    // Reading the weights of 33 million taps alone takes over a gigabyte.
    const json longLinear = modelOf("Linear", {{"receptive_field", 33000000}, {"bias", false}});
    const json firLinear = modelOf("Linear", {{"receptive_field", 8388608}, {"bias", false}});
    const json longerLinear = modelOf("Linear", {{"receptive_field", 100000}, {"bias", false}});
    const struct
    {
        const char* name;
        std::function<Bytes()> make;
    } cases[] = {
        // 1.3 GB of dense matrices each, from half a megabyte of weights.
        {"grouped WaveNet", [&] { return plainFile(groupedWave, groupedWaveWeights); }},
        {"grouped WaveNet container", [&] { return makeNamz(withWeights(groupedWave, groupedWaveWeights)).bytes(); }},
        {"grouped ConvNet", [&] { return plainFile(groupedConv, groupedConvWeights); }},
        {"33 million weights", [&] { return plainFile(longLinear, 33000000); }},
        {"Linear of 8.4 million taps", [&] { return plainFile(firLinear, 8388608); }},
        {"Linear longer than any capture's response", [&] { return plainFile(longerLinear, 100000); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        HeapPeakScope heap;
        expectRefused(bytes);
        EXPECT_LT(heap.peak(), 48 << 20) << "bytes held at once while refusing";
    }
}

TEST(ModelFileLimits, ShapesThatWouldPrewarmOrSettleForMinutesAreRefused)
{
    // 40 layers of 64 channels with a history of 1000 samples each: small enough to hold, but its
    // prewarm alone would take tens of billions of multiply-adds.
    const json slowWave =
        modelOf("WaveNet", {{"layers", {waveNetArray(1, 64, std::vector<int>(40, 1000), 2, 1)}}, {"head_scale", 0.5}});
    // An LSTM ignores "dilations", but the stage would settle it for the receptive field they state.
    json statedField = modelOf("LSTM", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 3}});
    statedField["config"]["dilations"] = {2000000000};
    json slowSettle = modelOf("LSTM", {{"num_layers", 2}, {"input_size", 1}, {"hidden_size", 128}});
    slowSettle["config"]["dilations"] = {1000000};
    const struct
    {
        const char* name;
        json model;
        std::size_t weights;
    } cases[] = {
        // Rechannel 64; per layer 2*64*64 + 64 + 64 + (64*64 + 64); head 64, scale.
        {"slow WaveNet", slowWave, 64 + 40 * 12480 + 64 + 1},
        {"stated receptive field", statedField, 70},
        {"slow settle", slowSettle, 4 * 128 * 129 + 4 * 128 * 256 + 2 * 4 * 128 + 4 * 128 + 129},
    };
    for (const auto& c : cases)
        for (bool namz : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (namz ? " namz" : " json"));
            expectRefused(namz ? makeNamz(withWeights(c.model, c.weights)).bytes() : plainFile(c.model, c.weights));
        }
}

TEST(ModelFileLimits, ExtremeButRealisticShapesStillPlay)
{
    json grouped = waveNetArray(1, 16, {1, 2, 4, 8}, 3, 1);
    grouped["groups_input"] = 4;
    grouped["head1x1"] = {{"active", true}, {"out_channels", 8}, {"groups", 2}};
    const struct
    {
        const char* name;
        json model;
        std::size_t weights;
    } cases[] = {
        // 1.4 s of impulse response.
        {"longest Linear", modelOf("Linear", {{"receptive_field", 65536}, {"bias", true}}), 65537},
        // Rechannel 16; per layer 3*16*16/4 + 16 + 16 + (16*16 + 16) + (16*8/2 + 8); head 8 + scale.
        {"grouped WaveNet", modelOf("WaveNet", {{"layers", {grouped}}, {"head_scale", 0.5}}), 16 + 4 * 568 + 8 + 1},
        // Twice the usual depth and width, four times the history.
        {"wide long WaveNet",
         modelOf("WaveNet", {{"layers",
                              {waveNetArray(1, 32, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048}, 3, 16),
                               waveNetArray(32, 16, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048}, 3, 1)}},
                             {"head_scale", 0.02}}),
         (32 + 12 * (3 * 32 * 32 + 32 + 32 + 32 * 32 + 32) + 32 * 16) +
             (32 * 16 + 12 * (3 * 16 * 16 + 16 + 16 + 16 * 16 + 16) + 16) + 1},
        {"wide LSTM", modelOf("LSTM", {{"num_layers", 2}, {"input_size", 1}, {"hidden_size", 64}}),
         4 * 64 * 65 + 4 * 64 * 128 + 2 * (4 * 64 + 2 * 64) + 65},
    };
    for (const auto& c : cases)
        for (bool namz : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (namz ? " namz" : " json"));
            const json model = withWeights(c.model, c.weights);
            expectPlays(namz ? makeNamz(model).bytes() : plainFile(model, c.weights, "0.001"));
        }
}

TEST(ModelFileLimits, WeightsMustStayFiniteAsFloatsAndAbsurdLevelsAreIgnored)
{
    const json linear = modelOf("Linear", {{"receptive_field", 2}, {"bias", false}});
    // Finite in JSON, infinite as float.
    expectRefused(plainFile(linear, 2, "1e39"));
    json nested = modelOf("SlimmableContainer", {{"submodels", {{{"max_value", 1.0}, {"model", linear}}}}});
    nested["weights"] = json::array();
    nested["config"]["submodels"][0]["model"]["weights"] = {0.5, 1e39};
    const std::string nestedText = nested.dump();
    expectRefused(Bytes(nestedText.begin(), nestedText.end()));

    const struct
    {
        const char* member;
        double value;
        bool used;
    } levels[] = {
        {"loudness", -1000.0, false},    {"loudness", 1e39, false},           {"loudness", -100.5, false},
        {"loudness", -100.0, true},      {"loudness", -37.8, true},           {"input_level_dbu", 1e39, false},
        {"input_level_dbu", 18.3, true}, {"output_level_dbu", -1e300, false}, {"output_level_dbu", 12.3, true},
    };
    const json lstm = modelOf("LSTM", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 3}});
    for (const auto& level : levels)
        for (const auto& [form, base, weights] : {std::tuple{"Linear", linear, 2}, std::tuple{"LSTM", lstm, 70}})
            for (bool namz : {false, true})
            {
                SCOPED_TRACE(std::string(level.member) + " " + std::to_string(level.value) + " " + form +
                             (namz ? " namz" : " json"));
                json model = withWeights(base, std::size_t(weights));
                model["metadata"] = {{level.member, level.value}};
                const Bytes bytes = namz ? makeNamz(model).bytes() : plainFile(model, std::size_t(weights), "0.1");
                ModelInstances models;
                ModelFileInfo info;
                ASSERT_GE(readModelFile(bytes.data(), bytes.size(), 1, models, info), 1);
                const auto& dsp = *models[0];
                const std::string member = level.member;
                const bool has = member == "loudness"          ? dsp.HasLoudness()
                                 : member == "input_level_dbu" ? dsp.HasInputLevel()
                                                               : dsp.HasOutputLevel();
                EXPECT_EQ(has, level.used);
            }
}
