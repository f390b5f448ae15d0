#pragma once

namespace selvaneamp::test
{
// A bare X server (Xvfb without a window manager) lacks the atoms a window manager would have
// made, and JUCE's windows then fail on the first property they read. Makes them, once for each
// display that DISPLAY names when it is called, and keeps the connection open so the server does not
// reset; call before JUCE opens its display. Does nothing without an X display.
void prepareBareXServer();
} // namespace selvaneamp::test
