#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/nam/ModelFactory.h"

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

// Counter "xRealTime": seconds of 48 kHz audio processed per second of CPU time.
void runModel(benchmark::State& state, const std::string& name)
{
    auto model = loadShared(name);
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

void BM_WaveNetStandard(benchmark::State& state)
{
    runModel(state, "wavenet_a1_standard.nam");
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

BENCHMARK(BM_WaveNetStandard)->Arg(64)->Arg(512)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Lstm)->Arg(64)->Arg(512);
BENCHMARK(BM_Container)->Arg(64)->Arg(512);
