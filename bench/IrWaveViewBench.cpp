// Waveform view: loading the largest user impulse (8 MiB of 8-bit samples) and one zoom tick.
#include "panel/cabinet/IrWaveView.h"
#include "support/ImpulseFiles.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace
{
using selvaneamp::test::SampleFormat;

// 8-bit mono at 768 kHz: 8388564 frames in exactly 8 MiB.
const std::vector<std::uint8_t>& largestImpulse()
{
    // A static local, so the file is built on first use and both benchmarks then share it.
    static const auto bytes = []
    {
        std::vector<float> samples(8388608 - 44, 0.0f);
        // Indexes 0, 97, 194 and so on hold 0.5; the rest stays silent.
        for (std::size_t i = 0; i < samples.size(); i += 97)
            samples[i] = 0.5f;
        return selvaneamp::test::wavFile({samples}, 768000, SampleFormat::pcm8);
    }();
    return bytes;
}

void loadLargest(benchmark::State& state)
{
    // Declared before the view so that it is destroyed after it, and JUCE stays initialised for
    // the view's whole life.
    juce::ScopedJuceInitialiser_GUI gui;
    vantrel::appkit::IrWaveView view;
    const auto& bytes = largestImpulse();
    for (auto _ : state)
    {
        view.loadFromMemory(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(view.getEnvelope().data());
    }
}
BENCHMARK(loadLargest)->Unit(benchmark::kMillisecond);

void zoomTick(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    vantrel::appkit::IrWaveView view;
    const auto& bytes = largestImpulse();
    view.loadFromMemory(bytes.data(), bytes.size());
    for (auto _ : state)
    {
        // One iteration goes to 100 and back to 0, so the next starts from the same view length.
        // Calling timerCallback directly puts the tick's work inside the timing without a message
        // loop.
        view.setViewLength(100.0);
        view.timerCallback();
        view.setViewLength(0.0);
        view.timerCallback();
    }
    view.stopTimer();
}
BENCHMARK(zoomTick)->Unit(benchmark::kMillisecond);
} // namespace
