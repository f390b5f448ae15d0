#pragma once

#include "capture/rigplayer/ToneCurves.h"

#include <array>

namespace vantrel::rigplayer
{
// A Butterworth high-pass or low-pass cascade of up to four sections, two channels.
struct StageState
{
    static constexpr int kMaxSections = 4;
    std::array<std::array<double, 5>, kMaxSections> sections{}; // b0, b1, b2, a1, a2
    double s1[2][kMaxSections]{};
    double s2[2][kMaxSections]{};
    int sectionCount = 0;

    void design(bool highPass, double cutoffHz, int order, double rate);
    void clear();
    // Audio thread: transposed direct form II in double.
    void process(float** channels, int numChannels, int n);
};

// Samples until a filter with this denominator decays by 60 dB; `limit` when it does not decay.
double ringTimeSamples(double a1, double a2, double limit);
// The glide length of a band change at this rate: the longer ring time, clamped to 1.333 .. 42.67 ms.
int bandGlideSamples(const BiquadCoeffs& from, const BiquadCoeffs& to, double rate);

// Among labels that read as whole numbers, the one nearest to x (first on ties); empty when none.
std::string nearestNumberedLabel(const std::vector<std::string>& labels, double x);
// 10^(dry_db/20) x 10^(dry_level_db/20), each factor 0 at or below -120 dB.
double blendDryGainAt(const selvaneamp::device::BlendPosition& position, double dryLevelDb);
} // namespace vantrel::rigplayer
