#include "output/OutputQueue.h"

#include <algorithm>

namespace kw
{

OutputQueue::~OutputQueue()
{
    stopTimer();
    cancelPendingUpdate();
}

bool OutputQueue::start (std::unique_ptr<OutputJob> job, NoticeCallback onNotice)
{
    if (job == nullptr || (job->file() != juce::File() && isMaking (job->file())))
        return false;
    jobs.push_back ({ std::move (job), std::move (onNotice) });
    triggerAsyncUpdate();
    return true;
}

bool OutputQueue::isMaking (const juce::File& file) const
{
    for (const auto& e : jobs)
        if (e.job->file() == file)
            return true;
    return false;
}

void OutputQueue::timerCallback()
{
    slice();
}

void OutputQueue::handleAsyncUpdate()
{
    slice();
}

void OutputQueue::slice()
{
    // One slice shared by the jobs under way, so two at once freeze the window no longer.
    const auto share = sliceMs / static_cast<double> (std::max<size_t> (1, jobs.size()));
    std::vector<Entry> ended;
    bool drawing = false;
    for (auto it = jobs.begin(); it != jobs.end();)
    {
        if (it->job->step (share))
        {
            ended.push_back (std::move (*it));
            it = jobs.erase (it);
        }
        else
        {
            drawing = drawing || ! it->job->isWaiting();
            ++it;
        }
    }

    // A job with more to draw gets the next slice as soon as the messages waiting now have been
    // handled. Jobs that wait for their workers are looked at again a millisecond later (a
    // slice posted at once would keep the message thread spinning).
    if (drawing)
    {
        stopTimer();
        triggerAsyncUpdate();
    }
    else if (jobs.empty())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (1);

    // Told last: a notice may start another job.
    for (auto& e : ended)
        if (e.onNotice && ! e.job->notice().isEmpty())
            e.onNotice (e.job->notice());
}

} // namespace kw
