// A test's test.json and recording.mid are saved as a pair: a kill between any two file steps of a
// save leaves both as they were or both new (the next start finishing the save), a pair that
// still disagrees is named and not offered for replay, and the saver's worker keeps only the
// newest waiting save, finishes the one in progress when asked to wait, and reuses one folder
// for failed attempts.
#include "RecordsTestSupport.h"

#include "records/HistoryStore.h"
#include "records/SafeFile.h"
#include "records/TestSaver.h"
#include "records/UserNotices.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#if ! JUCE_WINDOWS
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kw;
using namespace kw::testing;

namespace
{
constexpr std::int64_t someStart = 1741788333000;

TestRecord namedRecord (const std::string& notes)
{
    TestRecord r;
    r.started = someStart;
    r.ended = someStart + 1000;
    r.notes = notes;
    return r;
}

// A recording of n control changes of one input, more than one piece long when n is large.
EventRecording::Snapshot recordingOf (int n)
{
    EventRecording recording;
    for (int i = 0; i < n; ++i)
        recording.add (MidiEvent{ 0, i * 1.5, 0xB0, 7, static_cast<std::uint8_t> (i % 128) });
    return recording.snapshot ([] (std::int32_t)
                               { return std::string ("Knob box"); });
}

std::string bytesOf (const EventRecording::Snapshot& s)
{
    const auto b = s.bytes();
    return { b.begin(), b.end() };
}

// The step hook of a forked child: ends the process, as a kill would, at the chosen step.
std::atomic<int> stepsBeforeKill{ 0 };

void killAtChosenStep (const char*)
{
    if (--stepsBeforeKill == 0)
        ::_exit (42);
}
} // namespace

TEST (SavePair, SnapshotsGiveTheSameFileAsTheRecordingAndStayAsTaken)
{
    // Across piece boundaries, with events still being put in order at the end.
    EventRecording recording;
    const auto names = [] (std::int32_t s)
    { return "Input " + std::to_string (s); };
    std::vector<std::uint8_t> before;
    std::optional<EventRecording::Snapshot> taken;

    for (int i = 0; i < 60000; ++i)
    {
        recording.add (MidiEvent{ i % 3, i * 0.25, static_cast<std::uint8_t> (0xB0 + i % 2), 1, static_cast<std::uint8_t> (i % 128) });
        if (i == 40000)
        {
            taken = recording.snapshot (names);
            before = recording.toMidiFile (names);
        }
    }

    EXPECT_EQ (taken->bytes(), before) << "later events do not reach a snapshot";
    EXPECT_EQ (taken->size(), before.size());
    EXPECT_EQ (taken->events(), 40001u);
    const auto now = recording.snapshot (names);
    EXPECT_EQ (now.bytes(), recording.toMidiFile (names));
    EXPECT_GT (now.size(), 3 * EventRecording::pieceBytes);
}

#if ! JUCE_WINDOWS // the saves are made by forked children
TEST (SavePair, AKillBetweenAnyTwoFileStepsLeavesEveryTestWholeAndReplayable)
{
    struct Case
    {
        const char* name;
        bool earlierSave; // the test was saved before, with a shorter recording
    };

    for (const auto& c : { Case{ "first save", false }, Case{ "later save", true } })
    {
        SCOPED_TRACE (c.name);
        const auto oldRecording = recordingOf (500);
        const auto newRecording = recordingOf (90000);
        int killedAt = 0;

        for (int step = 1;; ++step)
        {
            SCOPED_TRACE ("killed at step " + std::to_string (step));
            TempFolder tmp;
            HistoryStore store (tmp.folder);
            auto record = namedRecord ("old");
            if (c.earlierSave)
                ASSERT_TRUE (store.saveTestWithRecording (record, &oldRecording));
            else
                store.assignId (record);

            const pid_t child = ::fork();
            ASSERT_GE (child, 0);

            if (child == 0)
            {
                stepsBeforeKill = step;
                setSaveStepHook (killAtChosenStep);
                auto next = record;
                next.notes = "new";
                ::_exit (store.saveTestWithRecording (next, &newRecording) ? 0 : 1);
            }

            int status = 0;
            ASSERT_EQ (::waitpid (child, &status, 0), child);
            ASSERT_TRUE (WIFEXITED (status));
            ASSERT_NE (WEXITSTATUS (status), 1) << "the save failed";

            // The next start.
            UserNotices::take();
            EXPECT_TRUE (store.finishInterruptedSaves (1).empty()) << "no pair disagrees";

            const auto listed = store.listTests (10);
            if (listed.empty())
            {
                EXPECT_FALSE (c.earlierSave) << "a saved test never disappears";
            }
            else
            {
                ASSERT_EQ (listed.size(), 1u);
                const auto& saved = listed[0];
                ASSERT_TRUE (saved.notes == "old" || saved.notes == "new") << saved.notes;
                EXPECT_TRUE (store.canReplay (saved));
                EXPECT_TRUE (store.recordingMatches (saved));
                EXPECT_EQ (readText (store.recordingFile (saved.id)), bytesOf (saved.notes == "new" ? newRecording : oldRecording));
            }

            for (const auto& f : store.testFolder (record.id).findChildFiles (juce::File::findFilesAndDirectories, false))
                EXPECT_FALSE (f.getFileName().endsWith (".new")) << f.getFileName().toStdString() << " is left";

            if (WEXITSTATUS (status) == 0)
            {
                ASSERT_FALSE (listed.empty());
                EXPECT_EQ (listed[0].notes, "new");
                killedAt = step - 1;
                break;
            }
        }

        // Recording: created, written in pieces, flushed, closed; test.json the same and renamed;
        // then the recording renamed.
        EXPECT_GT (killedAt, 10);
    }
}
#endif

