// Message-thread cost of the amplifier panel's TONE picture in the whole-screen theater: one 60 Hz
// frame is the scope's timer tick (spectrum hand-over and the detailed analysis) and its paint at
// the theater's size. Audio runs between frames outside the timing. Run under an X server
// (xvfb-run -s "-screen 0 1920x1080x24") so the theater opens on a real display.
#include "panel/amp/CapturedBlockPanel.h"
#include "processor/AmpProcessor.h"
#include "processor/GuitarProduct.h"
// The bare-server helper of the tests, built into this one program.
#include "support/BareXServer.cpp"

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace
{
// The processor scans the capture library of HOME; point it at an empty temporary folder.
const bool homeRedirected = []
{
    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("amp-theater-bench-" + juce::String(juce::Random().nextInt64()));
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    return true;
}();

void playFrame(selvaneamp::AmpProcessor& processor, juce::AudioBuffer<float>& buffer, double& phase)
{
    juce::MidiBuffer midi;
    // 1/60 s at 48 kHz in two blocks.
    for (int block = 0; block < 2; ++block)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto v = static_cast<float>(0.25 * std::sin(phase) + 0.05 * std::sin(7.3 * phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 196.0 / 48000.0;
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, v);
        }
        processor.processBlock(buffer, midi);
    }
}

void BM_ToneTheaterFrame(benchmark::State& state)
{
    juce::ignoreUnused(homeRedirected);
    selvaneamp::test::prepareBareXServer();
    juce::ScopedJuceInitialiser_GUI gui;
    selvaneamp::AmpProcessor processor(selvaneamp::guitarProduct);
    processor.prepareToPlay(48000.0, 400);
    selvaneamp::CapturedBlockPanel panel(processor, processor.capturedBlock(), "AMP", "preamp", 0,
                                         processor.spectrum(selvaneamp::AmpProcessor::preEqSpectrum),
                                         processor.spectrum(selvaneamp::AmpProcessor::postEqSpectrum));
    panel.setBounds(0, 0, 1100, 330);
    panel.setViz(3);
    const bool display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    if (! display)
    {
        state.SkipWithError("needs an X display");
        return;
    }
    panel.openTheater();
    auto* theater = panel.getTheater();
    auto& scope = theater->scope;
    juce::Image canvas(juce::Image::RGB, theater->getWidth(), theater->getHeight(), true);
    juce::AudioBuffer<float> buffer(2, 400);
    double phase = 0.0;
    for (int warm = 0; warm < 30; ++warm)
    {
        playFrame(processor, buffer, phase);
        scope.timerCallback();
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        playFrame(processor, buffer, phase);
        state.ResumeTiming();
        scope.timerCallback();
        juce::Graphics g(canvas);
        theater->paintEntireComponent(g, true);
    }
    const auto& counters = scope.counters();
    state.counters["order"] = scope.getSpectrumOrder();
    state.counters["analysed_per_tick"] = static_cast<double>(counters.analysed) / std::max(1, counters.ticks);
    state.counters["width"] = theater->getWidth();
    state.counters["height"] = theater->getHeight();
    panel.closeTheater();
}
BENCHMARK(BM_ToneTheaterFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);
} // namespace
