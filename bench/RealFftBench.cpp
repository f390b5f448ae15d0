// Forward plus inverse real transform, ours against JUCE's own FFT, in the same run.
#include "foundation/RealFft.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <vector>

namespace
{
// The fixed seed gives both benchmarks the same signal for the same n. nextFloat lies in 0 to 1
// with 1 excluded, so the samples run from -1 up to just below 1.
std::vector<float> testSignal(int n)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    juce::Random random(42);
    for (auto& s : x)
        s = random.nextFloat() * 2.0f - 1.0f;
    return x;
}

void realFftRoundTrip(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    vantrel::dsp::RealFft fft;
    if (! fft.prepare(n))
    {
        state.SkipWithError("prepare failed");
        return;
    }
    const auto x = testSignal(n);
    auto spectrum = vantrel::dsp::RealFft::allocateBuffer(static_cast<std::size_t>(n));
    auto back = vantrel::dsp::RealFft::allocateBuffer(static_cast<std::size_t>(n));
    for (auto _ : state)
    {
        // The input and output buffers are separate, so x survives and needs no copy per
        // iteration.
        fft.forward(x.data(), spectrum.get());
        fft.inverse(spectrum.get(), back.get());
        benchmark::DoNotOptimize(back.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void juceFftRoundTrip(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // JUCE takes the order, not the size: 256 becomes 8. The size must therefore be a power of
    // two.
    juce::dsp::FFT fft(juce::roundToInt(std::log2(n)));
    const auto x = testSignal(n);
    std::vector<float> data(2 * static_cast<std::size_t>(n)); // JUCE transforms in place over 2n floats
    for (auto _ : state)
    {
        // The transform overwrites its input, so the signal is copied in anew each time, and that
        // copy is part of the measured time.
        std::copy(x.begin(), x.end(), data.begin());
        fft.performRealOnlyForwardTransform(data.data(), true);
        fft.performRealOnlyInverseTransform(data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
} // namespace

// Runs 256, 1024, 4096, 16384 and 65536, all powers of two. Both rows use the same sizes so they
// can be compared directly.
BENCHMARK(realFftRoundTrip)->RangeMultiplier(4)->Range(256, 65536);
BENCHMARK(juceFftRoundTrip)->RangeMultiplier(4)->Range(256, 65536);
