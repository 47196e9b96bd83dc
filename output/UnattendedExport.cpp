#include "output/UnattendedExport.h"

#include "analysis/Summaries.h"
#include "output/ClipboardImage.h"
#include "output/ReportWriter.h"
#include "output/TestOutputs.h"
#include "output/TestPicture.h"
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
        return fromUtf8 (s).replaceCharacters ("\r\n", "  ");
    }
} // namespace

juce::String UnattendedExport::resultText (const TestRecord& record, const juce::String& linkMessage, bool withClipboardLine,
                                           bool copied, const juce::String& error)
{
    juce::String text;
    text << "id: " << oneLine (record.id) << "\r\n";
    text << "link: " << oneLine (record.reportUrl) << "\r\n";
    text << "code: " << oneLine (record.testCode) << "\r\n";
    text << "linkMessage: " << linkMessage.replaceCharacters ("\r\n", "  ") << "\r\n";
    text << "summary: " << oneLine (summaryOf (record)) << "\r\n";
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
    folder.createDirectory();

    if (! request.testRan)
    {
        outcome.resultText = resultText (request.record, request.linkMessage, false, false, request.error);
        outcome.resultWritten = writeTextSafely (folder.getChildFile ("result.txt"), outcome.resultText);
        return outcome;
    }

    // The picture is compared only when the test names the window's earlier test; the report
    // whenever the window is comparing.
    const auto forPicture = TestOutputs::forWindow (request.record, request.comparingWith);
    const auto image = TestPicture::make (forPicture.record, forPicture.beforeOrNull(), request.logo);
    outcome.pictureWritten = TestPicture::writePng (image, folder.getChildFile ("picture.png"));

    auto forReport = request.record;
    if (request.comparingWith != nullptr)
        markBeforeAll (forReport.controls, *request.comparingWith);
    outcome.reportWritten = ReportWriter::writeFile (ReportWriter::build (forReport, request.comparingWith, request.logo),
                                                     folder.getChildFile ("report.html"));

    outcome.testWritten = writeFileSafely (folder.getChildFile ("test.json"), testToJson (request.record));
    if (! request.recording.empty())
        outcome.recordingWritten = writeBytesSafely (folder.getChildFile (HistoryStore::recordingFileName),
                                                     request.recording.data(), request.recording.size());

    if (request.copyToClipboard)
        outcome.copied = copyImageToClipboard (image, request.nativeWindowHandle);

    outcome.resultText = resultText (request.record, request.linkMessage, request.copyToClipboard, outcome.copied,
                                     request.error);
    outcome.resultWritten = writeTextSafely (folder.getChildFile ("result.txt"), outcome.resultText);
    return outcome;
}

} // namespace kw
