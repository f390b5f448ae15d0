// Our partitioned convolver against JUCE's zero-latency non-uniform convolution on the same impulse.
#include "capture/rigplayer/PartitionedConvolver.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <juce_dsp/juce_dsp.h>
#include <thread>
#include <vector>

using selvaneamp::test::noise;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kChannels = 2;

// An exponentially decaying noise impulse, like a cabinet or room.
std::vector<float> impulse(int length)
{
    auto h = noise(length, 42, 1.0f);
    // The exponent depends on i / length, so 4096 and 48000 taps both fade to about e^-5, or 0.7
    // percent, by their end. The fixed seed gives both convolvers the same impulse.
    for (int i = 0; i < length; ++i)
        h[static_cast<std::size_t>(i)] *= std::exp(-5.0f * static_cast<float>(i) / static_cast<float>(length));
    return h;
}

void ours(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    vantrel::rigplayer::PartitionedConvolver conv;
    // The last argument is the impulse length in seconds: 4096 taps give about 0.085. kRate is a
    // double, so the division keeps its fraction.
    conv.prepare(kRate, block, kChannels, taps / kRate);
    auto h = impulse(taps);
    float* hp[1] = {h.data()};
    conv.setImpulse(hp, 1, taps, kRate);
    std::vector<float> l = noise(block, 1, 0.5f), r = noise(block, 2, 0.5f);
    float* p[2] = {l.data(), r.data()};
    const auto startL = l, startR = r;
    // The integer division rounds down, so the extra block guarantees at least one second: 93 + 1
    // blocks of 512 are 48128 samples.
    for (int i = 0; i < 48000 / block + 1; ++i) // past the crossfade
    {
        l = startL;
        r = startR;
        conv.process(p, kChannels, block);
    }
    // Copied after the warm-up, so the timed loop replays the last processed block and not the
    // noise in startL and startR.
    const auto inL = l, inR = r;
    for (auto _ : state)
    {
        std::copy(inL.begin(), inL.end(), l.begin()); // the same input every time, never a feedback loop
        std::copy(inR.begin(), inR.end(), r.begin());
        conv.process(p, kChannels, block);
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block);
}

void juceConvolution(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const int head = static_cast<int>(state.range(2));
    juce::dsp::Convolution conv{juce::dsp::Convolution::NonUniform{head}};
    auto h = impulse(taps);
    juce::AudioBuffer<float> ir(1, taps);
    ir.copyFrom(0, 0, h.data(), taps);
    // Trimming would change the length that the wait below compares with taps, and normalising
    // would change the gain relative to the other convolver. The impulse already has the rate
    // given to prepare, so resampling doesn't alter its length either.
    conv.loadImpulseResponse(std::move(ir), kRate, juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::no,
                             juce::dsp::Convolution::Normalise::no);
    conv.prepare({kRate, static_cast<juce::uint32>(block), static_cast<juce::uint32>(kChannels)});
    juce::AudioBuffer<float> buffer(kChannels, block);
    for (int c = 0; c < kChannels; ++c)
    {
        // Seeds 1 and 2 at level 0.5 match the left and right input of the other benchmark.
        const auto n = noise(block, static_cast<unsigned>(c + 1), 0.5f);
        buffer.copyFrom(c, 0, n.data(), block);
    }
    // The block points into buffer's samples, so buffer must keep its storage from here on. The
    // later copies into it have the same size and don't reallocate.
    juce::dsp::AudioBlock<float> audio(buffer);
    juce::dsp::ProcessContextReplacing<float> context(audio);
    // The impulse is loaded on a background thread: play until it is in place and its crossfade is over.
    const juce::AudioBuffer<float> start(buffer);
    // Gives up after 2000 blocks, which is at least two seconds because of the sleep.
    for (int waited = 0; conv.getCurrentIRSize() != taps && waited < 2000; ++waited)
    {
        buffer.makeCopyOf(start);
        conv.process(context);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // After this error the function runs on, but the timed loop makes no iterations.
    if (conv.getCurrentIRSize() != taps)
        state.SkipWithError("impulse not loaded");
    for (int i = 0; i < 48000 / block + 1; ++i)
    {
        buffer.makeCopyOf(start);
        conv.process(context);
    }
    if (conv.getLatency() != 0)
        state.SkipWithError("not zero latency");
    // As in the other benchmark, the timed input is the last warm-up output.
    const juce::AudioBuffer<float> source(buffer);
    for (auto _ : state)
    {
        for (int c = 0; c < kChannels; ++c)
            buffer.copyFrom(c, 0, source, c, 0, block);
        conv.process(context);
        benchmark::DoNotOptimize(buffer.getWritePointer(0));
        benchmark::ClobberMemory();
    }
    // Counts frames, not samples per channel, so both benchmarks' throughput can be compared
    // directly.
    state.SetItemsProcessed(state.iterations() * block);
}

void oursArgs(benchmark::internal::Benchmark* b)
{
    for (int taps : {4096, 48000})
        for (int block : {32, 64, 128, 512})
            b->Args({taps, block});
}

void juceArgs(benchmark::internal::Benchmark* b)
{
    // The order must match the state.range indices and the ArgNames below. Two lengths, four
    // blocks and two head sizes make 16 runs.
    for (int taps : {4096, 48000})
        for (int block : {32, 64, 128, 512})
            for (int head : {128, 512})
                b->Args({taps, block, head});
}
} // namespace

BENCHMARK(ours)->Apply(oursArgs)->ArgNames({"taps", "block"});
BENCHMARK(juceConvolution)->Apply(juceArgs)->ArgNames({"taps", "block", "head"});
