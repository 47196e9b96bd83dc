/*
 * Moves test saves off the message thread through a queue guarded by `lock`. save() places a Job
 * in `waiting`. The worker pops each job, writes it through the history store outside the lock,
 * and appends a Done that takeDone hands back. The condition variable `changed` wakes the worker
 * when a job arrives, and wakes waiters whenever the state changes. Before serving any job, the
 * worker finishes interrupted saves and sets checkedAtStart, and waitUntilIdle also waits for that
 * flag.
 */
#include "records/TestSaver.h"

#include "records/UserNotices.h"

#include <algorithm>
#include <chrono>

namespace kw
{

TestSaver::TestSaver (HistoryStore s, int newest)
    : juce::Thread ("Test saver")
    , store (std::move (s))
    , newestToCheck (newest)
{
    // Started only in the body, once store and newestToCheck are set, because run reads both from
    // its first step.
    startThread();
}

TestSaver::~TestSaver()
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        // Set under the lock so that the worker's wait and waitUntilIdle's predicate both see it
        // and return; the jobs still queued are dropped unwritten.
        stopping = true;
        waiting.clear();
    }
    signalThreadShouldExit();
    changed.notify_all();
    // The write in progress gives up at its next piece, so this wait is short.
    stopThread (-1);
}

std::string TestSaver::save (TestRecord record, std::optional<EventRecording::Snapshot> recording)
{
    if (record.id.empty())
    {
        // Only the first id-less save of a test asks the store for a folder; later ones reuse it,
        // so two failed attempts of one test both land in the same folder.
        if (reservedId.empty())
        {
            store.assignId (record);
            reservedId = record.id;
        }
        else
            record.id = reservedId;
    }

    auto id = record.id;
    // Carries the current test number so that its Done can be matched to the test it came from,
    // even after startNewTest.
    Job job{ std::move (record), std::move (recording), test };
    {
        const std::lock_guard<std::mutex> hold (lock);
        // A save of the same test still waiting is older than this one: only the newest is worth
        // writing. Another test's (the one on screen before a reset) keeps its place.
        auto same = std::find_if (waiting.begin(), waiting.end(), [&id] (const Job& j)
                                  { return j.record.id == id; });
        // The swap leaves the older job in `job`, which is destroyed when the function returns,
        // after the lock is released.
        if (same != waiting.end())
            std::swap (*same, job);
        else
            waiting.push_back (std::move (job));
    }
    changed.notify_all();
    return id; // a replaced job is let go here, outside the lock
}

void TestSaver::startNewTest()
{
    // Jobs already queued keep the number they were given.
    ++test;
    reservedId.clear();
}

bool TestSaver::isBusy() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return writing || ! waiting.empty();
}

bool TestSaver::isSaving (const std::string& id) const
{
    const std::lock_guard<std::mutex> hold (lock);
    if (writing && writingId == id)
        return true;
    return std::any_of (waiting.begin(), waiting.end(), [&id] (const Job& j)
                        { return j.record.id == id; });
}

bool TestSaver::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> hold (lock);
    // Also requires checkedAtStart, so quitting waits for the startup check too; stopping ends any
    // wait at once.
    const auto idle = [this]
    { return stopping || (! writing && waiting.empty() && checkedAtStart); };

    // Any negative timeout waits without limit.
    if (timeoutMs < 0)
    {
        changed.wait (hold, idle);
        return true;
    }

    return changed.wait_for (hold, std::chrono::milliseconds (timeoutMs), idle);
}

std::vector<TestSaver::Done> TestSaver::takeDone()
{
    const std::lock_guard<std::mutex> hold (lock);
    auto list = std::move (done);
    // Puts the moved-from vector into a known empty state.
    done.clear();
    return list;
}

void TestSaver::run()
{
    // Runs before any job is served; saves handed over meanwhile wait in the queue.
    for (const auto& notice : store.finishInterruptedSaves (newestToCheck))
        UserNotices::post (notice);

    {
        const std::lock_guard<std::mutex> hold (lock);
        checkedAtStart = true;
    }
    changed.notify_all();

    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> hold (lock);
            changed.wait (hold, [this]
                          { return stopping || ! waiting.empty(); });

            if (stopping)
                return;

            job = std::move (waiting.front());
            waiting.pop_front();
            // Set in the same locked step as the pop, so isBusy and isSaving never see a job that
            // is neither waiting nor being written.
            writing = true;
            writingId = job.record.id;
        }

        // Done outside the lock, so save() and the queries do not block on the disk.
        auto result = write (job);

        {
            const std::lock_guard<std::mutex> hold (lock);
            writing = false;
            done.push_back (std::move (result));
        }
        changed.notify_all();
    }
}

TestSaver::Done TestSaver::write (Job& job)
{
    Done result;
    result.test = job.test;

    const EventRecording::Snapshot* recording = job.recording ? &*job.recording : nullptr;

    // Skips rewriting when the id and event count match the last good write and neither recording
    // was cut. For example, two saves of one test, each with 120 uncut events: the second reuses
    // the stored stamp.
    if (recording != nullptr && job.record.id == lastRecording.id && recording->events() == lastRecording.events
        && ! recording->wasCut() && ! lastRecording.cut)
    {
        recording = nullptr;
        job.record.recording = lastRecording.stamp;
    }

    // A save that is being given up stops at the next piece of its recording.
    result.saved = store.saveTestWithRecording (job.record, recording, &result.error, [this]
                                                { return threadShouldExit(); });
    result.id = job.record.id;

    // When the recording was skipped, the memory is kept as it is. Otherwise it keeps only a write
    // that reached the saved state, and a failed write clears it, so the next save writes the
    // recording again.
    if (recording != nullptr)
    {
        if (job.record.recording.state == RecordingStamp::State::saved)
            lastRecording = { job.record.id, recording->events(), recording->wasCut(), job.record.recording };
        else
            lastRecording = {};
    }

    return result;
}

} // namespace kw
