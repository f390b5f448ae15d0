#pragma once

#include "cabinet/impulse/CabIr.h"
#include "support/ImpulseFiles.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

// Driving a cabinet slot in tests: loading impulses and playing blocks as the audio thread does.
namespace selvaneamp::test
{
constexpr double kInstallTimeoutSeconds = 60.0;

// Loads the samples as a float WAV file and waits until the slot has installed them.
inline bool loadImpulse(core::CabIr& cab, const std::vector<float>& samples, std::uint32_t rate)
{
    const auto file = monoWav(samples, rate);
    return cab.loadFromMemory(file.data(), file.size()) && cab.waitUntilInstalled(kInstallTimeoutSeconds);
}

// Plays a signal through the stage block by block; every channel gets the same input.
inline std::vector<std::vector<float>> playCab(core::CabIr& cab, const std::vector<float>& input, int channels,
                                               int block)
{
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), input);
    for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t>(block))
    {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), input.size() - start));
        float* p[2] = {out[0].data() + start, channels > 1 ? out[1].data() + start : nullptr};
        cab.process(p, channels, n, true);
    }
    return out;
}

// Silence until the newest impulse has fully taken over. One that waited for the previous switch
// is staged by the slot's worker once that switch is over, and then needs its own.
inline void settleCab(core::CabIr& cab, int channels, int block)
{
    cab.waitUntilInstalled(kInstallTimeoutSeconds);
    const std::vector<float> silence(static_cast<std::size_t>(cab.tailLength() + block), 0.0f);
    for (int round = 0; round < 4; ++round)
    {
        for (int i = 0; i < 50 && cab.impulseWaiting(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        playCab(cab, silence, channels, block);
        if (! cab.impulseWaiting())
            return;
    }
}
} // namespace selvaneamp::test
