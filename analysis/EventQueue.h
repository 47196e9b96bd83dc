#pragma once

// Hands MidiEvents from the MIDI callback and demo threads to the message thread.
// push: any thread. takeAll: the message thread only (one consumer). The lock is held for one
// append or one exchange of the two arrays, never while events are analysed.

#include "analysis/MidiEvent.h"

#include <mutex>
#include <vector>

namespace kw
{

class EventQueue final
{
public:
    EventQueue() = default;
    EventQueue (const EventQueue&) = delete;
    EventQueue& operator= (const EventQueue&) = delete;

    /** Appends one event. Any thread. */
    void push (const MidiEvent& event);

    /** Hands over everything pushed since the last call, in push order. Message thread only.
        The returned array stays the consumer's until the next takeAll, which empties it (keeping
        its capacity) before it becomes the producers' array again, so a caller that forgets to
        clear it never sees events twice. */
    std::vector<MidiEvent>& takeAll();

private:
    std::mutex lock;
    std::vector<MidiEvent> pending; // filled by producers, guarded by lock
    std::vector<MidiEvent> spare; // the consumer's array between exchanges
};

} // namespace kw
