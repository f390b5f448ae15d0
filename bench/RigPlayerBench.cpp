/*
 * Measures a RigPlayer that blends two loaded models in each block. The rig is described in memory
 * as one gain control with captures at its two ends, and the control is set to the middle. An
 * untimed phase alternates process with pump until the models are installed and the blend has
 * settled; this is checked before the timed loop, which calls process alone.
 */
#include "capture/rigplayer/RigPlayer.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

std::vector<std::uint8_t> readShared(const std::string& name)
{
    std::ifstream in(std::string(SELVANE_SHARED_DATA) + "/nam/models/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Does the loading on the calling thread: retired objects are freed, then each pending job is run
// and its result installed until none is left.
void pump(vantrel::rigplayer::RigPlayer& player)
{
    player.freeRetired();
    while (auto job = player.nextLoadJob())
        player.installLoaded(vantrel::rigplayer::RigPlayer::runLoadJob(std::move(*job)));
}

// The standard WaveNet in both slots, halfway through a crossfade: stereo, 48 kHz, blocks of 128.
// Counter "xRealTime": seconds of audio processed per second of CPU time.
void BM_RigPlayerCrossfade(benchmark::State& state)
{
    const auto bytes = readShared("wavenet_a1_standard.nam");
    if (bytes.empty())
    {
        state.SkipWithError("shared NAM data not found");
        return;
    }
    selvaneamp::device::RigStage stage;
    stage.kind = selvaneamp::device::RigStage::nam;
    selvaneamp::device::RigControl gain;
    gain.name = "gain";
    gain.role = selvaneamp::device::RigControl::gain;
    gain.values = {"0", "10"};
    gain.sweep = 10;
    stage.models.controls = {gain};
    // The setting of each file must match one of the control's values as text, here "0" and "10".
    for (const char* g : {"0", "10"})
    {
        selvaneamp::device::CaptureFile f;
        f.file = std::string("standard-") + g + ".nam";
        f.settings = {{"gain", g}};
        stage.models.files.push_back(f);
    }
    vantrel::rigplayer::RigPlayer player;
    player.setPreloadBudget(0);
    player.prepare(kRate, kBlock, 2);
    // The callback ignores the file name and returns the same bytes each time, so the names above
    // need not exist on disk, and both slots cost the same to run.
    player.loadRig(
        stage, [bytes](const std::string&) { return bytes; }, "bench");
    // Halfway between the captures at 0 and 10, which gives the mix position of 0.5 expected
    // below.
    player.setControlValue("gain", 5.0);

    std::vector<float> left(kBlock), right(kBlock);
    float* ch[2]{left.data(), right.data()};
    auto fill = [&](int block)
    {
        // The phase runs on from the block number, so consecutive blocks join into one unbroken
        // sine.
        for (int i = 0; i < kBlock; ++i)
            left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] =
                0.3f * static_cast<float>(std::sin(0.03 * (block * kBlock + i)));
    };
    // 200 blocks of 128 are 25600 frames, about 0.53 s of audio. Pumping after each block lets the
    // player ask for models while it plays.
    for (int block = 0; block < 200; ++block)
    {
        fill(block);
        player.process(ch, 2, kBlock);
        pump(player);
    }
    // Without both slots filled and an even mix, the loop would time less work than the benchmark
    // claims, so it is skipped.
    if (std::abs(player.mixPosition.load() - 0.5f) > 1e-6f || player.slotModel[0].load() == 0 ||
        player.slotModel[1].load() == 0)
    {
        state.SkipWithError("the crossfade did not settle");
        return;
    }
    int block = 0;
    for (auto _ : state)
    {
        fill(block++);
        player.process(ch, 2, kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    const double seconds = static_cast<double>(state.iterations()) * kBlock / kRate;
    state.counters["xRealTime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(BM_RigPlayerCrossfade)->Unit(benchmark::kMicrosecond);
