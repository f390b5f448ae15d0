// The model stage playing the standard WaveNet capture at the host rates it meets most.
#include "capture/nam/NamStage.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// A file that cannot be opened yields an empty vector, as the iterators then read nothing; the
// caller skips the benchmark on that.
std::vector<std::uint8_t> modelBytes()
{
    std::ifstream in(std::string(SELVANE_SHARED_DATA) + "/nam/models/wavenet_a1_standard.nam", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void standardWaveNet(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const auto bytes = modelBytes();
    if (bytes.empty())
    {
        state.SkipWithError("wavenet_a1_standard.nam not present");
        return;
    }
    vantrel::nam::NamStage stage;
    // The stage is prepared with the host rate, block size and one channel before the model is
    // loaded, and both steps stay outside the timing.
    stage.prepare(rate, block, 1);
    if (! stage.load(bytes.data(), bytes.size(), 0.0f))
    {
        state.SkipWithError("model did not load");
        return;
    }
    std::vector<float> source(static_cast<std::size_t>(block)), buffer(source.size());
    for (int i = 0; i < block; ++i)
        source[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    for (auto _ : state)
    {
        // The stage writes its output over its input, so each iteration starts from a fresh copy;
        // otherwise the model would be fed its own output. Both vectors have the same size, so the
        // copy allocates nothing.
        buffer = source;
        float* p[1] = {buffer.data()};
        stage.process(p, 1, block, true);
        benchmark::DoNotOptimize(buffer.data());
    }
    // Items are frames: 1000 iterations of 64 count as 64000.
    state.SetItemsProcessed(state.iterations() * block);
    // Share of real time one channel takes: 1.0 would use the whole core.
    state.counters["realtime_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// Gives four runs, each rate with each block size. The order of the lists must match range(0) and
// range(1) above.
BENCHMARK(standardWaveNet)->ArgsProduct({{44100, 48000}, {64, 512}})->ArgNames({"rate", "block"});
