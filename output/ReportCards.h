#pragma once

// The report's card images as data URIs: each card is drawn on the calling thread (the
// framework's typefaces load glyphs on first use without a lock) and encoded on a work queue
// while the next is drawn. Only a few images wait at a time, however many cards there are.
// The owner thread calls everything here.

#include "analysis/RecordTypes.h"
#include "output/WorkQueue.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kw
{

class ReportCards final
{
public:
    /** controls must outlive this object; the queue must outlive this object's tasks. */
    ReportCards (const std::vector<ControlRecord>& controls, WorkQueue& queue);

    /** Draws the next card and queues its encoding when the queue has room for it. False when
        the queue is full or every card has been drawn. */
    bool drawNext();

    bool allDrawn() const { return next == controls.size(); }

    /** Every card drawn and every image encoded. */
    bool done() const { return allDrawn() && queue.unfinished() == 0; }

    /** Draws and encodes every card, waiting for the workers when they are full. */
    void runToEnd();

    /** The URIs in the record's order, once done(); rethrows what an encoding threw. */
    std::vector<std::string> takeUris();

private:
    const std::vector<ControlRecord>& controls;
    WorkQueue& queue;
    std::size_t next = 0;
    // Shared with the tasks, which may outlive a failed report.
    std::shared_ptr<std::vector<std::string>> uris;
};

} // namespace kw
