#include "live/UnattendedRun.h"

namespace kw
{

UnattendedRun::Action UnattendedRun::next (const State& s)
{
    // A played file is tested to its end, so its whole recording is judged whatever its length.
    const bool due = s.elapsedMs > s.afterSeconds * 1000.0 && ! s.playing;

    if (s.hasExport && ! s.exportDone && due)
    {
        if (! s.startLink)
            return Action::exportNow;

        const bool gaveUpWaiting = s.elapsedMs > (s.afterSeconds * 1000.0 + linkGraceMs);
        switch (s.linkState)
        {
            case LinkState::none:
            case LinkState::finished:
                return Action::exportNow;
            case LinkState::live:
                // A live state without its worker cannot finish: wait out the grace time rather
                // than hang the run for ever. A finish that keeps failing also comes back here,
                // so the grace time holds for asking again too.
                if (s.linkWorkerExists && ! gaveUpWaiting)
                    return Action::finishLink;
                return gaveUpWaiting ? Action::exportNow : Action::none;
            case LinkState::starting:
            case LinkState::finishing:
                break;
        }
        return gaveUpWaiting ? Action::exportNow : Action::none;
    }

    if (s.hasSnapshot && ! s.snapshotDone && due && ! s.hasExport)
        return Action::snapshot;

    return Action::none;
}

} // namespace kw
