#pragma once

// Saves tests into the history on a thread of its own, so that the window never waits for the
// disk: the message thread hands over a record and a snapshot of its recording (cheap: the full
// pieces of the recording are shared, not copied), the worker writes them with
// HistoryStore::saveTestWithRecording, and the message thread collects how each save went. A
// save asked for while another is being written waits, and only the newest waiting save of each
// test is kept, so saves are never doubled (nor is a reset test's last save dropped). On its first run the worker also finishes saves that a kill
// interrupted. Every member but the worker's own run is for the message thread.
//
// Usage: saver.save (record, recording.snapshot (names));   each tick: for (auto& d : saver.takeDone()) ...
//        quitting: saver.waitUntilIdle (TestSaver::quitWaitMs);

#include "analysis/EventRecording.h"
#include "analysis/RecordTypes.h"
#include "records/HistoryStore.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kw
{

class TestSaver final : private juce::Thread
{
public:
    /** How long quitting waits for the last save to reach the disk. */
    static constexpr int quitWaitMs = 10000;

    /** newestToCheck: how many of the newest tests the first run checks besides interrupted ones. */
    explicit TestSaver (HistoryStore store, int newestToCheck = 1);
    /** Gives up a save still being written (its ".new" files are removed, the previous good files
        stay) and stops the worker: call waitUntilIdle first to keep it. */
    ~TestSaver() override;

    /** How one save went. */
    struct Done
    {
        std::uint64_t test = 0; // testNumber() when it was handed over
        std::string id;
        bool saved = false; // test.json and the recording are on disk
        juce::String error; // why not, naming the folder and the cause
    };

    /** Gives a record without an id this test's folder (the one its earlier attempts were given,
        so failed saves reuse one folder), then hands it and its recording to the worker; returns
        the id. A recording of the same test with the same events as its last good save is not
        written again. Pass the record with std::move when it is not needed afterwards: a test
        of many busy controls is a large record. */
    std::string save (TestRecord record, std::optional<EventRecording::Snapshot> recording);

    /** A new test: its first save takes a new folder. */
    void startNewTest();
    std::uint64_t testNumber() const noexcept { return test; }

    /** A save is waiting or being written (the check at start does not count: a save handed
        over meanwhile simply waits for it). */
    bool isBusy() const;
    /** A save of the test with this id is waiting or being written. */
    bool isSaving (const std::string& id) const;

    /** Waits until every save handed over is written or has failed, at most timeoutMs (-1: no
        limit). False when the time ran out first. */
    bool waitUntilIdle (int timeoutMs);

    /** The saves that finished since the last call, oldest first. */
    std::vector<Done> takeDone();

    const HistoryStore& history() const noexcept { return store; }

private:
    struct Job
    {
        TestRecord record;
        std::optional<EventRecording::Snapshot> recording;
        std::uint64_t test = 0;
    };

    void run() override;
    Done write (Job& job);

    const HistoryStore store;
    const int newestToCheck;
    std::uint64_t test = 1;
    std::string reservedId; // the folder this test's saves go to, once it has one

    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> waiting; // at most one per test: a newer save of a test replaces its waiting one
    bool writing = false, checkedAtStart = false, stopping = false;
    std::string writingId; // of the save being written
    std::vector<Done> done;

    // The worker's memory of the last recording it wrote, so that an unchanged one is skipped.
    struct Written
    {
        std::string id;
        std::size_t events = 0;
        bool cut = false;
        RecordingStamp stamp;
    };
    Written lastRecording;

    JUCE_DECLARE_NON_COPYABLE (TestSaver)
};

} // namespace kw
