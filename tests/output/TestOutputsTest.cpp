/*
 * Tests the output side: writing and opening a test's HTML report and PNG picture through a
 * HistoryStore, choosing which earlier test a report or window compares with, and the unattended
 * export into a folder. The export writes a picture, a report, a JSON file, an optional MIDI
 * recording and a result text. Each test works in a fresh temporary folder from TempData, and
 * OpenLog replaces the external opener so opens are recorded rather than launched. The export
 * tests run both runExport in one call and a Job stepped in slices, and require byte-identical
 * files and the same result text from each.
 */
#include "output/TestOutputs.h"
#include "analysis/Summaries.h"
#include "output/OpenExternally.h"
#include "output/UnattendedExport.h"
#include "paint/Logo.h"
#include "records/TestFile.h"

#include "SampleRecords.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kw;
using namespace kw::test;

namespace
{
// Makes a uniquely named folder under the system temp directory when constructed and deletes it
// with its contents when destroyed, so each test starts empty and leaves nothing behind.
struct TempData
{
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kw-outputs-" + juce::Uuid().toString());
    TempData() { dir.createDirectory(); }
    ~TempData() { dir.deleteRecursively(); }
};

/** Records every open instead of starting a program. */
struct OpenLog
{
    juce::StringArray opened;
    // The hook holds for as long as the OpenLog lives; each open appends its target and reports
    // success, so tests can count opens and compare paths.
    ExternalOpener::ScopedHook hook{ [this] (const juce::String& target)
                                     {
                                         opened.add (target);
                                         return true;
                                     } };
};

// Saves a sample test with a cleared id and the given start and returns the record as saveTest
// left it. Callers then find its folder by that id, so they rely on saveTest filling the id in.
TestRecord savedTest (const HistoryStore& history, SampleOptions options, std::int64_t started)
{
    auto r = sampleTest (options);
    r.id.clear();
    r.started = started;
    EXPECT_TRUE (history.saveTest (r));
    return r;
}
} // namespace

TEST (TestOutputs, ReportGoesIntoTheTestsFolderAndOpensOrFailsWithANotice)
{
    TempData data;
    OpenLog log;
    const HistoryStore history (data.dir);
    // { 2, 1 } means two controls and one button; the other options stay false.
    const auto saved = savedTest (history, { 2, 1 }, 1741503900000);

    // A successful write must open the report exactly once, by its full path.
    const auto first = TestOutputs::writeReport (saved, history, Logo::image());
    EXPECT_TRUE (first.ok);
    EXPECT_EQ (first.text, "Report opened in your browser: print it, or save it as a PDF, from there.");
    const auto file = history.testFolder (saved.id).getChildFile ("report.html");
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_EQ (log.opened.size(), 1);
    EXPECT_EQ (log.opened[0], file.getFullPathName());

    // Writing again replaces the file.
    auto renamed = saved;
    renamed.controller = "Renamed";
    // An invalid logo image is accepted; the rewrite must replace the heading with the new
    // controller name.
    EXPECT_TRUE (TestOutputs::writeReport (renamed, history, juce::Image()).ok);
    EXPECT_TRUE (file.loadFileAsString().contains ("<h1>Renamed</h1>"));

    struct Case
    {
        const char* id;
    };
    // An empty id, a parent-directory step and a slash must each be refused, so no report lands
    // outside the test's own folder.
    for (const auto& c : { Case{ "" }, Case{ "../escape" }, Case{ "a/b" } })
    {
        auto bad = saved;
        bad.id = c.id;
        const auto n = TestOutputs::writeReport (bad, history, juce::Image());
        EXPECT_FALSE (n.ok) << c.id;
        EXPECT_EQ (n.text, "Couldn't write the report.") << c.id;
    }
    // Two opens: one from the first write, one from the rewrite; the three failures opened
    // nothing.
    EXPECT_EQ (log.opened.size(), 2) << "nothing opened after a failure";
    // The '../escape' case must leave no 'escape' entry in the data folder.
    EXPECT_FALSE (data.dir.getChildFile ("escape").exists());
}

