// Files that are not what they should be, and disks that refuse to write: devices and pipes are
// refused without blocking, refused files are kept aside, and a save that fails says why and
// keeps the previous good file.
#include "RecordsTestSupport.h"

#include "records/HistoryStore.h"
#include "records/SafeFile.h"
#include "records/SafeJson.h"
#include "records/TestFile.h"

#if ! JUCE_WINDOWS // pipes, sockets, devices, file-size limits and mounts are POSIX matters
#include <csignal>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kw;
using namespace kw::testing;

namespace
{
juce::String dated (const juce::String& name)
{
    return name + ".damaged-" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
}

#if ! JUCE_WINDOWS
// A unix socket bound at a path; closed (the path stays) when the test ends.
struct BoundSocket
{
    explicit BoundSocket (const juce::File& at)
    {
        fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto path = at.getFullPathName().toStdString();

        if (fd >= 0 && path.size() < sizeof (address.sun_path))
        {
            std::copy (path.begin(), path.end(), address.sun_path);
            bound = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        }
    }

    ~BoundSocket()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int fd = -1;
    bool bound = false;
};

// Limits the size of any file this process writes (a full disk without a mount), with the
// signal that would otherwise end the process ignored; both are restored at the end.
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ok = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit saved{};
    void (*previousHandler) (int) = nullptr;
    bool ok = false;
};

#endif
} // namespace

#if ! JUCE_WINDOWS
TEST (FileTrouble, OnlyRegularFilesAreReadAndOthersAreRefusedAtOnce)
{
    TempFolder tmp;
    const auto regular = tmp.folder.getChildFile ("labels.json");
    writeText (regular, "{\"a\": 1}");
    const auto fifo = tmp.folder.getChildFile ("pipe.json");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const BoundSocket socket (tmp.folder.getChildFile ("socket.json"));
    ASSERT_TRUE (socket.bound);
    const auto big = tmp.folder.getChildFile ("big.json");
    writeText (big, "{}");
    std::filesystem::resize_file (big.getFullPathName().toStdString(), 2000); // sparse

    struct Case
    {
        juce::File file;
        FileBytes::Status status;
        juce::String error;
        std::size_t bytes;
    };

    // A pipe with no writer would block a plain open for ever; /dev/zero would never end.
    const Case cases[] = {
        { regular, FileBytes::Status::read, "", 8 },
        { tmp.folder.getChildFile ("missing.json"), FileBytes::Status::missing, "", 0 },
        { tmp.folder, FileBytes::Status::refused, "it is not a regular file", 0 },
        { fifo, FileBytes::Status::refused, "it is not a regular file", 0 },
        { tmp.folder.getChildFile ("socket.json"), FileBytes::Status::refused, "it is not a regular file", 0 },
        { juce::File ("/dev/zero"), FileBytes::Status::refused, "it is not a regular file", 0 },
        { juce::File ("/dev/null"), FileBytes::Status::refused, "it is not a regular file", 0 },
        { big, FileBytes::Status::refused, "it is too large", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        const auto read = readRegularFile (c.file, 1000);
        EXPECT_EQ (read.status, c.status);
        EXPECT_EQ (read.error, c.error);
        EXPECT_EQ (read.bytes.getSize(), c.bytes);
    }

    // The JSON readers (labels, settings, history entries, compared tests) go the same way.
    EXPECT_EQ (readJsonFileChecked (fifo).status, JsonFileRead::Status::refused);
    EXPECT_EQ (readJsonFileChecked (juce::File ("/dev/zero")).error, "it is not a regular file");
    EXPECT_TRUE (readJsonFileSafely (fifo).isVoid());
}

TEST (FileTrouble, AHistoryEntryThatIsAPipeIsSkippedWithoutBlocking)
{
    TempFolder tmp;
    HistoryStore history (tmp.folder, []
                          { return std::int64_t{ 1700000000000 }; });
    auto good = sampleRecord();
    good.id.clear();
    ASSERT_TRUE (history.saveTest (good));

    const auto pipeFolder = history.testFolder ("2000-01-01 00-00-00");
    ASSERT_TRUE (pipeFolder.createDirectory().wasOk());
    ASSERT_EQ (::mkfifo (pipeFolder.getChildFile ("test.json").getFullPathName().toRawUTF8(), 0600), 0);

    TestRecord loaded;
    EXPECT_FALSE (history.loadTest ("2000-01-01 00-00-00", loaded));
    const auto listed = history.listTests (10);
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].id, good.id);
}

#endif

