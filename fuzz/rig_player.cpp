// Hostile rig descriptions played: loading, control changes, model loads and audio must never crash,
// and the output stays finite for a finite input.
#include "capture/rigplayer/RigPlayer.h"
#include "library/Rig.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
std::vector<std::uint8_t> identityModel()
{
    // Two taps without bias need exactly two weights; as these sum to 0.75, the model cannot
    // amplify a finite input.
    const std::string json = "{\"version\":\"0.5.4\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":2,"
                             "\"bias\":false},\"weights\":[0.5,0.25],\"sample_rate\":48000}";
    return {json.begin(), json.end()};
}

// Does the loading inline between blocks, installing each result before asking for the next job.
// The cap of 16 ends the call even if jobs keep coming; the rest wait for the next call.
void pump(vantrel::rigplayer::RigPlayer& player)
{
    player.freeRetired();
    for (int i = 0; i < 16; ++i)
    {
        auto job = player.nextLoadJob();
        if (! job)
            break;
        player.installLoaded(vantrel::rigplayer::RigPlayer::runLoadJob(std::move(*job)));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto rig = selvaneamp::device::readRig(text, nullptr);
    const selvaneamp::device::RigStage* stage = nullptr;
    for (const auto& s : rig.chain)
        if (s.kind == selvaneamp::device::RigStage::nam)
        {
            stage = &s;
            break;
        }
    if (stage == nullptr)
        return 0;

    vantrel::rigplayer::RigPlayer player;
    // The input's length also picks the setup: 6 bytes give budget 0 at 48000 Hz, 7 bytes give
    // budget 4 at 44100 Hz.
    player.setPreloadBudget(size % 3 == 0 ? 0 : 4);
    player.prepare(size % 2 == 0 ? 48000.0 : 44100.0, 64, 2);
    // Names whose length leaves 3 modulo 4, such as "amp", get empty bytes, so failed loads are
    // mixed with good ones.
    const auto model = identityModel();
    player.loadRig(
        *stage, [model](const std::string& name) { return name.size() % 4 == 3 ? std::vector<std::uint8_t>{} : model; },
        rig.rig_id);

    std::vector<float> left(64), right(64);
    float* ch[2]{left.data(), right.data()};
    std::size_t cursor = 0;
    // Control choices reuse the bytes of the rig text, starting over at its end.
    auto nextByte = [&]() { return size == 0 ? 0 : data[cursor++ % size]; };
    for (int block = 0; block < 24; ++block)
    {
        // Refilled every block because process gets these same buffers to write to.
        for (int i = 0; i < 64; ++i)
            left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] = 0.25f * std::sin(0.1f * i);
        // Even blocks pass one channel and odd ones two, so left is the one checked for finite
        // samples.
        player.process(ch, 1 + (block % 2), 64);
        for (int i = 0; i < 64; ++i)
            if (! std::isfinite(left[static_cast<std::size_t>(i)]))
                __builtin_trap();
        pump(player);
        // Controls move after blocks 0, 4, 8 and so on, once pump is done, so the next block plays
        // before any load they ask for is installed.
        if (block % 4 == 0)
        {
            for (const auto& c : stage->models.controls)
                if (! c.values.empty())
                    player.setControlPosition(c.name, c.values[nextByte() % c.values.size()]);
            for (const auto& c : player.controls())
            {
                // Values run from 0 to 15.9375, whatever range the control has.
                player.setControlValue(c.name, static_cast<double>(nextByte()) / 16.0);
                if (! c.positions.empty())
                    player.setControlPosition(c.name, c.positions[nextByte() % c.positions.size()].value);
            }
            for (const auto& b : stage->blends)
                player.setControlValue(b.name, static_cast<double>(nextByte()) / 32.0);
            player.outputStage().setAmount(static_cast<float>(nextByte() % 3) * 0.5f);
        }
    }
    return 0;
}
