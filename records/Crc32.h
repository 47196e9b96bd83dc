#pragma once

// The CRC-32 of zip and PNG (reflected polynomial 0xEDB88320), fed in pieces: a saved test names
// its recording's checksum so that a reader can tell whether the two belong together. Any thread.

#include <cstddef>
#include <cstdint>

namespace kw
{

class Crc32 final
{
public:
    void update (const void* data, std::size_t numBytes) noexcept;
    std::uint32_t value() const noexcept { return ~state; }

    static std::uint32_t of (const void* data, std::size_t numBytes) noexcept
    {
        Crc32 crc;
        crc.update (data, numBytes);
        return crc.value();
    }

private:
    std::uint32_t state = 0xFFFFFFFFu;
};

} // namespace kw
