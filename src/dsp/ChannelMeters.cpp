/*
 * Records the peaks of up to 64 host channels and mixes one or two of them into the outputs
 * through a matrix of gains. measure compares the posted routing word with the routing in force
 * and sets new targets when they differ; mixOutput then moves the gains towards the targets sample
 * by sample. reset makes the gains jump instead. Peaks and routing word are atomics shared between
 * threads, while gains, targets and ramp counter are plain state of the thread that calls reset
 * and measure.
 */
#include "dsp/ChannelMeters.h"

#include "dsp/AtomicMaximum.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace selvaneamp::core
{
namespace
{
constexpr double kRampSeconds = 0.02;
constexpr double kDefaultRate = 48000.0;
constexpr int kLastChannel = ChannelMeters::kMeters - 1;

struct Route
{
    int mode, first, second;
};

Route decode(std::uint32_t word)
{
    const int m = static_cast<int>((word >> 16) & 0xff);
    return {m == 1 || m == 2 ? m : 0, static_cast<int>((word >> 8) & 0xff), static_cast<int>(word & 0xff)};
}

float towards(float value, float goal, float maxChange)
{
    return value < goal ? std::min(value + maxChange, goal) : std::max(value - maxChange, goal);
}
} // namespace

ChannelMeters::ChannelMeters()
{
    for (auto& p : peaks)
        p.store(0.0f, std::memory_order_relaxed);
    reset(kDefaultRate, ~std::uint64_t{0});
}

void ChannelMeters::reset(double rate, std::uint64_t channelMask)
{
    for (int i = 0; i < kMeters; ++i)
    {
        const std::uint64_t bit = std::uint64_t{1} << i;
        // Inputs arrive packed, without the absent channels, so a channel's index is the number of
        // present channels below it: with mask 0b1011, channel 3 reads input 2 and channel 2 gets
        // -1.
        map[static_cast<std::size_t>(i)] = (channelMask & bit) != 0 ? std::popcount(channelMask & (bit - 1)) : -1;
        peaks[static_cast<std::size_t>(i)].store(0.0f, std::memory_order_relaxed);
    }
    step = static_cast<float>(1.0 / (kRampSeconds * std::max(rate, 1.0)));
    const std::uint32_t word = routing.load(std::memory_order_relaxed);
    const Route r = decode(word);
    mode = static_cast<std::uint8_t>(r.mode);
    first = r.first;
    second = r.second;
    // Bits 14/15 and 6/7 mark channel numbers beyond the 64 meters.
    setTargets(r.mode, r.first, r.second, (word & 0xc000u) != 0, (word & 0xc0u) != 0);
    std::memcpy(gains, targets, sizeof gains);
    rampRemaining = 0;
}

void ChannelMeters::setTargets(int routedMode, int routedFirst, int routedSecond, bool ignoreFirst,
                               bool ignoreSecond) noexcept
{
    std::memset(targets, 0, sizeof targets);
    const auto set = [this](int o, int channel, bool ignored, float g)
    {
        // A channel byte can reach 255 while a row holds 64 gains, so writing an ignored channel
        // would run past the row.
        if (! ignored)
            targets[o][channel] = g;
    };
    switch (routedMode)
    {
    case 1:
        for (int o = 0; o < kOutputs; ++o)
        {
            set(o, routedFirst, ignoreFirst, 0.5f);
            set(o, routedSecond, ignoreSecond, 0.5f);
        }
        break;
    case 2:
        set(0, routedFirst, ignoreFirst, 1.0f);
        set(1, routedSecond, ignoreSecond, 1.0f);
        break;
    default:
        for (int o = 0; o < kOutputs; ++o)
            set(o, routedFirst, ignoreFirst, 1.0f);
        break;
    }
}

void ChannelMeters::setRouting(int newMode, int newFirst, int newSecond) noexcept
{
    mode = static_cast<std::uint8_t>(newMode);
    first = newFirst;
    second = newSecond;
    setTargets(newMode, newFirst, newSecond, newFirst < 0 || newFirst > kLastChannel,
               newSecond < 0 || newSecond > kLastChannel);
    // Gains stay where they are, even in mid-ramp, so the new fade starts from the current mix. At
    // 48 kHz step is 1/960, and the counter spans one full ramp plus 2 samples.
    rampRemaining = static_cast<int>(std::ceil(1.0f / step)) + 2;
}

void ChannelMeters::measure(const float* const* inputs, int inputCount, float* const* outputs, int outputCount,
                            int numSamples) noexcept
{
    if (numSamples < 1)
        return;
    for (int i = 0; i < kMeters; ++i)
    {
        const int k = map[static_cast<std::size_t>(i)];
        if (k < 0 || k >= inputCount || inputs[k] == nullptr)
            continue;
        float block = 0.0f;
        // A comparison with NaN is false and std::max then keeps block, so a NaN sample does not
        // spoil the peak.
        for (int j = 0; j < numSamples; ++j)
            block = std::max(block, std::fabs(inputs[k][j]));
        raiseAtomicMaximum(peaks[static_cast<std::size_t>(i)], block);
    }

    const Route r = decode(routing.load(std::memory_order_relaxed));
    // Mode 0 does not use the second channel, so a change in it alone starts no ramp.
    if (r.mode != mode || r.first != first || (r.mode != 0 && r.second != second))
        setRouting(r.mode, r.first, r.second);

    float* out[kOutputs] = {outputCount >= 1 ? outputs[0] : nullptr, outputCount >= 2 ? outputs[1] : nullptr, nullptr};
    // Output 2 is the first non-null buffer from index 2 on. Later buffers get a copy of it, so
    // whenever there is one to fill, the source exists.
    for (int o = 2; o < outputCount && out[2] == nullptr; ++o)
        out[2] = outputs[o];
    for (int o = 0; o < kOutputs; ++o)
        mixOutput(o, out[o], inputs, inputCount, numSamples);
    for (int o = 3; o < outputCount; ++o)
        if (outputs[o] != nullptr && outputs[o] != out[2])
            std::memcpy(outputs[o], out[2], sizeof(float) * static_cast<std::size_t>(numSamples));

    rampRemaining = std::max(rampRemaining - numSamples, 0);
    // Once the counter has run out the gains are set equal to the targets, which removes what
    // rounding left over.
    if (rampRemaining == 0)
        std::memcpy(gains, targets, sizeof gains);
}

void ChannelMeters::mixOutput(int o, float* out, const float* const* inputs, int inputCount, int numSamples) noexcept
{
    if (out != nullptr)
        std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(std::max(numSamples, 0)));
    for (int c = 0; c < kMeters; ++c)
    {
        float& g = gains[o][c];
        const float t = targets[o][c];
        if (! (g > 0.0f || t > 0.0f))
            continue;
        if (out == nullptr)
        {
            // Without a buffer the gain makes the whole block's move at once, so it keeps pace
            // with the other outputs.
            g = towards(g, t, static_cast<float>(numSamples) * step);
            continue;
        }
        const int k = map[static_cast<std::size_t>(c)];
        const float* in = k >= 0 && k < inputCount ? inputs[k] : nullptr;
        for (int j = 0; j < numSamples; ++j)
        {
            if (in != nullptr)
                out[j] += g * in[j];
            g = towards(g, t, step);
        }
    }
}

float ChannelMeters::takePeak(int meter) noexcept
{
    return takeAtomicMaximum(peaks[static_cast<std::size_t>(meter)]);
}
} // namespace selvaneamp::core
