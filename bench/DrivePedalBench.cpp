// The drive pedal at the host rates it meets, per channel: quiet, hot and the input that asks the
// diode solve for the most Newton steps, and silence after loud input.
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

std::vector<float> inputFor(int input, double rate)
{
    const int length = static_cast<int>(rate); // one second, played in a loop
    switch (input)
    {
    case quiet:
        return test::sine(110.0, rate, length, 0.001f);
    case hotSine:
        return test::sine(110.0, rate, length, 1.0f);
    case hotNoise:
        return test::noise(length, 11, 1.0f);
    case mostSteps:
        return test::noise(length, 11, 0.3f);
    default:
        return std::vector<float>(static_cast<std::size_t>(length), 0.0f);
    }
}

void drive(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int input = static_cast<int>(state.range(1));
    DrivePedal pedal;
    pedal.prepare(rate);
    pedal.setTargets(0, {0.0f, 5.0f, 5.0f, 5.0f, 5.0f}, 0.0f); // gain 0: the widest swings of the solve
    if (input == silenceAfter)
    {
        auto loud = test::noise(static_cast<int>(rate), 12, 1.0f);
        test::runDrive(pedal, loud, kBlock);
    }
    const auto source = inputFor(input, rate);
    const std::size_t length = source.size() / kBlock * kBlock;
    std::vector<float> block(kBlock);
    std::size_t position = 0;
    const auto before = pedal.solveCounts();
    for (auto _ : state)
    {
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(position), kBlock, block.begin());
        test::runDriveBlock(pedal, block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
        position = (position + kBlock) % length;
    }
    const auto after = pedal.solveCounts();
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Percent of one core (printed with a time unit, read the number alone).
    state.counters["core_percent"] =
        benchmark::Counter(samples / rate * 0.01, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["newton_steps"] = static_cast<double>(after.steps - before.steps) /
                                     static_cast<double>(std::max<std::uint64_t>(after.solves - before.solves, 1));
}
} // namespace

BENCHMARK(drive)
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {quiet, hotSine, hotNoise, mostSteps, silenceAfter}})
    ->ArgNames({"rate", "input"});
