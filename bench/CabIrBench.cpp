// Cabinet stage: convolution per block, during an impulse switch, and the cost of a shaping change.
#include "cabinet/impulse/CabIr.h"
#include "support/ImpulseFiles.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

using selvaneamp::core::CabIr;
using selvaneamp::core::CabShaping;
using selvaneamp::test::noise;

namespace
{
constexpr int kChannels = 2;
// Samples an impulse switch takes on the audio thread: one primed partition and the 50 ms crossfade.
constexpr int kSwitchSamples = 2048 + 2400 + 512;

std::vector<std::uint8_t> impulseFile(double seconds, double rate, unsigned seed)
{
    const int length = static_cast<int>(std::lround(seconds * rate));
    return selvaneamp::test::monoWav(selvaneamp::test::decayingNoise(length, seed, 0.5f),
                                     static_cast<std::uint32_t>(rate));
}

struct Stage
{
    CabIr cab;
    std::vector<float> left, right, inLeft, inRight;
    float* p[2]{};

    Stage(double rate, int block)
        : left(noise(block, 1, 0.5f)), right(noise(block, 2, 0.5f)), inLeft(left), inRight(right)
    {
        cab.prepare(rate, block, kChannels);
        p[0] = left.data();
        p[1] = right.data();
    }
    void load(const std::vector<std::uint8_t>& file)
    {
        cab.loadFromMemory(file.data(), file.size());
        cab.waitUntilInstalled(60.0);
    }
    void block()
    {
        std::copy(inLeft.begin(), inLeft.end(), left.begin()); // the same input every time
        std::copy(inRight.begin(), inRight.end(), right.begin());
        cab.process(p, kChannels, static_cast<int>(left.size()), true);
    }
    // Plays until the installed impulse has taken over.
    void settle()
    {
        for (int done = 0; done < kSwitchSamples; done += static_cast<int>(left.size()))
            block();
    }
};

void processBlock(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0)) / 1000.0;
    const int block = static_cast<int>(state.range(1));
    Stage stage(48000.0, block);
    stage.load(impulseFile(seconds, 48000.0, 7));
    stage.settle();
    for (auto _ : state)
    {
        stage.block();
        benchmark::DoNotOptimize(stage.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block);
}

// Blocks of an impulse switch only: each iteration installs the other impulse (untimed) and
// times the blocks until it has taken over.
void processDuringSwitch(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0)) / 1000.0;
    const int block = static_cast<int>(state.range(1));
    Stage stage(48000.0, block);
    const std::vector<std::uint8_t> files[2] = {impulseFile(seconds, 48000.0, 7), impulseFile(seconds, 48000.0, 8)};
    stage.load(files[0]);
    stage.settle();
    int which = 1;
    const int blocks = (kSwitchSamples + block - 1) / block;
    for (auto _ : state)
    {
        state.PauseTiming();
        stage.load(files[which]);
        which = 1 - which;
        state.ResumeTiming();
        for (int b = 0; b < blocks; ++b)
            stage.block();
        benchmark::DoNotOptimize(stage.left.data());
    }
    state.SetItemsProcessed(state.iterations() * blocks * block);
    state.counters["blocks"] = blocks;
}

// A high-pass drag: every iteration moves the corner by 1 Hz; timed until the slot's worker has
// derived the impulse and handed it to the convolver (the message thread only posts the change).
void shapingChange(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    const double fileRate = static_cast<double>(state.range(1));
    const double runRate = static_cast<double>(state.range(2));
    Stage stage(runRate, 512);
    stage.load(impulseFile(seconds, fileRate, 7));
    stage.settle();
    CabShaping shaping;
    shaping.hpfOn = true;
    shaping.hpfSlope = 24;
    float corner = 80.0f;
    for (auto _ : state)
    {
        shaping.hpfHz = corner;
        corner = corner < 200.0f ? corner + 1.0f : 80.0f;
        stage.cab.setShaping(shaping);
        stage.cab.waitUntilInstalled(60.0);
        state.PauseTiming();
        stage.settle(); // so the next change stages at once instead of waiting
        state.ResumeTiming();
    }
}
// A new file: decoded on the calling thread (its CPU time), derived and resampled on the worker
// (the wall time until installed, which for five seconds at any pair of rates should stay within
// 300 ms).
void installWith(benchmark::State& state, const CabShaping& shaping)
{
    const double seconds = static_cast<double>(state.range(0));
    const double fileRate = static_cast<double>(state.range(1));
    const double runRate = static_cast<double>(state.range(2));
    Stage stage(runRate, 512);
    stage.cab.setShaping(shaping);
    const std::vector<std::uint8_t> files[2] = {impulseFile(seconds, fileRate, 7), impulseFile(seconds, fileRate, 8)};
    int which = 0;
    for (auto _ : state)
    {
        stage.load(files[which]);
        which = 1 - which;
        state.PauseTiming();
        stage.settle();
        state.ResumeTiming();
    }
}

void install(benchmark::State& state)
{
    installWith(state, {});
}

// Both filters at their steepest: every pass over the samples that shaping can ask for.
void installSteepShaping(benchmark::State& state)
{
    CabShaping steepest;
    steepest.hpfOn = steepest.lpfOn = true;
    steepest.hpfSlope = steepest.lpfSlope = 48;
    installWith(state, steepest);
}
} // namespace

BENCHMARK(processBlock)->ArgsProduct({{100, 340, 5000}, {64, 512}});
BENCHMARK(processDuringSwitch)->ArgsProduct({{100, 340, 5000}, {64, 512}});
BENCHMARK(shapingChange)
    ->Args({1, 48000, 48000})
    ->Args({5, 48000, 48000})
    ->Args({1, 192000, 192000})
    ->Args({5, 192000, 192000})
    ->Args({1, 48000, 192000})
    ->Args({5, 48000, 192000})
    ->Args({1, 44100, 48000})
    ->Unit(benchmark::kMillisecond);
// From 8009 Hz on, rate pairs without a small common factor: their kernel positions never repeat.
BENCHMARK(install)
    ->Args({1, 48000, 48000})
    ->Args({5, 192000, 192000})
    ->Args({5, 44100, 192000})
    ->Args({5, 44100, 48000})
    ->Args({5, 768000, 192000})
    ->Args({5, 8009, 192000})
    ->Args({5, 8009, 48000})
    ->Args({5, 767999, 192000})
    ->Args({5, 96001, 44100})
    ->Args({5, 8009, 384000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(installSteepShaping)
    ->Args({5, 8009, 192000})
    ->Args({5, 767999, 192000})
    ->Args({5, 767999, 384000})
    ->Args({5, 192000, 192000})
    ->Unit(benchmark::kMillisecond);
