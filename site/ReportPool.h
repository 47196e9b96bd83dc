#pragma once

// A few threads that make reports, so that one long test's report never waits behind another's
// and a finish request can give up on a report that takes too long. Jobs are queued from request
// workers; each job runs on one of the pool's threads.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kw
{

class ReportPool final
{
public:
    /** Told to a job when its caller stopped waiting: it should stop at the next chance. */
    using Cancelled = std::shared_ptr<std::atomic<bool>>;

    /** The site's default: reports are rare next to batches, and each may use several cores. */
    static constexpr int defaultThreads = 2;

    explicit ReportPool (int threads);
    /** Waits for running jobs; queued jobs are dropped. */
    ~ReportPool();

    ReportPool (const ReportPool&) = delete;
    ReportPool& operator= (const ReportPool&) = delete;

    /** Runs job on a pool thread and waits up to timeoutMs for it, asking stillWanted (when
        given) a few times a second whether the caller still wants it. True when it ran to the
        end in time; otherwise the job is marked cancelled (it is skipped if not yet started, and
        a running one should stop at its next check) and its results must not be used. */
    bool run (const std::function<void (const std::atomic<bool>& cancelled)>& job, int timeoutMs,
              const std::function<bool()>& stillWanted = {});

private:
    struct Job;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    bool stopping = false;
    std::vector<std::thread> threads;

    void work();
};

} // namespace kw
