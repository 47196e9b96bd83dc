/*
 * Checks a raw message's first byte and length, then builds the event, choosing between the
 * message's own stamp and the current clock.
 */
#include "analysis/MidiEventFilter.h"

namespace kw
{

std::optional<MidiEvent> filterMidiMessage (std::int32_t source,
                                            const std::uint8_t* bytes,
                                            std::size_t numBytes,
                                            double timeStampSeconds,
                                            double nowMs)
{
    if (bytes == nullptr || numBytes == 0)
        return std::nullopt;

    const std::uint8_t b = bytes[0];
    // Bytes under 0x80 are data bytes, and bytes above 0xF0 are system messages.
    if (b < 0x80 || b > 0xF0)
        return std::nullopt;

    MidiEvent e;
    e.source = source;

    if (b == 0xF0)
    {
        // Only the fact that a SysEx arrived matters; its bytes and stamp are dropped.
        e.time = nowMs;
        e.status = 0xF0;
        return e;
    }

    if (numBytes < 2)
        return std::nullopt;

    const double t = timeStampSeconds * 1000.0;
    // With nowMs at 5000, a stamp of 4.2 s is kept as 4200, while 3.9 s gives 3900, which is not
    // above 4000, so 5000 is used.
    e.time = (t > nowMs - 1000.0 && t <= nowMs + 5.0) ? t : nowMs;
    e.status = b;
    e.data1 = bytes[1];
    e.data2 = numBytes >= 3 ? bytes[2] : std::uint8_t (0);
    return e;
}

} // namespace kw
