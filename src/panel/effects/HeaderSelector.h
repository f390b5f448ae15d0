#pragma once

#include "panel/shell/BlockFrame.h"
#include "panel/widgets/FrameAttachment.h"
#include "panel/widgets/Knob.h"

#include <functional>
#include <memory>

namespace selvaneamp
{
// The choice selector in a block's header (the compressor's character, the reverb's type): lilac
// text without a frame, its items the choices of the parameter. A change of the parameter moves it
// and calls moved; a pick sets the parameter as one complete gesture. Null without the parameter.
std::unique_ptr<FrameAttachment> bindHeaderSelector(VoicingSelector& selector, juce::RangedAudioParameter* parameter,
                                                    std::function<void()> moved);

// Puts the selector at its preferred width in the middle of the frame's header slot and masks the
// border line behind it.
void placeHeaderSelector(BlockFrame& frame, VoicingSelector& selector);
} // namespace selvaneamp
