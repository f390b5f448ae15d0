#include <dlfcn.h>

namespace
{
// Test programs are no JUCE applications, so JUCE leaves Xlib's default error handler in place,
// and that one ends the process on any error. On the shared test display other programs' windows
// vanish while JUCE looks at them (a drag searching for the window under the pointer), which is
// harmless; as in JUCE's own applications, such errors are passed over.
int passOver(void*, void*)
{
    return 0;
}

const bool installed = []
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr)
        return false;
    using Handler = int (*)(void*, void*);
    using SetHandler = Handler (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"));
    if (set == nullptr)
        return false;
    set(passOver);
    return true;
}();
} // namespace