TEST (TestOutputs, ComparisonIsTakenFromTheWindowOrTheHistoryByTheRules)
{
    TempData data;
    const HistoryStore history (data.dir);
    // Saved with an earlier start so it gets its own id in the history.
    const auto earlier = savedTest (history, { 2, 0 }, 1741503000000);
    auto windowBefore = sampleTest ({ 1, 0 });
    windowBefore.id = "window-before";
    windowBefore.controller = "From the window";

    auto record = sampleTest ({ 2, 0 });
    record.id = "current";

    struct Case
    {
        const char* what;
        std::string beforeId;
        bool comparing;
        std::string currentId;
        const char* expected;
    };
    // Each row gives the beforeId the record names, whether the window is comparing, the id of the
    // window's current test, and the controller name expected in the comparison, or null for none.
    // The window's earlier test is expected only when the window is comparing, the current id
    // matches the record and the names agree. Otherwise a named test is read from the history, and
    // an empty or unreadable name gives no comparison.
    const Case cases[] = {
        { "window's own test, compared", "window-before", true, "current", "From the window" },
        { "not the window's own test: read from the history", "window-before", true, "other", nullptr },
        { "names a saved test", earlier.id, true, "current", "Sample Pad 49" },
        { "names a saved test, window not comparing", earlier.id, false, "current", "Sample Pad 49" },
        { "names nothing", "", true, "current", nullptr },
        { "names a test that cannot be read", "missing", false, "current", nullptr },
    };
    for (const auto& c : cases)
    {
        record.beforeId = c.beforeId;
        const auto compared = TestOutputs::forReport (record, history, c.comparing ? &windowBefore : nullptr, c.currentId);
        // Without a comparison the first control carries no before values; with one it does.
        if (c.expected == nullptr)
        {
            EXPECT_FALSE (compared.before.has_value()) << c.what;
            EXPECT_FALSE (compared.record.controls[0].hasBefore) << c.what;
        }
        else
        {
            ASSERT_TRUE (compared.before.has_value()) << c.what;
            EXPECT_EQ (compared.before->controller, c.expected) << c.what;
            EXPECT_TRUE (compared.record.controls[0].hasBefore) << c.what;
        }
    }

    // The window's picture is compared only when the test names the window's earlier test.
    record.beforeId = "window-before";
    // forWindow reads no history: it needs the window's own earlier test and a beforeId that names
    // it.
    EXPECT_TRUE (TestOutputs::forWindow (record, &windowBefore).before.has_value());
    record.beforeId = "something else";
    EXPECT_FALSE (TestOutputs::forWindow (record, &windowBefore).before.has_value());
    // A null window test gives no comparison at all.
    EXPECT_FALSE (TestOutputs::forWindow (record, nullptr).before.has_value());
}

TEST (TestOutputs, PictureOfASavedTestIsWrittenBesideItAndOpened)
{
    TempData data;
    OpenLog log;
    const HistoryStore history (data.dir);
    const auto earlier = savedTest (history, { 1, 0 }, 1741503000000);
    auto later = sampleTest ({ 5, 0 });
    later.id.clear();
    later.started = 1741503900000;
    // The later test names the earlier one, so its picture is drawn in the compared form.
    later.beforeId = earlier.id;
    ASSERT_TRUE (history.saveTest (later));

    const auto file = history.testFolder (later.id).getChildFile ("picture.png");
    // A stale text file sits at the picture's path first; loading a valid PNG from it afterwards
    // proves it was replaced.
    ASSERT_TRUE (file.replaceWithText ("stale"));
    const auto notice = TestOutputs::openPictureOf (later, history, Logo::image());
    // An empty notice means the picture was written and opened.
    EXPECT_TRUE (notice.isEmpty()) << notice.text;
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    // Pictures are 1600 pixels wide whatever they hold.
    EXPECT_EQ (image.getWidth(), 1600);
    ASSERT_EQ (log.opened.size(), 1);
    EXPECT_EQ (log.opened[0], file.getFullPathName());

    // Compared with the test it names: two rows of before-height cards and the comparison line.
    later.beforeId.clear();
    ASSERT_TRUE (TestOutputs::openPictureOf (later, history, Logo::image()).isEmpty());
    const auto plain = juce::ImageFileFormat::loadFrom (file);
    // Five controls fill two card rows, and comparing makes each row 26 taller and adds a 32-pixel
    // comparison line: 2 × 26 + 32 = 84.
    EXPECT_EQ (image.getHeight() - plain.getHeight(), 2 * 26 + 32);

    auto unsaved = later;
    unsaved.id.clear();
    // Without an id there is no folder to write into, so a notice comes back and the open count
    // stays at two.
    EXPECT_EQ (TestOutputs::openPictureOf (unsaved, history, juce::Image()).text, "Couldn't make the picture.");
    EXPECT_EQ (log.opened.size(), 2);
}