TEST (FileTrouble, CopiesKeptAsideNeverReplaceAnEarlierCopy)
{
    TempFolder tmp;
    const auto file = tmp.folder.getChildFile ("settings.json");
    std::vector<juce::File> copies;

    for (int round = 1; round <= 3; ++round)
    {
        writeText (file, "damaged " + std::to_string (round));
        juce::String why;
        copies.push_back (moveAside (file, &why));
        ASSERT_NE (copies.back(), juce::File()) << why;
        EXPECT_FALSE (file.exists());
    }

    EXPECT_EQ (copies[0].getFileName(), dated ("settings.json"));
    EXPECT_EQ (copies[1].getFileName(), dated ("settings.json") + "-2");
    EXPECT_EQ (copies[2].getFileName(), dated ("settings.json") + "-3");

    for (int round = 1; round <= 3; ++round)
        EXPECT_EQ (readText (copies[(size_t) round - 1]), "damaged " + std::to_string (round));

    juce::String why;
    EXPECT_EQ (moveAside (tmp.folder.getChildFile ("not there.json"), &why), juce::File());
#if JUCE_WINDOWS
    EXPECT_TRUE (why.isNotEmpty() && why != "no free name for a copy") << why;
#else
    EXPECT_EQ (why, "No such file or directory");
#endif
}

#if ! JUCE_WINDOWS

