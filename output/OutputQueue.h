#pragma once

// Runs pictures and reports in the window without freezing it: each job under way gets a short
// slice of drawing per message, posted behind whatever the window has waiting (paints, clicks,
// keys), and a job that only waits for its workers is looked at by a timer. Tells the job's
// notice when it has ended. A second request for a file still being made is turned away.
// Message thread only.

#include "output/Notice.h"
#include "output/OutputJob.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace kw
{

class OutputQueue final : private juce::Timer,
                          private juce::AsyncUpdater
{
public:
    using NoticeCallback = std::function<void (const Notice&)>;

    /** The longest one slice of drawing may take, in milliseconds (it may run one card over). */
    static constexpr double sliceMs = 15.0;

    OutputQueue() = default;

    /** Jobs not yet ended are dropped (see OutputJob's destructor); their notices never come. */
    ~OutputQueue() override;

    /** Starts the job; onNotice hears its notice when it has ended (not when that is empty).
        False, and the job is dropped, while another job is making the same file. */
    bool start (std::unique_ptr<OutputJob> job, NoticeCallback onNotice);

    /** Whether a job under way is making this file. */
    bool isMaking (const juce::File& file) const;

    int jobsUnderWay() const { return static_cast<int> (jobs.size()); }

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;

    /** One slice for the jobs under way, then the next one is asked for. */
    void slice();

    struct Entry
    {
        std::unique_ptr<OutputJob> job;
        NoticeCallback onNotice;
    };
    std::vector<Entry> jobs;

    JUCE_DECLARE_NON_COPYABLE (OutputQueue)
};

} // namespace kw
