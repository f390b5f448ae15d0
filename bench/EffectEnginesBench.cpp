#include "dsp/NoiseGate.h"
#include "dsp/PassFilter.h"
#include "dsp/PreampEq.h"
#include "support/LimiterRow.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>
#include <vector>

// Stereo at 48 kHz. Counter "per_sample": CPU time per stereo sample frame (read "20n" as 20 ns).
// The Soak variants time 10 s of zeros straight after a loud second: they must cost no more per
// sample than the same engine on normal input (no denormal slow-down).
namespace
{
constexpr double kRate = 48000.0;
constexpr int kSoakSeconds = 10;

struct StereoBuffer
{
    std::vector<float> left, right;
    explicit StereoBuffer(int n, unsigned seed, float scale)
        : left(selvaneamp::test::noise(n, seed, scale)), right(selvaneamp::test::noise(n, seed + 1, scale))
    {
    }
    float* ch[2] = {};
    float** at(std::size_t offset)
    {
        ch[0] = left.data() + offset;
        ch[1] = right.data() + offset;
        return ch;
    }
};

void perSample(benchmark::State& state, double samplesPerIteration)
{
    state.counters["per_sample"] = benchmark::Counter(
        samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs `process(channels, n)` over a normal input block by block.
template <typename Process> void runNormal(benchmark::State& state, Process process)
{
    const int block = static_cast<int>(state.range(0));
    StereoBuffer input(block, 7, 0.5f);
    StereoBuffer work(block, 7, 0.5f);
    for (auto _ : state)
    {
        work.left = input.left;
        work.right = input.right;
        process(work.at(0), block);
        benchmark::DoNotOptimize(work.left.data());
    }
    perSample(state, block);
}

// A loud second (untimed), then 10 s of zeros (timed), every iteration from a fresh loud second.
template <typename Process> void runSoak(benchmark::State& state, Process process)
{
    const int block = static_cast<int>(state.range(0));
    const int loudBlocks = static_cast<int>(kRate) / block;
    StereoBuffer loud(block * loudBlocks, 8, 4.0f);
    std::vector<float> zeros(static_cast<std::size_t>(block), 0.0f), zerosRight(zeros);
    const int soakBlocks = kSoakSeconds * static_cast<int>(kRate) / block;
    for (auto _ : state)
    {
        state.PauseTiming();
        StereoBuffer copy = loud;
        for (int b = 0; b < loudBlocks; ++b)
            process(copy.at(static_cast<std::size_t>(b) * block), block);
        state.ResumeTiming();
        for (int b = 0; b < soakBlocks; ++b)
        {
            std::fill(zeros.begin(), zeros.end(), 0.0f);
            std::fill(zerosRight.begin(), zerosRight.end(), 0.0f);
            float* ch[2] = {zeros.data(), zerosRight.data()};
            process(ch, block);
        }
        benchmark::DoNotOptimize(zeros.data());
    }
    perSample(state, static_cast<double>(soakBlocks) * block);
}

// The limiter row always runs the limiter: on and off must cost the same.
void limiterRow(benchmark::State& state, bool on, bool soak)
{
    selvaneamp::test::LimiterRow row;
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

BENCHMARK(BM_LimiterOn)->Arg(32)->Arg(512);
BENCHMARK(BM_LimiterOff)->Arg(32)->Arg(512);
BENCHMARK(BM_LimiterSoak)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseGate)->Arg(32)->Arg(512);
BENCHMARK(BM_NoiseGateSoak)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassFilter)->Arg(32)->Arg(512);
BENCHMARK(BM_PassFilterSoak)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreampEq)->Arg(32)->Arg(512);
BENCHMARK(BM_PreampEqSoak)->Arg(512)->Unit(benchmark::kMillisecond);