TEST (SavePair, APairThatDisagreesIsNamedAtStartAndNotOfferedForReplay)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& recording)> damage;
        bool sizeTells; // a listing (size only) already sees it
    };

    const Case cases[] = {
        { "shorter", [] (const juce::File& f)
          { ASSERT_TRUE (f.replaceWithData ("MThd", 4)); },
          true },
        { "same size, other bytes", [] (const juce::File& f)
          {
              auto bytes = readText (f);
              bytes[bytes.size() - 6] ^= 0x01;
              ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size()));
          },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder tmp;
        HistoryStore store (tmp.folder);
        auto record = namedRecord ("n");
        const auto recording = recordingOf (300);
        ASSERT_TRUE (store.saveTestWithRecording (record, &recording));
        EXPECT_TRUE (store.finishInterruptedSaves (1).empty());

        c.damage (store.recordingFile (record.id));
        const auto notices = store.finishInterruptedSaves (1);
        ASSERT_EQ (notices.size(), 1u);
        EXPECT_EQ (notices[0], "The recording saved with the test " + juce::String (record.id)
                                   + " does not match its results: it is kept, but it cannot be replayed.");

        TestRecord saved;
        ASSERT_TRUE (store.loadTest (record.id, saved));
        EXPECT_EQ (store.canReplay (saved), ! c.sizeTells);
        EXPECT_FALSE (store.recordingMatches (saved));
        EXPECT_TRUE (store.recordingFile (record.id).existsAsFile()) << "the recording is kept";
    }
}

TEST (SavePair, TestsSavedBeforeRecordingsWereNamedStayReplayable)
{
    TempFolder tmp;
    HistoryStore store (tmp.folder);
    auto record = namedRecord ("n");
    ASSERT_TRUE (store.saveTest (record));
    EXPECT_FALSE (store.canReplay (record)) << "no recording";
    const auto bytes = bytesOf (recordingOf (10));
    ASSERT_TRUE (store.saveRecording (record.id, { bytes.begin(), bytes.end() }));

    TestRecord saved;
    ASSERT_TRUE (store.loadTest (record.id, saved));
    EXPECT_EQ (saved.recording.state, RecordingStamp::State::unknown);
    EXPECT_TRUE (store.canReplay (saved));
    EXPECT_TRUE (store.finishInterruptedSaves (1).empty());
}

namespace
{
// Holds the saver's worker at its first file step until released, and counts test.json saves.
struct WorkerGate
{
    static inline std::mutex m;
    static inline std::condition_variable cv;
    static inline bool open = true, held = false;
    static inline std::atomic<int> renames{ 0 };

    static void step (const char* what)
    {
        std::unique_lock<std::mutex> hold (m);
        if (std::string (what) == "renamed")
            ++renames;
        held = true;
        cv.notify_all();
        cv.wait (hold, []
                 { return open; });
    }

    static void close()
    {
        std::lock_guard<std::mutex> hold (m);
        open = false;
        held = false;
        renames = 0;
    }

    static void waitUntilHeld()
    {
        std::unique_lock<std::mutex> hold (m);
        cv.wait (hold, []
                 { return held; });
    }

    static void release()
    {
        {
            std::lock_guard<std::mutex> hold (m);
            open = true;
        }
        cv.notify_all();
    }
};
} // namespace

