/*
 * Measures how fast nam::DSP models process audio in blocks of 64 and 512 frames. Small builders
 * describe synthetic LSTM, WaveNet and ConvNet shapes as JSON with as many weights as each shape
 * needs, nam::createDsp turns the JSON into a model, and runDsp times its process calls. A static
 * initialiser registers the rows before main runs, but each model is built or loaded only when its
 * row is executed. The rows share one kernel switch, so a row that changes it has to set it back.
 */
#include "platform/nam/Kernels.h"
#include "platform/nam/ModelFactory.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace
{
using nlohmann::json;

constexpr double kRate = 48000.0;
constexpr int kBlocks[] = {64, 512};

// Returns null if the file cannot be opened, which runDsp reports as a skipped row. Content that
// is not valid JSON makes json::parse throw instead.
std::unique_ptr<nam::DSP> loadShared(const std::string& name)
{
    std::ifstream in(std::string(SELVANE_SHARED_DATA) + "/nam/models/" + name);
    if (! in)
        return nullptr;
    return nam::createDsp(json::parse(in));
}

// Random weights of about unit gain per layer: the shape is what is measured, the values only
// keep the signals in a realistic range.
json withWeights(json config, const char* architecture, std::size_t count, double scale)
{
    // The fixed seed gives a shape the same weights on each call, so repeated runs of a row
    // measure the same model.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> uniform(-scale, scale);
    std::vector<double> weights(count);
    for (auto& w : weights)
        w = uniform(rng);
    return {{"version", "0.5.4"},
            {"architecture", architecture},
            {"sample_rate", 48000},
            {"config", std::move(config)},
            {"weights", weights}};
}

// Each layer has 4 * hidden rows over its input and its own hidden state, plus 6 * hidden values
// for the four gate biases and the two initial states. The head adds hidden weights and a bias.
// For lstm(2, 8) that is 336 + 560 + 9 = 905; only the first layer has an input of 1.
json lstm(int layers, int hidden)
{
    std::size_t count = 0;
    for (int l = 0; l < layers; ++l)
        count += static_cast<std::size_t>(4 * hidden * ((l == 0 ? 1 : hidden) + hidden) + 6 * hidden);
    count += static_cast<std::size_t>(hidden + 1);
    return withWeights({{"num_layers", layers}, {"input_size", 1}, {"hidden_size", hidden}}, "LSTM", count,
                       1.0 / std::sqrt(hidden));
}

// Two arrays of ten layers each (kernel 3, dilations 1..512, Tanh) with c and c/2 channels: the
// standard layout at the width of the standard, lite, feather and nano sizes.
json waveNet(int channels)
{
    const std::vector<int> dilations = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
    // Integer division, so channels should be even for the second array to be exactly half as
    // wide.
    const int c0 = channels, c1 = channels / 2;
    auto array = [&](int input, int c, int head, bool bias)
    {
        return json{{"input_size", input},    {"condition_size", 1}, {"channels", c},
                    {"dilations", dilations}, {"kernel_size", 3},    {"activation", "Tanh"},
                    {"gated", false},         {"head_size", head},   {"head_bias", bias}};
    };
    // Counts the input projection (no bias), ten layers and the head projection. A layer holds a
    // kernel-3 convolution with bias (3cc + c), the projection of the one condition channel (c)
    // and a 1x1 convolution with bias (cc + c).
    auto arrayCount = [&](int input, int c, int head, bool bias) {
        return static_cast<std::size_t>(input * c + 10 * (3 * c * c + c + c + c * c + c) + c * head +
                                        (bias ? head : 0));
    };
    // The final 1 is the head scale, stored after the arrays. With 16 channels the sum is 10864 +
    // 2937 + 1 = 13802.
    const std::size_t count = arrayCount(1, c0, c1, false) + arrayCount(c0, c1, 1, true) + 1;
    return withWeights({{"layers", {array(1, c0, c1, false), array(c0, c1, 1, true)}}, {"head_scale", 0.02}}, "WaveNet",
                       count, 0.5 / std::sqrt(channels));
}

// The "A2" layout: one array of 23 LeakyReLU layers with kernels 6 and 15, a kernel-16 head.
json a2(int channels)
{
    // Kernels and dilations pair up by index and must stay equally long, 23 each. The two kernels
    // of 15 fall on the dilations 1 and 13.
    const std::vector<int> kernels = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};
    const std::vector<int> dilations = {1,   3,   7, 17, 41, 101, 239, 1,  3,  7,   17, 41,
                                        101, 239, 1, 13, 1,  3,   7,   17, 41, 101, 239};
    const json leaky = {{"type", "LeakyReLU"}, {"negative_slope", 0.01}};
    const int c = channels;
    // The per-layer lists take their length from kernels. The parentheses in json(kernels.size(),
    // x) matter: they make an array of that many copies, while braces would make a two-element
    // array.
    json layer = {{"input_size", 1},
                  {"condition_size", 1},
                  {"channels", c},
                  {"bottleneck", c},
                  {"kernel_sizes", kernels},
                  {"dilations", dilations},
                  {"activation", json(kernels.size(), leaky)},
                  {"gating_mode", json(kernels.size(), "none")},
                  {"secondary_activation", json(kernels.size(), nullptr)},
                  {"layer1x1", {{"active", true}, {"groups", 1}}},
                  {"head1x1", {{"active", false}, {"out_channels", c}, {"groups", 1}}},
                  {"head", {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}}}};
    // Starts with the input projection (c) and the head scale (1). For three channels a kernel-6
    // layer adds 72 and a kernel-15 layer 153, so 4 + 21 * 72 + 2 * 153 + 49 for the head gives
    // 1871.
    std::size_t count = static_cast<std::size_t>(c) + 1;
    for (const int k : kernels)
        count += static_cast<std::size_t>(k * c * c + c + c + c * c + c);
    count += static_cast<std::size_t>(16 * c + 1);
    return withWeights({{"layers", {layer}}, {"head_scale", 0.01}}, "WaveNet", count, 0.7 / std::sqrt(6 * c));
}

