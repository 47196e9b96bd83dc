#pragma once

// An unattended run without a window: the live test ticks at 30 Hz on a message loop of its own
// until it has written its export, then the process ends with the run's exit status. Used when
// no display can be opened; runs on the thread that calls it, which becomes the message thread.

#include "live/LaunchOptions.h"

namespace kw
{

class HeadlessRun final
{
public:
    /** True for the runs that need no window: "--demo" or "--play=" with "--export=", and no
        "--snapshot=" (a picture of the window needs the window). */
    static bool canRunWithoutWindow (const LaunchOptions& options);

    /** Runs the test and returns the exit status. */
    static int run (const LaunchOptions& options);

private:
    HeadlessRun() = delete;
};

} // namespace kw
