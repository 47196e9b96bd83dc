/*
 * Draws random bytes from the kernel's getrandom and turns them into ids and test codes, and
 * checks typed text against those forms. newId and newCode both draw through fillRandom;
 * isWellFormedId and normaliseCode only inspect text.
 */
#include "site/SiteIds.h"

#include "analysis/Text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <sys/random.h>

namespace kw
{

void SiteIds::fillRandom (void* buffer, std::size_t numBytes)
{
    auto* out = static_cast<unsigned char*> (buffer);

    while (numBytes > 0)
    {
        // getrandom may return fewer bytes than asked, so the loop advances by what it got; an
        // interrupted call is retried.
        const auto got = getrandom (out, numBytes, 0);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            throw std::runtime_error (std::string ("the system's random source failed: ") + std::strerror (errno));
        }

        out += got;
        numBytes -= static_cast<std::size_t> (got);
    }
}

std::string SiteIds::newId()
{
    unsigned char bytes[16];
    fillRandom (bytes, sizeof (bytes));

    return hexText (bytes, sizeof (bytes));
}

std::string SiteIds::newCode()
{
    // With the 31-character alphabet, limit is 256 - 256 % 31 = 248. Bytes 248 to 255 are thrown
    // away, and each remaining byte value maps to a character exactly 8 times.
    const auto alphabetSize = static_cast<unsigned> (std::strlen (codeAlphabet));
    // Rejection sampling keeps every character equally likely.
    const auto limit = 256u - 256u % alphabetSize;
    std::string code;

    // The target is codeLength + 1 because the dash counts: six characters and one dash make 7.
    // When a 16-byte draw runs short of accepted bytes, another draw follows.
    while (static_cast<int> (code.size()) < codeLength + 1)
    {
        unsigned char bytes[16];
        fillRandom (bytes, sizeof (bytes));

        for (auto b : bytes)
        {
            if (b >= limit)
                continue;

            // The dash goes in once three characters are written, giving the form ABC-DEF.
            if (code.size() == codeLength / 2)
                code += '-';

            code += codeAlphabet[b % alphabetSize];

            if (static_cast<int> (code.size()) == codeLength + 1)
                break;
        }
    }

    return code;
}

bool SiteIds::isWellFormedId (const std::string& text)
{
    if (text.size() != 32)
        return false;

    // Upper-case hex is refused, matching the lower-case form newId writes.
    for (auto c : text)
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;

    return true;
}

std::string SiteIds::normaliseCode (const std::string& typed)
{
    if (typed.size() > 64)
        return {};

    std::string bare;

    for (auto c : typed)
    {
        if (c == ' ' || c == '-' || c == '.' || c == '\t')
            continue;

        if (c >= 'a' && c <= 'z')
            c = static_cast<char> (c - 'a' + 'A');

        // std::strchr finds the string's terminator for a NUL byte, hence the separate c == 0
        // test.
        if (std::strchr (codeAlphabet, c) == nullptr || c == 0)
            return {};

        bare += c;
    }

    if (static_cast<int> (bare.size()) != codeLength)
        return {};

    // Example: " k7p.4qx " loses its spaces and dot, becomes K7P4QX and returns K7P-4QX.
    return bare.substr (0, codeLength / 2) + "-" + bare.substr (codeLength / 2);
}

} // namespace kw
