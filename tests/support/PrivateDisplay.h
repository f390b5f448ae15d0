#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::test
{
// Points DISPLAY, for the rest of this process and the programs it starts, at an X server of its
// own (Xvfb, 1920 x 1080, no window manager), so no other program's window takes the input focus
// or lies under the pointer. Started on the first call and ended when the process ends (after
// JUCE has let go of it); a window reaches it only when JUCE opens its display after the call, as
// it does with its first window. False when no server could be started.
bool usePrivateDisplay();
} // namespace selvaneamp::test
