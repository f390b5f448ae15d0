// The compressor per character, one channel: a played tone above the threshold, and silence after
// loud input (its states decay to zero instead of into denormals).
#include "dsp/Compressor.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace
{
using selvaneamp::core::Compressor;
namespace test = selvaneamp::test;

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;

void compressor(benchmark::State& state)
{
    const int character = static_cast<int>(state.range(0));
    const bool silenceAfterLoud = state.range(1) != 0;
    Compressor c;
    c.prepare(kRate, kBlock);
    const selvaneamp::core::RampSegment on{1.0f, 1.0f, false, 0};
    auto source = test::sine(220.0, kRate, static_cast<int>(kRate), 0.5f);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] *= (i / 4800) % 2 == 0 ? 1.0f : 0.1f; // a note every 100 ms
    std::vector<float> block(kBlock);
    std::size_t position = 0;
    const auto next = [&]
    {
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(position), kBlock, block.begin());
        // Wraps at the last whole block: 48000 / 256 gives 187, and 187 * 256 is 47872. The
        // highest start is therefore 47616, so the copy never reads past the end, and the final
        // 128 samples go unplayed.
        position = (position + kBlock) % (source.size() / kBlock * kBlock);
    };
    if (silenceAfterLoud)
    {
        // 400 blocks are 102400 samples, about 2.1 s, so the source plays through just over twice
        // before timing starts.
        for (int n = 0; n < 400; ++n)
        {
            next();
            c.process(block.data(), kBlock, 1.0f, on, 1, 0, character, -30.0f, 4.0f);
        }
        // The lambda holds source by reference, so zeroing it here turns the timed input into
        // silence. The length must stay the same because position carries on from the loud pass,
        // as does the state of c.
        source.assign(source.size(), 0.0f);
    }
    for (auto _ : state)
    {
        next();
        c.process(block.data(), kBlock, 1.0f, on, 1, 0, character, -30.0f, 4.0f);
        benchmark::DoNotOptimize(block.data());
    }
    // The inverted rate reads as seconds per sample.
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(compressor)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->ArgNames({"character", "silence_after_loud"});
