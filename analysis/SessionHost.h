#pragma once

// What the live test needs from its surroundings, as plain callbacks so that the session runs
// without a window: the wall clock, the device list and a running report link. The main
// component fills them in; tests and the report site fill in their own. Every callback is
// called on the thread that calls TestSession::drain (the message thread); any may be empty.

#include "analysis/MidiEvent.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kw
{

struct SessionHost
{
    /** Wall-clock milliseconds since the epoch (for the test's start). Empty: the system clock. */
    std::function<std::int64_t()> wallClockMs;

    /** Number of entries in the device list. Empty: no devices (every source is outside it). */
    std::function<std::int32_t()> deviceCount;

    /** The name of the device-list entry at an index that lies within the list. */
    std::function<std::string (std::int32_t)> deviceName;

    /** Marks the device-list entry at an index as heard (its events were channel messages). */
    std::function<void (std::int32_t)> markHeard;

    /** Clears every device's heard mark (the whole test is reset). */
    std::function<void()> clearHeard;

    /** Receives every drained event, in order, while a report-link test is running and live; the
        window hands it on to the link's queueEvent. Empty or a no-op when there is none. */
    std::function<void (const MidiEvent&)> liveEvent;
};

} // namespace kw
