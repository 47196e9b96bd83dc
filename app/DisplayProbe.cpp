#include "app/DisplayProbe.h"

#if JUCE_LINUX || defined(__linux__)
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#endif

namespace kw
{

bool DisplayProbe::canOpenDisplay()
{
#if JUCE_LINUX || defined(__linux__)
    // The framework loads libX11 at run time and opens $DISPLAY, or ":0.0" when it is unset;
    // do the same and close it again.
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        x11 = dlopen ("libX11.so", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));

    bool ok = false;
    if (open != nullptr && close != nullptr)
    {
        const char* env = std::getenv ("DISPLAY");
        const std::string name = env != nullptr && *env != '\0' ? env : ":0.0";
        if (void* display = open (name.c_str()))
        {
            close (display);
            ok = true;
        }
    }
    dlclose (x11);
    return ok;
#else
    return true;
#endif
}

} // namespace kw
