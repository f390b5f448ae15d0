// Wall time of rendering a cabinet's microphone pair, as a cabinet edit asks for it: quick
// (8192) and full (16384) transforms, a closed 4x12 and an open 1x12, 1, 2 and 4 tasks per
// render; and of a blend change that the cache answers.
#include "cabinet/synth/DefinitionText.h"
#include "cabinet/synth/PairRenderer.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kRate = 48000.0;
const char* const kBoxes[] = {"4x12-closed", "1x12-open"};

cabir::State pairOf(const char* box)
{
    cabir::State state;
    state.box = box;
    state.micB.on = true; // both microphones: two renders at once
    return state;
}

void renderPair(benchmark::State& bench)
{
    const char* box = kBoxes[bench.range(0)];
    const auto length = static_cast<std::size_t>(bench.range(1));
    const auto tasks = static_cast<std::size_t>(bench.range(2));
    const auto pair = cabir::synth::Pair::fromState(pairOf(box));
    const auto& sections = cabir::synth::definitionSections(2);
    for (auto _ : bench)
    {
        cabir::synth::PairRenderer renderer; // empty cache: every iteration renders both
        renderer.setRenderTasks(tasks);
        benchmark::DoNotOptimize(renderer.renderPair(sections, box, pair, length, kRate));
    }
    bench.SetLabel(std::string(box) + (length == 8192 ? " quick" : " full"));
}

void blendChange(benchmark::State& bench)
{
    const char* box = kBoxes[bench.range(0)];
    const auto length = static_cast<std::size_t>(bench.range(1));
    auto state = pairOf(box);
    const auto& sections = cabir::synth::definitionSections(2);
    cabir::synth::PairRenderer renderer;
    renderer.renderPair(sections, box, cabir::synth::Pair::fromState(state), length, kRate);
    for (auto _ : bench)
    {
        state.blend = state.blend > 0.5 ? 0.4 : 0.6;
        benchmark::DoNotOptimize(
            renderer.renderPair(sections, box, cabir::synth::Pair::fromState(state), length, kRate));
    }
    if (renderer.renderCount() != 2)
        bench.SkipWithError("the blend change rendered");
    bench.SetLabel(std::string(box) + " cache hit");
}
} // namespace

BENCHMARK(renderPair)
    ->ArgsProduct({{0, 1}, {8192, 16384}, {1, 2, 4}})
    ->ArgNames({"box", "length", "tasks"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(blendChange)
    ->ArgsProduct({{0, 1}, {8192, 16384}})
    ->ArgNames({"box", "length"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
