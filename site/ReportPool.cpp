/*
 * Runs caller-supplied jobs on a fixed set of threads while the caller waits with a deadline.
 * run() queues a shared Job and sleeps on that job's own condition variable in slices of at most
 * 100 ms, asking stillWanted between slices. work() threads pop jobs under the pool lock, skip
 * cancelled ones and mark each one done. Because the Job is shared, a job whose caller gave up can
 * still finish later.
 */
#include "site/ReportPool.h"

#include <algorithm>
#include <chrono>

namespace kw
{

// Shared by the caller and one worker. The task itself reads cancelled, while done is guarded by
// lock and signalled through doneWake.
struct ReportPool::Job
{
    std::function<void (const std::atomic<bool>&)> run;
    std::atomic<bool> cancelled{ false };
    std::mutex lock;
    std::condition_variable doneWake;
    bool done = false;
};

ReportPool::ReportPool (int count)
{
    // A count of zero or less still starts one thread.
    for (int i = 0; i < std::max (1, count); ++i)
        threads.emplace_back ([this]
                              { work(); });
}

ReportPool::~ReportPool()
{
    {
        // Queued jobs are marked cancelled under the pool lock, so no worker starts them, and each
        // worker returns at its next wait.
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        for (auto& job : queue)
            job->cancelled = true;
    }
    wake.notify_all();

    for (auto& t : threads)
        t.join();
}

bool ReportPool::run (const std::function<void (const std::atomic<bool>&)>& task, int timeoutMs, const std::function<bool()>& stillWanted)
{
    auto job = std::make_shared<Job>();
    job->run = task;

    {
        const std::lock_guard<std::mutex> guard (lock);
        if (stopping)
            return false;
        queue.push_back (job);
    }
    wake.notify_one();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs));
    std::unique_lock<std::mutex> waiting (job->lock);
    bool finished = false;

    for (;;)
    {
        // Waking at least every 100 ms lets stillWanted be asked a few times a second even under a
        // long timeout; a 20000 ms timeout gives about 200 slices.
        const auto slice = std::min (deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds (100));
        finished = job->doneWake.wait_until (waiting, slice, [&job]
                                             { return job->done; });

        if (finished || std::chrono::steady_clock::now() >= deadline)
            break;

        if (stillWanted)
        {
            // stillWanted is called without the job's lock, so the worker can mark the job done
            // meanwhile.
            waiting.unlock();
            const auto wanted = stillWanted();
            waiting.lock();

            if (! wanted && ! job->done)
                break;
        }
    }

    finished = finished || job->done;

    if (! finished)
        job->cancelled = true;

    // A job that reached its end but was cancelled, for example by a thrown exception, counts as
    // not done.
    return finished && ! job->cancelled;
}

void ReportPool::work()
{
    for (;;)
    {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this]
                       { return stopping || ! queue.empty(); });
            // Stopping wins over a non-empty queue, so jobs still queued are left unrun.
            if (stopping)
                return;
            job = std::move (queue.front());
            queue.pop_front();
        }

        if (! job->cancelled)
        {
            try
            {
                job->run (job->cancelled);
            }
            catch (...)
            {
                // Out of memory or the like: the caller sees a job that did not finish.
                job->cancelled = true;
            }
        }

        {
            // done is set for skipped jobs too, so a waiting caller is always released.
            const std::lock_guard<std::mutex> guard (job->lock);
            job->done = true;
        }
        job->doneWake.notify_all();
    }
}

} // namespace kw
