// When an unattended run exports, waits for the report link, snapshots or does nothing.
#include "live/UnattendedRun.h"

#include <gtest/gtest.h>

namespace
{
using kw::LinkState;
using kw::UnattendedRun;
using Action = UnattendedRun::Action;

// Builds a state with a 3-second delay and the given elapsed time. The other fields keep the
// state's defaults, so each test sets only the flags it varies.
UnattendedRun::State base (double elapsedMs)
{
    UnattendedRun::State s;
    s.afterSeconds = 3.0;
    s.elapsedMs = elapsedMs;
    return s;
}

// The cases show the delay is strict. With a 3.0 s delay, 3000 ms gives none and 3000.5 ms gives
// exportNow. With an 8.0 s delay, 8034 ms already snapshots. A delay of 0 acts at 33 ms, and a
// negative delay acts at 0 ms.
TEST (UnattendedRun, ExportAndSnapshotTiming)
{
    struct Case
    {
        const char* name;
        bool hasExport, exportDone, hasSnapshot, snapshotDone;
        double after, elapsed;
        Action expected;
    };
    const Case cases[] = {
        { "nothing asked", false, false, false, false, 3.0, 99000.0, Action::none },
        { "export before time", true, false, false, false, 3.0, 3000.0, Action::none },
        { "export just after time", true, false, false, false, 3.0, 3000.5, Action::exportNow },
        { "export done", true, true, false, false, 3.0, 9000.0, Action::none },
        { "snapshot alone", false, false, true, false, 8.0, 8034.0, Action::snapshot },
        { "snapshot before time", false, false, true, false, 8.0, 7990.0, Action::none },
        { "snapshot done", false, false, true, true, 8.0, 9000.0, Action::none },
        // With both, the export comes first and takes the snapshot itself.
        { "both, export pending", true, false, true, false, 3.0, 4000.0, Action::exportNow },
        { "both, export done", true, true, true, false, 3.0, 4000.0, Action::none },
        { "after 0 acts at the first tick", true, false, false, false, 0.0, 33.0, Action::exportNow },
        { "negative after", false, false, true, false, -5.0, 0.0, Action::snapshot },
    };
    // Each case overwrites the base delay and the four flags, then asks next() once.
    for (const auto& c : cases)
    {
        auto s = base (c.elapsed);
        s.afterSeconds = c.after;
        s.hasExport = c.hasExport;
        s.exportDone = c.exportDone;
        s.hasSnapshot = c.hasSnapshot;
        s.snapshotDone = c.snapshotDone;
        EXPECT_EQ (UnattendedRun::next (s), c.expected) << c.name;
    }
}

// Every case asks for both an export and a report link. A live link with a worker gets finishLink,
// and without a worker it holds the export until 63100 ms. A starting link holds it until just
// past 63000 ms. A finishing link waits at 40000 ms but exports at 70000 ms.
TEST (UnattendedRun, ReportLinkStatesDecideWhetherTheExportWaits)
{
    struct Case
    {
        LinkState linkState;
        bool worker;
        double elapsed;
        Action expected;
    };
    const Case cases[] = {
        { LinkState::none, false, 3100.0, Action::exportNow }, // never started or given up
        { LinkState::finished, false, 3100.0, Action::exportNow }, // finished
        { LinkState::live, true, 3100.0, Action::finishLink },
        { LinkState::live, false, 3100.0, Action::none },
        { LinkState::live, false, 63100.0, Action::exportNow },
        { LinkState::starting, true, 3100.0, Action::none }, // still starting
        { LinkState::starting, true, 63000.0, Action::none },
        { LinkState::starting, true, 63000.5, Action::exportNow },
        { LinkState::finishing, true, 40000.0, Action::none }, // finishing
        { LinkState::finishing, true, 70000.0, Action::exportNow },
        { LinkState::live, true, 2900.0, Action::none }, // not yet due
    };
    for (const auto& c : cases)
    {
        auto s = base (c.elapsed);
        s.hasExport = true;
        s.startLink = true;
        s.linkState = c.linkState;
        s.linkWorkerExists = c.worker;
        // The link state is cast to int so that the failure message prints it as a number.
        EXPECT_EQ (UnattendedRun::next (s), c.expected) << "state " << (int) c.linkState << " at " << c.elapsed;
    }
}
} // namespace

// While the file plays, both the export and the snapshot are held back, even at 60000 ms. Once it
// has ended, the 3-second delay still applies, so 2000 ms gives none and 3001 ms exports.
TEST (UnattendedRun, APlayedFileIsTestedToItsEnd)
{
    struct Case
    {
        const char* name;
        bool hasExport, hasSnapshot, playing;
        double elapsed;
        Action expected;
    };
    const Case cases[] = {
        { "export waits while the file plays", true, false, true, 60000.0, Action::none },
        { "export once it has ended", true, false, false, 3001.0, Action::exportNow },
        { "ended before the set time: the time still counts", true, false, false, 2000.0, Action::none },
        { "snapshot waits too", false, true, true, 9000.0, Action::none },
        { "snapshot after the end", false, true, false, 9000.0, Action::snapshot },
    };
    // Only the export, snapshot and playing flags vary here; the link fields keep the base state's
    // defaults.
    for (const auto& c : cases)
    {
        auto s = base (c.elapsed);
        s.hasExport = c.hasExport;
        s.hasSnapshot = c.hasSnapshot;
        s.playing = c.playing;
        EXPECT_EQ (UnattendedRun::next (s), c.expected) << c.name;
    }
}
