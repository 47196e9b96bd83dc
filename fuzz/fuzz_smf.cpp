// The MIDI file reader on arbitrary bytes: never crashes, and what it returns keeps its promises
// (an error exactly when nothing plays, events in play order with finite times from 0, the
// source as given, only channel messages and the SysEx marker).

#include "midi/SmfReader.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto result = kw::SmfReader::parse (data, size, 5);

    if (result.ok == ! result.error.empty())
        std::abort();

    double last = 0.0;

    for (const auto& e : result.events)
    {
        const bool channelMessage = e.status >= 0x80 && e.status <= 0xEF && e.data1 < 0x80 && e.data2 < 0x80;
        const bool sysEx = e.status == 0xF0 && e.data1 == 0 && e.data2 == 0;

        if (e.source != 5 || ! std::isfinite (e.time) || e.time < last || ! (channelMessage || sysEx))
            std::abort();

        last = e.time;
    }

    // Read as the message log's files are: system messages too, and one byte list per SysEx.
    const auto withSystem = kw::SmfReader::parse (data, size, 5, true);
    std::size_t sysExCount = 0;
    for (const auto& e : withSystem.events)
    {
        const bool system = e.status > 0xF0 && e.status != 0xF7 && e.data1 < 0x80 && e.data2 < 0x80;
        if (e.status == 0xF0)
            ++sysExCount;
        else if (! system && e.status > 0xEF)
            std::abort();
    }
    if (sysExCount != withSystem.sysEx.size())
        std::abort();
    for (const auto& bytes : withSystem.sysEx)
        if (bytes.empty() || bytes.front() != 0xF0)
            std::abort();

    return 0;
}
