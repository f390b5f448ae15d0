#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp
{
// "#rrggbbaa", lower case, alpha last.
juce::String colourText(juce::Colour colour);

// The drawing constants a web page needs to draw live widgets over the sprites as the editor draws
// them: theme, fonts, knob, eqCurve, column, shape and tuner, in that order.
juce::var lookRecord();
} // namespace selvaneamp
