#pragma once

#include <juce_graphics/juce_graphics.h>

namespace selvaneamp::test
{
// The X server's own pointer driven through its test extension, for gestures such as drags
// between components that only the window system carries. Unavailable without a display.
class FakePointer
{
public:
    FakePointer();
    bool available() const { return display != nullptr; }
    // Each step waits for the program's message loop to take the event.
    void moveTo(juce::Point<int> screen);
    void press();
    void release();

private:
    void pressButton(bool down);

    void* display = nullptr;
    int (*motion)(void*, int, int, int, unsigned long) = nullptr;
    int (*button)(void*, unsigned int, int, unsigned long) = nullptr;
    int (*flush)(void*) = nullptr;
};
} // namespace selvaneamp::test
