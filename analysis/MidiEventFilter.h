#pragma once

// Turns one complete incoming MIDI message into the MidiEvent to queue, or into nothing.
// Pure and thread-agnostic: the input listener calls it on the MIDI callback thread with the
// message bytes, the message's own time stamp and the current high-resolution clock.

#include "analysis/MidiEvent.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kw
{

/** Returns the event to push for a message of numBytes bytes, or nothing when it is to be
    ignored: empty messages, running data bytes, system common and real-time messages, and
    channel messages shorter than two bytes. SysEx of any length becomes one event
    {source, nowMs, 0xF0, 0, 0}. A channel message keeps its own stamp (timeStampSeconds x 1000)
    when that lies within the last second and at most 5 ms ahead of nowMs, otherwise it gets
    nowMs. */
std::optional<MidiEvent> filterMidiMessage (std::int32_t source,
                                            const std::uint8_t* bytes,
                                            std::size_t numBytes,
                                            double timeStampSeconds,
                                            double nowMs);

} // namespace kw