TEST (TestSaver, KeepsOnlyTheNewestWaitingSaveOfATestAndFinishesTheOneInProgress)
{
    TempFolder tmp;
    HistoryStore store (tmp.folder);
    WorkerGate::close();
    setSaveStepHook (WorkerGate::step);
    std::string id;

    {
        TestSaver saver (store);
        ASSERT_TRUE (saver.waitUntilIdle (10000)) << "the check at start";

        auto first = namedRecord ("first");
        first.id = saver.save (first, recordingOf (100));
        WorkerGate::waitUntilHeld(); // the worker is inside the first save
        EXPECT_TRUE (saver.isBusy());
        EXPECT_FALSE (saver.waitUntilIdle (50)) << "bounded: the time runs out";

        // Two more while it writes: only the newest is written after it, in the same folder.
        for (const auto* notes : { "second", "third" })
        {
            auto next = namedRecord (notes);
            next.id = saver.save (next, recordingOf (200));
            EXPECT_EQ (next.id, first.id);
        }

        // A new test's save while the old one's waits: both are written, the old one first.
        saver.startNewTest();
        auto other = namedRecord ("other test");
        other.id = saver.save (other, recordingOf (50));
        EXPECT_NE (other.id, first.id);

        std::thread releaser ([]
                              {
                                  std::this_thread::sleep_for (std::chrono::milliseconds (100));
                                  WorkerGate::release(); });
        EXPECT_TRUE (saver.waitUntilIdle (10000)) << "quitting waits for the save in progress";
        releaser.join();

        const auto done = saver.takeDone();
        ASSERT_EQ (done.size(), 3u);
        EXPECT_TRUE (done[0].saved && done[1].saved && done[2].saved);
        EXPECT_EQ (done[1].id, first.id);
        EXPECT_EQ (done[2].id, other.id);
        id = first.id;
    }
    setSaveStepHook (nullptr);

    TestRecord saved;
    ASSERT_TRUE (store.loadTest (id, saved));
    EXPECT_EQ (saved.notes, "third");
    EXPECT_TRUE (store.recordingMatches (saved));
    EXPECT_EQ (readText (store.recordingFile (id)), bytesOf (recordingOf (200)));
}

TEST (TestSaver, FailedSavesReuseOneFolderAndANewTestTakesANewOne)
{
    TempFolder tmp;
    HistoryStore store (tmp.folder);
    TestSaver saver (store);
    ASSERT_TRUE (saver.waitUntilIdle (10000));

    // The first attempt is held at its first step while a folder is put where test.json.new
    // must go: from then on every save of this test fails.
    WorkerGate::close();
    setSaveStepHook (WorkerGate::step);
    auto record = namedRecord ("n");
    record.id = saver.save (record, recordingOf (10));
    WorkerGate::waitUntilHeld();
    const auto blocker = pendingFileFor (store.testFolder (record.id).getChildFile ("test.json"));
    ASSERT_TRUE (blocker.createDirectory().wasOk());
    WorkerGate::release();
    ASSERT_TRUE (saver.waitUntilIdle (10000));
    setSaveStepHook (nullptr);

    auto done = saver.takeDone();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        auto r = namedRecord ("n");
        r.id = saver.save (r, recordingOf (10));
        EXPECT_EQ (r.id, record.id);
        ASSERT_TRUE (saver.waitUntilIdle (10000));
        for (auto& d : saver.takeDone())
            done.push_back (d);
    }

    ASSERT_EQ (done.size(), 3u);
    for (const auto& d : done)
    {
        EXPECT_FALSE (d.saved);
        EXPECT_EQ (d.error, "Could not save the test in " + store.testFolder (record.id).getFullPathName() + ": Is a directory.");
    }
    EXPECT_EQ (store.historyFolder().findChildFiles (juce::File::findDirectories, false).size(), 1)
        << "one folder for every attempt";

    ASSERT_TRUE (blocker.deleteRecursively());
    auto again = namedRecord ("n");
    again.id = saver.save (again, recordingOf (10));
    ASSERT_TRUE (saver.waitUntilIdle (10000));
    EXPECT_TRUE (saver.takeDone().at (0).saved);
    EXPECT_EQ (again.id, record.id);

    saver.startNewTest();
    auto fresh = namedRecord ("fresh");
    fresh.id = saver.save (fresh, recordingOf (10));
    EXPECT_EQ (fresh.id, record.id + " (2)");
    ASSERT_TRUE (saver.waitUntilIdle (10000));
}
