/*
 * Replays each stored event through the member decoder, adding every reading's key to controlKeys.
 * Note-off and note-on events also go into buttonKeys as (source, channel 1 to 16, note); the sets
 * count repeats once.
 */
#include "site/ControlTally.h"

#include "analysis/MidiEvent.h"

namespace kw
{

void ControlTally::add (const std::vector<StoredEvent>& events)
{
    for (const auto& s : events)
    {
        const MidiEvent e{ s.source, s.time, s.status, s.data1, s.data2 };
        readings.clear();
        decoder.decode (e, readings);

        for (const auto& r : readings)
            controlKeys.insert (r.key);

        const int high = e.status & 0xF0;
        if (high == 0x80 || high == 0x90)
            buttonKeys.emplace (e.source, (e.status & 0x0F) + 1, e.data1 & 0x7F);
    }
    readings.clear();
}

} // namespace kw