TEST (UnattendedExport, WritesTheFourFilesAndTheResultLines)
{
    TempData data;
    // Three controls, two buttons, notes and a link; the link fields feed both the report and the
    // result lines.
    auto record = sampleTest ({ 3, 2, true, true });
    UnattendedExport::Request request;
    request.record = record;
    request.logo = Logo::image();
    request.linkMessage = "Report ready.\nSecond line";
    // A nested folder that doesn't exist yet: the export must create both levels.
    request.folder = data.dir.getChildFile ("out/deeper");

    const auto outcome = UnattendedExport::runExport (request);
    EXPECT_TRUE (outcome.allWritten());
    const auto folder = request.folder;

    const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile ("picture.png"));
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1600);

    const auto report = folder.getChildFile ("report.html").loadFileAsString();
    // The report begins with the doctype followed by a CRLF line ending.
    EXPECT_TRUE (report.startsWith ("<!doctype html>\r\n"));
    EXPECT_TRUE (report.contains ("reports.example.org/r/Zq8KfL2mN4"));

    const auto json = juce::JSON::parse (folder.getChildFile ("test.json").loadFileAsString());
    EXPECT_EQ (json["id"].toString(), juce::String (record.id));
    // The JSON must read back into a record with all three controls.
    EXPECT_EQ (testFromJson (json).controls.size(), 3u);

    const auto result = folder.getChildFile ("result.txt").loadFileAsString();
    // Result lines end in CRLF and come in the order id, link, code, linkMessage, summary; the
    // link message's line break becomes a blank so it stays on one line.
    const auto expected = "id: " + juce::String (record.id) + "\r\nlink: https://reports.example.org/r/Zq8KfL2mN4\r\ncode: K7QX-93\r\n"
                          + "linkMessage: Report ready. Second line\r\nsummary: ";
    EXPECT_TRUE (result.startsWith (expected)) << result;
    // "summary: " is 9 characters, so the text before it must be exactly the expected prefix
    // without them: nothing is inserted ahead of the summary.
    EXPECT_EQ (result.upToFirstOccurrenceOf ("summary: ", false, false).length(), expected.length() - 9);
    EXPECT_TRUE (result.endsWith ("\r\n"));
    EXPECT_FALSE (result.contains ("clipboard:"));
    EXPECT_FALSE (result.contains ("error:"));
    const auto lines = juce::StringArray::fromLines (result.trimEnd());
    // Six lines: the five fields plus the outcome, with no clipboard or error line when neither
    // applies.
    ASSERT_EQ (lines.size(), 6);
    EXPECT_EQ (lines[5], "outcome: " + juce::String (outcomeWord (outcomeOf (record))));

    // Run again: the files are replaced, not appended to.
    request.linkMessage = {};
    // An empty link message still writes its field, and the second run overwrites result.txt
    // rather than appending.
    EXPECT_TRUE (UnattendedExport::runExport (request).allWritten());
    EXPECT_TRUE (folder.getChildFile ("result.txt").loadFileAsString().contains ("linkMessage: \r\n"));
}

