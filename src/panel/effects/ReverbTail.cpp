/*
 * Computes the decay picture by sending one impulse through a private reverb and reducing the
 * result to peak levels in dB. setSettings passes changed values on to the reverb and tells the
 * caller whether render is due; render then fills the bins.
 */
#include "panel/effects/ReverbTail.h"

#include <algorithm>
#include <cmath>

namespace selvaneamp
{
namespace
{
constexpr float kWet = 1.0f / 3.0f;
} // namespace

ReverbTail::ReverbTail() : left(kSamples, 0.0f), right(kSamples, 0.0f)
{
    reverb.prepare(kRate, kSamples, 2);
    bins.fill(kQuietDb);
}

// The room size is read back from the reverb, so this has to run after setType or setDecay, not
// before.
void ReverbTail::applyParameters()
{
    const auto& room = core::Reverb::kRoomTypes[type];
    core::ReverbParameters p;
    p.roomSize = reverb.roomSizeForType();
    p.damping = room.damping;
    p.width = room.width;
    p.wetLevel = kWet;
    p.dryLevel = 0.0f;
    reverb.setParameters(p);
}

// Values are compared after clamping: moving the decay from 2.5 to 3.0 gives 2.0 both times and
// reports no change.
bool ReverbTail::setSettings(int newType, float mixPercent, float newDecay, float predelayMs)
{
    bool changed = false;
    const int t = std::clamp(newType, 0, core::Reverb::kTypes - 1);
    const float m = std::clamp(mixPercent * 0.01f, 0.0f, 1.0f);
    const float d = std::clamp(newDecay, 0.5f, 2.0f);
    const float pre = std::clamp(predelayMs, 0.0f, 100.0f);
    if (t != type)
    {
        type = t;
        reverb.setType(t);
        applyParameters();
        changed = true;
    }
    if (m != mix)
    {
        mix = m;
        reverb.setMix(m);
        changed = true;
    }
    if (d != decay)
    {
        decay = d;
        reverb.setDecay(d);
        applyParameters();
        changed = true;
    }
    if (pre != predelay)
    {
        predelay = pre;
        reverb.setPredelayMs(pre);
        changed = true;
    }
    return changed;
}

void ReverbTail::render()
{
    ++renderCount;
    reverb.reset();
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    left[0] = right[0] = 1.0f;
    float* channels[2] = {left.data(), right.data()};
    reverb.process(channels, 2, kSamples, true);
    // The engine adds its wet signal to the input: the impulse itself is no part of the tail.
    left[0] -= 1.0f;

    int loudest = 0;
    for (int b = 0; b < kBins; ++b)
    {
        float peak = 0.0f;
        for (int i = b * kBinSamples; i < (b + 1) * kBinSamples; ++i)
            peak = std::max(peak, std::fabs(left[static_cast<size_t>(i)]));
        // A silent bin skips the logarithm, which has no finite value at zero. A peak of 0.1 gives
        // -20 dB.
        bins[static_cast<size_t>(b)] = peak <= kQuietPeak ? kQuietDb : std::max(kFloorDb, 20.0f * std::log10(peak));
        if (bins[static_cast<size_t>(b)] > bins[static_cast<size_t>(loudest)])
            loudest = b;
    }
    // Going backwards, each bin after the loudest is raised to at least its successor: -20, -40,
    // -30 becomes -20, -30, -30. The curve then never climbs again as it decays.
    for (int b = kBins - 2; b > loudest; --b)
        bins[static_cast<size_t>(b)] = std::max(bins[static_cast<size_t>(b)], bins[static_cast<size_t>(b + 1)]);
}
} // namespace selvaneamp
