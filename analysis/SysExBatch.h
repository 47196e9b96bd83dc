#pragma once

// The bytes of the system exclusive messages of one batch of queued events, for the message log
// (the analysis only needs to know that a SysEx arrived). Each message is tied to its event by
// the event's place in the batch. Filled under the event queue's lock, read on the message thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kw
{

struct SysExBatch
{
    /** A longer message keeps its first this many bytes (and its full length). */
    static constexpr std::size_t maxKeptBytes = 65536;

    struct Span
    {
        std::size_t event = 0; // the message's place in its batch
        std::size_t offset = 0; // where its bytes start in bytes
        std::size_t kept = 0; // how many of its bytes were kept
        std::size_t length = 0; // its full length, 0xF0 and 0xF7 included
    };

    std::vector<Span> spans; // ascending by event
    std::vector<std::uint8_t> bytes;

    void clear() noexcept
    {
        spans.clear();
        bytes.clear();
    }

    void add (std::size_t event, const std::uint8_t* data, std::size_t length)
    {
        const auto kept = data == nullptr ? 0 : std::min (length, maxKeptBytes);
        spans.push_back ({ event, bytes.size(), kept, length });
        bytes.insert (bytes.end(), data, data + kept);
    }

    /** The message of the batch's event at this place, or nullptr. */
    const Span* find (std::size_t event) const noexcept
    {
        const auto at = std::lower_bound (spans.begin(), spans.end(), event, [] (const Span& s, std::size_t e)
                                          { return s.event < e; });
        return at != spans.end() && at->event == event ? &*at : nullptr;
    }

    const std::uint8_t* data (const Span& s) const noexcept { return bytes.data() + s.offset; }
};

} // namespace kw
