#pragma once

// When an unattended run acts: the decision the main component's timer asks for on every tick,
// as a pure function of the run's state and the time since start. Message thread only.

#include "analysis/LinkState.h"

namespace kw
{

class UnattendedRun final
{
public:
    enum class Action
    {
        none, // nothing to do (yet)
        exportNow, // write the export folder (a snapshot follows when one is asked for)
        finishLink, // the time is up while the report link is live: ask it to finish first
        snapshot // write the window's image and quit
    };

    struct State
    {
        bool hasExport = false, exportDone = false;
        bool hasSnapshot = false, snapshotDone = false;
        bool startLink = false;
        LinkState linkState = LinkState::none;
        bool linkWorkerExists = false;
        double afterSeconds = 8.0;
        double elapsedMs = 0.0;
        bool playing = false; // a played file has not reached its end: the run waits for it
    };

    /** How long past the set time the export waits for the report link before it goes ahead. */
    static constexpr double linkGraceMs = 60000.0;

    static Action next (const State& s);

private:
    UnattendedRun() = delete;
};

} // namespace kw