json convNet(int channels)
{
    const std::vector<int> dilations = {1, 2, 4, 8, 16, 32, 64, 128, 256, 1, 2, 4, 8, 16, 32, 64, 128, 256};
    std::size_t count = 0;
    int cin = 1;
    // Each layer has a kernel-2 convolution without bias, then four batch norm values per channel
    // and one epsilon. The input is one channel wide only for the first layer: with 16 channels
    // that layer takes 97 weights and each later one 577.
    for (std::size_t i = 0; i < dilations.size(); ++i, cin = channels)
        count += static_cast<std::size_t>(2 * cin * channels + 4 * channels + 1);
    count += static_cast<std::size_t>(channels + 1);
    // The flat list does not mark which entries are variances, so the loop below changes them all:
    // each becomes its absolute value plus 0.05, and the model has no negative weights.
    json model =
        withWeights({{"channels", channels}, {"dilations", dilations}, {"batchnorm", true}, {"activation", "Tanh"}},
                    "ConvNet", count, 0.7 / std::sqrt(channels));
    // Batch norm variances must be positive for the model to make sense.
    for (auto& w : model["weights"])
        w = std::fabs(w.get<double>()) + 0.05;
    return model;
}

// Counter "xRealTime": seconds of 48 kHz audio processed per second of CPU time.
void runDsp(benchmark::State& state, std::unique_ptr<nam::DSP> model, int block)
{
    if (! model)
    {
        state.SkipWithError("shared NAM data not found");
        return;
    }
    // Done before the loop with the block size used in it, so preparing the model is not part of
    // the time.
    model->Reset(kRate, block);
    // A long varying input, walked block by block, so no work happens outside the timed call.
    constexpr std::size_t kInputFrames = 1 << 16;
    // The block size has to divide 65536. Then the position returns exactly to 0 (after 128 blocks
    // of 512) and no block reads beyond the end of the input.
    std::vector<float> input(kInputFrames), output(static_cast<std::size_t>(block));
    for (std::size_t i = 0; i < kInputFrames; ++i)
        input[i] = 0.3f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)) +
                                             0.2 * std::sin(0.37 * static_cast<double>(i)));
    std::size_t at = 0;
    float* out = output.data();
    for (auto _ : state)
    {
        const float* in = input.data() + at;
        model->process(&in, &out, block);
        benchmark::DoNotOptimize(output.data());
        at = (at + static_cast<std::size_t>(block)) % kInputFrames;
    }
    // As a rate, the counter is divided by the elapsed CPU time: 1000 blocks of 64 are 1.33 s of
    // audio, and if they took 0.02 s the result is about 67.
    const double seconds = static_cast<double>(state.iterations()) * block / kRate;
    state.counters["xRealTime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

// A plain function pointer is enough for make, because the lambdas in the table capture nothing.
struct Shape
{
    const char* name;
    json (*make)();
};

const Shape kShapes[] = {
    {"Lstm1x8", [] { return lstm(1, 8); }},
    {"Lstm1x12", [] { return lstm(1, 12); }},
    {"Lstm1x16", [] { return lstm(1, 16); }},
    {"Lstm1x24", [] { return lstm(1, 24); }},
    {"Lstm2x8", [] { return lstm(2, 8); }},
    {"Lstm2x16", [] { return lstm(2, 16); }},
    {"WaveNetStandard16", [] { return waveNet(16); }},
    {"WaveNetLite12", [] { return waveNet(12); }},
    {"WaveNetFeather8", [] { return waveNet(8); }},
    {"WaveNetNano4", [] { return waveNet(4); }},
    {"WaveNetA2x8", [] { return a2(8); }},
    {"WaveNetA2x3", [] { return a2(3); }},
    {"ConvNet16", [] { return convNet(16); }},
};

// Named files of the public examples, as a check on real weights.
const char* const kFiles[] = {"wavenet_a1_standard.nam", "lstm.nam", "slimmable_container.nam"};

// The value is not a result; initialising it is what runs the registration. The inner lambdas
// capture the maker, file and block by value, since they run long after these loops have ended.
const bool registered = []
{
    for (const auto& shape : kShapes)
        for (const int block : kBlocks)
            benchmark::RegisterBenchmark((std::string(shape.name) + "/" + std::to_string(block)).c_str(),
                                         [make = shape.make, block](benchmark::State& state)
                                         { runDsp(state, nam::createDsp(make()), block); });
    for (const char* file : kFiles)
        for (const int block : kBlocks)
            benchmark::RegisterBenchmark((std::string("File/") + file + "/" + std::to_string(block)).c_str(),
                                         [file, block](benchmark::State& state)
                                         { runDsp(state, loadShared(file), block); });
    // The standard WaveNet on the baseline kernels (SSE2, no fused multiply-add).
    for (const int block : kBlocks)
        benchmark::RegisterBenchmark(("BaselineKernels/WaveNetStandard16/" + std::to_string(block)).c_str(),
                                     [block](benchmark::State& state)
                                     {
                                         // Switched off before createDsp, so the model is both
                                         // built and run in this state, and switched on again for
                                         // the rows that follow.
                                         nam::kernels::setAvx2Enabled(false);
                                         runDsp(state, nam::createDsp(waveNet(16)), block);
                                         nam::kernels::setAvx2Enabled(true);
                                     });
    return true;
}();
} // namespace
