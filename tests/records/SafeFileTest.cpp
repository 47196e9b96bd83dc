/*
 * Tests the safe file writer through its results on disk: exact bytes after writeFileSafely and
 * writeTextSafely, no .new file left next to the target, a false result with the old content kept
 * when a write cannot happen, and, outside Windows, a file that always reads as one whole version
 * while a forked writer keeps replacing it and is killed at a random moment. Each test works in
 * its own TempFolder.
 */
#include "RecordsTestSupport.h"

#include "records/SafeFile.h"
#include "records/SafeJson.h"

#include <chrono>
#include <random>
#include <thread>

#if ! JUCE_WINDOWS
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kw;
using namespace kw::testing;

TEST (SafeFile, WritesCrLfJsonWithoutByteOrderMarkAndCreatesTheFolder)
{
    TempFolder tmp;
    const auto file = tmp.folder.getChildFile ("a/b/settings.json");
    auto* o = new juce::DynamicObject();
    juce::var value (o);
    o->setProperty ("sound", true);
    o->setProperty ("list", juce::Array<juce::var>{ 1, 2 });

    ASSERT_TRUE (writeFileSafely (file, value));
    const auto text = readText (file);
    // The expected text pins CRLF line ends, a two-space indent, no byte-order mark and the
    // properties in the order they were set.
    EXPECT_EQ (text, "{\r\n  \"sound\": true,\r\n  \"list\": [\r\n    1,\r\n    2\r\n  ]\r\n}");
    EXPECT_FALSE (pendingFileFor (file).exists()) << "the .new file is renamed, not copied";
    // pendingFileFor appends .new to the whole file name, extension included.
    EXPECT_EQ (pendingFileFor (file).getFileName(), "settings.json.new");
}

TEST (SafeFile, ReplacesTheTargetAndTruncatesALeftOverNewFile)
{
    TempFolder tmp;
    const auto file = tmp.folder.getChildFile ("test.json");
    writeText (file, std::string (5000, 'o'));
    // The 100000-byte left-over is far longer than the 12-byte new content, so a write that reused
    // it without truncating would leave its x's after the JSON.
    writeText (pendingFileFor (file), std::string (100000, 'x'));

    ASSERT_TRUE (writeTextSafely (file, "{\"short\": 1}"));
    EXPECT_EQ (readText (file), "{\"short\": 1}");
    EXPECT_FALSE (pendingFileFor (file).exists());
}

TEST (SafeFile, AFailedWriteReportsFalseAndLeavesTheTarget)
{
    TempFolder tmp;

    struct Case
    {
        const char* name;
        std::function<juce::File()> setUp;
    };

    const Case cases[] = {
        { "the .new name is taken by a folder", [&]
          {
              const auto f = tmp.folder.getChildFile ("one/test.json");
              writeText (f, "old one");
              // A folder at the .new path means the pending file cannot be created at all.
              pendingFileFor (f).createDirectory();
              return f;
          } },
        { "the target is a folder", [&]
          {
              const auto f = tmp.folder.getChildFile ("two/test.json");
              // The target path is a folder holding a file, so it cannot be replaced by a file.
              writeText (f.getChildFile ("inside"), "old two");
              return f;
          } },
        { "the parent is a file", [&]
          {
              // A plain file where a parent folder must be means the folder cannot be made.
              writeText (tmp.folder.getChildFile ("three"), "plain file");
              return tmp.folder.getChildFile ("three/test.json");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.setUp();
        // The marker stands in for a missing file so the before and after text can still be
        // compared as strings.
        const auto before = file.existsAsFile() ? readText (file) : std::string ("<none>");
        EXPECT_FALSE (writeTextSafely (file, "new content"));
        EXPECT_EQ (file.existsAsFile() ? readText (file) : std::string ("<none>"), before);
    }

    // A default-constructed juce::File has an empty path, which must fail as well.
    EXPECT_FALSE (writeTextSafely (juce::File(), "x"));
}

#if ! JUCE_WINDOWS // the writer is a forked child
// A child process rewrites one file over and over, alternating two contents of different
// sizes, and is killed at a random moment. Whenever the file is looked at (while the child
// runs, and after it died) it must hold one of the two complete contents.
TEST (SafeFile, AKilledWriterLeavesTheOldOrTheNewCompleteFile)
{
    TempFolder tmp;
    const auto file = tmp.folder.getChildFile ("test.json");
    // The two contents differ in size, so a cut-off or mixed file cannot match either one.
    const std::string contents[2] = { "{\"a\": \"" + std::string (60000, 'a') + "\"}",
                                      "{\"b\": \"" + std::string (140000, 'b') + "\"}" };
    ASSERT_TRUE (writeTextSafely (file, contents[0]));

    // A fixed seed makes the kill delays the same on every run.
    std::mt19937 random (12345);
    std::uniform_int_distribution<int> delayMicros (0, 4000);
    int killedWithBOnDisk = 0, killedWithAOnDisk = 0;

    for (int round = 0; round < 16; ++round)
    {
        const auto startText = readText (file);
        const int startIndex = startText == contents[0] ? 0 : 1;
        ASSERT_EQ (startText, contents[startIndex]);

        const pid_t child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            // The child starts with the other content (i = 1), so its first write changes the
            // file; _exit leaves without running the test framework's exit handlers, and code 3
            // marks a failed write.
            for (int i = 1;; ++i)
                if (! writeTextSafely (file, contents[(startIndex + i) % 2]))
                    _exit (3);
        }

        // Whatever fails below, the writer does not outlive this round.
        struct Reaper
        {
            pid_t pid;
            int status = 0;

            int stop()
            {
                // Zeroing pid makes the destructor's call do nothing after an explicit stop; the
                // status of that earlier wait is returned again.
                if (pid > 0)
                {
                    kill (pid, SIGKILL);
                    waitpid (pid, &status, 0);
                    pid = 0;
                }
                return status;
            }

            ~Reaper() { stop(); }
        } reaper{ child };

        // Wait until the child has replaced the file at least once, checking every read.
        bool changed = false;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        // Reads run back to back for up to 20 seconds, each checked whole, so reads overlap the
        // child's writes.
        while (! changed && std::chrono::steady_clock::now() < giveUp)
        {
            const auto seen = readText (file);
            ASSERT_TRUE (seen == contents[0] || seen == contents[1]) << "partial file seen, size " << seen.size();
            changed = seen != startText;
        }

        // A delay of 0 to 4000 microseconds lands the kill at different points within a write.
        std::this_thread::sleep_for (std::chrono::microseconds (delayMicros (random)));
        const int status = reaper.stop();
        ASSERT_TRUE (changed) << "the writer never replaced the file";
        // A child that stopped by itself exited with 3 after a failed write rather than being
        // killed.
        ASSERT_TRUE (WIFSIGNALED (status)) << "the writer stopped on its own";

        const auto after = readText (file);
        ASSERT_TRUE (after == contents[0] || after == contents[1]) << "partial file after a kill, size " << after.size();
        (after == contents[0] ? killedWithAOnDisk : killedWithBOnDisk)++;

        // Readers never look at the .new file; the next write replaces it.
        EXPECT_TRUE (isJsonObject (parseJsonSafely (juce::String (after))));
    }

    EXPECT_GT (killedWithAOnDisk + killedWithBOnDisk, 0);
    // A normal write must still succeed after all the kills.
    ASSERT_TRUE (writeTextSafely (file, contents[0]));
    EXPECT_EQ (readText (file), contents[0]);
}
#endif
