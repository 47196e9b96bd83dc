/*
 * Converts between StoredEvent lists and fixed 12-byte records, and between name lists and a
 * counted, length-prefixed byte string. Multi-byte values are written least significant byte
 * first, so a blob reads the same on any machine. Each unpack refuses a blob whose size does not
 * fit its layout.
 */
#include "site/EventBlob.h"

#include <cstring>

namespace kw
{

namespace
{
    void putU32 (std::string& out, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char> ((v >> (8 * i)) & 0xff);
    }

    std::uint32_t getU32 (const unsigned char* p)
    {
        return std::uint32_t (p[0]) | (std::uint32_t (p[1]) << 8) | (std::uint32_t (p[2]) << 16) | (std::uint32_t (p[3]) << 24);
    }
} // namespace

std::string EventBlob::packEvents (const std::vector<StoredEvent>& events)
{
    // Sized once and filled through a byte pointer: source, status, data1, data2, then the eight
    // bytes of time.
    std::string out (events.size() * bytesPerEvent, '\0');
    auto* p = reinterpret_cast<unsigned char*> (out.data());

    for (const auto& e : events)
    {
        p[0] = e.source;
        p[1] = e.status;
        p[2] = e.data1;
        p[3] = e.data2;
        std::uint64_t bits = 0;
        // memcpy moves the double's bit pattern into an integer without breaking aliasing rules,
        // so time comes back bit for bit, NaN and -0.0 included.
        std::memcpy (&bits, &e.time, sizeof (bits));

        for (int i = 0; i < 8; ++i)
            p[4 + i] = static_cast<unsigned char> ((bits >> (8 * i)) & 0xff);

        p += bytesPerEvent;
    }

    return out;
}

bool EventBlob::unpackEvents (const void* data, std::size_t numBytes, std::vector<StoredEvent>& out)
{
    // Checked before anything is appended: a 25-byte blob holds two records and a stray byte, so
    // the whole blob is refused.
    if (numBytes % bytesPerEvent != 0)
        return false;

    const auto* p = static_cast<const unsigned char*> (data);
    const auto count = numBytes / bytesPerEvent;
    out.reserve (out.size() + count);

    for (std::size_t n = 0; n < count; ++n, p += bytesPerEvent)
    {
        StoredEvent e;
        e.source = p[0];
        e.status = p[1];
        e.data1 = p[2];
        e.data2 = p[3];
        std::uint64_t bits = 0;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy (&bits, p + 4, sizeof (bits)); // stored little-endian: one load here
#else
        for (int i = 0; i < 8; ++i)
            bits |= std::uint64_t (p[4 + i]) << (8 * i);
#endif

        std::memcpy (&e.time, &bits, sizeof (bits));
        out.push_back (e);
    }

    return true;
}

std::string EventBlob::packNames (const std::vector<std::string>& names)
{
    std::string out;
    putU32 (out, static_cast<std::uint32_t> (names.size()));

    for (const auto& name : names)
    {
        putU32 (out, static_cast<std::uint32_t> (name.size()));
        out += name;
    }

    return out;
}

bool EventBlob::unpackNames (const void* data, std::size_t numBytes, std::vector<std::string>& out)
{
    out.clear();
    const auto* p = static_cast<const unsigned char*> (data);
    const auto* end = p + numBytes;

    // Even an empty list needs its 4-byte count.
    if (numBytes < 4)
        return false;

    const auto count = getU32 (p);
    p += 4;

    // ["ab", "c"] packs as 4 + (4 + 2) + (4 + 1) = 15 bytes. A blob cut short ends the loop early,
    // and trailing bytes leave p before end.
    for (std::uint32_t n = 0; n < count; ++n)
    {
        if (end - p < 4)
            break;

        const auto size = getU32 (p);
        p += 4;

        if (static_cast<std::size_t> (end - p) < size)
            break;

        out.emplace_back (reinterpret_cast<const char*> (p), size);
        p += size;
    }

    // Either case fails the whole blob and empties out, so a caller never gets a partial list.
    if (out.size() != count || p != end)
    {
        out.clear();
        return false;
    }

    return true;
}

} // namespace kw
