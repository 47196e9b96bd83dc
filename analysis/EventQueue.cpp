#include "analysis/EventQueue.h"

#include <utility>

namespace kw
{

void EventQueue::push (const MidiEvent& event)
{
    const std::lock_guard<std::mutex> guard (lock);
    pending.push_back (event);
}

std::vector<MidiEvent>& EventQueue::takeAll()
{
    // spare belongs to the consumer alone, so it can be emptied outside the lock.
    spare.clear();
    {
        const std::lock_guard<std::mutex> guard (lock);
        pending.swap (spare);
    }
    return spare;
}

} // namespace kw
