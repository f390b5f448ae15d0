// The drive pedal at the host rates it meets, per channel: quiet, hot and the input that asks the
// diode solve for the most Newton steps, and silence after loud input; and a stereo pair of pedals
// as the processor runs them, on unrelated inputs of the same kind.
#include "dsp/DrivePedal.h"
#include "support/DriveBlocks.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace
{
using selvaneamp::core::DrivePedal;
namespace test = selvaneamp::test;

constexpr int kBlock = 256;

enum Input
{
    quiet = 0,        // -60 dBFS 110 Hz sine
    hotSine = 1,      // 0 dBFS 110 Hz sine
    hotNoise = 2,     // 0 dBFS white noise
    mostSteps = 3,    // -10 dBFS white noise: the most Newton steps of any input tried
    silenceAfter = 4, // silence after a second of 0 dBFS noise
};

std::vector<float> inputFor(int input, double rate, unsigned seed = 11)
{
    const int length = static_cast<int>(rate); // one second, played in a loop
    switch (input)
    {
    case quiet:
        return test::sine(110.0, rate, length, 0.001f);
    case hotSine:
        return test::sine(110.0, rate, length, 1.0f);
    case hotNoise:
        return test::noise(length, seed, 1.0f);
    case mostSteps:
        return test::noise(length, seed, 0.3f);
    default:
        return std::vector<float>(static_cast<std::size_t>(length), 0.0f);
    }
}

// One pedal, or a pair on inputs of different seeds.
void drive(benchmark::State& state, int pedals)
{
    const double rate = static_cast<double>(state.range(0));
    const int input = static_cast<int>(state.range(1));
    DrivePedal pedal[2];
    std::vector<float> source[2], block[2];
    for (int k = 0; k < pedals; ++k)
    {
        pedal[k].prepare(rate);
        pedal[k].setTargets(0, {0.0f, 5.0f, 5.0f, 5.0f, 5.0f}, 0.0f); // gain 0: the widest swings of the solve
        if (input == silenceAfter)
        {
            auto loud = test::noise(static_cast<int>(rate), 12 + 2 * k, 1.0f);
            test::runDrive(pedal[k], loud, kBlock);
        }
        source[k] = inputFor(input, rate, 11 + 2 * k);
        block[k].resize(kBlock);
    }
    const std::size_t length = source[0].size() / kBlock * kBlock;
    std::size_t position = 0;
    const auto before = pedal[0].solveCounts();
    for (auto _ : state)
    {
        for (int k = 0; k < pedals; ++k)
            std::copy_n(source[k].begin() + static_cast<std::ptrdiff_t>(position), kBlock, block[k].begin());
        if (pedals == 2)
            test::runDrivePairBlock(pedal[0], pedal[1], block[0].data(), block[1].data(), kBlock);
        else
            test::runDriveBlock(pedal[0], block[0].data(), kBlock);
        benchmark::DoNotOptimize(block[0].data());
        benchmark::DoNotOptimize(block[1].data());
        position = (position + kBlock) % length;
    }
    const auto after = pedal[0].solveCounts();
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Percent of one core for all the pedals (printed with a time unit, read the number alone).
    state.counters["core_percent"] =
        benchmark::Counter(samples / rate * 0.01, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["newton_steps"] = static_cast<double>(after.steps - before.steps) /
                                     static_cast<double>(std::max<std::uint64_t>(after.solves - before.solves, 1));
}

void drive(benchmark::State& state)
{
    drive(state, 1);
}

void drivePair(benchmark::State& state)
{
    drive(state, 2);
}
} // namespace

BENCHMARK(drive)
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {quiet, hotSine, hotNoise, mostSteps, silenceAfter}})
    ->ArgNames({"rate", "input"});
BENCHMARK(drivePair)
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {quiet, hotSine, hotNoise, mostSteps, silenceAfter}})
    ->ArgNames({"rate", "input"});
