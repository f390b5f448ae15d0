#include "platform/nam/Kernels.h"
#include "platform/nam/ModelFactory.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

std::unique_ptr<nam::DSP> loadShared(const std::string& name)
{
    std::ifstream in(std::string(SELVANE_SHARED_DATA) + "/nam/models/" + name);
    if (! in)
        return nullptr;
    return nam::createDsp(nlohmann::json::parse(in));
}

// A WaveNet of the usual two-array shape (kernel 3, dilations 1..512 per array, Tanh) with
// channels c and c/2, or an LSTM; weights are arbitrary small values.
std::unique_ptr<nam::DSP> synthetic(const std::string& architecture, int size, int layers)
{
    nlohmann::json model = {{"version", "0.5.4"}, {"architecture", architecture}, {"sample_rate", 48000}};
    size_t count = 0;
    if (architecture == "LSTM")
    {
        model["config"] = {{"num_layers", layers}, {"input_size", 1}, {"hidden_size", size}};
        for (int l = 0; l < layers; ++l)
            count += static_cast<size_t>(4 * size * ((l == 0 ? 1 : size) + size) + 6 * size);
        count += static_cast<size_t>(size + 1);
    }
    else
    {
        const std::vector<int> dilations = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
        const int c0 = size, c1 = size / 2;
        auto array = [&](int input, int channels, int head, bool bias)
        {
            return nlohmann::json{{"input_size", input},    {"condition_size", 1}, {"channels", channels},
                                  {"dilations", dilations}, {"kernel_size", 3},    {"activation", "Tanh"},
                                  {"gated", false},         {"head_size", head},   {"head_bias", bias}};
        };
        model["config"] = {{"layers", {array(1, c0, c1, false), array(c0, c1, 1, true)}}, {"head_scale", 0.02}};
        auto arrayCount = [&](int input, int c, int head, bool bias) {
            return static_cast<size_t>(input * c + 10 * (3 * c * c + c + c + c * c + c) + c * head + (bias ? head : 0));
        };
        count = arrayCount(1, c0, c1, false) + arrayCount(c0, c1, 1, true) + 1;
    }
    std::vector<double> weights(count);
    for (size_t i = 0; i < count; ++i)
        weights[i] = 0.1 * std::sin(0.37 * static_cast<double>(i));
    model["weights"] = weights;
    return nam::createDsp(model);
}

// Counter "xRealTime": seconds of 48 kHz audio processed per second of CPU time.
void runDsp(benchmark::State& state, std::unique_ptr<nam::DSP> model)
{
    if (! model)
    {
        state.SkipWithError("shared NAM data not found");
        return;
    }
    const int block = static_cast<int>(state.range(0));
    model->Reset(kRate, block);
    std::vector<float> input(static_cast<size_t>(block)), output(static_cast<size_t>(block));
    for (int i = 0; i < block; ++i)
        input[static_cast<size_t>(i)] = 0.3f * static_cast<float>(std::sin(0.01 * i));
    const float* in = input.data();
    float* out = output.data();
    for (auto _ : state)
    {
        model->process(&in, &out, block);
        benchmark::DoNotOptimize(output.data());
    }
    const double seconds = static_cast<double>(state.iterations()) * block / kRate;
    state.counters["xRealTime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void runModel(benchmark::State& state, const std::string& name)
{
    runDsp(state, loadShared(name));
}

void BM_WaveNetStandard(benchmark::State& state)
{
    runModel(state, "wavenet_a1_standard.nam");
}
// The same model on the baseline kernels (SSE2, no fused multiply-add).
void BM_WaveNetStandardBaseline(benchmark::State& state)
{
    nam::kernels::setAvx2Enabled(false);
    runModel(state, "wavenet_a1_standard.nam");
    nam::kernels::setAvx2Enabled(true);
}
// Channels 16 (standard), 12 (lite), 8 (feather), 4 (nano).
void BM_WaveNetShape(benchmark::State& state)
{
    runDsp(state, synthetic("WaveNet", static_cast<int>(state.range(1)), 0));
}
// Layers x hidden size.
void BM_LstmShape(benchmark::State& state)
{
    runDsp(state, synthetic("LSTM", static_cast<int>(state.range(2)), static_cast<int>(state.range(1))));
}
void BM_Lstm(benchmark::State& state)
{
    runModel(state, "lstm.nam");
}
void BM_Container(benchmark::State& state)
{
    runModel(state, "slimmable_container.nam");
}
} // namespace

BENCHMARK(BM_WaveNetStandard)->Arg(64)->Arg(512);
BENCHMARK(BM_WaveNetStandardBaseline)->Arg(64)->Arg(512);
BENCHMARK(BM_WaveNetShape)->ArgsProduct({{64}, {16, 12, 8, 4}});
BENCHMARK(BM_LstmShape)->ArgsProduct({{64}, {1, 2}, {8, 12, 16}});
BENCHMARK(BM_Lstm)->Arg(64)->Arg(512);
BENCHMARK(BM_Container)->Arg(64)->Arg(512);
