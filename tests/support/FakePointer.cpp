/*
 * Sends made-up pointer events to the X server over a connection of its own, then pumps messages
 * so the program can react before the next step. The X libraries are loaded at run time; display
 * is set only when the needed functions and the test extension were found, and while it is null
 * the gestures do nothing.
 */
#include "support/FakePointer.h"

#include "support/MessagePump.h"

#include <dlfcn.h>

namespace selvaneamp::test
{
namespace
{
constexpr int kSettleMs = 120;

void settle()
{
    // The condition never holds, so only the time limit ends this.
    pumpMessagesUntil([] { return false; }, kSettleMs);
}
} // namespace

FakePointer::FakePointer()
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr || xtst == nullptr)
        return;
    using Open = void* (*)(const char*);
    using Query = int (*)(void*, int*, int*, int*, int*);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto query = reinterpret_cast<Query>(dlsym(xtst, "XTestQueryExtension"));
    motion = reinterpret_cast<decltype(motion)>(dlsym(xtst, "XTestFakeMotionEvent"));
    button = reinterpret_cast<decltype(button)>(dlsym(xtst, "XTestFakeButtonEvent"));
    flush = reinterpret_cast<decltype(flush)>(dlsym(x11, "XFlush"));
    if (open == nullptr || query == nullptr || motion == nullptr || button == nullptr || flush == nullptr)
        return;
    void* d = open(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (d != nullptr && query(d, &event, &error, &major, &minor) != 0)
        display = d; // kept open for the life of the process
}

void FakePointer::moveTo(juce::Point<int> screen)
{
    if (display == nullptr)
        return;
    // Screen -1 means the one the pointer is on, and the last 0 asks for no delay.
    motion(display, -1, screen.x, screen.y, 0);
    flush(display);
    settle();
}

void FakePointer::press()
{
    pressButton(true);
}

void FakePointer::release()
{
    pressButton(false);
}

void FakePointer::pressButton(bool down)
{
    if (display == nullptr)
        return;
    button(display, 1, down ? 1 : 0, 0);
    // Xlib buffers requests; without the flush the event could still be queued here while settle()
    // waits for its effect.
    flush(display);
    settle();
}
} // namespace selvaneamp::test
