#pragma once

// Starts helper programs (xdg-open, xclip, wl-copy) directly with a fixed argument list, never
// through a shell, so no file name or link can change the command. POSIX only; any thread.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace kw
{

class ProcessLauncher final
{
public:
    /** Starts a program (looked up on PATH) in its own session, with no input or output, and
        reaps it in the background. True when it started. */
    static bool startDetached (const std::vector<std::string>& arguments);

    /** Runs a program, writes the bytes to its standard input, closes it and waits up to the
        time-out for the program to exit. Its output is discarded. True when it exited with 0. */
    static bool runWithInput (const std::vector<std::string>& arguments, const void* data, size_t size, int timeoutMs);

    /** True when a program of that name is on PATH and executable. */
    static bool isOnPath (const std::string& name);

private:
    ProcessLauncher() = delete;
};

} // namespace kw
