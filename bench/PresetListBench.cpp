// The preset side of the top bar with 1000 presets in the folder, each a full state of the guitar
// processor: listing the folder, the bar's refresh (which lists it) and building the preset menu.
#include "panel/topbar/Chrome.h"
#include "processor/AmpProcessor.h"
#include "processor/GuitarProduct.h"
#include "support/TempProductFolders.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace selvaneamp;

constexpr int kPresets = 1000;

struct Fixture
{
    test::TempProductFolders folders;
    juce::ScopedJuceInitialiser_GUI gui;
    AmpProcessor processor{guitarProduct};
    Chrome chrome{processor};

    Fixture()
    {
        const auto state = processor.presetState();
        for (int i = 0; i < kPresets; ++i)
            chrome.getPresetStore().save("Preset " + juce::String(i).paddedLeft('0', 4), state);
        chrome.setSize(1400, Chrome::kBarHeight);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void listFolder(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.chrome.getPresetStore().list());
}
BENCHMARK(listFolder)->Unit(benchmark::kMillisecond);

void refreshBar(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        f.chrome.refresh();
}
BENCHMARK(refreshBar)->Unit(benchmark::kMillisecond);

void buildMenu(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.chrome.buildPresetMenu());
}
BENCHMARK(buildMenu)->Unit(benchmark::kMillisecond);
} // namespace
