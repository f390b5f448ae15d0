// The whole guitar chain, stereo at 48 kHz: everything on (the standard WaveNet capture, the default
// cabinet, delay, reverb, drive, compressor, gate, limiter) and at the default settings, in blocks
// of 64 and 512, with the processor's own per-stage load figures; and a silence soak after loud
// input, which must cost no more than playing.
#include "processor/AmpProcessor.h"
#include "processor/GuitarProduct.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// JUCE's own dispatch step; its public loops need modal loops, which the product is built without.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
using selvaneamp::AmpProcessor;

constexpr double kRate = 48000.0;

// The capture library lives below a scratch home, so the benchmark never touches the user's.
const juce::File& scratchHome()
{
    static const juce::File home = []
    {
        auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile("selvane-chain-bench-" + juce::String::toHexString(juce::Random().nextInt64()));
        dir.getChildFile(".config").createDirectory();
        ::setenv("HOME", dir.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        const auto pack = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                              .getChildFile("Vashmoor/Amps/Guitar Amp/Devices/Standard");
        pack.createDirectory();
        juce::File(SELVANE_SHARED_DATA "/nam/models/wavenet_a1_standard.nam").copyFileTo(pack.getChildFile("amp.nam"));
        pack.getChildFile("rig.json")
            .replaceWithText(R"({"format":"selvanerig","schema":1,"rig_id":"standard","name":"Standard",)"
                             R"("chain":[{"kind":"nam","files":[{"file":"amp.nam"}]}]})");
        std::atexit([] { juce::File(juce::SystemStats::getEnvironmentVariable("HOME", {})).deleteRecursively(); });
        return dir;
    }();
    return home;
}

void set(AmpProcessor& p, const char* id, float plain)
{
    if (auto* parameter = p.getParameterTree().getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

// A prepared processor whose capture plays; null when the model cannot be found or loaded.
std::unique_ptr<AmpProcessor> playingProcessor(int block, bool everythingOn, int stereoMode)
{
    if (! juce::File(SELVANE_SHARED_DATA "/nam/models/wavenet_a1_standard.nam").existsAsFile())
        return {};
    // JUCE stays up until the process ends: shutting it down among the other statics would run
    // after some of what it deletes has gone.
    static const bool messageLoop = (juce::initialiseJuce_GUI(), true);
    (void)messageLoop;
    scratchHome();
    auto processor = std::make_unique<AmpProcessor>(selvaneamp::guitarProduct);
    set(*processor, "stereo_mode", static_cast<float>(stereoMode));
    if (everythingOn)
        for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>>{
                 {"gate_on", 1.0f}, {"comp_present", 1.0f}, {"drive_present", 1.0f}, {"delay_mix", 30.0f}})
            set(*processor, id, value);
    processor->setRateAndBufferSizeDetails(kRate, block);
    processor->prepareToPlay(kRate, block);
    processor->cabinet().waitUntilInstalled(10.0);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    const auto& player = processor->capturedBlock().player;
    while (player.slotModel[0].load() + player.slotModel[1].load() == 0 && juce::Time::getMillisecondCounter() < end)
    {
        for (int m = 0; m < 100 && juce::dispatchNextMessageOnSystemQueue(true); ++m)
        {
        }
        processor->applyDeviceControls();
        buffer.clear();
        processor->processBlock(buffer, midi);
        juce::Thread::sleep(1);
    }
    if (player.slotModel[0].load() + player.slotModel[1].load() == 0)
        return {};
    return processor;
}

void reportLoad(benchmark::State& state, AmpProcessor& processor, int block)
{
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / kRate, benchmark::Counter::kIsRate);
    // The processor's own smoothed timing slots, in percent of each chunk's real-time budget.
    static constexpr const char* kSlots[] = {"all",    "tuner", "gate",    "comp",   "octave", "envelope",
                                             "drive",  "amp",   "amp_eq",  "chorus", "phaser", "delay",
                                             "reverb", "cab",   "limiter", "out"};
    const auto& load = processor.stageLoad();
    for (int k = 0; k < AmpProcessor::kTimingSlots; ++k)
        if (k != 4 && k != 5 && k != 9 && k != 10) // stages this product has not
            state.counters[std::string("pct_") + kSlots[k]] = load.average[static_cast<std::size_t>(k)].load();
}

// Stereo mode 1 ("Stereo") plays the capture on both channels; 2 ("Stereo Space") plays it once and
// spreads the effects after it.
void chain(benchmark::State& state, bool everythingOn)
{
    const int block = static_cast<int>(state.range(0));
    auto processor = playingProcessor(block, everythingOn, static_cast<int>(state.range(1)));
    if (processor == nullptr)
    {
        state.SkipWithError("wavenet_a1_standard.nam not present or not loaded");
        return;
    }
    const auto left = selvaneamp::test::noise(block * 64, 1, 0.3f),
               right = selvaneamp::test::noise(block * 64, 2, 0.3f);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    int at = 0;
    for (auto _ : state)
    {
        buffer.copyFrom(0, 0, left.data() + at, block);
        buffer.copyFrom(1, 0, right.data() + at, block);
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        at = (at + block) % (block * 64);
    }
    reportLoad(state, *processor, block);
}

// Silence after a loud second: the tails decay towards denormal range while the chain plays on.
void silenceSoak(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    auto processor = playingProcessor(block, true, static_cast<int>(state.range(1)));
    if (processor == nullptr)
    {
        state.SkipWithError("wavenet_a1_standard.nam not present or not loaded");
        return;
    }
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const auto loud = selvaneamp::test::noise(block, 3, 1.0f);
    for (int i = 0; i < static_cast<int>(kRate) / block; ++i)
    {
        buffer.copyFrom(0, 0, loud.data(), block);
        buffer.copyFrom(1, 0, loud.data(), block);
        processor->processBlock(buffer, midi);
    }
    for (auto _ : state)
    {
        buffer.clear();
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    reportLoad(state, *processor, block);
}

void BM_ChainEverythingOn(benchmark::State& state)
{
    chain(state, true);
}
void BM_ChainDefaults(benchmark::State& state)
{
    chain(state, false);
}
void BM_ChainSilenceSoak(benchmark::State& state)
{
    silenceSoak(state);
}
} // namespace

BENCHMARK(BM_ChainEverythingOn)->ArgsProduct({{64, 512}, {1, 2}})->ArgNames({"block", "stereo_mode"})->MinTime(3.0);
BENCHMARK(BM_ChainDefaults)->ArgsProduct({{64, 512}, {1, 2}})->ArgNames({"block", "stereo_mode"})->MinTime(3.0);
BENCHMARK(BM_ChainSilenceSoak)->ArgsProduct({{64, 512}, {1}})->ArgNames({"block", "stereo_mode"})->MinTime(3.0);
