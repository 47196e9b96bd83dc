#pragma once

// SHA-256 of a byte string. The site keeps only digests of session ids, so its database never
// holds the secret that lets someone write into a running test. Any thread.

#include <array>
#include <cstdint>
#include <string>

namespace kw
{

class Sha256 final
{
public:
    static std::array<std::uint8_t, 32> digest (const std::string& bytes);
    /** The digest as 64 lower-case hex digits. */
    static std::string hex (const std::string& bytes);
    /** The digest in standard Base64 (for content-security-policy hashes). */
    static std::string base64 (const std::string& bytes);
};

} // namespace kw
