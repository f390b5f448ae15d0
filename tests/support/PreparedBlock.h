#pragma once

#include "capture/core/CapturedBlock.h"

#include <cmath>

namespace selvaneamp::test
{
// A captured block prepared as the processor's prepare step does it.
inline void prepareBlock(core::CapturedBlock& block, double rate, int maxBlock)
{
    block.scopeHistory.prepare(rate);
    block.gainApplied = block.gainTarget.load();
    block.inputGain.reset(static_cast<int>(std::floor(0.02 * rate)));
    block.inputGain.setCurrentAndTargetValue(1.0f);
    block.player.prepare(rate, maxBlock, 2);
}
} // namespace selvaneamp::test
