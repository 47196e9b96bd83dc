#pragma once

// Hands MidiEvents from the MIDI callback and demo threads to the message thread.
// push: any thread. takeAll: the message thread only (one consumer). The lock is held for one
// append or one exchange of the two arrays, never while events are analysed.
// The queue holds at most a bounded number of events between two takes: should the message
// thread stop taking them (or input arrive faster than any analysis could keep up with), later
// events are counted and dropped rather than let memory grow until the program dies.

#include "analysis/MidiEvent.h"
#include "analysis/SysExBatch.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace kw
{

class EventQueue final
{
public:
    /** About 48 MB of events: well over a minute of the heaviest flood a test has seen (20000
        events/s), and hours of what a controller sends. */
    static constexpr std::size_t defaultLimit = 2'000'000;

    explicit EventQueue (std::size_t maxEvents = defaultLimit)
        : limit (maxEvents)
    {
    }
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

    /** How many events were dropped, the queue being full, before the last takeAll. Message
        thread only. */
    std::uint64_t droppedBeforeLastTake() const noexcept { return lastDropped; }

    /** The SysEx bytes of the batch the last takeAll handed over. Message thread only. */
    const SysExBatch& takenSysEx() const noexcept { return spareSysEx; }

private:
    const std::size_t limit;
    std::mutex lock;
    std::uint64_t dropped = 0; // guarded by lock
    std::uint64_t lastDropped = 0; // the consumer's copy
    std::vector<MidiEvent> pending; // filled by producers, guarded by lock
    std::vector<MidiEvent> spare; // the consumer's array between exchanges
    SysExBatch pendingSysEx; // the bytes of pending's SysEx events, guarded by lock
    SysExBatch spareSysEx; // the bytes of spare's
};

} // namespace kw
