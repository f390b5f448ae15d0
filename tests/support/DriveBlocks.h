#pragma once

#include "dsp/DrivePedal.h"

#include <algorithm>

namespace selvaneamp::test
{
// Runs one host block through the pedal the way its owner does: pieces of at most 64 samples,
// controls updated before each, sanitize after the block.
inline void runDriveBlock(core::DrivePedal& pedal, float* samples, int numSamples)
{
    for (int pos = 0; pos < numSamples; pos += core::DrivePedal::kPiece)
    {
        const int count = std::min(core::DrivePedal::kPiece, numSamples - pos);
        pedal.updateControls(static_cast<float>(count) / core::DrivePedal::kPiece);
        pedal.process(samples + pos, count);
    }
    pedal.sanitize();
}

// The same for a stereo pair of pedals, whose pieces go through them together.
inline void runDrivePairBlock(core::DrivePedal& left, core::DrivePedal& right, float* leftSamples, float* rightSamples,
                              int numSamples)
{
    for (int pos = 0; pos < numSamples; pos += core::DrivePedal::kPiece)
    {
        const int count = std::min(core::DrivePedal::kPiece, numSamples - pos);
        left.updateControls(static_cast<float>(count) / core::DrivePedal::kPiece);
        right.updateControls(static_cast<float>(count) / core::DrivePedal::kPiece);
        core::DrivePedal::processPair(left, leftSamples + pos, right, rightSamples + pos, count);
    }
    left.sanitize();
    right.sanitize();
}

// A whole signal in host blocks of `block` samples.
template <typename Signal> void runDrive(core::DrivePedal& pedal, Signal& signal, int block)
{
    const int length = static_cast<int>(signal.size());
    for (int pos = 0; pos < length; pos += block)
        runDriveBlock(pedal, signal.data() + pos, std::min(block, length - pos));
}
} // namespace selvaneamp::test
