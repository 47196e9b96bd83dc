/*
 * Checks `filterMidiMessage`, which turns a device index, a byte buffer, a device stamp in seconds
 * and the current time in milliseconds into an optional `MidiEvent`. It drops system common,
 * real-time, stray data bytes and cut-short channel messages. Channel messages keep their status
 * and two data bytes, and a missing second data byte becomes 0. SysEx of any length becomes one
 * bare 0xF0 event. The event's time is the device stamp only when that stamp falls inside a narrow
 * window around now, and otherwise it is now.
 */
#include "analysis/MidiEventFilter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kw;

namespace
{
// Milliseconds, while stamps are passed in seconds. The tests divide their millisecond stamps by
// 1000.
constexpr double now = 500000.0;

std::optional<MidiEvent> filter (std::vector<std::uint8_t> bytes, double stampSeconds = 0.0)
{
    // Every event filtered through this helper is from device 3.
    return filterMidiMessage (3, bytes.data(), bytes.size(), stampSeconds, now);
}
} // namespace

TEST (MidiEventFilter, SystemCommonRealTimeAndStrayDataBytesNeverReachTheQueue)
{
    const std::vector<std::vector<std::uint8_t>> ignored = {
        {},
        { 0x00, 0x10 }, // a running data byte
        { 0x7F },
        { 0xF1, 0x10 }, // time code quarter frame
        { 0xF2, 0x10, 0x20 }, // song position
        { 0xF3, 0x01 },
        { 0xF6 }, // tune request
        { 0xF7 }, // end of SysEx on its own
        { 0xF8 }, // clock
        { 0xFA },
        { 0xFC },
        { 0xFE }, // active sensing
        { 0xFF },
        { 0x90 }, // a channel message cut short
        { 0xC5 },
    };
    for (const auto& bytes : ignored)
        EXPECT_FALSE (filter (bytes).has_value()) << (bytes.empty() ? -1 : int (bytes[0]));

    // A null buffer gives nothing, even though it claims three bytes.
    EXPECT_FALSE (filterMidiMessage (0, nullptr, 3, 0.0, now).has_value());
}

TEST (MidiEventFilter, ChannelMessagesKeepTheirBytesAndShortOnesGetZeroSecondDataByte)
{
    struct Case
    {
        std::vector<std::uint8_t> bytes;
        MidiEvent expected;
    };
    const Case cases[] = {
        { { 0xB0, 7, 100 }, { 3, now, 0xB0, 7, 100 } },
        { { 0x9F, 60, 0 }, { 3, now, 0x9F, 60, 0 } },
        { { 0xC2, 5 }, { 3, now, 0xC2, 5, 0 } }, // program change has two bytes
        { { 0xD0, 40 }, { 3, now, 0xD0, 40, 0 } },
        { { 0xE1, 0, 64, 99 }, { 3, now, 0xE1, 0, 64 } }, // extra bytes are ignored
    };
    for (const auto& c : cases)
    {
        const auto e = filter (c.bytes);
        ASSERT_TRUE (e.has_value());
        EXPECT_EQ (*e, c.expected) << int (c.bytes[0]);
    }
}

TEST (MidiEventFilter, SysExOfAnyLengthIsOneBareEventAtTheArrivalTime)
{
    for (std::size_t length : { 1u, 2u, 3u, 200u })
    {
        std::vector<std::uint8_t> bytes (length, 0x42);
        bytes[0] = 0xF0;
        bytes.back() = length > 1 ? 0xF7 : 0xF0;
        // The stamp is only 10 ms old, yet the expected time is `now`. A one-byte SysEx with no
        // 0xF7 is still accepted.
        const auto e = filterMidiMessage (1, bytes.data(), bytes.size(), (now - 10.0) / 1000.0, now);
        ASSERT_TRUE (e.has_value()) << length;
        EXPECT_EQ (*e, (MidiEvent{ 1, now, 0xF0, 0, 0 })) << length;
    }
}

TEST (MidiEventFilter, DeviceStampIsKeptOnlyWithinTheLastSecondAndFiveMillisecondsAhead)
{
    struct Case
    {
        double stampMs;
        double expectedTime;
    };
    // A stamp is kept only when now − 1000 < stamp ≤ now + 5. Both ends are pinned: 1000 ms old
    // and 10 ms ahead are replaced, while 999 ms old and exactly 5 ms ahead are kept.
    const Case cases[] = {
        { now - 2000.0, now }, // stale
        { now - 1000.0, now }, // exactly a second old is too old
        { now - 999.0, now - 999.0 },
        { now - 0.5, now - 0.5 },
        { now + 3.0, now + 3.0 },
        { now + 5.0, now + 5.0 },
        { now + 10.0, now }, // from the future
        { 0.0, now }, // no stamp
        { 1.0e12, now }, // another time base
    };
    for (const auto& c : cases)
    {
        const std::uint8_t bytes[] = { 0x90, 36, 100 };
        const auto e = filterMidiMessage (0, bytes, 3, c.stampMs / 1000.0, now);
        ASSERT_TRUE (e.has_value());
        EXPECT_DOUBLE_EQ (e->time, c.expectedTime) << c.stampMs;
    }
}
