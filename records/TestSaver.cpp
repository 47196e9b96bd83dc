#include "records/TestSaver.h"

#include "records/UserNotices.h"

#include <chrono>

namespace kw
{

TestSaver::TestSaver (HistoryStore s, int newest)
    : juce::Thread ("Test saver")
    , store (std::move (s))
    , newestToCheck (newest)
{
    startThread();
}

TestSaver::~TestSaver()
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        stopping = true;
        waiting.reset();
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
        if (reservedId.empty())
        {
            store.assignId (record);
            reservedId = record.id;
        }
        else
            record.id = reservedId;
    }

    auto id = record.id;
    std::optional<Job> replaced;
    {
        const std::lock_guard<std::mutex> hold (lock);
        // A save still waiting is older than this one: only the newest is worth writing.
        replaced = std::move (waiting);
        waiting = Job{ std::move (record), std::move (recording), test };
    }
    changed.notify_all();
    return id; // the replaced job is let go here, outside the lock
}

void TestSaver::startNewTest()
{
    ++test;
    reservedId.clear();
}

bool TestSaver::isBusy() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return writing || waiting.has_value();
}

bool TestSaver::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> hold (lock);
    const auto idle = [this]
    { return stopping || (! writing && ! waiting.has_value() && checkedAtStart); };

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
    done.clear();
    return list;
}

void TestSaver::run()
{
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
                          { return stopping || waiting.has_value(); });

            if (stopping)
                return;

            job = std::move (*waiting);
            waiting.reset();
            writing = true;
        }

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
