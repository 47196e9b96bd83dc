#pragma once

// The program's exit statuses with what each means, named once: the unattended run returns them,
// and "--help" and the manual page list them from the table. Constant data; any thread.

#include <vector>

namespace kw
{

struct ExitStatuses
{
    enum : int
    {
        done = 0,
        noDisplay = 2,
        notWritten = 3,
        notPlayed = 4,
        notSaved = 5,
        playDamaged = 6,
        badCommandLine = 7
    };

    struct Entry
    {
        int status;
        const char* meaning; // one line, starting in lower case
    };

    /** Every status, in order. */
    static const std::vector<Entry>& table();
};

} // namespace kw