TEST (UnattendedExport, ClipboardLineAndAnUnwritableFolder)
{
    TempData data;
    UnattendedExport::Request request;
    request.record = sampleTest ({ 1, 0 });
    request.copyToClipboard = true;
    request.folder = data.dir.getChildFile ("copy");

#if ! JUCE_WINDOWS // Windows always has a clipboard
    // Without a display there is no clipboard: the result file says so.
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    const auto wayland = juce::SystemStats::getEnvironmentVariable ("WAYLAND_DISPLAY", {});
    // Both display variables are cleared so the clipboard copy fails, then restored only if they
    // were set before, so later tests see the environment unchanged.
    unsetenv ("DISPLAY");
    unsetenv ("WAYLAND_DISPLAY");
    const auto outcome = UnattendedExport::runExport (request);
    if (display.isNotEmpty())
        setenv ("DISPLAY", display.toRawUTF8(), 1);
    if (wayland.isNotEmpty())
        setenv ("WAYLAND_DISPLAY", wayland.toRawUTF8(), 1);

    EXPECT_FALSE (outcome.copied);
    const auto outcomeLine = "outcome: " + juce::String (outcomeWord (outcomeOf (request.record))) + "\r\n";
    // The clipboard line comes just before the outcome line, in the returned text and in the file
    // alike.
    EXPECT_TRUE (outcome.resultText.endsWith ("clipboard: FAILED\r\n" + outcomeLine));
    EXPECT_TRUE (request.folder.getChildFile ("result.txt").loadFileAsString().endsWith ("clipboard: FAILED\r\n" + outcomeLine));

    // A run's error comes after the clipboard line, the outcome stays last.
    const auto withError = UnattendedExport::resultText (request.record, {}, true, true, "the comparison file\ncould not be read");
    EXPECT_TRUE (withError.endsWith ("clipboard: ok\r\nerror: the comparison file could not be read\r\n" + outcomeLine))
        << withError;
#endif

    // A folder below a file cannot be made: nothing is written and nothing crashes.
    const auto blocker = data.dir.getChildFile ("a-file");
    // A plain file where a folder is needed makes the folder impossible to create, so every write
    // reports false.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    request.folder = blocker.getChildFile ("export");
    request.copyToClipboard = false;
    const auto failed = UnattendedExport::runExport (request);
    EXPECT_FALSE (failed.pictureWritten);
    EXPECT_FALSE (failed.reportWritten);
    EXPECT_FALSE (failed.testWritten);
    EXPECT_FALSE (failed.resultWritten);
    EXPECT_FALSE (failed.allWritten());
}