TEST (FileTrouble, AFailedSaveSaysWhyKeepsThePreviousGoodTestAndLeavesNoNewFile)
{
    struct Case
    {
        const char* name;
        // Makes the next save of the test in the folder fail; returns the cause it should give.
        std::function<juce::String (const juce::File& testFolder)> breakIt;
        std::function<void (const juce::File& testFolder)> repair;
    };

    std::unique_ptr<FileSizeLimit> limit;

    const Case cases[] = {
        { "full disk",
          [&] (const juce::File&)
          {
              // Much smaller than the test: its write fails part way, as on a full disk.
              limit = std::make_unique<FileSizeLimit> (512);
              return juce::String (limit->ok ? "File too large" : "");
          },
          [&] (const juce::File&)
          { limit.reset(); } },
        { "unwritable folder",
          [] (const juce::File& folder)
          {
              // Root ignores permissions, so the folder is made unusable by a file in the way
              // of the ".new" name as well as by its mode.
              folder.setReadOnly (true, false);
              if (::geteuid() != 0)
                  return juce::String ("Permission denied");
              pendingFileFor (folder.getChildFile ("test.json")).createDirectory();
              return juce::String ("Is a directory");
          },
          [] (const juce::File& folder)
          {
              folder.setReadOnly (false, false);
              pendingFileFor (folder.getChildFile ("test.json")).deleteRecursively();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder tmp;
        HistoryStore history (tmp.folder);
        auto record = sampleRecord();
        record.id.clear();
        ASSERT_TRUE (history.saveTest (record));
        const auto folder = history.testFolder (record.id);
        const auto file = folder.getChildFile ("test.json");
        const auto good = readText (file);

        const auto cause = c.breakIt (folder);
        ASSERT_TRUE (cause.isNotEmpty()) << "could not set up the failure";

        record.notes = std::string (20000, 'n');
        juce::String error;
        const bool saved = history.saveTest (record, &error);
        c.repair (folder);

        EXPECT_FALSE (saved);
        EXPECT_EQ (error, "Could not save the test in " + folder.getFullPathName() + ": " + cause + ".");
        EXPECT_EQ (readText (file), good) << "the previous good test is kept";
        EXPECT_FALSE (pendingFileFor (file).exists()) << "no partial .new file is left";

        // The next save, with the trouble gone, writes the whole test.
        ASSERT_TRUE (history.saveTest (record, &error));
        TestRecord loaded;
        ASSERT_TRUE (history.loadTest (record.id, loaded));
        EXPECT_EQ (loaded.notes, record.notes);
    }
}

TEST (FileTrouble, AReallyFullDiskKeepsThePreviousGoodTest)
{
    // A 64 KiB memory file system, mounted in a mount namespace of a child process of its own so
    // that nothing outside the child ever sees it. Needs the right to mount (root here); the
    // file-size limit case above covers the same path everywhere else.
    TempFolder tmp;
    const auto disk = tmp.folder.getChildFile ("disk");
    ASSERT_TRUE (disk.createDirectory().wasOk());
    const auto report = tmp.folder.getChildFile ("report.txt");

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        const auto path = disk.getFullPathName().toStdString();

        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount ("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit (77);

        HistoryStore history (disk);
        auto record = sampleRecord();
        record.id.clear();

        if (! history.saveTest (record))
            ::_exit (2);

        const auto file = history.testFolder (record.id).getChildFile ("test.json");
        const auto good = file.loadFileAsString();

        // Fill the disk to the last block.
        {
            juce::FileOutputStream filler (disk.getChildFile ("filler"));
            const std::string block (4096, 'f');
            while (filler.write (block.data(), block.size()) && filler.getStatus().wasOk())
                filler.flush();
        }

        record.notes = std::string (20000, 'n');
        juce::String error;
        const bool saved = history.saveTest (record, &error);
        const bool kept = file.loadFileAsString() == good;
        const bool noNewFile = ! pendingFileFor (file).exists();

        disk.getChildFile ("filler").deleteFile();
        const bool savedLater = history.saveTest (record);

        report.replaceWithText (juce::String (saved ? "saved" : "failed") + "\n" + error + "\n" + (kept ? "kept" : "lost") + "\n"
                                + (noNewFile ? "clean" : "left .new") + "\n" + (savedLater ? "saved later" : "not saved later"));
        ::_exit (0);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));

    if (WEXITSTATUS (status) == 77)
        GTEST_SKIP() << "mounting a memory file system is not allowed here";

    ASSERT_EQ (WEXITSTATUS (status), 0);
    const auto lines = juce::StringArray::fromLines (report.loadFileAsString());
    ASSERT_EQ (lines.size(), 5);
    EXPECT_EQ (lines[0], "failed");
    EXPECT_TRUE (lines[1].startsWith ("Could not save the test in " + disk.getFullPathName())) << lines[1];
    EXPECT_TRUE (lines[1].endsWith (": No space left on device.")) << lines[1];
    EXPECT_EQ (lines[2], "kept");
    EXPECT_EQ (lines[3], "clean");
    EXPECT_EQ (lines[4], "saved later");
}
#endif

#if ! JUCE_WINDOWS
TEST (FileTrouble, ARecordingThatCannotBeSavedIsReportedAndItsTestSaysSo)
{
    TempFolder tmp;
    HistoryStore history (tmp.folder);
    EventRecording small, large;
    for (int i = 0; i < 100000; ++i)
        (i < 50 ? small : large).add (MidiEvent{ 0, i * 1.0, 0xB0, 7, static_cast<std::uint8_t> (i % 128) });
    const auto names = [] (std::int32_t)
    { return std::string ("Knob box"); };

    auto record = sampleRecord();
    record.id.clear();
    const auto first = small.snapshot (names);
    ASSERT_TRUE (history.saveTestWithRecording (record, &first));
    const auto folder = history.testFolder (record.id);
    const auto goodRecording = readText (history.recordingFile (record.id));

    // Room for the test but not for its recording, as on a nearly full disk.
    juce::String error;
    bool saved = true;
    {
        FileSizeLimit limit (64 * 1024);
        ASSERT_TRUE (limit.ok);
        const auto second = large.snapshot (names);
        record.notes = "later";
        saved = history.saveTestWithRecording (record, &second, &error);
    }

    EXPECT_FALSE (saved);
    EXPECT_EQ (error, "Could not save the recording of the test in " + folder.getFullPathName() + ": File too large.");
    EXPECT_EQ (readText (history.recordingFile (record.id)), goodRecording) << "the earlier recording is kept";
    EXPECT_FALSE (pendingFileFor (history.recordingFile (record.id)).exists());

    // The test's results are saved all the same, and say that the recording beside them is not theirs.
    TestRecord loaded;
    ASSERT_TRUE (history.loadTest (record.id, loaded));
    EXPECT_EQ (loaded.notes, "later");
    EXPECT_EQ (loaded.recording.state, RecordingStamp::State::notSaved);
    EXPECT_FALSE (history.canReplay (loaded));
}

TEST (FileTrouble, AFailedSaveNamesTheRealCauseOfAFolderThatCannotBeMade)
{
    TempFolder tmp;
    const auto report = tmp.folder.getChildFile ("report.txt");
    const auto data = tmp.folder.getChildFile ("data");
    ASSERT_TRUE (data.createDirectory().wasOk());
    ASSERT_TRUE (data.setReadOnly (true, false));
    ASSERT_TRUE (report.create().wasOk());
    ::chmod (report.getFullPathName().toRawUTF8(), 0666);

    // As an ordinary user (root ignores a folder's permissions), in a child of its own.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        if (::geteuid() == 0 && (::setgid (65534) != 0 || ::setuid (65534) != 0))
            ::_exit (77);

        HistoryStore history (data);
        auto record = sampleRecord();
        record.id.clear();
        juce::String error;
        const bool saved = history.saveTest (record, &error);
        juce::FileOutputStream out (report);
        out.setPosition (0);
        out.truncate();
        out.writeText (juce::String (saved ? "saved" : "failed") + "\n" + error, false, false, nullptr);
        out.flush();
        ::_exit (0);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    data.setReadOnly (false, false);
    ASSERT_TRUE (WIFEXITED (status));
    if (WEXITSTATUS (status) == 77)
        GTEST_SKIP() << "cannot become an ordinary user here";

    const auto lines = juce::StringArray::fromLines (report.loadFileAsString());
    ASSERT_EQ (lines.size(), 2) << report.loadFileAsString();
    EXPECT_EQ (lines[0], "failed");
    EXPECT_TRUE (lines[1].endsWith (": Permission denied.")) << lines[1];
}
#endif
