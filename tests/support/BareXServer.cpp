#include "support/BareXServer.h"

#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>
#include <set>
#include <string>

namespace selvaneamp::test
{
void prepareBareXServer()
{
    // Once for each display this process is pointed at.
    static std::set<std::string> prepared;
    const char* current = std::getenv("DISPLAY");
    if (! prepared.insert(current != nullptr ? current : "").second)
        return;
    [[maybe_unused]] const bool done = []
    {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (x11 == nullptr)
            return false;
        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        if (open == nullptr || intern == nullptr)
            return false;
        void* display = open(nullptr);
        if (display == nullptr)
            return false;
        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                 "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                                 "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_STATE_FULLSCREEN"})
            intern(display, name, 0);
        return true; // the connection stays open for the life of the process
    }();
}
} // namespace selvaneamp::test
