#pragma once

// One incoming MIDI message as it crosses from a MIDI or demo thread to the message thread.
// A plain fixed-size value; it is built on the producer's stack and copied into the EventQueue.

#include <cstdint>

namespace kw
{

struct MidiEvent
{
    std::int32_t source = 0; // index of the input in the device list
    double time = 0.0; // milliseconds on the high-resolution millisecond counter
    std::uint8_t status = 0; // 0x80..0xF0
    std::uint8_t data1 = 0; // 0 for SysEx
    std::uint8_t data2 = 0; // 0 when the message has none, and for SysEx

    bool operator== (const MidiEvent& o) const
    {
        return source == o.source && time == o.time && status == o.status && data1 == o.data1 && data2 == o.data2;
    }
    bool operator!= (const MidiEvent& o) const { return ! (*this == o); }
};

static_assert (sizeof (MidiEvent) == 24, "a MidiEvent is a small fixed-size record");

} // namespace kw
