/*
 * Writes a finished test's outputs into one folder without asking anything: picture.png,
 * report.html, test.json, the recording and result.txt, which holds one field per line for
 * scripts. runExport does all of it in one call. Job does the same work in steps: the picture and
 * report OutputJobs draw within a time budget while a one-worker WorkQueue writes the test file
 * and the recording, and result.txt is written last. When the test did not run, both paths write
 * only result.txt. Job keeps its State on the heap, and the completions and worker tasks capture
 * its address.
 */
#include "output/UnattendedExport.h"

#include "analysis/Summaries.h"
#include "output/ClipboardImage.h"
#include "output/OutputJob.h"
#include "output/ReportWriter.h"
#include "output/TestOutputs.h"
#include "output/TestPicture.h"
#include "output/WorkQueue.h"
#include "records/Comparison.h"
#include "records/HistoryStore.h"
#include "records/SafeFile.h"
#include "records/TestFile.h"
#include "records/Utf8Text.h"

namespace kw
{
namespace
{
    /** One value per line: a line break inside a value (say, a server's message) must not start
        a line a script would read as another field. */
    juce::String oneLine (const std::string& s)
    {
        // Each carriage return and each line feed becomes a space.
        return fromUtf8 (s).replaceCharacters ("\r\n", "  ");
    }

    bool writeRecording (const juce::File& folder, const UnattendedExport::Request& request)
    {
        const auto file = folder.getChildFile (HistoryStore::recordingFileName);
        // Raw bytes take precedence when present; otherwise the snapshot is streamed. This is
        // called only when hasRecording holds, so with empty bytes the snapshot exists.
        if (! request.recording.empty())
            return writeBytesSafely (file, request.recording.data(), request.recording.size());
        const auto& shot = *request.recordingSnapshot;
        return writeStreamSafely (file, [&shot] (const ByteSink& sink)
                                  { return shot.write (sink); });
    }

