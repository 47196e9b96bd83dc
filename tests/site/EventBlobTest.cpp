// The stored form of batches: events and device names come back exactly, and damaged blobs are
// recognised rather than misread.

#include "site/EventBlob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kw::test
{

TEST (EventBlob, EventsComeBackExactly)
{
    // The rows cover the extremes of each field and times that are not short decimals.
    const std::vector<StoredEvent> events{
        { 0, 0x80, 0, 0, 0.0 },
        { 63, 0xEF, 127, 127, 1e10 },
        { 5, 0xB3, 7, 64, 1234.5 },
        { 1, 0x90, 60, 100, 0.1 + 0.2 }, // not a short decimal: every bit must survive
        { 2, 0xE0, 0, 64, std::nextafter (3600000.0, 0.0) },
    };

    const auto blob = EventBlob::packEvents (events);
    // The blob is a plain run of fixed-size events, with no count or header in front.
    EXPECT_EQ (blob.size(), events.size() * EventBlob::bytesPerEvent);

    std::vector<StoredEvent> back{ { 9, 0x91, 1, 2, 3.0 } };
    ASSERT_TRUE (EventBlob::unpackEvents (blob.data(), blob.size(), back));
    ASSERT_EQ (back.size(), events.size() + 1);
    EXPECT_EQ (back[0], (StoredEvent{ 9, 0x91, 1, 2, 3.0 })); // appends after what was there

    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ (back[i + 1], events[i]) << i;

    std::vector<StoredEvent> none;
    // A length one byte short of whole events is refused, and nothing is appended.
    EXPECT_FALSE (EventBlob::unpackEvents (blob.data(), blob.size() - 1, none));
    EXPECT_TRUE (none.empty());
}

TEST (EventBlob, NamesComeBackExactlyAndDamageIsCaught)
{
    // The names include an empty one, one with an embedded zero byte, multibyte UTF-8 and a
    // 300-byte name, all of which must come back byte for byte.
    const std::vector<std::string> names{ "Mixer X", "", std::string ("a\0b", 3), "Ünïcødé 🎛", std::string (300, 'n') };
    const auto blob = EventBlob::packNames (names);

    std::vector<std::string> back;
    ASSERT_TRUE (EventBlob::unpackNames (blob.data(), blob.size(), back));
    EXPECT_EQ (back, names);

    const std::vector<std::pair<const char*, std::string>> damaged{
        { "empty", std::string() },
        { "cut short", blob.substr (0, blob.size() - 1) },
        { "extra byte", blob + "x" },
        { "count too high", std::string ("\x09\x00\x00\x00", 4) + blob.substr (4) },
        { "length past the end", std::string ("\x01\x00\x00\x00\xff\xff\xff\x7f", 8) + "abc" },
    };

    for (const auto& [name, bytes] : damaged)
    {
        // out starts with an entry, and after a refusal it must end empty.
        std::vector<std::string> out{ "left over" };
        EXPECT_FALSE (EventBlob::unpackNames (bytes.data(), bytes.size(), out)) << name;
        EXPECT_TRUE (out.empty()) << name;
    }
}

} // namespace kw::test
