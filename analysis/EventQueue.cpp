/*
 * Producers append under the mutex and count, rather than store, events past the limit; the
 * consumer swaps the filled arrays with its emptied spares and takes the drop count in one locked
 * step.
 */
#include "analysis/EventQueue.h"

#include <utility>

namespace kw
{

void EventQueue::push (const MidiEvent& event)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (pending.size() >= limit)
    {
        ++dropped;
        return;
    }
    pending.push_back (event);
}

void EventQueue::pushSysEx (const MidiEvent& event, const std::uint8_t* bytes, std::size_t numBytes)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (pending.size() >= limit)
    {
        ++dropped;
        return;
    }
    // The bytes are filed under pending.size(), the index the event takes next, so they line up
    // with it.
    pendingSysEx.add (pending.size(), bytes, numBytes);
    pending.push_back (event);
}

std::vector<MidiEvent>& EventQueue::takeAll()
{
    // spare belongs to the consumer alone, so it can be emptied outside the lock.
    spare.clear();
    spareSysEx.clear();
    {
        const std::lock_guard<std::mutex> guard (lock);
        pending.swap (spare);
        std::swap (pendingSysEx, spareSysEx);
        lastDropped = std::exchange (dropped, 0);
    }
    return spare;
}

} // namespace kw