    bool hasRecording (const UnattendedExport::Request& request)
    {
        // A snapshot of size 0 counts as no recording.
        return ! request.recording.empty() || (request.recordingSnapshot && request.recordingSnapshot->size() > 0);
    }
} // namespace

juce::String UnattendedExport::resultText (const TestRecord& record, const juce::String& linkMessage, bool withClipboardLine,
                                           bool copied, const juce::String& error)
{
    juce::String text;
    // Each line is "name: value" ending in CRLF, and outcome is always the last line.
    text << "id: " << oneLine (record.id) << "\r\n";
    text << "link: " << oneLine (record.reportUrl) << "\r\n";
    text << "code: " << oneLine (record.testCode) << "\r\n";
    text << "linkMessage: " << linkMessage.replaceCharacters ("\r\n", "  ") << "\r\n";
    text << "summary: " << oneLine (summaryOf (record)) << "\r\n";
    // The clipboard line appears only when a copy was asked for, and reads FAILED when it did not
    // succeed.
    if (withClipboardLine)
        text << "clipboard: " << (copied ? "ok" : "FAILED") << "\r\n";
    if (error.isNotEmpty())
        text << "error: " << error.replaceCharacters ("\r\n", "  ") << "\r\n";
    text << "outcome: " << oneLine (outcomeWord (outcomeOf (record))) << "\r\n";
    return text;
}

ExportOutcome UnattendedExport::runExport (const Request& request)
{
    ExportOutcome outcome;
    const auto& folder = request.folder;
    // The result is ignored: a folder that could not be made shows up as failed writes below.
    folder.createDirectory();

    // No test ran: only result.txt is written, with no clipboard line.
    if (! request.testRan)
    {
        outcome.resultText = resultText (request.record, request.linkMessage, false, false, request.error);
        outcome.resultWritten = writeTextSafely (folder.getChildFile ("result.txt"), outcome.resultText);
        return outcome;
    }

    // The picture is compared only when the test names the window's earlier test; the report
    // whenever the window is comparing.
    const auto forPicture = TestOutputs::forWindow (request.record, request.comparingWith);
    // The image is kept past writing because the clipboard copy below uses the same pixels.
    const auto image = TestPicture::make (forPicture.record, forPicture.beforeOrNull(), request.logo);
    outcome.pictureWritten = TestPicture::writePng (image, folder.getChildFile ("picture.png"));

    // The report's copy is marked against the earlier test whenever there is one, whether or not
    // the test's beforeId names it.
    auto forReport = request.record;
    if (request.comparingWith != nullptr)
        markBeforeAll (forReport.controls, *request.comparingWith);
    outcome.reportWritten = ReportWriter::writeFile (ReportWriter::build (forReport, request.comparingWith, request.logo),
                                                     folder.getChildFile ("report.html"));

    // test.json is written from the unmarked record.
    outcome.testWritten = writeFileSafely (folder.getChildFile ("test.json"), testToJson (request.record));
    if (hasRecording (request))
        outcome.recordingWritten = writeRecording (folder, request);

    if (request.copyToClipboard)
        outcome.copied = copyImageToClipboard (image, request.nativeWindowHandle);

    outcome.resultText = resultText (request.record, request.linkMessage, request.copyToClipboard, outcome.copied,
                                     request.error);
    outcome.resultWritten = writeTextSafely (folder.getChildFile ("result.txt"), outcome.resultText);
    return outcome;
}

//==================================================================================================

struct UnattendedExport::Job::State
{
    Request request;
    ExportOutcome outcome;
    // Both stay null when the test did not run; step skips a null job.
    std::unique_ptr<OutputJob> picture, report;
    juce::Image drawnPicture; // kept for the clipboard
    bool filesQueued = false, resultQueued = false, ended = false;
    // Last, so it is stopped first: its tasks use the members above.
    std::unique_ptr<WorkQueue> workers;
};

UnattendedExport::Job::Job (Request request)
    : state (std::make_unique<State>())
{
    auto& s = *state;
    s.request = std::move (request);
    s.workers = std::make_unique<WorkQueue> (1);
    const auto& r = s.request;
    r.folder.createDirectory();
    if (! r.testRan)
        return;

    // As runExport: the picture is compared only when the test names the earlier test, the
    // report whenever there is one.
    const auto folder = r.folder;
    auto forPicture = TestOutputs::forWindow (r.record, r.comparingWith);
    ComparedTest forReport{ r.record, std::nullopt };
    if (r.comparingWith != nullptr)
    {
        forReport.before = *r.comparingWith;
        markBeforeAll (forReport.record.controls, *r.comparingWith);
    }
    // The pointer is not kept, because only the copies in forPicture and forReport are used from
    // here on.
    s.request.comparingWith = nullptr; // the copies above are all that is kept of it

    // The completions and tasks reach the state through this pointer, which stays fixed because
    // State lives on the heap.
    auto* st = state.get();
    s.picture = OutputJob::picture (
        std::move (forPicture), r.logo, folder.getChildFile ("picture.png"), [st] (bool written)
        { st->outcome.pictureWritten = written; return Notice{}; },
        [st] (const juce::Image& image)
        {
            // The drawn image is held only when a clipboard copy was asked for.
            if (st->request.copyToClipboard)
                st->drawnPicture = image;
        });
    s.report = OutputJob::report (std::move (forReport), r.logo, folder.getChildFile ("report.html"), [st] (bool written)
                                  { st->outcome.reportWritten = written; return Notice{}; });

    // The test file and the recording need no drawing: they are written from the start.
    s.filesQueued = true;
    s.workers->add ([st]
                    {
        const auto& req = st->request;
        st->outcome.testWritten = writeFileSafely (req.folder.getChildFile ("test.json"), testToJson (req.record));
        if (hasRecording (req))
            st->outcome.recordingWritten = writeRecording (req.folder, req); });
}

UnattendedExport::Job::~Job()
{
    // The jobs are reset first and then the workers, before the rest of State is destroyed, so no
    // completion or queued task can write into freed members.
    if (state != nullptr)
    {
        // The drawing jobs first: their endings write into the state.
        state->picture.reset();
        state->report.reset();
        state->workers.reset();
    }
}

bool UnattendedExport::Job::hasEnded() const
{
    return state->ended;
}

const ExportOutcome& UnattendedExport::Job::outcome() const
{
    return state->outcome;
}

bool UnattendedExport::Job::step (double budgetMs)
{
    auto& s = *state;
    if (s.ended)
        return true;

    // The report is drawn while the picture's workers encode it.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    bool drawn = true;
    // The picture is stepped first, then the report, and each gets what is left of the budget.
    for (auto* job : { s.picture.get(), s.report.get() })
    {
        if (job == nullptr || job->hasEnded())
            continue;
        const auto left = budgetMs - (juce::Time::getMillisecondCounterHiRes() - start);
        if (left <= 0.0)
            return false;
        if (! job->step (left))
        {
            // A false step means either that time ran out, which ends this call, or that the job
            // is waiting on its workers, which lets the loop go on so the report draws while the
            // picture encodes.
            if (! job->isWaiting())
                return false; // out of time
            drawn = false;
        }
    }
    if (! drawn)
        return false;

    if (! s.resultQueued)
    {
        // Every file is drawn; result.txt waits for the test file and the recording.
        if (s.workers->unfinished() > 0)
            return false;
        // When the test did not run the jobs are null, so this branch is reached on the first step
        // with nothing drawn to copy.
        if (s.request.copyToClipboard && s.request.testRan)
            s.outcome.copied = copyImageToClipboard (s.drawnPicture, s.request.nativeWindowHandle);
        // The image is released once the copy is done, as nothing else uses it.
        s.drawnPicture = {};
        const auto& r = s.request;
        const bool withClipboard = r.testRan && r.copyToClipboard;
        s.outcome.resultText = resultText (r.record, r.linkMessage, withClipboard, s.outcome.copied, r.error);
        s.resultQueued = true;
        auto* st = state.get();
        s.workers->add ([st]
                        { st->outcome.resultWritten = writeTextSafely (st->request.folder.getChildFile ("result.txt"),
                                                                       st->outcome.resultText); });
        // false is returned so that a later step waits for result.txt to be written before ending.
        return false;
    }

    if (s.workers->unfinished() > 0)
        return false;
    s.ended = true;
    return true;
}

const ExportOutcome& UnattendedExport::Job::finish()
{
    auto& s = *state;
    // Each step gets up to 1000 ms. Between steps the call waits on the workers if any task is
    // unfinished; otherwise it runs each unfinished job to its end.
    while (! step (1000.0))
        if (s.workers->unfinished() > 0)
            s.workers->waitForProgress();
        else
            for (auto* job : { s.picture.get(), s.report.get() })
                if (job != nullptr && ! job->hasEnded())
                    job->run();
    return s.outcome;
}

} // namespace kw
