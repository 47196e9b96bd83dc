#include "output/OutputQueue.h"

#include <algorithm>

namespace kw
{

OutputQueue::~OutputQueue()
{
    stopTimer();
}

bool OutputQueue::start (std::unique_ptr<OutputJob> job, NoticeCallback onNotice)
{
    if (job == nullptr || (job->file() != juce::File() && isMaking (job->file())))
        return false;
    jobs.push_back ({ std::move (job), std::move (onNotice) });
    // As soon as the message loop has room: each callback draws one slice.
    startTimer (1);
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
    // One slice shared by the jobs under way, so two at once freeze the window no longer.
    const auto share = sliceMs / static_cast<double> (std::max<size_t> (1, jobs.size()));
    std::vector<Entry> ended;
    for (auto it = jobs.begin(); it != jobs.end();)
    {
        if (it->job->step (share))
        {
            ended.push_back (std::move (*it));
            it = jobs.erase (it);
        }
        else
            ++it;
    }
    if (jobs.empty())
        stopTimer();

    // Told last: a notice may start another job.
    for (auto& e : ended)
        if (e.onNotice && ! e.job->notice().isEmpty())
            e.onNotice (e.job->notice());
}

} // namespace kw
