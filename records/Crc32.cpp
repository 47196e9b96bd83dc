/*
 * Computes the reflected CRC-32 eight bytes at a time: tables() builds eight 256-entry tables once
 * on first use, and update folds input into the running register kept in state, so consecutive
 * pieces give the same result as one call over the whole. value() inverts the register, which
 * starts at all ones.
 */
#include "records/Crc32.h"

#include <array>

namespace kw
{

namespace
{
    // Eight tables, so that eight bytes are folded in per step: a recording of tens of megabytes
    // is checked in a few tens of milliseconds.
    using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

    Tables makeTables()
    {
        Tables t{};
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // t[k][i] is t[0] applied to byte i and then carried through k more zero bytes, so a
        // single lookup per byte covers its place in an eight-byte step.
        for (std::uint32_t i = 0; i < 256; ++i)
            for (std::size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
        return t;
    }

    const Tables& tables()
    {
        static const Tables t = makeTables();
        return t;
    }
} // namespace

void Crc32::update (const void* data, std::size_t numBytes) noexcept
{
    const auto& t = tables();
    auto* p = static_cast<const std::uint8_t*> (data);
    std::uint32_t c = state;

    while (numBytes >= 8)
    {
        // The register only covers four bytes, so it is XORed into the first four (read
        // little-endian) and the other four enter plain.
        const std::uint32_t lo = c ^ (std::uint32_t (p[0]) | std::uint32_t (p[1]) << 8 | std::uint32_t (p[2]) << 16 | std::uint32_t (p[3]) << 24);
        const std::uint32_t hi = std::uint32_t (p[4]) | std::uint32_t (p[5]) << 8 | std::uint32_t (p[6]) << 16 | std::uint32_t (p[7]) << 24;
        c = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24]
            ^ t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
        p += 8;
        numBytes -= 8;
    }

    // The last zero to seven bytes go in one at a time.
    while (numBytes-- > 0)
        c = t[0][(c ^ *p++) & 0xFFu] ^ (c >> 8);

    state = c;
}

} // namespace kw
