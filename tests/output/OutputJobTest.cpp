#include "output/OutputJob.h"
#include "output/OutputQueue.h"
#include "output/ReportWriter.h"
#include "output/TestPicture.h"
#include "paint/Logo.h"
#include "paint/Palette.h"
#include "records/Comparison.h"
#include "records/SafeFile.h"

#include "link/MessagePump.h"
#include "SampleRecords.h"
#include "tests/TempFolder.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <functional>
#include <thread>

using namespace kw;
using namespace kw::test;

namespace
{
/** A test of the given size with every block of the picture and report: buttons, notes, a link,
    untested kinds, and before rows when compared. */
ComparedTest testOf (int controls, bool compared)
{
    ComparedTest t{ sampleTest ({ controls, controls + 3, true, true, true }), std::nullopt };
    if (compared)
    {
        auto before = sampleTest ({ controls / 2, 0 });
        before.started -= 86400000;
        markBeforeAll (t.record.controls, before);
        t.before = before;
    }
    return t;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** Steps a job a piece at a time, as the window's slices would, until it ends. */
int stepToEnd (OutputJob& job)
{
    int steps = 1;
    for (; ! job.step (0.0); ++steps)
        std::this_thread::yield();
    return steps;
}

OutputJob::Ending endingThatSays (const juce::String& text)
{
    return [text] (bool written)
    { return Notice{ written ? text : "failed", written ? Severity::good : Severity::fault, written }; };
}

/** Runs the message loop until the queue has nothing under way (a generous guard stops a hung
    job). */
void dispatchUntilDone (const OutputQueue& queue)
{
    EXPECT_TRUE (pumpUntil ([&]
                            { return queue.jobsUnderWay() == 0; },
                            120000));
}
} // namespace

TEST (OutputJob, SlicedReportsAndPicturesAreByteForByteTheOneGoFiles)
{
    TempFolder tmp ("kw-sliced");
    const auto logo = Logo::image();
    struct Case
    {
        int controls;
        bool compared;
    };
    for (const auto& c : { Case{ 5, false }, Case{ 37, true }, Case{ 0, false } })
    {
        const auto t = testOf (c.controls, c.compared);
        const auto name = juce::String (c.controls) + (c.compared ? "-compared" : "");

        const auto expectedReport = tmp.folder.getChildFile (name + "-expected.html");
        ASSERT_TRUE (ReportWriter::writeFile (ReportWriter::build (t.record, t.beforeOrNull(), logo), expectedReport));
        const auto expectedPicture = tmp.folder.getChildFile (name + "-expected.png");
        ASSERT_TRUE (TestPicture::writePng (TestPicture::make (t.record, t.beforeOrNull(), logo), expectedPicture));

        const auto reportFile = tmp.folder.getChildFile (name + ".html");
        auto report = OutputJob::report (t, logo, reportFile, endingThatSays ("report"));
        const auto reportSteps = stepToEnd (*report);
        EXPECT_EQ (report->notice().text, "report") << name;
        EXPECT_EQ (bytesOf (reportFile), bytesOf (expectedReport)) << name;
        // Each card is its own piece: the logo, then every card, then the end.
        EXPECT_GE (reportSteps, c.controls + 1) << name;

        const auto pictureFile = tmp.folder.getChildFile (name + ".png");
        auto picture = OutputJob::picture (t, logo, pictureFile, endingThatSays ("picture"));
        const auto pictureSteps = stepToEnd (*picture);
        EXPECT_EQ (picture->notice().text, "picture") << name;
        EXPECT_EQ (bytesOf (pictureFile), bytesOf (expectedPicture)) << name;
        // The picture's cuts rise strictly and end at its height.
        const auto edges = TestPicture::bandEdges (t.record, t.beforeOrNull(), logo);
        EXPECT_EQ (edges.back(), TestPicture::heightOf (t.record, t.beforeOrNull(), logo)) << name;
        EXPECT_TRUE (std::adjacent_find (edges.begin(), edges.end(), std::greater_equal<int>()) == edges.end()) << name;
        EXPECT_GT (edges.front(), 0) << name;

        // Drawn in bands, one per step: each row of cards is a band of its own.
        EXPECT_GT (pictureSteps, (c.controls + 3) / 4 + 1) << name;

        // Run at once, the same files again.
        const auto again = tmp.folder.getChildFile (name + "-again.html");
        EXPECT_EQ (OutputJob::report (t, logo, again, endingThatSays ("report"))->run().text, "report");
        EXPECT_EQ (bytesOf (again), bytesOf (expectedReport)) << name;
    }
}

TEST (OutputJob, RefusedAndUnwritableJobsEndWithTheirNotice)
{
    TempFolder tmp ("kw-sliced");
    auto refused = OutputJob::refused ({ "Couldn't write the report.", {}, false });
    EXPECT_FALSE (refused->hasEnded());
    EXPECT_TRUE (refused->step (15.0));
    EXPECT_EQ (refused->notice().text, "Couldn't write the report.");

    // A folder where the report should be, a file where the picture's folder should be: nothing
    // is written and the ending hears so.
    const auto folderInTheWay = tmp.folder.getChildFile ("report.html");
    ASSERT_TRUE (folderInTheWay.createDirectory());
    const auto fileInTheWay = tmp.folder.getChildFile ("not-a-folder");
    ASSERT_TRUE (fileInTheWay.replaceWithText ("a file"));

    auto report = OutputJob::report (testOf (3, false), {}, folderInTheWay, endingThatSays ("written"));
    EXPECT_EQ (report->run().text, "failed");
    EXPECT_TRUE (folderInTheWay.isDirectory());
    auto picture = OutputJob::picture (testOf (3, false), {}, fileInTheWay.getChildFile ("picture.png"),
                                       endingThatSays ("written"));
    EXPECT_EQ (picture->run().text, "failed");
    EXPECT_EQ (fileInTheWay.loadFileAsString(), "a file");
}

TEST (OutputJob, ADroppedJobLeavesTheOldFileOrTheWholeNewOneAndNoHalfFile)
{
    TempFolder tmp ("kw-sliced");
    const auto t = testOf (37, false);
    const auto expected = tmp.folder.getChildFile ("expected.html");
    ASSERT_TRUE (ReportWriter::writeFile (ReportWriter::build (t.record, nullptr, {}), expected));
    const auto whole = bytesOf (expected);

    // Dropped after more and more steps: before any drawing, mid-drawing, while writing.
    for (const int steps : { 0, 1, 10, 36, 38, 39, 40, 41, 45, 60 })
    {
        const auto file = tmp.folder.getChildFile ("report.html");
        ASSERT_TRUE (file.replaceWithText ("old"));
        bool ended = false;
        {
            auto job = OutputJob::report (t, {}, file, endingThatSays ("done"));
            for (int i = 0; i < steps && ! ended; ++i)
                ended = job->step (0.0);
        }
        const auto now = bytesOf (file);
        EXPECT_TRUE (file.loadFileAsString() == "old" || now == whole) << steps;
        if (ended)
        {
            EXPECT_EQ (now, whole) << steps;
        }
        EXPECT_FALSE (pendingFileFor (file).exists()) << steps;
    }
}

TEST (OutputQueue, TheMessageLoopRunsBetweenSlicesAndTheNoticeComesAtTheEnd)
{
    TempFolder tmp ("kw-sliced");
    OutputQueue queue;
    juce::StringArray notices;
    const auto file = tmp.folder.getChildFile ("report.html");
    const auto t = testOf (37, true);
    const auto expected = tmp.folder.getChildFile ("expected.html");
    ASSERT_TRUE (ReportWriter::writeFile (ReportWriter::build (t.record, t.beforeOrNull(), Logo::image()), expected));
    ASSERT_TRUE (queue.start (OutputJob::report (t, Logo::image(), file, endingThatSays ("report written")),
                              [&] (const Notice& n)
                              { notices.add (n.text); }));

    // A callback posted now runs while the report is still being made, and so does each one it
    // posts in turn: the message thread gets control back between slices.
    int turnsWhileMaking = 0;
    std::function<void()> turn = [&]
    {
        if (! notices.isEmpty())
            return;
        ++turnsWhileMaking;
        juce::MessageManager::callAsync ([&]
                                         { turn(); });
    };
    juce::MessageManager::callAsync ([&]
                                     { turn(); });
    EXPECT_TRUE (notices.isEmpty()) << "nothing is written before the loop runs";

    dispatchUntilDone (queue);
    EXPECT_GE (turnsWhileMaking, 2);
    ASSERT_EQ (notices.size(), 1);
    EXPECT_EQ (notices[0], "report written");
    EXPECT_EQ (bytesOf (file), bytesOf (expected));
}

TEST (OutputQueue, ASecondRequestForAFileBeingMadeIsTurnedAway)
{
    TempFolder tmp ("kw-sliced");
    OutputQueue queue;
    juce::StringArray notices;
    const auto onNotice = [&] (const Notice& n)
    { notices.add (n.text); };
    const auto report = tmp.folder.getChildFile ("report.html");
    const auto picture = tmp.folder.getChildFile ("picture.png");
    const auto t = testOf (9, false);

    EXPECT_TRUE (queue.start (OutputJob::report (t, {}, report, endingThatSays ("report")), onNotice));
    EXPECT_FALSE (queue.start (OutputJob::report (t, {}, report, endingThatSays ("second report")), onNotice));
    EXPECT_TRUE (queue.isMaking (report));
    // Another file, and a refusal (no file), go ahead side by side.
    EXPECT_TRUE (queue.start (OutputJob::picture (t, {}, picture, endingThatSays ("picture")), onNotice));
    EXPECT_TRUE (queue.start (OutputJob::refused ({ "refused", {}, false }), onNotice));
    EXPECT_EQ (queue.jobsUnderWay(), 3);

    dispatchUntilDone (queue);
    notices.sort (false);
    EXPECT_EQ (notices.joinIntoString ("|"), "picture|refused|report");
    EXPECT_FALSE (queue.isMaking (report));
    // Once it has ended, the same file can be made again.
    EXPECT_TRUE (queue.start (OutputJob::report (t, {}, report, endingThatSays ("report again")), onNotice));
    dispatchUntilDone (queue);
    EXPECT_EQ (notices.size(), 4);
}

TEST (OutputQueue, DroppingTheQueueMidWayLeavesNoHalfFileAndSaysNothing)
{
    TempFolder tmp ("kw-sliced");
    const auto file = tmp.folder.getChildFile ("picture.png");
    ASSERT_TRUE (file.replaceWithText ("old"));
    juce::StringArray notices;
    {
        OutputQueue queue;
        ASSERT_TRUE (queue.start (OutputJob::picture (testOf (37, false), {}, file, endingThatSays ("picture")),
                                  [&] (const Notice& n)
                                  { notices.add (n.text); }));
        pumpMessages (20);
    }
    pumpMessages (20);
    const auto back = juce::ImageFileFormat::loadFrom (file);
    EXPECT_TRUE (file.loadFileAsString() == "old" || back.getWidth() == TestPicture::pictureWidth);
    EXPECT_FALSE (pendingFileFor (file).exists());
    EXPECT_TRUE (notices.isEmpty() || notices[0] == "picture");
}
