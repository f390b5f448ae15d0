#include "support/BareXServer.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>
#include <map>
#include <string>

namespace selvaneamp::test
{
namespace
{
// Our own connection to each display this process was pointed at; none where it could not open.
std::map<std::string, Display*>& connections()
{
    static std::map<std::string, Display*> opened;
    return opened;
}

std::string currentDisplay()
{
    const char* current = std::getenv("DISPLAY");
    return current != nullptr ? current : "";
}

void* libX11()
{
    static void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    return x11;
}
} // namespace

void prepareBareXServer()
{
    // Once for each display this process is pointed at.
    const auto name = currentDisplay();
    if (connections().count(name) != 0)
        return;
    connections()[name] = []() -> Display*
    {
        void* x11 = libX11();
        if (x11 == nullptr)
            return nullptr;
        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        if (open == nullptr || intern == nullptr)
            return nullptr;
        auto* display = static_cast<Display*>(open(nullptr));
        if (display == nullptr)
            return nullptr;
        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                 "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                                 "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_STATE_FULLSCREEN"})
            intern(display, name, 0);
        return display; // the connection stays open for the life of the process
    }();
}

void wakeWindow(void* nativeWindow)
{
    const auto found = connections().find(currentDisplay());
    if (found == connections().end() || found->second == nullptr || nativeWindow == nullptr)
        return;
    using SendEvent = int (*)(Display*, Window, int, long, XEvent*);
    using Flush = int (*)(Display*);
    auto send = reinterpret_cast<SendEvent>(dlsym(libX11(), "XSendEvent"));
    auto flush = reinterpret_cast<Flush>(dlsym(libX11(), "XFlush"));
    if (send == nullptr || flush == nullptr)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = reinterpret_cast<Window>(nativeWindow);
    event.xclient.message_type = 0; // a type JUCE answers nothing to
    event.xclient.format = 32;
    // With no event mask it goes to the client that made the window.
    send(found->second, event.xclient.window, 0, 0, &event);
    flush(found->second);
}
} // namespace selvaneamp::test
