/*
 * Holds the table that pairs each exit status with its one-line meaning, built once and returned
 * by reference.
 */
#include "live/ExitStatuses.h"

namespace kw
{

const std::vector<ExitStatuses::Entry>& ExitStatuses::table()
{
    // Function-local static, so it is built on the first call and shared after; entries run in
    // rising status order and status 1 has no entry.
    static const std::vector<Entry> entries{
        { done, "done: the window was closed, or the unattended run wrote everything" },
        { noDisplay, "no display, and the run needs a window" },
        { notWritten, "an export or snapshot could not be written (the reason is on standard error)" },
        { notPlayed, "the file given to --play could not be played: nothing was tested" },
        { notSaved, "the test could not be saved into the data folder at the end of the run" },
        { playDamaged, "the file given to --play is damaged: only the part before the damage was tested" },
        { badCommandLine, "the command line could not be used: an option without its value or, with --export or "
                          "--snapshot, an unknown option or a number it cannot read; nothing was run" },
    };
    return entries;
}

} // namespace kw
