#pragma once

// A few worker threads for the work of making a picture or report that draws nothing (PNG
// encoding, building the document, writing files), so that the thread that draws can go on.
// One owner thread adds tasks and waits; the tasks run on the workers.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kw
{

class WorkQueue final
{
public:
    /** Starts up to threads workers; when none can be started, tasks run in add(). */
    explicit WorkQueue (std::size_t threads = defaultThreads());

    /** Tasks not yet started are dropped; running ones are waited for. */
    ~WorkQueue();

    WorkQueue (const WorkQueue&) = delete;
    WorkQueue& operator= (const WorkQueue&) = delete;

    /** One per core, at most four. */
    static std::size_t defaultThreads();

    std::size_t threads() const { return workers.size(); }

    /** Queues a task. What a task throws is kept for rethrowFailure; later tasks still run. */
    void add (std::function<void()> task);

    /** Tasks queued or running. */
    std::size_t unfinished() const;

    /** Blocks until a task ends, or returns at once when none is unfinished. */
    void waitForProgress();

    /** Rethrows the first exception a task threw, once. */
    void rethrowFailure();

private:
    void work();
    void run (std::function<void()>& task);

    std::vector<std::thread> workers;
    mutable std::mutex mutex;
    std::condition_variable ready, progress;
    std::deque<std::function<void()>> waiting;
    std::size_t running = 0;
    std::exception_ptr failure;
    bool closed = false;
};

} // namespace kw
