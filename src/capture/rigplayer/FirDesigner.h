#pragma once

#include "capture/rigplayer/Radix2Fft.h"

#include <vector>

namespace vantrel::rigplayer
{
// Minimum-phase spectrum of a magnitude response by the real cepstrum, on an 8192-point grid.
struct FirDesigner
{
    static constexpr int kSize = 8192;

    FirDesigner();

    // magnitude: kSize / 2 + 1 values. amount 1 folds the cepstrum fully (minimum phase).
    void logSpectrum(const float* magnitude, float amount);

    Radix2Fft fft;
    int size = kSize;
    int length = kSize;
    bool ready = false;
    std::vector<float> cepstrum, spectrum, impulse;
};

// 1024-tap minimum-phase FIR whose magnitude follows a level curve (dB on a frequency grid);
// empty when the curve is unusable or flat within 0.05 dB. Allocates: message thread only.
std::vector<float> designMinimumPhaseFir(const std::vector<double>& levelsDb, const std::vector<double>& grid,
                                         double rate, double lowLimit = 0.0, double highLimit = 0.0);
} // namespace vantrel::rigplayer
