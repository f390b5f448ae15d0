#pragma once

#include "dsp/Reverb.h"

#include <array>
#include <vector>

namespace selvaneamp
{
// The reverb's own decay, rendered by a private engine from a unit impulse: 1.5 s at 48 kHz in
// 240 bins of peak level in dB that never rise again after the loudest.
class ReverbTail
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kSamples = 72000;
    static constexpr int kBins = 240;
    static constexpr int kBinSamples = kSamples / kBins;
    static constexpr float kFloorDb = -100.0f;
    static constexpr float kQuietPeak = 1.0e-5f;
    static constexpr float kQuietDb = -60.0f;

    ReverbTail();

    // Takes the settings in the knobs' units (type index, mix in percent, decay factor, pre-delay
    // in ms); true when any of them changed, so the tail needs rendering again.
    bool setSettings(int type, float mixPercent, float decay, float predelayMs);
    // One pass of the engine over both channels, then the envelope.
    void render();

    const std::array<float, kBins>& envelope() const { return bins; }
    int renders() const { return renderCount; }
    const core::Reverb& engine() const { return reverb; }

private:
    void applyParameters();

    core::Reverb reverb;
    std::vector<float> left, right;
    std::array<float, kBins> bins{};
    int type = -1;
    float mix = -1.0f, decay = -1.0f, predelay = -1.0f;
    int renderCount = 0;
};
} // namespace selvaneamp
