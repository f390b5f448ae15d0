#pragma once

#include "support/StereoSignal.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <vector>

// Benchmark runners of the effect engines, stereo at 48 kHz. Counter "per_sample": CPU time per
// stereo sample frame (read "20n" as 20 ns). The soak runner times 10 s of zeros straight after a
// loud second: an engine must cost no more per sample there than on normal input (no denormal
// slow-down).
namespace selvaneamp::test
{
constexpr double kBenchRate = 48000.0;
constexpr int kSoakSeconds = 10;

inline void perSample(benchmark::State& state, double samplesPerIteration)
{
    state.counters["per_sample"] = benchmark::Counter(
        samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs `process(channels, n)` over a normal input block by block.
template <typename Process> void runNormal(benchmark::State& state, Process process)
{
    const int block = static_cast<int>(state.range(0));
    StereoSignal input = stereoNoise(block, 7, 0.5f);
    StereoSignal work = input;
    for (auto _ : state)
    {
        work.left = input.left;
        work.right = input.right;
        process(work.at(0), block);
        benchmark::DoNotOptimize(work.left.data());
    }
    perSample(state, block);
}

// Runs `process(channels, n)` block by block through a long stereo signal, from its start again
// at its end, so the engine sees a continuing input (a note rather than one block repeated).
template <typename Process>
void runSignal(benchmark::State& state, const std::vector<float>& left, const std::vector<float>& right,
               Process process)
{
    const int block = static_cast<int>(state.range(0));
    std::vector<float> l(static_cast<std::size_t>(block)), r(static_cast<std::size_t>(block));
    std::size_t at = 0;
    for (auto _ : state)
    {
        if (at + static_cast<std::size_t>(block) > left.size())
            at = 0;
        std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(at), block, l.begin());
        std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(at), block, r.begin());
        at += static_cast<std::size_t>(block);
        float* ch[2] = {l.data(), r.data()};
        process(ch, block);
        benchmark::DoNotOptimize(l.data());
    }
    perSample(state, block);
}

// A loud second (untimed), then 10 s of zeros (timed), every iteration from a fresh loud second.
template <typename Process> void runSoak(benchmark::State& state, Process process)
{
    const int block = static_cast<int>(state.range(0));
    const int loudBlocks = static_cast<int>(kBenchRate) / block;
    const StereoSignal loud = stereoNoise(block * loudBlocks, 8, 4.0f);
    std::vector<float> zeros(static_cast<std::size_t>(block), 0.0f), zerosRight(zeros);
    const int soakBlocks = kSoakSeconds * static_cast<int>(kBenchRate) / block;
    for (auto _ : state)
    {
        state.PauseTiming();
        StereoSignal copy = loud;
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
} // namespace selvaneamp::test
