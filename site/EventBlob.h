#pragma once

// The compact stored form of a batch: its events as fixed 12-byte little-endian records and its
// device names as length-prefixed strings. What the site checked once is stored in this form, so
// a replay reads it back without parsing JSON again. Any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace kw
{

/** One raw channel message as the site keeps it; time is in ms since the session opened. */
struct StoredEvent
{
    std::uint8_t source = 0; // index into the batch's device list, 0..63
    std::uint8_t status = 0x80; // 0x80..0xEF
    std::uint8_t data1 = 0; // 0..127
    std::uint8_t data2 = 0; // 0..127
    double time = 0.0;

    bool operator== (const StoredEvent& o) const
    {
        return source == o.source && status == o.status && data1 == o.data1 && data2 == o.data2 && time == o.time;
    }
};

class EventBlob final
{
public:
    static constexpr std::size_t bytesPerEvent = 12;

    static std::string packEvents (const std::vector<StoredEvent>& events);
    /** Appends the events of a packed blob; false (and nothing appended) when its size is not a
        whole number of events. */
    static bool unpackEvents (const void* data, std::size_t numBytes, std::vector<StoredEvent>& out);

    static std::string packNames (const std::vector<std::string>& names);
    /** False (and out left empty) when the blob is damaged. */
    static bool unpackNames (const void* data, std::size_t numBytes, std::vector<std::string>& out);
};

} // namespace kw
