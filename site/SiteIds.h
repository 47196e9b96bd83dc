#pragma once

// Secrets and names the report site hands out: session ids and report ids (128 random bits from
// the operating system, as 32 lower-case hex digits) and the short test codes a buyer types in.
// Stateless; any thread may call these.

#include <cstddef>
#include <string>

namespace kw
{

class SiteIds final
{
public:
    /** Characters of a test code: digits and capitals without the look-alikes 0/O, 1/I/L. */
    static constexpr const char* codeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
    /** A code is this many characters, written as two groups of three joined by "-". */
    static constexpr int codeLength = 6;

    /** 128 bits from the operating system's random source, as 32 lower-case hex digits.
        Throws std::runtime_error if the source cannot be read. */
    static std::string newId();

    /** A fresh random test code such as "K7P-4QX". Throws like newId. */
    static std::string newCode();

    /** True for exactly 32 lower-case hex digits (the form of every id we hand out). */
    static bool isWellFormedId (const std::string& text);

    /** What a person typed, as a code in its written form: case and separators (spaces, dashes,
        dots) are ignored. Empty when it cannot be a code. */
    static std::string normaliseCode (const std::string& typed);

    /** Fills the buffer from the operating system's random source; throws on failure. */
    static void fillRandom (void* buffer, std::size_t numBytes);
};

} // namespace kw
