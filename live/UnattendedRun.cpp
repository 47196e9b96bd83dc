/*
 * Drives an unattended run from the live test's ticks. step packs the run's own flags and the
 * tick's readings into a State, asks the pure next function what to do, and records the chosen
 * action so later ticks do not repeat it. An export comes first. exportWritten then marks a
 * snapshot due or asks to quit, and writeSnapshot ends the run. Failures go through fail: every
 * reason is kept and printed, but the first status stays.
 */
#include "live/UnattendedRun.h"

#include "output/PngEncoder.h"
#include "records/SafeFile.h"

#include <iostream>

namespace kw
{

// With afterSeconds 8, the run is due once elapsedMs passes 8000 and nothing plays. If the link is
// live and has a worker, it asks finishLink until 68000 ms, then exports anyway.
UnattendedRun::Action UnattendedRun::next (const State& s)
{
    // A played file is tested to its end, so its whole recording is judged whatever its length.
    const bool due = s.elapsedMs > s.afterSeconds * 1000.0 && ! s.playing;

    if (s.hasExport && ! s.exportDone && due)
    {
        // Without startLink there is no report link to wait for, so the export goes ahead at once.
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
                // A live link with no worker gets no finish request, only the wait until the grace
                // time runs out.
                return gaveUpWaiting ? Action::exportNow : Action::none;
            case LinkState::starting:
            case LinkState::finishing:
                break;
        }
        // Starting or finishing links are waited for up to the same grace time.
        return gaveUpWaiting ? Action::exportNow : Action::none;
    }

    // When an export is also asked for, exportWritten marks the snapshot due instead, so it always
    // comes after the export.
    if (s.hasSnapshot && ! s.snapshotDone && due && ! s.hasExport)
        return Action::snapshot;

    return Action::none;
}

UnattendedRun::UnattendedRun (const LaunchOptions& options)
    : exportFolder (options.exportFolder)
    , snapshotFile (options.snapshotFile)
    , startLink (options.startLink)
    , copyToClipboard (options.copyToClipboard)
    , afterSeconds (options.afterSeconds)
{
}

UnattendedRun::Action UnattendedRun::step (double elapsedMs, LinkState link, bool linkWorkerExists, bool playing)
{
    State s;
    s.hasExport = hasExport();
    s.exportDone = exportDone;
    s.hasSnapshot = hasSnapshot();
    // A due snapshot counts as done, so next does not return snapshot again while the view is
    // still making the image.
    s.snapshotDone = snapshotDone || snapshotDue;
    s.startLink = startLink;
    s.linkState = link;
    s.linkWorkerExists = linkWorkerExists;
    s.afterSeconds = afterSeconds;
    s.elapsedMs = elapsedMs;
    s.playing = playing;

    const auto action = next (s);
    switch (action)
    {
        case Action::exportNow:
            // Marked done as soon as it is chosen, so the export is asked for only once, even if
            // writing it later fails.
            exportDone = true;
            break;
        case Action::finishLink:
            waitingForLink = true;
            break;
        case Action::snapshot:
            snapshotDue = true;
            break;
        case Action::none:
            break;
    }
    return action;
}

void UnattendedRun::prepareExport (UnattendedExport::Request& request) const
{
    request.folder = exportFolder;
    request.copyToClipboard = copyToClipboard;
    request.nativeWindowHandle = clipboardWindow;
    // The result's error line is the first recorded error, or an empty string when nothing went
    // wrong.
    request.error = errorList.isEmpty() ? juce::String() : errorList[0];
}

void UnattendedRun::exportWritten (const ExportOutcome& outcome, bool testRan)
{
    // A test that heard nothing has only its result.txt to write.
    if (testRan ? ! outcome.allWritten() : ! outcome.resultWritten)
    {
        juce::StringArray missing;
        const std::pair<bool, const char*> files[] = { { outcome.pictureWritten, "picture.png" },
                                                       { outcome.reportWritten, "report.html" },
                                                       { outcome.testWritten, "test.json" },
                                                       { outcome.resultWritten, "result.txt" } };
        // When the test heard nothing, only result.txt can be listed as missing.
        for (const auto& [written, name] : files)
            if (! written && (testRan || juce::String (name) == "result.txt"))
                missing.add (name);
        fail ("Could not write " + missing.joinIntoString (", ") + " into " + exportFolder.getFullPathName(),
              ExitStatuses::notWritten);
    }

    // The snapshot follows even after a failed export, so the window image is still written.
    if (hasSnapshot())
        snapshotDue = true;
    else
        quitRequested = true;
}

void UnattendedRun::writeSnapshot (const juce::Image& image)
{
    // The snapshot is cleared before writing, so a failed write is not retried, and quit is
    // requested either way.
    snapshotDue = false;
    snapshotDone = true;
    snapshotFile.getParentDirectory().createDirectory();
    const auto png = PngEncoder::encode (image);
    if (png.isEmpty() || ! writeBytesSafely (snapshotFile, png.getData(), png.getSize()))
        fail ("Could not write the snapshot " + snapshotFile.getFullPathName(), ExitStatuses::notWritten);
    quitRequested = true;
}

void UnattendedRun::addError (const juce::String& reason)
{
    errorList.add (reason);
    std::cerr << "Knobwright: " << reason << std::endl;
}

void UnattendedRun::fail (const juce::String& reason, int status)
{
    addError (reason);
    // Only the first failure sets the status. Later calls add their reasons but keep, for example,
    // notWritten.
    if (exitCode == ExitStatuses::done)
        exitCode = status;
}

void UnattendedRun::tell (const juce::String& text) const
{
    // In an attended run nothing is printed, since the window already shows the text.
    if (isUnattended())
        std::cerr << "Knobwright: " << text << std::endl;
}

} // namespace kw
