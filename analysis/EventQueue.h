#pragma once

// Hands MidiEvents from the MIDI callback and demo threads to the message thread.
// push: any thread. takeAll: the message thread only (one consumer). The lock is held for one
// append or one exchange of the two arrays, never while events are analysed.

#include "analysis/MidiEvent.h"
#include "analysis/SysExBatch.h"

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

    /** Appends a system exclusive event with the message's bytes, which only the message log
        reads. Any thread. */
    void pushSysEx (const MidiEvent& event, const std::uint8_t* bytes, std::size_t numBytes);

    /** The SysEx bytes of the batch the last takeAll handed over. Message thread only. */
    const SysExBatch& takenSysEx() const noexcept { return spareSysEx; }

private:
    std::mutex lock;
    std::vector<MidiEvent> pending; // filled by producers, guarded by lock
    std::vector<MidiEvent> spare; // the consumer's array between exchanges
    SysExBatch pendingSysEx; // the bytes of pending's SysEx events, guarded by lock
    SysExBatch spareSysEx; // the bytes of spare's
};

} // namespace kw
