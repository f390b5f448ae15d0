#pragma once

namespace selvaneamp::test
{
// A bare X server (Xvfb without a window manager) lacks the atoms a window manager would have
// made, and JUCE's windows then fail on the first property they read. Makes them, once for each
// display that DISPLAY names when it is called, and keeps the connection open so the server does not
// reset; call before JUCE opens its display. Does nothing without an X display.
void prepareBareXServer();

// JUCE reads its X events when its connection has data. An event that Xlib read into its queue
// while waiting for an answer (a focus change read along with a focus query, say) waits there until
// something else arrives; this sends the window (a native handle on the display DISPLAY names, as
// prepared above) an event of no meaning so that JUCE takes in everything queued. Does nothing
// without a prepared display.
void wakeWindow(void* nativeWindow);
} // namespace selvaneamp::test
