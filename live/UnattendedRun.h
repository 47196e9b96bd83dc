#pragma once

// An unattended run ("--export=", "--snapshot=", "--after="): when it acts, what it writes, what
// went wrong and the exit status it ends with. The live test asks it on every tick and gathers
// what an export needs; when to act is a pure function of the run's state and the time since
// start. Message thread only.

#include "analysis/LinkState.h"
#include "live/ExitStatuses.h"
#include "live/LaunchOptions.h"
#include "output/UnattendedExport.h"

#include <juce_graphics/juce_graphics.h>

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

    //==============================================================================================
    explicit UnattendedRun (const LaunchOptions& options);

    /** An export folder or a snapshot file was named: nobody watches the window. */
    bool isUnattended() const noexcept { return hasExport() || hasSnapshot(); }

    /** Where the run stands at this tick, and what the live test does now: exportNow, gather the
        test and write it (prepareExport, then exportWritten); finishLink, ask the report link to finish. A snapshot is
        left to the view (isSnapshotDue). */
    Action step (double elapsedMs, LinkState link, bool linkWorkerExists, bool playing);

    /** The report link was asked to finish: later readings stay queued, so the exported test is
        made from the readings the site got. */
    bool isWaitingForLink() const noexcept { return waitingForLink; }

    /** Fills in what the run decides of its export: the folder, the clipboard and the result's
        error line (the run's first error). The live test writes it, a slice at a time. */
    void prepareExport (UnattendedExport::Request& request) const;
    /** The export was written, in whole or in part: a missing file fails the run; a snapshot
        follows when one was asked for, else the run ends. testRan: false when the test heard
        nothing, and only result.txt was to be written. */
    void exportWritten (const ExportOutcome& outcome, bool testRan);

    /** The native window for the picture on the clipboard ("--copy"), or null. */
    void setClipboardWindow (void* nativeHandle) noexcept { clipboardWindow = nativeHandle; }
    /** A window snapshot is due: the view makes the image and hands it to writeSnapshot. */
    bool isSnapshotDue() const noexcept { return snapshotDue; }
    /** Writes the window's image to the snapshot file; the run then ends. */
    void writeSnapshot (const juce::Image& image);
    /** The unattended run is over: the program should quit. */
    bool isQuitRequested() const noexcept { return quitRequested; }

    /** Records what went wrong in this run: printed on standard error now, and the first one
        becomes the "error: " line of the exported result. */
    void addError (const juce::String& reason);
    /** addError, and the run ends with status unless an earlier failure decided it. */
    void fail (const juce::String& reason, int status);
    /** What the window shows that an unattended run's reader should see too: printed on standard
        error, only when unattended. */
    void tell (const juce::String& text) const;

    /** ExitStatuses::done, or why the run failed (the first failure decides). */
    int exitStatus() const noexcept { return exitCode; }
    const juce::StringArray& errors() const noexcept { return errorList; }

private:
    bool hasExport() const noexcept { return exportFolder != juce::File(); }
    bool hasSnapshot() const noexcept { return snapshotFile != juce::File(); }

    const juce::File exportFolder, snapshotFile;
    const bool startLink, copyToClipboard;
    const double afterSeconds;

    bool exportDone = false, snapshotDue = false, snapshotDone = false, quitRequested = false;
    bool waitingForLink = false;
    void* clipboardWindow = nullptr;
    int exitCode = ExitStatuses::done;
    juce::StringArray errorList;
};

} // namespace kw