TEST (UnattendedExport, ErrorLineFollowsTheFieldsAndATestThatDidNotRunGetsNoPicture)
{
    struct Case
    {
        const char* name;
        bool testRan;
        juce::String error;
    };

    // The first case never ran, so only result.txt may appear; the other two ran and get every
    // file.
    const Case cases[] = {
        { "a file that could not be played", false, "Could not play sweep.mid: the file was not found." },
        { "a test that ran but could not be saved", true, "Could not save the test in /x: No space left on device." },
        { "an error with a line break", true, "first\nsecond" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempData data;
        UnattendedExport::Request request;
        // A test that did not run is given no controls.
        request.record = sampleTest ({ c.testRan ? 2 : 0, 0 });
        request.folder = data.dir.getChildFile ("out");
        request.error = c.error;
        request.testRan = c.testRan;

        const auto outcome = UnattendedExport::runExport (request);
        EXPECT_TRUE (outcome.resultWritten);
        EXPECT_EQ (outcome.pictureWritten, c.testRan);
        EXPECT_EQ (request.folder.getChildFile ("picture.png").exists(), c.testRan);
        EXPECT_EQ (request.folder.getChildFile ("report.html").exists(), c.testRan);
        EXPECT_EQ (request.folder.getChildFile ("test.json").exists(), c.testRan);

        // The five fields stay as they are; the error follows on one line of its own, the outcome last.
        const auto lines = juce::StringArray::fromLines (request.folder.getChildFile ("result.txt").loadFileAsString().trimEnd());
        // Seven lines: the five fields, the error and the outcome.
        ASSERT_EQ (lines.size(), 7);
        EXPECT_TRUE (lines[4].startsWith ("summary: "));
        // Each CR and each LF is replaced by one blank, so 'first\nsecond' becomes 'first second'.
        EXPECT_EQ (lines[5], "error: " + c.error.replaceCharacters ("\r\n", "  "));
        EXPECT_TRUE (lines[6].startsWith ("outcome: "));
    }
}

TEST (UnattendedExport, AnExportMadeInSlicesWritesTheSameFilesAndOutcomeAsOneInOneGo)
{
    // The earlier test the window compares with, and a recording of a few readings.
    auto before = sampleTest ({ 2, 1 });
    before.id = "2025-03-01 10-00-00";
    EventRecording recording;
    // Each reading has status 0xB0, a MIDI control change, controller 7, a value cycling through
    // 0..127, and times 3 apart.
    for (int i = 0; i < 300; ++i)
        recording.add ({ 0, i * 3.0, 0xB0, 7, (std::uint8_t) (i % 128) });
    // Every index gets the same name.
    const auto names = [] (std::int32_t)
    { return std::string ("Mixer X"); };

    struct Case
    {
        const char* name;
        bool comparing, withRecording, testRan, unwritable;
    };
    // Each row toggles comparison, a recording, whether the test ran, and whether the folder is
    // blocked by a file.
    const Case cases[] = {
        { "a plain test", false, false, true, false },
        { "compared, with its recording", true, true, true, false },
        { "a test that did not run", false, false, false, false },
        { "a folder that cannot be made", false, true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempData data;
        const auto blocker = data.dir.getChildFile ("a-file");
        ASSERT_TRUE (blocker.replaceWithText ("x"));

        UnattendedExport::Request request;
        // Tests that did not run have no controls.
        request.record = sampleTest ({ c.testRan ? 4 : 0, 2, true, true });
        if (c.comparing)
            request.record.beforeId = before.id;
        request.comparingWith = c.comparing ? &before : nullptr;
        request.logo = Logo::image();
        request.linkMessage = "Report ready.";
        request.error = c.testRan ? juce::String() : "Could not play x.mid";
        request.testRan = c.testRan;

        // Both runs start from the same request and differ only in folder and in how the recording
        // is handed over: a finished MIDI file for runExport, a snapshot for the Job.
        auto whole = request;
        whole.folder = c.unwritable ? blocker.getChildFile ("whole") : data.dir.getChildFile ("whole");
        if (c.withRecording)
            whole.recording = recording.toMidiFile (names);
        const auto expected = UnattendedExport::runExport (whole);

        auto sliced = request;
        sliced.folder = c.unwritable ? blocker.getChildFile ("sliced") : data.dir.getChildFile ("sliced");
        if (c.withRecording)
            sliced.recordingSnapshot = recording.snapshot (names);
        UnattendedExport::Job job (std::move (sliced));
        const double end = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        // Steps the job with a budget of 1.0, sleeping 1 ms between steps, until step reports the
        // end or 20000 ms of wall time pass; a stuck job then fails the next assertion instead of
        // hanging.
        while (! job.step (1.0) && juce::Time::getMillisecondCounterHiRes() < end)
            juce::Thread::sleep (1);
        ASSERT_TRUE (job.hasEnded());
        const auto& outcome = job.outcome();

        EXPECT_EQ (outcome.pictureWritten, expected.pictureWritten);
        EXPECT_EQ (outcome.reportWritten, expected.reportWritten);
        EXPECT_EQ (outcome.testWritten, expected.testWritten);
        EXPECT_EQ (outcome.recordingWritten, expected.recordingWritten);
        EXPECT_EQ (outcome.resultWritten, expected.resultWritten);
        EXPECT_EQ (outcome.resultText, expected.resultText);
        // Only a test that ran, into a folder that could be made, writes every file.
        EXPECT_EQ (expected.allWritten(), c.testRan && ! c.unwritable);
        EXPECT_EQ (expected.recordingWritten, c.withRecording && ! c.unwritable);

        // For each file, both runs must agree on whether it exists and on its exact bytes.
        for (auto* name : { "picture.png", "report.html", "test.json", "recording.mid", "result.txt" })
        {
            juce::MemoryBlock a, b;
            const bool inWhole = data.dir.getChildFile ("whole").getChildFile (name).loadFileAsData (a);
            const bool inSliced = data.dir.getChildFile ("sliced").getChildFile (name).loadFileAsData (b);
            EXPECT_EQ (inSliced, inWhole) << name;
            // Compared as bytes: the framework's own comparison hands memcmp a null pointer for
            // two empty blocks (a file that was not written).
            const auto bytesOf = [] (const juce::MemoryBlock& m)
            { return m.isEmpty() ? std::string() : std::string (static_cast<const char*> (m.getData()), m.getSize()); };
            EXPECT_TRUE (bytesOf (a) == bytesOf (b)) << name;
        }
    }
}

TEST (UnattendedExport, AnExportFinishedAtOnceWritesEveryFile)
{
    // What quitting does with an export under way: the rest is done there and then.
    TempData data;
    UnattendedExport::Request request;
    request.record = sampleTest ({ 6, 2 });
    request.logo = Logo::image();
    request.folder = data.dir.getChildFile ("out");
    UnattendedExport::Job job (request);
    // One partial step, then finish does all the remaining work in that same call and returns the
    // outcome.
    job.step (0.5);
    EXPECT_TRUE (job.finish().allWritten());
    EXPECT_TRUE (job.hasEnded());
    for (auto* name : { "picture.png", "report.html", "test.json", "result.txt" })
        EXPECT_TRUE (request.folder.getChildFile (name).existsAsFile()) << name;
}
