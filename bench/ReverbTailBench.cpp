#include "panel/effects/ReverbTail.h"

#include <benchmark/benchmark.h>

namespace
{
// The reverb panel's picture: one 1.5 s stereo pass of its own engine per change, at most once a
// timer tick (33 ms) while a knob moves.
void BM_ReverbTailRender(benchmark::State& state)
{
    selvaneamp::ReverbTail tail;
    tail.setSettings(static_cast<int>(state.range(0)), 30.0f, 2.0f, 20.0f);
    for (auto _ : state)
    {
        tail.render();
        benchmark::DoNotOptimize(tail.envelope().data());
    }
    state.SetItemsProcessed(state.iterations() * selvaneamp::ReverbTail::kSamples);
}
BENCHMARK(BM_ReverbTailRender)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);
} // namespace
