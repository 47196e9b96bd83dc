#pragma once

// Whether a window can be shown at all: on Linux, whether the X display the framework would use
// opens. Asked once at start, before the framework touches the display (it crashes without one).

namespace kw
{

class DisplayProbe final
{
public:
    /** True when a display can be opened (always true where windows need no server). */
    static bool canOpenDisplay();

private:
    DisplayProbe() = delete;
};

} // namespace kw
