// The slowest models the model reader accepts: shapes whose prewarm comes close to the runner's
// limit of work. Each iteration is one Reset with its prewarm.
#include "modelfile/ModelFile.h"
#include "platform/nam/ModelConfig.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace
{
using nlohmann::json;

json withWeights(json model, std::size_t count)
{
    model["weights"] = std::vector<double>(count, 0.001);
    return model;
}

// 40 layers of 64 channels, kernel 2, each with the given dilation.
json deepWaveNet(int dilation)
{
    json array = {{"input_size", 1},
                  {"condition_size", 1},
                  {"channels", 64},
                  {"kernel_size", 2},
                  {"dilations", std::vector<int>(40, dilation)},
                  {"activation", "Tanh"},
                  {"head_size", 1},
                  {"head_bias", false}};
    return withWeights({{"version", "0.5.4"},
                        {"architecture", "WaveNet"},
                        {"sample_rate", 48000},
                        {"config", {{"layers", {array}}, {"head_scale", 0.5}}}},
                       64 + 40 * (2 * 64 * 64 + 64 + 64 + 64 * 64 + 64) + 64 + 1);
}

// Two layers of the given hidden size; half a second of prewarm at 48 kHz.
json wideLstm(int hidden)
{
    const auto h = std::size_t(hidden);
    return withWeights({{"version", "0.5.4"},
                        {"architecture", "LSTM"},
                        {"sample_rate", 48000},
                        {"config", {{"num_layers", 2}, {"input_size", 1}, {"hidden_size", hidden}}}},
                       4 * h * (1 + h) + 4 * h * 2 * h + 2 * 6 * h + h + 1);
}

void prewarm(benchmark::State& state, const json& model)
{
    const std::string text = model.dump();
    vantrel::nam::ModelInstances models;
    vantrel::nam::ModelFileInfo info;
    try
    {
        vantrel::nam::readModelFile(text.data(), text.size(), 1, models, info);
    }
    catch (const std::exception& e)
    {
        state.SkipWithError(e.what());
        return;
    }
    const auto cost = nam::costOfModel(model);
    for (auto _ : state)
        models[0]->Reset(48000.0, 512);
    state.counters["work"] = double(cost->prewarm) * double(cost->perSample) / double(nam::kMaxPrewarmWork);
}

void BM_PrewarmDeepWaveNet(benchmark::State& state)
{
    prewarm(state, deepWaveNet(int(state.range(0))));
}
BENCHMARK(BM_PrewarmDeepWaveNet)->Arg(1)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrewarmWideLstm(benchmark::State& state)
{
    prewarm(state, wideLstm(int(state.range(0))));
}
BENCHMARK(BM_PrewarmWideLstm)->Arg(32)->Arg(240)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
