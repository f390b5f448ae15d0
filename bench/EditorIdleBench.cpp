#include "panel/shell/AmpEditor.h"
#include "processor/AmpProcessor.h"
#include "processor/GuitarProduct.h"
#include "support/BareXServer.h"

#include <benchmark/benchmark.h>
#include <ctime>
#include <juce_gui_basics/juce_gui_basics.h>

// JUCE's own dispatch step; its public loops need modal loops, which the product is built without.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
// Delivers messages as the program's own loop does (blocking until one comes) for a while.
void runMessageLoopFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue(false);
}

// The message-thread cost of the open editor doing nothing but its timers: the process's CPU
// time over the wall time, in percent of one core. Needs an X display (xvfb-run).
void EditorIdle(benchmark::State& state)
{
    selvaneamp::test::prepareBareXServer();
    juce::ScopedJuceInitialiser_GUI juce;
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    auto processor = std::make_unique<selvaneamp::AmpProcessor>(selvaneamp::guitarProduct);
    auto editor = std::make_unique<selvaneamp::AmpEditor>(*processor);
    editor->setSize(juce::roundToInt(884 * scale), juce::roundToInt(530 * scale));
    juce::DocumentWindow window("idle", juce::Colours::black, 0);
    window.setUsingNativeTitleBar(true);
    window.setContentNonOwned(editor.get(), true);
    window.addToDesktop();
    window.setVisible(true);
    runMessageLoopFor(500);

    double cpuSeconds = 0.0, wallSeconds = 0.0;
    for (auto _ : state)
    {
        const auto cpu0 = std::clock();
        const auto wall0 = juce::Time::getMillisecondCounterHiRes();
        runMessageLoopFor(3000);
        cpuSeconds += static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        wallSeconds += (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
    }
    state.counters["cpu_percent_of_core"] = 100.0 * cpuSeconds / wallSeconds;
    state.counters["width"] = editor->getWidth();
    state.counters["height"] = editor->getHeight();
    window.clearContentComponent();
}
} // namespace

BENCHMARK(EditorIdle)->Arg(100)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
