/*
 * A small pool of threads, each looping in work() and taking tasks from one shared deque under one
 * mutex. add() queues a task and wakes one worker with ready. After each task a worker lowers
 * running and signals progress, which is what waitForProgress waits on. The first exception any
 * task throws is kept in failure until rethrowFailure swaps it out.
 */
#include "output/WorkQueue.h"

#include <algorithm>
#include <system_error>

namespace kw
{

WorkQueue::WorkQueue (std::size_t threads)
{
    try
    {
        // If starting a thread throws partway, workers keeps the ones already started; with none,
        // add() runs each task itself.
        for (std::size_t i = 0; i < threads; ++i)
            workers.emplace_back ([this]
                                  { work(); });
    }
    catch (const std::system_error&)
    {
        // No more threads to be had: those that started do the work, or add() does.
    }
}

WorkQueue::~WorkQueue()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        closed = true;
        // Queued tasks are dropped here, and closed makes every worker return at its next wake
        // even if work is left.
        waiting.clear();
    }
    ready.notify_all();
    for (auto& t : workers)
        t.join();
}

std::size_t WorkQueue::defaultThreads()
{
    return std::clamp<std::size_t> (std::thread::hardware_concurrency(), 1, 4);
}

void WorkQueue::add (std::function<void()> task)
{
    if (workers.empty())
    {
        run (task);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock (mutex);
        waiting.push_back (std::move (task));
    }
    ready.notify_one();
}

std::size_t WorkQueue::unfinished() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return waiting.size() + running;
}

void WorkQueue::waitForProgress()
{
    std::unique_lock<std::mutex> lock (mutex);
    if (waiting.empty() && running == 0)
        return;
    // This waits for the total to fall below its present value, so one finished task is enough to
    // return.
    const auto before = waiting.size() + running;
    progress.wait (lock, [this, before]
                   { return waiting.size() + running < before; });
}

void WorkQueue::rethrowFailure()
{
    std::exception_ptr caught;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::swap (caught, failure);
    }
    if (caught != nullptr)
        std::rethrow_exception (caught);
}

void WorkQueue::run (std::function<void()>& task)
{
    try
    {
        task();
    }
    catch (...)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (failure == nullptr)
            failure = std::current_exception();
    }
    task = nullptr; // what the task holds (an image, a document) goes now, not at the next task
}

void WorkQueue::work()
{
    for (;;)
    {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock (mutex);
            ready.wait (lock, [this]
                        { return ! waiting.empty() || closed; });
            // Once closed, a worker exits without taking a task, even when tasks are still queued.
            if (closed)
                return;
            task = std::move (waiting.front());
            waiting.pop_front();
            ++running;
        }
        run (task);
        {
            const std::lock_guard<std::mutex> lock (mutex);
            --running;
        }
        // This is signalled after the lock is released, so a waiting owner can take the mutex and
        // read the lowered count.
        progress.notify_all();
    }
}

} // namespace kw
