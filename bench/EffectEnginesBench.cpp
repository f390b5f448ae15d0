/*
 * Measures the cost of four stereo effects, each with a normal and a soak variant. One helper per
 * effect builds and prepares the engine, wraps its per-block work in a lambda taking channel
 * pointers and a frame count, and hands that to runNormal or runSoak. Setup therefore happens
 * once, before the runner starts, and the engine lives on the helper's stack until the runner
 * returns.
 */
#include "dsp/NoiseGate.h"
#include "dsp/PassFilter.h"
#include "dsp/PreampEq.h"
#include "support/LimiterRow.h"
#include "support/StereoBench.h"

#include <benchmark/benchmark.h>
#include <vector>

// Stereo at 48 kHz; runners and the per-sample counter in support/StereoBench.h.
namespace
{
using selvaneamp::test::runNormal;
using selvaneamp::test::runSoak;
constexpr double kRate = selvaneamp::test::kBenchRate;

// The limiter row always runs the limiter: on and off must cost the same.
void limiterRow(benchmark::State& state, bool on, bool soak)
{
    selvaneamp::test::LimiterRow row;
    // The same on value goes to prepare and to each process call, so the row never sees a switch
    // in the middle of a run.
    row.prepare(kRate, 2, static_cast<int>(state.range(0)), on);
    const auto process = [&](float** ch, int n) { row.process(ch, 2, n, on); };
    soak ? runSoak(state, process) : runNormal(state, process);
}
void BM_LimiterOn(benchmark::State& state)
{
    limiterRow(state, true, false);
}
void BM_LimiterOff(benchmark::State& state)
{
    limiterRow(state, false, false);
}
void BM_LimiterSoak(benchmark::State& state)
{
    limiterRow(state, true, true);
}

void gate(benchmark::State& state, bool soak)
{
    selvaneamp::core::NoiseGate g;
    g.prepare(kRate, static_cast<int>(state.range(0)), 2);
    g.setEnabled(true);
    // The measured time covers both calls: process runs first, then applyGain on the same buffers
    // and frame count.
    const auto process = [&](float** ch, int n)
    {
        g.process(ch, 2, n, true, -50.0f);
        g.applyGain(ch, 2, n);
    };
    soak ? runSoak(state, process) : runNormal(state, process);
}
void BM_NoiseGate(benchmark::State& state)
{
    gate(state, false);
}
void BM_NoiseGateSoak(benchmark::State& state)
{
    gate(state, true);
}

void passFilter(benchmark::State& state, bool soak)
{
    selvaneamp::core::PassFilter f;
    f.prepare(kRate);
    // Filled by position, so reordering the fields of Settings would change what is measured
    // without a compile error where the types still match.
    const selvaneamp::core::PassFilter::Settings settings{true, 50.0, true, 4500.0};
    const auto process = [&](float** ch, int n) { f.process(ch, 2, n, settings); };
    soak ? runSoak(state, process) : runNormal(state, process);
}
void BM_PassFilter(benchmark::State& state)
{
    passFilter(state, false);
}
void BM_PassFilterSoak(benchmark::State& state)
{
    passFilter(state, true);
}

// Every one of the thirteen sections active.
void preampEq(benchmark::State& state, bool soak)
{
    selvaneamp::core::PreampEqSettings s;
    s.hpfOn = true;
    s.hpfSlope = 48;
    s.lpfOn = true;
    s.lpfSlope = 48;
    s.lowShelfDb = 3.0;
    s.bell1Db = -2.0;
    s.bell2Db = 4.0;
    // This bell has a switch of its own and is given both the switch and a gain; the other two
    // bells and the shelves get a gain only.
    s.bell3On = true;
    s.bell3Db = 2.0;
    s.highShelfDb = -3.0;
    selvaneamp::core::PreampEq eq;
    eq.prepare(kRate, 2);
    eq.setSettings(s);
    const auto process = [&](float** ch, int n) { eq.process(ch, 2, n); };
    soak ? runSoak(state, process) : runNormal(state, process);
}
void BM_PreampEq(benchmark::State& state)
{
    preampEq(state, false);
}
void BM_PreampEqSoak(benchmark::State& state)
{
    preampEq(state, true);
}
} // namespace

// A 32-frame block has sixteen times fewer samples than a 512-frame one to spread its fixed cost
// over, so comparing the two shows the overhead per call.
BENCHMARK(BM_LimiterOn)->Arg(32)->Arg(512);
BENCHMARK(BM_LimiterOff)->Arg(32)->Arg(512);
BENCHMARK(BM_LimiterSoak)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseGate)->Arg(32)->Arg(512);
BENCHMARK(BM_NoiseGateSoak)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassFilter)->Arg(32)->Arg(512);
BENCHMARK(BM_PassFilterSoak)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreampEq)->Arg(32)->Arg(512);
BENCHMARK(BM_PreampEqSoak)->Arg(512)->Unit(benchmark::kMillisecond);
